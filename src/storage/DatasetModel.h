#pragma once
// DatasetModel: a cached dataset's visible rows as a table model for grids. Each column is a field with a
// title; the display text is what a grid shows (empty for a null cell), the edit value is the field's value
// itself (invalid for a null cell), so sorting and export see numbers and dates as such.
//
// The dataset sends no notifications: whoever opens, refreshes or changes it calls Reload().

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

#include "storage/CachedDataset.h"

namespace qorv {

class DatasetModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // The field a column shows; the role that gives it.
  static constexpr int FieldRole = Qt::UserRole + 1;

  explicit DatasetModel(CachedDataset& ds, QObject* parent = nullptr);

  CachedDataset& Dataset() const { return FDs; }
  // The fields shown, in order; empty: every field of the dataset.
  void SetFields(const QStringList& fields);
  QStringList Fields() const;
  // A column's title (default: the field name).
  void SetTitle(const QString& field, const QString& title);
  QString Title(const QString& field) const;
  int ColumnOf(const QString& field) const;

  // Re-reads the dataset's rows and fields.
  void Reload();
  // Dataset row `recNo` changed in place (no row came or went).
  void RowChanged(int recNo);

  // A window's own look for some cells (a tick box, a row colour): asked first for every role of a cell
  // (dataset row, field); an invalid answer leaves the cell as it is.
  std::function<QVariant(int recNo, const QString& field, int role)> OnData;

  // The text a grid shows for a value.
  static QString DisplayText(const QVariant& v);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
  CachedDataset& FDs;
  QStringList FWanted;   // as set
  QStringList FColumns;  // upper case, present in the dataset
  QHash<QString, QString> FTitles;
};

} // namespace qorv
