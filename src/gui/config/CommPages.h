#pragma once
// The configuration pages that hand their element to the value editors (TVxo): the optical port and serial
// interfaces (Form "DlmsOpto"), GSM ("Gsm"), identification ("ConfigVXO") and other settings
// ("OtherSettings"). Each page places a few controls of its own, which the editors bind by name; every other
// item gets the editor its kind selects. A valid change is stored in the page's copy at once; Apply hands the
// copy's changes to the configuration and is enabled only while every editor holds an accepted value.

#include "gui/config/MeterConfig.h"
#include "gui/config/ValueEditors.h"

class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QScrollArea;

namespace qorv {

class TfmtConfigVxoPage : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtConfigVxoPage(QWidget* parent = nullptr);
  // The editors of the page as shown now (made anew by every rebuild).
  TVxo* Vxo() const { return Vxo1; }
  QLabel* ErrorLine() const { return FError; }

protected:
  void Rebuild() override;
  bool Collect() override;
  void UpdateState() override;
  void AfterLoadResource() override;
  // Places the page's own controls in the client area before the editors bind to them.
  virtual void BuildClient(QWidget* client) { (void)client; }
  // After the editors are made and loaded.
  virtual void AfterLoad() {}
  virtual TGetVxo Factory() const { return {}; }

  QScrollArea* sbClient = nullptr;
  QWidget* FClient = nullptr;
  TVxo* Vxo1 = nullptr;
  bool FLoading = false;
};

// The optical port and the serial interfaces: speed and inactivity time-out on top, the lock command when the
// element has a locking mark.
class TfmtConfigOpto : public TfmtConfigVxoPage {
  Q_OBJECT
public:
  explicit TfmtConfigOpto(QWidget* parent = nullptr);
  QAction* acLockOpto = nullptr;
  QGroupBox* LockGroup() const { return gbLock; }


protected:
  void BuildClient(QWidget* client) override;
  void AfterLoad() override;
  void UpdateState() override;

private:
  void LockOpto();
  QGroupBox* gbLock = nullptr;
  QWidget* FTop = nullptr;
};

class TfmtConfigGsm : public TfmtConfigVxoPage {
  Q_OBJECT
public:
  explicit TfmtConfigGsm(QWidget* parent = nullptr);

protected:
  void BuildClient(QWidget* client) override;
  void AfterLoad() override;
  TGetVxo Factory() const override;
};

class TfmtConfigVXO : public TfmtConfigVxoPage {
  Q_OBJECT
public:
  explicit TfmtConfigVXO(QWidget* parent = nullptr);
};

// Other settings: the alarm filter as a check list of its events, fed into the hidden filter editor.
class TfmtConfigOtherSettings : public TfmtConfigVxoPage {
  Q_OBJECT
public:
  explicit TfmtConfigOtherSettings(QWidget* parent = nullptr);
  QListWidget* AlarmList() const { return cbAlarm; }

protected:
  void BuildClient(QWidget* client) override;
  void AfterLoad() override;
  bool Collect() override;
  void UpdateState() override;

private:
  // The checked events into the filter's editor (which stores the value), when they changed it.
  void TakeAlarms();
  QGroupBox* gbAlarm = nullptr;
  QListWidget* cbAlarm = nullptr;
  std::vector<int> FBits;
};

} // namespace qorv
