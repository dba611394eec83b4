#pragma once
// The cellular modem's page (Form "GSM4G": three TCP-UDP channels, the IP settings, the access point with its
// user and password, the PIN and the modem's status) and the power-line modem's page (Form "G3PLC": MAC
// setup, network level, auto-join setting and status, and the modem's reboot).
//
// Every field is the value editor of its item (kind, checks, masking of secrets as the value editors do
// it), placed by the page; a field whose item the meter does not offer is not shown. An edit the meter
// could not hold shows its reason at the field and keeps Apply disabled, so nothing refused ever becomes a
// pending value. Only fields the user changed become pending values.

#include <QPointer>
#include <functional>
#include <vector>

#include "gui/config/MeterConfig.h"
#include "gui/config/ValueEditors.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace qorv {

// The IPv4 address editor: four fields of one octet each.
class TfrIP : public QWidget {
  Q_OBJECT
public:
  explicit TfrIP(QWidget* parent = nullptr);
  // Fills as many fields as the text has parts separated by "."; raises no change.
  void SetIp(const QString& text);
  // "a.b.c.d" of the four fields as typed.
  QString GetIp() const;
  void SetEnabled(bool value) { setEnabled(value); }
  void SetOnChange(std::function<void()> f) { FOnChange = std::move(f); }

  QLineEdit *edA = nullptr, *edB = nullptr, *edC = nullptr, *edD = nullptr;

signals:
  // The user changed a field.
  void Changed();

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  QLineEdit* Field(int i) const;
  int FStatus = 0;  // raised while SetIp fills the fields
  std::function<void()> FOnChange;
};

// The editors a page places: each made for one item and bound to the page's own controls; a valid change is
// stored in the item at once.
class TPageEditors : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  // The editor for `item` (its kind's, or `custom`), its value control created under `parent` and named
  // `name`; null (and `custom` deleted) when the item has no editor (absent, or no access).
  TVxoObject* Add(const QDomElement& item, QWidget* parent, const QString& name, TVxoObject* custom = nullptr);
  // Adds a row "caption: value" to `form` for an editor made by Add; the caption label is named `label`.
  QLabel* AddRow(QFormLayout* form, TVxoObject* editor, const QString& label);
  const std::vector<TVxoObject*>& All() const { return FEditors; }
  // The first editor holding a refused edit, or null.
  TVxoObject* FirstRefused() const;
  void Clear();

signals:
  void Modified();

private:
  std::vector<TVxoObject*> FEditors;
};

// The TCP-UDP channel frame: port, IP reference, segment size, connection count, time-out, port mode and,
// for a client, the server address.
class TfrGSM4Chan : public QWidget {
  Q_OBJECT
public:
  TfrGSM4Chan(TPageEditors& editors, QWidget* parent = nullptr);
  // Shows the channel element's items.
  void Init(const QDomElement& xNode);
  void SetOnChange(std::function<void()> f) { FOnChange = std::move(f); }
  // The port mode chosen (-1: none).
  int Mode() const;

  QLineEdit *lePort = nullptr, *leIpReference = nullptr, *leMSS = nullptr, *leNbOfSimConn = nullptr,
            *meTimeOut = nullptr;
  QComboBox* cbPortMode = nullptr;
  TfrIP* frServerIp = nullptr;

private:
  // Each control only with its item; the server address only for a client; only the mode when disabled.
  void ShowFields();
  TPageEditors& FEditors;
  QFormLayout* FForm = nullptr;
  TVxoObject *FxPort = nullptr, *FxIpReference = nullptr, *FxMSS = nullptr, *FxNbOfSimConn = nullptr,
             *FxServerIp = nullptr, *FxTimeOut = nullptr, *FxPortMode = nullptr;
  std::function<void()> FOnChange;
};

// The common part of the two pages: a client area made anew by every rebuild, its editors, Apply only while
// every edit is accepted.
class TfmtConfigModem : public TfmtConfig {
  Q_OBJECT
public:
  explicit TfmtConfigModem(QWidget* parent = nullptr);
  TPageEditors& Editors() { return *FEditors; }
  QLabel* ErrorLine() const { return FError; }

  // The information box the page's commands show on success (tests answer it).
  using TInform = std::function<void(QWidget* parent, const QString& text)>;
  static void SetInform(TInform inform);

protected:
  void Rebuild() override;
  bool Collect() override;
  void UpdateState() override;
  void AfterLoadResource() override;
  // Places the page's controls and editors into the new client area.
  virtual void BuildClient(QWidget* client) = 0;
  // Invokes a method of the meter without parameter when the meter lists the object; true when it ran.
  bool Invoke(int classId, const QString& ln, int method, const QString& title);
  static void Inform(QWidget* parent, const QString& text);

  QScrollArea* sbClient = nullptr;
  QWidget* FClient = nullptr;
  TPageEditors* FEditors = nullptr;
  int FState = 0;  // raised while the page loads
};

class TfmtConfigGSM4G : public TfmtConfigModem {
  Q_OBJECT
public:
  explicit TfmtConfigGSM4G(QWidget* parent = nullptr);
  TfrGSM4Chan* Channel(int i) const { return i >= 1 && i <= 3 ? FChannels[i - 1].data() : nullptr; }

  QAction* acReset = nullptr;
  QAction* acGenerate = nullptr;

protected:
  void BuildClient(QWidget* client) override;
  void UpdateState() override;

private:
  void Reset();
  QPointer<TfrGSM4Chan> FChannels[3];
  QDomElement FxReset;
};

class TfmtG3PLC : public TfmtConfigModem {
  Q_OBJECT
public:
  explicit TfmtG3PLC(QWidget* parent = nullptr);
  QAction* acReboot = nullptr;

protected:
  void BuildClient(QWidget* client) override;
  void UpdateState() override;

private:
  void Reboot();
};

} // namespace qorv
