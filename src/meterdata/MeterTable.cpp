#include "meterdata/MeterTable.h"

#include <QFont>
#include <algorithm>
#include <numeric>

namespace qorv {

TMeterTable::TMeterTable(QObject* parent) : QAbstractTableModel(parent) {}

void TMeterTable::Reset(std::vector<TMeterColumn> columns) {
  beginResetModel();
  FColumns = std::move(columns);
  FRows.clear();
  FBold.clear();
  FAdded.clear();
  Remap();
  endResetModel();
}

void TMeterTable::Publish() {
  beginResetModel();
  Remap();
  endResetModel();
}

void TMeterTable::ClearRows() {
  beginResetModel();
  FRows.clear();
  FBold.clear();
  FAdded.clear();
  endResetModel();
}

void TMeterTable::TakeFrom(TMeterTable& other) {
  beginResetModel();
  FColumns = std::move(other.FColumns);
  FRows = std::move(other.FRows);
  FBold = std::move(other.FBold);
  FAdded = std::move(other.FAdded);
  other.Reset({});
  Remap();
  endResetModel();
}

void TMeterTable::Remap() {
  FShown.clear();
  for (int c = 0; c < int(FColumns.size()); ++c)
    if (FColumns[size_t(c)].Visible) FShown.push_back(c);
}

int TMeterTable::AddColumn(TMeterColumn column) {
  FColumns.push_back(std::move(column));
  for (auto& row : FRows) row.resize(FColumns.size());
  return int(FColumns.size()) - 1;
}

int TMeterTable::ColumnIndex(const QString& name) const {
  for (int c = 0; c < int(FColumns.size()); ++c)
    if (FColumns[size_t(c)].Name == name) return c;
  return -1;
}

void TMeterTable::SetColumnVisible(int column, bool visible) {
  if (column < 0 || column >= int(FColumns.size())) return;
  FColumns[size_t(column)].Visible = visible;
}

void TMeterTable::SetColumnTitle(int column, const QString& title) {
  if (column < 0 || column >= int(FColumns.size())) return;
  FColumns[size_t(column)].Title = title;
}

int TMeterTable::AddRow() {
  FRows.emplace_back(FColumns.size());
  FBold.push_back(false);
  FAdded.push_back(int(FAdded.size()));
  return int(FRows.size()) - 1;
}

void TMeterTable::SetCell(int row, int column, const QVariant& value) {
  if (row < 0 || row >= int(FRows.size()) || column < 0 || column >= int(FColumns.size())) return;
  FRows[size_t(row)][size_t(column)] = value;
}

QVariant TMeterTable::Cell(int row, int column) const {
  if (row < 0 || row >= int(FRows.size()) || column < 0 || column >= int(FColumns.size())) return {};
  return FRows[size_t(row)][size_t(column)];
}

void TMeterTable::SetRowBold(int row, bool bold) {
  if (row >= 0 && row < int(FBold.size())) FBold[size_t(row)] = bold;
}

int TMeterTable::TableColumn(int modelColumn) const {
  return modelColumn >= 0 && modelColumn < int(FShown.size()) ? FShown[size_t(modelColumn)] : -1;
}

QString TMeterTable::DisplayText(const QVariant& v, TColumnKind kind) {
  if (!v.isValid() || v.isNull()) return {};
  switch (kind) {
  case TColumnKind::DateTime:
    if (v.typeId() == QMetaType::QDateTime)
      return v.toDateTime().toLocalTime().toString(QLatin1String(kDateTimeFormat));
    break;
  case TColumnKind::Float:
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 12);
    break;
  case TColumnKind::Bool:
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    break;
  default:
    break;
  }
  return v.toString();
}

int TMeterTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int TMeterTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FShown.size()); }

QVariant TMeterTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(FRows.size())) return {};
  const int c = TableColumn(index.column());
  if (c < 0) return {};
  const QVariant& v = FRows[size_t(index.row())][size_t(c)];
  switch (role) {
  case Qt::DisplayRole: {
    const QString text = DisplayText(v, FColumns[size_t(c)].Kind);
    return text.isEmpty() ? FNoData : text;
  }
  case Qt::EditRole:
  case ValueRole:
    return v;
  case Qt::FontRole:
    if (FBold[size_t(index.row())]) {
      QFont f;
      f.setBold(true);
      return f;
    }
    return {};
  case Qt::TextAlignmentRole:
    if (FColumns[size_t(c)].Kind == TColumnKind::Float || FColumns[size_t(c)].Kind == TColumnKind::Int)
      return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  default:
    return {};
  }
}

QVariant TMeterTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  const int c = TableColumn(section);
  if (c < 0) return {};
  const TMeterColumn& col = FColumns[size_t(c)];
  return col.Title.isEmpty() ? col.Name : col.Title;
}

void TMeterTable::sort(int column, Qt::SortOrder order) {
  const int c = column < 0 ? -1 : TableColumn(column);
  if (column >= 0 && c < 0) return;
  const size_t n = FRows.size();
  // Each row's key is worked out once: comparing variants (a time's offset looked up per comparison) would
  // cost a long profile seconds.
  const TColumnKind kind = c < 0 ? TColumnKind::Int : FColumns[size_t(c)].Kind;
  std::vector<bool> empty(n, false);
  std::vector<double> numbers;
  std::vector<QString> texts;
  const bool numeric = c < 0 || kind == TColumnKind::Int || kind == TColumnKind::Float || kind == TColumnKind::Bool ||
                       kind == TColumnKind::DateTime;
  if (numeric) numbers.resize(n);
  else texts.resize(n);
  for (size_t r = 0; r < n; ++r) {
    if (c < 0) {
      numbers[r] = FAdded[r];
      continue;
    }
    const QVariant& v = FRows[r][size_t(c)];
    if (!v.isValid() || v.isNull()) {
      empty[r] = true;
      continue;
    }
    if (!numeric) {
      texts[r] = v.toString();
    } else if (v.typeId() == QMetaType::QDateTime) {
      numbers[r] = double(v.toDateTime().toMSecsSinceEpoch());
    } else {
      bool ok = false;
      numbers[r] = v.toDouble(&ok);
      // A text in a number column (an error of the meter) sorts with the empty cells.
      if (!ok) empty[r] = true;
    }
  }
  std::vector<int> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  const bool down = order == Qt::DescendingOrder;
  std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
    if (empty[size_t(a)] || empty[size_t(b)]) return !empty[size_t(a)] && empty[size_t(b)];
    int cmp;
    if (numeric) {
      const double x = numbers[size_t(a)], y = numbers[size_t(b)];
      cmp = x < y ? -1 : x > y ? 1 : 0;
    } else {
      cmp = texts[size_t(a)].compare(texts[size_t(b)], Qt::CaseInsensitive);
    }
    return down ? cmp > 0 : cmp < 0;
  });

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<std::vector<QVariant>> rows(n);
  std::vector<bool> bold(n);
  std::vector<int> added(n);
  std::vector<int> newRow(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t from = size_t(perm[i]);
    rows[i] = std::move(FRows[from]);
    bold[i] = FBold[from];
    added[i] = FAdded[from];
    newRow[from] = int(i);
  }
  FRows = std::move(rows);
  FBold = std::move(bold);
  FAdded = std::move(added);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& i : before)
    after << (i.isValid() && size_t(i.row()) < n ? index(newRow[size_t(i.row())], i.column()) : QModelIndex());
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QDateTime ParseReadTime(const QString& text) {
  // By hand: the format parser costs microseconds a cell, which a long profile feels.
  if (text.size() != 19) return {};
  static constexpr char kShape[] = "00/00/0000 00:00:00";
  for (int i = 0; i < 19; ++i) {
    const QChar c = text[i];
    if (kShape[i] == '0' ? !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) : c != QLatin1Char(kShape[i])) return {};
  }
  auto number = [&](int from, int digits) {
    int n = 0;
    for (int i = from; i < from + digits; ++i) n = n * 10 + (text[i].unicode() - '0');
    return n;
  };
  const QDate date(number(6, 4), number(3, 2), number(0, 2));
  const QTime time(number(11, 2), number(14, 2), number(17, 2));
  if (!date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time);
}

} // namespace qorv
