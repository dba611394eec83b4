#include "meterdata/MeterTable.h"

#include <QFont>

namespace qorv {

TMeterTable::TMeterTable(QObject* parent) : QAbstractTableModel(parent) {}

void TMeterTable::Reset(std::vector<TMeterColumn> columns) {
  beginResetModel();
  FColumns = std::move(columns);
  FRows.clear();
  FBold.clear();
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
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QLatin1String(kDateTimeFormat));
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

QDateTime ParseReadTime(const QString& text) {
  if (text.size() != 19) return {};
  return QDateTime::fromString(text, QLatin1String(TMeterTable::kDateTimeFormat));
}

} // namespace qorv
