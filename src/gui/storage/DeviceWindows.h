#pragma once
// The meters and communication channels windows: the lists (TfmvDevices, also the meter selection of the
// main window, and TfmvChannel) and their record editors (TfmerDevices, TfmerChannel).

#include <QVariant>
#include <functional>

#include "gui/shell/Record.h"
#include "gui/shell/View.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace qorv {

struct AppContext;
class TfmMain;

// The Yes/No question the editors ask (tests answer it).
using TDeviceConfirm = std::function<bool(QWidget* parent, const QString& text)>;
void SetDeviceConfirm(TDeviceConfirm confirm);

class TfmvChannel : public TfmView {
  Q_OBJECT
public:
  explicit TfmvChannel(AppContext& ctx, QWidget* parent = nullptr);
  // The columns shown.
  static const QStringList& Columns();

protected:
  // A list of channels from another source (the import list).
  TfmvChannel(AppContext& ctx, TDatasetDef def, QWidget* parent);
  void UpdateState() override;
  void AfterLoadResource() override;
  // The type column in the current language.
  void FillTypeCaptions();

private:
  AppContext& FCtx;
};

class TfmvDevices : public TfmView {
  Q_OBJECT
public:
  explicit TfmvDevices(AppContext& ctx, QWidget* parent = nullptr);
  // The channel of the current row.
  QVariant CurrentChannel() const;
  // The columns shown.
  static const QStringList& Columns();

protected:
  // A list of meters from another source (the import list).
  TfmvDevices(AppContext& ctx, TDatasetDef def, QWidget* parent);
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  AppContext& FCtx;
};

class TfmerChannel : public TfmeRecord {
  Q_OBJECT
public:
  explicit TfmerChannel(AppContext& ctx, QWidget* parent = nullptr);
  int TypeId() const;
  void SetTypeId(int type);
  // The page shown for the current type: 0 serial, 1 dial-up, 2 TCP/IP, 3 call-back.
  int PageIndex() const;

  QLineEdit* edName;
  QComboBox* cbType;
  QStackedWidget* pcSettings;
  QComboBox *cbPort, *cbBaudRate;
  QSpinBox *edConst, *edMult;
  QLineEdit* edAddress;
  QSpinBox *edTcpPort, *edTcpConst, *edTcpMult;

protected:
  void LoadControls() override;
  void StoreControls() override;
  void AfterLoadResource() override;

private:
  void TypeChanged();
  AppContext& FCtx;
  bool FLoading = false;
};

class TfmerDevices : public TfmeRecord {
  Q_OBJECT
public:
  explicit TfmerDevices(AppContext& ctx, QWidget* parent = nullptr);
  // The channel chosen (the button opens the channels list as a selection).
  void SetChannel(const QVariant& id);
  QVariant Channel() const { return FChannel; }
  // The hexadecimal box was left or Enter pressed.
  void HexEntered();

  QLineEdit *edActual, *edSerial, *edName, *edAddrHEX, *edChannel, *edPass;
  QComboBox *cbType, *cbUser;
  QSpinBox *edHigh, *edLow, *edPingPeriod;
  QCheckBox *cbPing, *cbDlms;
  QPushButton* btChannel;

protected:
  void LoadControls() override;
  void StoreControls() override;
  void AfterLoadResource() override;

private:
  void ChooseChannel();
  void RefreshHex();
  void CheckBeforePost();
  AppContext& FCtx;
  QVariant FChannel;
};

// The main window's meters, channels and meter selection.
void RegisterDeviceWindows(TfmMain& main);

} // namespace qorv
