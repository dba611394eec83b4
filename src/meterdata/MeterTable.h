#pragma once
// TMeterTable: the table a meter-data view shows (a value list, the pivot of current values, a profile) as a
// table model. Cells keep their values (numbers as numbers, times as date-times, a null cell as an invalid
// value); the text a grid shows is made only when a cell is asked for, so a profile of many thousand rows
// costs nothing until it is scrolled to. Export and sorting see the values themselves (edit role).
//
// Hidden columns stay in the table (a pivot has its 53 text columns from the start) but are not columns of
// the model.
//
// Sorting (a click on a column title) orders the rows by their values: numbers as numbers, times as times,
// text without regard to case; empty cells go last in either direction, and rows with equal values keep their
// order. Column -1 restores the order the rows were added in.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <vector>

namespace qorv {

enum class TColumnKind { Text, Int, Float, DateTime, Bool };

struct TMeterColumn {
  QString Name;
  QString Title;
  TColumnKind Kind = TColumnKind::Text;
  int Width = 0;        // characters; 0: not given
  bool Visible = true;
  QString Unit;         // shown in the title, kept apart for charts
};

class TMeterTable : public QAbstractTableModel {
  Q_OBJECT
public:
  // How a date-time cell reads.
  static constexpr const char* kDateTimeFormat = "dd/MM/yyyy hh:mm:ss";
  // The role that gives a cell's value for a column by name of the table (not of the model).
  static constexpr int ValueRole = Qt::UserRole + 1;

  explicit TMeterTable(QObject* parent = nullptr);

  // Starts over with these columns and no rows.
  void Reset(std::vector<TMeterColumn> columns);
  // Adds a column at the end (hidden columns included); returns its index in the table.
  int AddColumn(TMeterColumn column);
  int ColumnIndex(const QString& name) const; // -1 when missing
  const std::vector<TMeterColumn>& Columns() const { return FColumns; }
  void SetColumnVisible(int column, bool visible);
  void SetColumnTitle(int column, const QString& title);

  // Appends a row of nulls; returns its index.
  int AddRow();
  void SetCell(int row, int column, const QVariant& value);
  QVariant Cell(int row, int column) const;
  void SetRowBold(int row, bool bold);
  int RowCount() const { return int(FRows.size()); }
  // Announces the rows and columns filled since Reset (one model reset rather than one per cell).
  void Publish();
  // Empties the rows, keeps the columns.
  void ClearRows();
  // Takes the columns and rows of `other` (built apart, unseen), which is left empty.
  void TakeFrom(TMeterTable& other);

  // The text of an empty cell (none by default).
  void SetNoDataText(const QString& text) { FNoData = text; }
  // The table column of a model column.
  int TableColumn(int modelColumn) const;

  // The text shown for a value of a kind.
  static QString DisplayText(const QVariant& v, TColumnKind kind);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
  void Remap();

  std::vector<TMeterColumn> FColumns;
  std::vector<int> FShown; // model column -> table column
  std::vector<std::vector<QVariant>> FRows;
  std::vector<bool> FBold;
  std::vector<int> FAdded; // the position each row was added at
  QString FNoData;
};

// A date-time as the reading pass writes it ("dd/MM/yyyy hh:mm:ss", local time); invalid when it is not one.
// Tables keep such times in UTC (shown in local time): a local time looks its offset up again each time it is
// compared or turned into a chart's x, which a long profile pays for many times over.
QDateTime ParseReadTime(const QString& text);

} // namespace qorv
