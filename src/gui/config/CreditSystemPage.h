#pragma once
// The credit system page: the meter's account, its credits and its charges on three tabs. Values are edited in
// the page's copy like every page; money amounts are shown and typed in the account's currency (its scale gives
// the decimals). The account, credit and charge methods run on the meter at once, and a method is reported
// done only when the meter accepted it.

#include <QDialog>
#include <QDomElement>
#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

#include "config/CreditSystem.h"
#include "gui/config/MeterConfig.h"
#include "gui/shell/Form.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace qorv {

// The amount dialog of a credit method: the amount typed in the currency; Ok only while it is a number that the
// method's parameter type holds once scaled.
class TfmfSetAmount : public QDialog {
  Q_OBJECT
public:
  explicit TfmfSetAmount(QWidget* parent = nullptr);
  void SetCurrencyScale(int scale) { FCodec.Scale = scale; }
  // The method's caption, its Value element's caption and type.
  void Init(const QString& caption, const QString& label, const QString& typeName);
  // The entry re-formatted with the currency's decimals, empty while it is refused.
  QString Res;
  // The parameter to send (A-XDR hex) for the entry, empty while it is refused.
  QString Parameter;
  QLineEdit* edAmount = nullptr;
  QPushButton* btOk = nullptr;
  QLabel* laAmount = nullptr;

  // Asks for an amount; the tests answer it. Returns the parameter, or nothing when cancelled.
  using TAsk = std::function<std::optional<QString>(TfmfSetAmount& dialog)>;
  static void SetAsk(TAsk ask);
  static std::optional<QString> Ask(QWidget* parent, const QDomElement& method, int scale);

private:
  void Check();
  TAmountCodec FCodec;
  QString FType;
};

class TfrCredit : public TfmFrame {
  Q_OBJECT
public:
  explicit TfrCredit(QWidget* parent = nullptr);
  void Init(QDomElement xNode, const QString& currencyName, int statusId, int currencyScale);
  // Takes the changed controls into the element's new values; false (the edit marked) when an amount is refused.
  bool Apply(QString* reason);
  // The first refused amount's reason (the edit marked), empty when every changed amount is accepted.
  QString Check();
  void SetPriority(int priority);
  int GetPriority() const { return FPriority; }
  void SetOnUpdate(std::function<void()> f) { FOnUpdate = std::move(f); }
  void SetHost(TfmxtMeterConfig_v3* host, std::function<void(const QString&)> refuse) {
    FHost = host;
    FRefuse = std::move(refuse);
  }
  QDomElement Node() const { return FNode; }
  // Enables the method commands by their items' access and the connection.
  void UpdateCommands(bool connected);

  QGroupBox* gbCredit = nullptr;
  QComboBox* cbCreditType = nullptr;
  QCheckBox* cbPriority = nullptr;
  QComboBox* cbStatus = nullptr;
  QLineEdit* edCurrentCreditAmount = nullptr;
  QLineEdit* edWarningThreshold = nullptr;
  QLineEdit* edCreditAvailableThreshold = nullptr;
  QGroupBox* gbPreset = nullptr;
  QLineEdit* edPresetCreditAmount = nullptr;
  QListWidget* clbCreditConfiguration = nullptr;
  QLineEdit* mePeriod = nullptr;
  QPushButton* btSetAmount = nullptr;
  QPushButton* btUpdateAmount = nullptr;
  QPushButton* btInvokeCredit = nullptr;

protected:
  void AfterLoadResource() override;

private:
  void Changed();
  void Invoke(const QDomElement& method);
  QDomElement Item(const char* name) const;

  QDomElement FNode;
  TAmountCodec FCodec;
  QString FCurrencyName;
  int FStatusId = 0;
  int FPriority = 0;
  int FState = 0;
  QSet<QObject*> FTouched;
  QList<QLabel*> FCurrencyLabels;
  QHash<QString, QLabel*> FLabels;
  std::function<void()> FOnUpdate;
  TfmxtMeterConfig_v3* FHost = nullptr;
  std::function<void(const QString&)> FRefuse;
};

class TfrCharge : public TfmFrame {
  Q_OBJECT
public:
  explicit TfrCharge(QWidget* parent = nullptr);
  void Init(QDomElement xNode, int statusId);
  bool Apply();
  void SetOnUpdate(std::function<void()> f) { FOnUpdate = std::move(f); }
  void SetHost(TfmxtMeterConfig_v3* host, std::function<void(const QString&)> refuse) {
    FHost = host;
    FRefuse = std::move(refuse);
  }
  void UpdateCommands(bool connected);

  QGroupBox* gbCharge = nullptr;
  QComboBox* cbChargeType = nullptr;
  QLineEdit* meTotalAmountPaid = nullptr;
  QLineEdit* meUnitChargeActivationTime = nullptr;
  QListWidget* clbChargeConfiguration = nullptr;
  QLineEdit* meLastCollectionTime = nullptr;
  QLineEdit* meLastCollectionAmount = nullptr;
  QPushButton* btActivate = nullptr;

protected:
  void AfterLoadResource() override;

private:
  void Changed();
  QDomElement FNode;
  int FStatusId = 0;
  int FState = 0;
  QSet<QObject*> FTouched;
  QHash<QString, QLabel*> FLabels;
  std::function<void()> FOnUpdate;
  TfmxtMeterConfig_v3* FHost = nullptr;
  std::function<void(const QString&)> FRefuse;
};

class TfmtCreditSystem : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtCreditSystem(QWidget* parent = nullptr);
  TfrCredit* Credit(const QString& name) const { return FCredits.value(QStringLiteral("frCredit") + name); }
  TfrCharge* Charge(const QString& name) const { return FCharges.value(QStringLiteral("frCharge") + name); }
  // The message of the last method run (what the page showed), empty when none.
  QString LastMessage() const { return FLastMessage; }

  QTabWidget* pcCredit = nullptr;
  QComboBox* cbCurrencyUnit = nullptr;
  QLineEdit* meActivationTime = nullptr;
  QLineEdit* meClosureTime = nullptr;
  QComboBox* cbStatus = nullptr;
  QLineEdit* edCurrentCreditInUse = nullptr;
  QListWidget* clbCurrentCreditStatus = nullptr;
  QLineEdit* edAvailableCredit = nullptr;
  QLineEdit* edAmountToClear = nullptr;
  QLineEdit* edClearanceThreshold = nullptr;
  QLineEdit* edAggregatedDebt = nullptr;
  QLineEdit* edMaxProvision = nullptr;
  QLineEdit* edMaxProvisionPeriod = nullptr;
  QPushButton* btActivate = nullptr;
  QPushButton* btClose = nullptr;
  QPushButton* btReset = nullptr;

protected:
  void Rebuild() override;
  bool Collect() override;
  void UpdateState() override;
  void AfterLoadResource() override;

private:
  QString Check();
  void InvokeAccount(const char* item, const char* confirmKey);
  QDomElement Item(const char* name) const;

  QDomElement FxAccount, FxCredit, FxCharge;
  TAmountCodec FCodec;
  QString FCurrencyName;
  int FStatusId = 0;
  int FState = 0;
  QSet<QObject*> FTouched;
  QHash<QString, QLabel*> FLabels;
  QList<QLabel*> FCurrencyLabels;
  QWidget* FCreditClient = nullptr;
  QWidget* FChargeClient = nullptr;
  QHash<QString, TfrCredit*> FCredits;
  QHash<QString, TfrCharge*> FCharges;
  QString FLastMessage;
};

} // namespace qorv
