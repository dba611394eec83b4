#pragma once
// TfmxtViewMeterData: the stored readings of one meter, newest first, one top node each, with the view of the
// chosen node beside them. Delete marks a reading (after asking); Save removes the marked rows from the
// database. A reading file can be opened for viewing; it replaces the tree and is never stored.

#include <QDomDocument>
#include <QPointer>
#include <map>
#include <vector>

#include "gui/shell/Form.h"

class QComboBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qorv {

struct AppContext;
class TfmvMeter;

class TfmxtViewMeterData : public TfmFrame {
  Q_OBJECT
public:
  // The question before deleting (tests answer it); without one a message box asks.
  using TConfirm = std::function<bool(QWidget* parent, const QString& text)>;
  static void SetConfirm(TConfirm confirm);

  explicit TfmxtViewMeterData(AppContext& ctx, QWidget* parent = nullptr);
  ~TfmxtViewMeterData() override;
  QList<QAction*> ToolActions() const override;

  // Chooses a meter by its device id (and its type); loads its readings. False when it is not listed.
  bool SelectDevice(qint64 deviceId);
  // Loads the readings of a device (-1: none); returns how many.
  int LoadReadings(qint64 deviceId);
  int ReadingCount() const;
  // The text of a top node (a reading's name) and its record id.
  QString ReadingName(int index) const;
  qint64 ReadingId(int index) const;
  // Selects the node at a path below a reading ("" for the reading itself); its view, or nullptr.
  TfmvMeter* Select(int reading, const QString& path = {});
  // Marks the selected reading for deletion after asking; true when marked.
  bool DeleteSelected();
  // Deletes the marked readings; how many rows went.
  int Save();
  bool LoadFromFile(const QString& path, QString* error = nullptr);

  QComboBox* cbTypeSCH = nullptr;
  QComboBox* cbDevices = nullptr;
  QTreeWidget* tvList = nullptr;
  QAction *acDelete = nullptr, *acOk = nullptr, *acLoadFromXML = nullptr;

protected:
  void UpdateState() override;

private:
  void FillTypes();
  void FillDevices();
  void ShowTree();
  void AddItems(QTreeWidgetItem* parent, const QDomElement& e);
  void ShowResultFor(QTreeWidgetItem* item);
  qint64 SelectedId() const;

  AppContext& FCtx;
  qint64 FDevice = -1;
  QDomDocument FDoc;                   // root: one child per reading, its ID attribute the row's id
  std::vector<qint64> FLoadedIds;      // rows of the chosen device as loaded
  std::vector<qint64> FDeleted;        // pending deletions
  std::map<QTreeWidgetItem*, QDomElement> FNodes;
  std::map<QTreeWidgetItem*, TfmvMeter*> FViews;
  std::map<QTreeWidgetItem*, QWidget*> FPages; // nodes shown by a page of their own (the meter's information)
  QStackedWidget* FResults = nullptr;
};

} // namespace qorv
