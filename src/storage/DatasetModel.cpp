#include "storage/DatasetModel.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace qorv {

DatasetModel::DatasetModel(CachedDataset& ds, QObject* parent) : QAbstractTableModel(parent), FDs(ds) { Reload(); }

void DatasetModel::SetFields(const QStringList& fields) {
  FWanted.clear();
  for (const QString& f : fields) FWanted << f.toUpper();
  Reload();
}

QStringList DatasetModel::Fields() const { return FColumns; }

void DatasetModel::SetTitle(const QString& field, const QString& title) {
  FTitles.insert(field.toUpper(), title);
  const int c = ColumnOf(field);
  if (c >= 0) emit headerDataChanged(Qt::Horizontal, c, c);
}

QString DatasetModel::Title(const QString& field) const { return FTitles.value(field.toUpper(), field.toUpper()); }

int DatasetModel::ColumnOf(const QString& field) const { return static_cast<int>(FColumns.indexOf(field.toUpper())); }

void DatasetModel::Reload() {
  beginResetModel();
  const QStringList present = FDs.FieldNames();
  FColumns.clear();
  for (const QString& f : FWanted.isEmpty() ? present : FWanted)
    if (present.contains(f)) FColumns << f;
  endResetModel();
}

void DatasetModel::RowChanged(int recNo) {
  if (recNo < 0 || recNo >= rowCount() || FColumns.isEmpty()) return;
  emit dataChanged(index(recNo, 0), index(recNo, columnCount() - 1));
}

QString DatasetModel::DisplayText(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return {};
  switch (v.typeId()) {
    case QMetaType::QDateTime: {
      const QDateTime t = v.toDateTime();
      return t.toString(t.time() == QTime(0, 0) ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QDate:
      return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QTime:
      return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QByteArray:
      return QString::fromUtf8(v.toByteArray());  // text blobs come back as their bytes
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::number(v.toDouble(), 'g', 15);
    default:
      return v.toString();
  }
}

int DatasetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FDs.RecordCount(); }

int DatasetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= FColumns.size() || index.row() >= FDs.RecordCount()) return {};
  const QString& field = FColumns[index.column()];
  if (OnData && role != FieldRole) {
    QVariant own = OnData(index.row(), field, role);
    if (own.isValid()) return own;
  }
  switch (role) {
    case Qt::DisplayRole:
      return DisplayText(FDs.ValueAt(index.row(), field));
    case Qt::EditRole: {
      QVariant v = FDs.ValueAt(index.row(), field);
      if (v.isNull()) return {};
      if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
      return v;
    }
    case FieldRole:
      return field;
    default:
      return {};
  }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= FColumns.size()) return {};
  if (role == Qt::DisplayRole) return Title(FColumns[section]);
  if (role == FieldRole) return FColumns[section];
  return {};
}

} // namespace qorv
