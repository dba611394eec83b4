#pragma once
// Pages that show rather than edit: the general page (the computer's system information) and the meter
// information page (identification as read, the meter state tree, and the commands that clear the meter's
// sensor events and alarm register). The information page belongs to the reading part of the description,
// so the meter data windows show it too (CreateDataPage).

#include <QDomElement>
#include <QPointer>

#include "gui/config/MeterConfig.h"
#include "gui/session/DlmsManager.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QToolBar;
class QTreeWidget;

namespace qorv {

class TfmDlmsManager;

class TfmtMeterGeneral : public TfmtMeter {
  Q_OBJECT
public:
  explicit TfmtMeterGeneral(QWidget* parent = nullptr);
  void RefreshResults(QDomElement xNode, QDomElement xPublic) override;
  // The value shown for a line ("Computer", "User", "Processor", "MemoryLoad", "TotalMemory", "FreeMemory").
  QString Shown(const QString& name) const;

protected:
  void UpdateState() override;
  void showEvent(QShowEvent* e) override;

private:
  void Refresh();
  QGroupBox* gbSysInfo = nullptr;
  QHash<QString, QLineEdit*> FEdits;
};

class TfmtMeterInfoVB : public TfmtMeter {
  Q_OBJECT
public:
  explicit TfmtMeterInfoVB(QWidget* parent = nullptr);
  void RefreshResults(QDomElement xNode, QDomElement xPublic) override;
  // The session manager the commands go through (a page in the configuration window takes its host's).
  void SetManager(TfmDlmsManager* manager) { FManager = manager; }

  QTreeWidget* StateTree() const { return tvState; }
  // The text of an identification line ("SoftInfo", "Protocol", "SoftCS", "ActualNum", "MeterType",
  // "ActiveFirmwareVersion"); empty when the line is hidden.
  QString Shown(const QString& name) const;
  // The state tree's node texts, depth first, each indented by two spaces per level.
  QStringList StateTexts() const;

  // The commands; each is enabled only while connected (the alarm register's also when it may be written),
  // and its confirmation is shown only after the meter took it.
  bool ClearMagnet();
  bool ClearRadio();
  bool ClearAlarmRegister();
  // The page's labels, values and state tree as one spreadsheet; `path` given: no dialog.
  bool ExportToExcel(const QString& path = {});

  QAction *acClearMagnet = nullptr, *acClearADI0 = nullptr, *acRelayOn = nullptr, *acRelayOff = nullptr,
          *acClearAlarmRegister1 = nullptr, *acToExcel = nullptr;

protected:
  void UpdateState() override;

private:
  TfmDlmsManager* Manager() const;
  bool Connected() const;
  bool SendNamed(const char* command, const char* message, const char* def);

  QPointer<TfmDlmsManager> FManager;
  QPointer<TfmDlmsManager> FWatched;  // whose connection changes refresh the commands
  QToolBar* FBar = nullptr;
  QGroupBox *gbMeterInfo = nullptr, *gbProtocol = nullptr, *gbState = nullptr;
  QHash<QString, QLineEdit*> FEdits;
  QHash<QString, QLabel*> FLabels;
  QTreeWidget* tvState = nullptr;
  bool FAlarmWritable = false;
};

// The page a meter data window shows for a node of the reading part whose Form names one (the meter
// information page), nullptr for the nodes the data views show.
TfmtMeter* CreateDataPage(const QDomElement& node, TfmDlmsManager* manager, QWidget* parent);

} // namespace qorv
