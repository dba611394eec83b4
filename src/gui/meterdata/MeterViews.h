#pragma once
// The views of meter data placed beside a reading's tree: TfmvMeterData (the values of any node as a list),
// TfmvMeterMomentVB (current values as a pivot) and TfmvMeterProfileDlms (a load profile or event log as a
// table, and its number columns as a chart). A view is given a node of a reading (ShowNode) and builds its
// table from it (RefreshResults); the table model formats cells only when they are shown.

#include <QDomElement>
#include <QPointer>
#include <memory>

#include "gui/shell/Form.h"
#include "meterdata/MeterTable.h"
#include "meterdata/Views.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QListWidget;
class QSplitter;
class QTableView;
class QWidget;

namespace qorv {

class TProfileChart;

class TfmvMeter : public TfmFrame {
  Q_OBJECT
public:
  explicit TfmvMeter(QWidget* parent = nullptr);
  // The node to show (the message a view receives); rebuilds the table.
  void ShowNode(const QDomElement& node);
  QDomElement ResultNode() const { return FResultNode; }
  TMeterTable& Table() { return *FTable; }
  QTableView* Grid() const { return FGrid; }
  QList<QAction*> ToolActions() const override;
  virtual void RefreshResults() = 0;

  QAction* acClear = nullptr;

protected:
  void UpdateState() override;
  void AfterLoadResource() override;
  // Column titles of the table from the window's texts ("col" + column name), where it has them.
  void LocalizeTitles();
  // The table is complete: titles, column widths, the sort chosen by the user.
  void TableReady();
  QDomElement FResultNode;
  TMeterTable* FTable = nullptr;
  QTableView* FGrid = nullptr;
};

// Any node: Name, Value; rows of nodes with children in bold.
class TfmvMeterData : public TfmvMeter {
  Q_OBJECT
public:
  explicit TfmvMeterData(QWidget* parent = nullptr);
  void RefreshResults() override;
  // The element a row shows.
  QDomElement RowNode(int row) const;

private:
  std::vector<QDomElement> FNodes;
};

// Current and instantaneous values as a pivot: a row per channel, a column per phase or tariff.
class TfmvMeterMomentVB : public TfmvMeter {
  Q_OBJECT
public:
  explicit TfmvMeterMomentVB(QWidget* parent = nullptr);
  void RefreshResults() override;

private:
  QWidget* FExtras = nullptr;
  QLineEdit *edCurTarif = nullptr, *edUaUb = nullptr, *edUaUc = nullptr;
};

// A profile or event log: the table with the capture time frozen at the left, and a chart of the chosen
// number columns over the period (local time), broken where the meter recorded nothing.
class TfmvMeterProfileDlms : public TfmvMeter {
  Q_OBJECT
public:
  explicit TfmvMeterProfileDlms(QWidget* parent = nullptr);
  void RefreshResults() override;
  QList<QAction*> ToolActions() const override;

  QCheckBox* cbEmptyRow = nullptr;
  QAction* acSaveChart = nullptr;
  QAction* acResetZoom = nullptr;
  TProfileChart* Chart() const { return FChart; }
  // True while a long profile is still being turned into rows and its chart.
  bool Loading() const { return FLoading; }
  QListWidget* ColumnList() const { return FColumns; }
  // Writes the chart as PNG; false when it could not be written.
  bool SaveChart(const QString& path);

protected:
  void UpdateState() override;

private:
  // Builds the next slice of a long profile and comes back for more from the event loop.
  void BuildSlice(int generation);
  // Shows the built table (and, with `chart`, its chart).
  void Built(bool chart);
  void FillColumnList();
  void RedrawChart();

  // A long profile is built into a table of its own and shown when complete.
  std::unique_ptr<TProfileBuilder> FBuilder;
  std::unique_ptr<TMeterTable> FStaging;
  int FGeneration = 0;
  bool FLoading = false;
  QProgressBar* pbLoading = nullptr;
  QSplitter* FSplit = nullptr;
  QTableView* FFrozen = nullptr;
  QListWidget* FColumns = nullptr;
  TProfileChart* FChart = nullptr;
};

// The view of a node by its form; the caller owns it.
std::unique_ptr<TfmvMeter> CreateMeterView(const QDomElement& node, QWidget* parent = nullptr);

} // namespace qorv
