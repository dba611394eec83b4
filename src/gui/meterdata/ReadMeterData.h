#pragma once
// TfmxtReadMeterData: reading the connected meter's data. The meter's Read part is offered as a check tree
// (disabled items removed, manufacturer items only for the manufacturer's client); logs and profiles get a
// period frame while they are checked. Read runs the reading job through the session manager (progress,
// Cancel); only a read that completed replaces what the window holds. Save stores one record per part with
// the session; the reading can also go to a file (.vxq) or a workbook, one sheet per view.

#include <QDomDocument>
#include <QHash>
#include <QPointer>
#include <map>
#include <memory>

#include "config/Jobs.h"
#include "gui/shell/Form.h"

class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace qorv {

struct AppContext;
class TfmDlmsManager;
class TfmvMeter;
class TfrPeriod;

class TfmxtReadMeterData : public TfmFrame {
  Q_OBJECT
public:
  TfmxtReadMeterData(AppContext& ctx, TfmDlmsManager* manager, QWidget* parent = nullptr);
  ~TfmxtReadMeterData() override;

  QList<QAction*> ToolActions() const override;
  bool CanClose() override;

  // Checks (or unchecks) the item of a path ("Read.Logs"); false when there is none.
  bool SetChecked(const QString& path, bool checked);
  // The period frame of a path, nullptr while the item is unchecked.
  TfrPeriod* PeriodFrame(const QString& path) const;
  // Runs the read; true when it completed. *error gets why not.
  bool Read(QString* error = nullptr);
  // Stores the reading; the number of records stored (0 with the reason shown when it failed).
  int Save();
  bool SaveToFile(const QString& path, QString* error = nullptr);
  // The workbook of the read items, one sheet each; false with *error empty when the user cancelled.
  bool ExportToExcel(const QString& path, QString* error = nullptr);
  // Shows the view of the read node at a path; the view or nullptr.
  TfmvMeter* Select(const QString& path);
  const TMeterJobs::TRead& Result() const { return FRead; }
  bool HasResult() const { return !FRead.Tree.isNull(); }
  QTreeWidget* Tree() const { return tvTree; }

  QAction *acRead = nullptr, *acOk = nullptr, *acSaveToFile = nullptr, *acToExcel = nullptr;

protected:
  void UpdateState() override;

private:
  void BuildTree();
  void AddItems(QTreeWidgetItem* parent, const QDomElement& e);
  void AttachFrames();
  QStringList CheckedPaths() const;
  void ShowResultFor(QTreeWidgetItem* item);

  AppContext& FCtx;
  QPointer<TfmDlmsManager> FManager;
  QDomDocument FOffer;  // what may be read, with the check states
  std::unique_ptr<TMeterJobs> FJobs;
  TMeterJobs::TRead FRead;
  bool FSaved = false;
  int FUpdates = 0;

  QTreeWidget* tvTree = nullptr;
  QStackedWidget* FResults = nullptr;
  QVBoxLayout* FFrames = nullptr;
  QHash<QString, QTreeWidgetItem*> FItems;     // path -> item
  std::map<QString, TfrPeriod*> FPeriods;      // path -> attached frame
  std::map<QString, std::pair<TfmvMeter*, int>> FViews; // path -> view and the update it shows
  std::map<QString, std::pair<QWidget*, int>> FPages;   // path -> page of its own (meter information) and its update
};

} // namespace qorv
