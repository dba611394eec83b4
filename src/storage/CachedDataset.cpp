#include "storage/CachedDataset.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

#include "base/Errors.h"

namespace qorv {

namespace {

void CheckIdentifier(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]{0,62}$"));
  if (!re.match(name).hasMatch()) throw TLocalException::Plain("Not a plain SQL name: " + name.left(64).toStdString());
}

// Orders two values of one column: numbers as numbers, times as times, the rest as text; empty first.
int CompareValues(const QVariant& a, const QVariant& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
  auto numeric = [](const QVariant& v) {
    switch (v.typeId()) {
      case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
      case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
        return true;
      default:
        return false;
    }
  };
  if (numeric(a) && numeric(b)) {
    double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
    auto x = a.toDateTime(), y = b.toDateTime();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}

bool SameValue(const QVariant& a, const QVariant& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray) return a.toByteArray() == b.toByteArray();
  return CompareValues(a, b) == 0 && a.toString() == b.toString();
}

} // namespace

CachedDataset::CachedDataset(ISqlExec& db, TDatasetDef def) : FDb(db), FDef(std::move(def)) {
  if (!FDef.updateTable.isEmpty()) CheckIdentifier(FDef.updateTable);
  for (auto& k : FDef.keyFields) {
    CheckIdentifier(k);
    k = k.toUpper();
  }
  for (auto& w : FDef.writableFields) {
    CheckIdentifier(w);
    w = w.toUpper();
  }
}

void CachedDataset::SetParam(const QString& name, const QVariant& value) {
  for (auto& p : FParams)
    if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
      p.second = value;
      return;
    }
  FParams.emplace_back(name, value);
}

QVariant CachedDataset::Param(const QString& name) const {
  for (auto& p : FParams)
    if (p.first.compare(name, Qt::CaseInsensitive) == 0) return p.second;
  return {};
}

void CachedDataset::AddMemoryField(const QString& name, const QVariant& initial) {
  if (FieldIndex(name) >= 0) return;
  FFields << name.toUpper();
  FMemoryInitial.push_back(initial);
  for (auto& r : FRows) {
    r.values.push_back(initial);
    r.original.push_back(initial);
  }
}

void CachedDataset::AddLookupField(const QString& name, const QString& keyField, const CachedDataset* source,
                                   const QString& sourceKey, const QString& resultField) {
  FLookups.push_back({name.toUpper(), keyField.toUpper(), source, sourceKey.toUpper(), resultField.toUpper()});
}

void CachedDataset::Open() {
  TSqlRows r;
  if (!FDef.selectSql.trimmed().isEmpty()) r = FDb.Query(FDef.selectSql, FParams);
  QStringList memory = FFields.mid(FReadCount);
  FFields = r.columns;
  FReadCount = static_cast<int>(FFields.size());
  FFields << memory;
  FRows.clear();
  FRows.reserve(r.rows.size());
  for (auto& values : r.rows) {
    TRow row;
    row.values = std::move(values);
    row.values.resize(FReadCount);
    row.values.insert(row.values.end(), FMemoryInitial.begin(), FMemoryInitial.end());
    row.original = row.values;
    FRows.push_back(std::move(row));
  }
  FActive = true;
  FState = TdbaState::dbaBrowse;
  FBackup.reset();
  FInserted.reset();
  Rebuild();
  First();
}

void CachedDataset::Close() {
  FRows.clear();
  FView.clear();
  FCur = -1;
  FEof = true;
  FActive = false;
  FState = TdbaState::dbaBrowse;
}

void CachedDataset::Refresh() {
  std::vector<QVariant> key;
  if (const TRow* r = CurrentRow())
    for (auto& k : FDef.keyFields) key.push_back(r->values[RequireField(k)]);
  Open();
  if (key.empty()) return;
  for (int i = 0; i < RecordCount(); ++i) {
    bool same = true;
    for (int k = 0; k < FDef.keyFields.size() && same; ++k)
      same = SameValue(FRows[FView[i]].values[RequireField(FDef.keyFields[k])], key[k]);
    if (same) {
      MoveTo(i);
      return;
    }
  }
}

int CachedDataset::FieldIndex(const QString& name) const {
  const QString up = name.toUpper();
  return static_cast<int>(FFields.indexOf(up));
}

int CachedDataset::RequireField(const QString& name) const {
  int i = FieldIndex(name);
  if (i < 0) throw TLocalException::Plain(FDef.name.toStdString() + ": no field " + name.left(64).toStdString());
  return i;
}

const CachedDataset::TRow* CachedDataset::CurrentRow() const {
  if (FFilterRow >= 0) return &FRows[FFilterRow];
  if (FCur < 0 || FCur >= RecordCount()) return nullptr;
  return &FRows[FView[FCur]];
}

CachedDataset::TRow* CachedDataset::CurrentRow() {
  return const_cast<TRow*>(static_cast<const CachedDataset*>(this)->CurrentRow());
}

const std::optional<size_t> CachedDataset::RowOf(int recNo) const {
  if (recNo < 0 || recNo >= RecordCount()) return std::nullopt;
  return FView[recNo];
}

void CachedDataset::Rebuild(std::optional<size_t> keep) {
  FView.clear();
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (FRows[i].change == TChangeKind::Deleted) continue;
    if (FFilter && !(FInserted && *FInserted == i) && !(keep && *keep == i && FState != TdbaState::dbaBrowse)) {
      FFilterRow = static_cast<int>(i);
      bool pass = false;
      try {
        pass = FFilter(*this);
      } catch (...) {
        FFilterRow = -1;
        throw;
      }
      FFilterRow = -1;
      if (!pass) continue;
    }
    FView.push_back(i);
  }
  if (!FSortField.isEmpty() && FieldIndex(FSortField) >= 0) {
    int f = FieldIndex(FSortField);
    std::stable_sort(FView.begin(), FView.end(), [&](size_t a, size_t b) {
      int c = CompareValues(FRows[a].values[f], FRows[b].values[f]);
      return FSortDesc ? c > 0 : c < 0;
    });
  }
  int pos = -1;
  if (keep) {
    auto it = std::find(FView.begin(), FView.end(), *keep);
    if (it != FView.end()) pos = static_cast<int>(it - FView.begin());
  }
  if (pos < 0) pos = std::min(std::max(FCur, 0), RecordCount() - 1);
  FCur = FView.empty() ? -1 : pos;
  FEof = FView.empty();
}

void CachedDataset::Scrolled() {
  if (AfterScroll) AfterScroll(*this);
}

void CachedDataset::First() {
  if (FState != TdbaState::dbaBrowse) Post();
  FCur = FView.empty() ? -1 : 0;
  FEof = FView.empty();
  Scrolled();
}

void CachedDataset::Last() {
  if (FState != TdbaState::dbaBrowse) Post();
  FCur = RecordCount() - 1;
  FEof = FView.empty();
  Scrolled();
}

void CachedDataset::Next() {
  if (FState != TdbaState::dbaBrowse) Post();
  if (FCur + 1 < RecordCount()) {
    ++FCur;
    FEof = false;
    Scrolled();
  } else {
    FEof = true;
  }
}

void CachedDataset::Prior() {
  if (FState != TdbaState::dbaBrowse) Post();
  FEof = FView.empty();
  if (FCur > 0) {
    --FCur;
    Scrolled();
  }
}

void CachedDataset::MoveTo(int recNo) {
  if (recNo < 0 || recNo >= RecordCount()) throw TLocalException::Plain(FDef.name.toStdString() + ": no such row");
  if (FState != TdbaState::dbaBrowse) Post();
  FCur = recNo;
  FEof = false;
  Scrolled();
}

bool CachedDataset::Locate(const QString& field, const QVariant& value) {
  int f = RequireField(field);
  for (int i = 0; i < RecordCount(); ++i)
    if (SameValue(FRows[FView[i]].values[f], value)) {
      MoveTo(i);
      return true;
    }
  return false;
}

QVariant CachedDataset::ValueAt(int recNo, const QString& field) const {
  auto row = RowOf(recNo);
  if (!row) return {};
  return FRows[*row].values[RequireField(field)];
}

QVariant CachedDataset::Field(const QString& name) const {
  const TRow* r = CurrentRow();
  int f = FieldIndex(name);
  if (f >= 0) return r ? r->values[f] : QVariant();
  const QString up = name.toUpper();
  for (const auto& l : FLookups) {
    if (l.name != up) continue;
    if (!r || !l.source) return {};
    QVariant key = r->values[RequireField(l.keyField)];
    if (key.isNull()) return {};
    int sk = l.source->FieldIndex(l.sourceKey), rf = l.source->FieldIndex(l.resultField);
    if (sk < 0 || rf < 0) return {};
    for (const auto& sr : l.source->FRows)
      if (sr.change != TChangeKind::Deleted && SameValue(sr.values[sk], key)) return sr.values[rf];
    return {};
  }
  RequireField(name);
  return {};
}

void CachedDataset::SetField(const QString& name, const QVariant& value) {
  if (FState == TdbaState::dbaBrowse)
    throw TLocalException::Plain(FDef.name.toStdString() + ": the dataset is not in edit or insert state");
  int f = RequireField(name);
  CurrentRow()->values[f] = value;
}

void CachedDataset::Insert() {
  if (!FActive) throw TLocalException::Plain(FDef.name.toStdString() + ": the dataset is closed");
  if (FState != TdbaState::dbaBrowse) Post();
  TRow row;
  row.values.resize(FFields.size());
  for (size_t i = 0; i < FMemoryInitial.size(); ++i) row.values[FReadCount + i] = FMemoryInitial[i];
  row.original = row.values;
  FRows.push_back(std::move(row));
  FInserted = FRows.size() - 1;
  FState = TdbaState::dbaIns;
  Rebuild(FInserted);
  if (OnNewRecord) OnNewRecord(*this);
}

void CachedDataset::Edit() {
  if (FState != TdbaState::dbaBrowse) return;
  TRow* r = CurrentRow();
  if (!r) throw TLocalException::Plain(FDef.name.toStdString() + ": no current row to edit");
  FBackup = *r;
  FState = TdbaState::dbaEdit;
}

void CachedDataset::Post() {
  if (FState == TdbaState::dbaBrowse) return;
  std::optional<size_t> row = RowOf(FCur);
  if (FState == TdbaState::dbaIns) {
    FRows[*FInserted].change = TChangeKind::Inserted;
    row = FInserted;
  } else if (row && FRows[*row].change == TChangeKind::None) {
    bool changed = false;
    for (int i = 0; i < FReadCount && !changed; ++i) changed = !SameValue(FRows[*row].values[i], FRows[*row].original[i]);
    if (changed) FRows[*row].change = TChangeKind::Modified;
  }
  FState = TdbaState::dbaBrowse;
  FInserted.reset();
  FBackup.reset();
  Rebuild(row);
}

void CachedDataset::Cancel() {
  if (FState == TdbaState::dbaIns) {
    FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(*FInserted));
    FInserted.reset();
    FState = TdbaState::dbaBrowse;
    Rebuild();
    return;
  }
  if (FState == TdbaState::dbaEdit) {
    std::optional<size_t> row = RowOf(FCur);
    if (row && FBackup) FRows[*row] = *FBackup;
    FBackup.reset();
    FState = TdbaState::dbaBrowse;
    Rebuild(row);
  }
}

void CachedDataset::Delete() {
  if (FState == TdbaState::dbaIns) {
    Cancel();
    return;
  }
  if (FState == TdbaState::dbaEdit) Post();
  std::optional<size_t> row = RowOf(FCur);
  if (!row) throw TLocalException::Plain(FDef.name.toStdString() + ": no current row to delete");
  if (FRows[*row].change == TChangeKind::Inserted) {
    FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(*row));
  } else {
    FRows[*row].values = FRows[*row].original; // the delete is of the stored row
    FRows[*row].change = TChangeKind::Deleted;
  }
  Rebuild();
}

void CachedDataset::SetFilter(std::function<bool(const CachedDataset&)> predicate) {
  FFilter = std::move(predicate);
  Rebuild(RowOf(FCur));
}

void CachedDataset::SetSort(const QString& field, bool descending) {
  FSortField = field.toUpper();
  FSortDesc = descending;
  Rebuild(RowOf(FCur));
}

int CachedDataset::ChangeCount() const {
  return static_cast<int>(std::count_if(FRows.begin(), FRows.end(), [](const TRow& r) { return r.change != TChangeKind::None; }));
}

void CachedDataset::CancelUpdates() {
  if (FState != TdbaState::dbaBrowse) Cancel();
  std::vector<TRow> kept;
  for (auto& r : FRows) {
    if (r.change == TChangeKind::Inserted) continue;
    r.values = r.original;
    r.change = TChangeKind::None;
    kept.push_back(std::move(r));
  }
  FRows = std::move(kept);
  Rebuild();
}

QStringList CachedDataset::Writable() const {
  QStringList out;
  const QStringList& wanted = FDef.writableFields.isEmpty() ? FFields.mid(0, FReadCount) : FDef.writableFields;
  for (const QString& f : wanted) {
    int i = FieldIndex(f);
    if (i < 0 || i >= FReadCount) continue; // not selected, or memory-only
    CheckIdentifier(f);
    out << f;
  }
  return out;
}

bool CachedDataset::ApplyOne(TRow& row, QString* code, QString* message) {
  const QString table = FDef.updateTable;
  TSqlParams params;
  auto where = [&]() {
    QString w;
    for (const QString& k : FDef.keyFields) {
      if (!w.isEmpty()) w += QLatin1String(" and ");
      w += k + QLatin1String("=:OLD_") + k;
      params.emplace_back(QLatin1String("OLD_") + k, row.original[RequireField(k)]);
    }
    return w;
  };
  QString sql;
  switch (row.change) {
    case TChangeKind::Deleted:
      sql = QLatin1String("delete from ") + table + QLatin1String(" where ") + where();
      break;
    case TChangeKind::Modified: {
      QString set;
      for (const QString& f : Writable()) {
        int i = FieldIndex(f);
        if (SameValue(row.values[i], row.original[i])) continue;
        if (!set.isEmpty()) set += QLatin1String(", ");
        set += f + QLatin1String("=:") + f;
        params.emplace_back(f, row.values[i]);
      }
      if (set.isEmpty()) return true; // only joined or memory columns changed
      sql = QLatin1String("update ") + table + QLatin1String(" set ") + set + QLatin1String(" where ") + where();
      break;
    }
    case TChangeKind::Inserted: {
      QString cols, vals;
      for (const QString& f : Writable()) {
        if (!cols.isEmpty()) {
          cols += QLatin1String(", ");
          vals += QLatin1String(", ");
        }
        cols += f;
        vals += QLatin1Char(':') + f;
        params.emplace_back(f, row.values[FieldIndex(f)]);
      }
      sql = QLatin1String("insert into ") + table + QLatin1String(" (") + cols + QLatin1String(") values (") + vals +
            QLatin1Char(')');
      break;
    }
    case TChangeKind::None:
      return true;
  }
  try {
    int n = FDb.Exec(sql, params);
    if (n == 0 && row.change != TChangeKind::Inserted) {
      *code = QString();
      *message = QStringLiteral("Record not found or changed by another user");
      return false;
    }
  } catch (const TLocalException& e) {
    *code = QString::fromStdString(e.Code());
    *message = QString::fromStdString(e.Message());
    return false;
  }
  return true;
}

int CachedDataset::ApplyUpdates() {
  if (FState != TdbaState::dbaBrowse) Post();
  if (FDef.updateTable.isEmpty() || FDef.keyFields.isEmpty()) {
    if (ChangeCount() == 0) return 0;
    throw TLocalException::Plain(FDef.name.toStdString() + ": the dataset is read-only");
  }
  std::optional<size_t> cur = RowOf(FCur);
  int errors = 0;
  std::vector<bool> drop(FRows.size(), false);
  for (TChangeKind pass : {TChangeKind::Deleted, TChangeKind::Modified, TChangeKind::Inserted}) {
    for (size_t i = 0; i < FRows.size(); ++i) {
      TRow& row = FRows[i];
      if (row.change != pass) continue;
      QString code, message;
      if (ApplyOne(row, &code, &message)) {
        if (pass == TChangeKind::Deleted) {
          drop[i] = true;
        } else {
          row.original = row.values;
          row.change = TChangeKind::None;
        }
        continue;
      }
      ++errors;
      if (pass == TChangeKind::Deleted) { // the row comes back as it was
        row.values = row.original;
        row.change = TChangeKind::None;
      }
      if (OnReconcileError) {
        FCur = -1;
        Rebuild(i); // the handler sees the failed row as current
        OnReconcileError(*this, TReconcileError{pass, code, message});
      }
    }
  }
  std::vector<TRow> kept;
  std::optional<size_t> keep;
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (drop[i]) continue;
    if (cur && *cur == i) keep = kept.size();
    kept.push_back(std::move(FRows[i]));
  }
  FRows = std::move(kept);
  Rebuild(keep);
  return errors;
}

} // namespace qorv
