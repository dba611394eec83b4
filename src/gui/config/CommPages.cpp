#include "gui/config/CommPages.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "config/CommPages.h"
#include "cosem/DlmsObject.h"
#include "description/Localization.h"
#include "description/Values.h"
#include "gui/config/GsmEditors.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/WindowTexts.h"
#include "session/DlmsSession.h"

namespace qorv {

namespace {

template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

QString Text(const char* window, const char* component, const char* def) {
  return WindowText(QString::fromLatin1(window), QString::fromLatin1(component), QString::fromUtf8(def));
}


const char* const kOptoportScripts = "0.0.10.0.129.255";

} // namespace

// ---- The pattern of the value-editor pages.

TfmtConfigVxoPage::TfmtConfigVxoPage(QWidget* parent) : TfmtConfig(parent) {
  sbClient = AddScrollArea(QStringLiteral("sbClient"));
}

void TfmtConfigVxoPage::Rebuild() {
  // The page shows what the configuration holds: its values as read and its pending values.
  TakeResult();
  setWindowTitle(FCaption);
  FLoading = true;
  delete Vxo1;  // its editors go with it; their controls go with the old client below
  FClient = Named(new QWidget, QStringLiteral("pnClient"));
  auto* layout = new QVBoxLayout(FClient);
  BuildClient(FClient);
  Vxo1 = new TVxo(this);
  Vxo1->SetVxoControl(FClient);
  Vxo1->GetVxo = Factory();
  connect(Vxo1, &TVxo::Modified, this, [this] {
    if (Vxo1 && Vxo1->Valid()) ShowRefusal({});
    RequestUpdateState();
  });
  Vxo1->NewObject(FxLocale);
  AfterLoad();
  // A group none of whose items the meter has shows nothing: it is hidden.
  for (QGroupBox* group : FClient->findChildren<QGroupBox*>(QRegularExpression(QStringLiteral("^cxo"))))
    if (group->layout() && group->layout()->count() == 0) group->hide();
  layout->addStretch(1);
  FClient->setEnabled(FEditable);
  sbClient->setWidget(FClient);  // the old client is deleted here
  FLoading = false;
  RequestUpdateState();
}

bool TfmtConfigVxoPage::Collect() {
  if (!Vxo1) return true;
  for (const auto& [name, editor] : Vxo1->Editors()) {
    if (editor->Valid()) continue;
    // The reason stands at the editor already; the line names the item, and the editor takes the focus.
    ShowRefusal(editor->Item().Caption + QStringLiteral(": ") + editor->Input().Reason);
    if (QWidget* w = editor->ValueObj()) w->setFocus();
    return false;
  }
  return true;
}

void TfmtConfigVxoPage::UpdateState() {
  TfmtConfig::UpdateState();
  if (Vxo1 && !Vxo1->Valid()) acApply->setEnabled(false);
}

void TfmtConfigVxoPage::AfterLoadResource() {
  // The window texts name the class; the page is captioned by its element.
  if (!FCaption.isEmpty()) setWindowTitle(FCaption);
}

// ---- Optical port and serial interfaces.


TfmtConfigOpto::TfmtConfigOpto(QWidget* parent) : TfmtConfigVxoPage(parent) {
  setObjectName(QStringLiteral("TfmtConfigOpto"));
  acLockOpto = Named(new QAction(Text("TfmtConfigOpto", "acLockOpto", "Send optoport lock command"), this),
                     QStringLiteral("acLockOpto"));
  connect(acLockOpto, &QAction::triggered, this, [this] { LockOpto(); });
}

void TfmtConfigOpto::BuildClient(QWidget* client) {
  // Speed and time-out first: the settings a person changes on a port.
  FTop = Named(new QWidget(client), QStringLiteral("pnSpeed"));
  auto* form = new QFormLayout(FTop);
  form->setContentsMargins(8, 8, 8, 0);
  auto* speedCaption = Named(new QLabel(FTop), QStringLiteral("cxoCommSpeed"));
  auto* speed = Named(new QComboBox(FTop), QStringLiteral("vxoCommSpeed"));
  speed->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  speedCaption->setBuddy(speed);
  form->addRow(speedCaption, speed);
  auto* timeoutCaption = Named(new QLabel(FTop), QStringLiteral("cxoInactivityTimeOut"));
  auto* timeout = Named(new QLineEdit(FTop), QStringLiteral("vxoInactivityTimeOut"));
  timeout->setMaxLength(20);
  timeout->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), timeout));
  timeoutCaption->setBuddy(timeout);
  auto* timeoutReason = Named(new QLabel(FTop), QStringLiteral("rxoInactivityTimeOut"));
  timeoutReason->hide();
  auto* timeoutBox = new QWidget(FTop);
  auto* timeoutLayout = new QVBoxLayout(timeoutBox);
  timeoutLayout->setContentsMargins(0, 0, 0, 0);
  timeoutLayout->addWidget(timeout);
  timeoutLayout->addWidget(timeoutReason);
  form->addRow(timeoutCaption, timeoutBox);
  client->layout()->addWidget(FTop);

  gbLock = Named(new QGroupBox(Text("TfmtConfigOpto", "gbLock", "Optical port lock"), client), QStringLiteral("gbLock"));
  auto* lock = new QVBoxLayout(gbLock);
  auto* button = Named(new QToolButton(gbLock), QStringLiteral("btLockOpto"));
  button->setDefaultAction(acLockOpto);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  lock->addWidget(button);
  gbLock->hide();
}

void TfmtConfigOpto::AfterLoad() {
  // A placed control whose item the element lacks stays hidden, with its caption.
  auto* form = static_cast<QFormLayout*>(FTop->layout());
  for (const char* name : {"CommSpeed", "InactivityTimeOut"}) {
    const bool has = Vxo1->Editor(QStringLiteral("vxo") + QLatin1String(name)) != nullptr;
    if (QWidget* value = FTop->findChild<QWidget*>(QStringLiteral("vxo") + QLatin1String(name)))
      form->setRowVisible(value->parentWidget() == FTop ? value : value->parentWidget(), has);
  }
  FClient->layout()->addWidget(gbLock);
  gbLock->setVisible(!xml::Child(FxLocale, QStringLiteral("LockingMark")).isNull());
}

void TfmtConfigOpto::UpdateState() {
  TfmtConfigVxoPage::UpdateState();
  const bool connected = Host && Host->Manager() && Host->Manager()->Connected();
  acLockOpto->setEnabled(connected);
}

void TfmtConfigOpto::LockOpto() {
  TfmDlmsManager* manager = Host ? Host->Manager() : nullptr;
  if (!manager || !manager->Connected()) {
    ShowRefusal(GetResourceString(QStringLiteral("eNoConnection"), QStringLiteral("TExceptions"), QStringLiteral("No connection")));
    return;
  }
  // Only a meter that lists the script table is sent the command.
  const auto& objects = manager->Session().AssociationObjects();
  const auto it = objects.find(kOptoportScripts);
  if (it == objects.end() || !it->second || it->second->ClassID() != 9) {
    ShowRefusal(GetResourceString(QStringLiteral("NoOptoportScripts"), QStringLiteral("mttError"),
                                  QStringLiteral("The meter has no optical port script table (0.0.10.0.129.255): nothing was sent")));
    return;
  }
  ShowRefusal({});
  // A failed request is reported by the session manager.
  if (!manager->SendCommand(QStringLiteral("OptoportLock"))) return;
  const QString text =
      GetResourceString(QStringLiteral("OptoportLock"), QStringLiteral("mttInformation"), QStringLiteral("Optoport lock command sent"));
  Inform(text);
}

// ---- GSM.

TfmtConfigGsm::TfmtConfigGsm(QWidget* parent) : TfmtConfigVxoPage(parent) { setObjectName(QStringLiteral("TfmtConfigGsm")); }

void TfmtConfigGsm::BuildClient(QWidget* client) {
  // The setups side by side in two columns; the editors fill the groups by name.
  auto* grid = new QWidget(client);
  grid->setObjectName(QStringLiteral("pnGroups"));
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  const char* const groups[] = {"vxoGSMModule_TCPUDPSetup", "vxoGSMModule_IPv4Setup", "vxoGSM_Module_PPP_Setup",
                                "vxoGSM_Module_GPRS_Modem_Setup", "vxoGSMModule_GSMDiagnostic"};
  int i = 0;
  for (const char* name : groups) {
    auto* group = Named(new QGroupBox(grid), QString::fromLatin1(name));
    new QVBoxLayout(group);
    group->hide();
    layout->addWidget(group, i % 3, i / 3, Qt::AlignTop);
    ++i;
  }
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 1);
  client->layout()->addWidget(grid);
}

void TfmtConfigGsm::AfterLoad() {
  // A group the element does not hold stays hidden.
  for (QGroupBox* group : FClient->findChildren<QGroupBox*>(QRegularExpression(QStringLiteral("^vxoGSM"))))
    group->setVisible(!xml::Child(FxLocale, group->objectName().mid(3)).isNull());
}

TGetVxo TfmtConfigGsm::Factory() const { return [](const TVxoItem& item, QObject* parent) { return NewGsmEditor(item, parent); }; }

// ---- Identification.

TfmtConfigVXO::TfmtConfigVXO(QWidget* parent) : TfmtConfigVxoPage(parent) { setObjectName(QStringLiteral("TfmtConfigVXO")); }

// ---- Other settings.

TfmtConfigOtherSettings::TfmtConfigOtherSettings(QWidget* parent) : TfmtConfigVxoPage(parent) {
  setObjectName(QStringLiteral("TfmtConfigOtherSettings"));
}

void TfmtConfigOtherSettings::BuildClient(QWidget* client) {
  gbAlarm = Named(new QGroupBox(client), QStringLiteral("gbAlarm_Push_Event_Filter_2"));
  auto* layout = new QVBoxLayout(gbAlarm);
  cbAlarm = Named(new QListWidget(gbAlarm), QStringLiteral("cbAlarm"));
  layout->addWidget(cbAlarm);
  // The filter's own editor is hidden: the list feeds it.
  auto* hidden = Named(new QLineEdit(gbAlarm), QStringLiteral("vxoAlarm_Push_Event_Filter_2"));
  hidden->hide();
  layout->addWidget(hidden);
  auto* reason = Named(new QLabel(gbAlarm), QStringLiteral("rxoAlarm_Push_Event_Filter_2"));
  reason->hide();
  layout->addWidget(reason);
  gbAlarm->hide();
  client->layout()->addWidget(gbAlarm);
  connect(cbAlarm, &QListWidget::itemChanged, this, [this] {
    if (!FLoading) RequestUpdateState();
  });
}

void TfmtConfigOtherSettings::AfterLoad() {
  cbAlarm->clear();
  FBits.clear();
  TVxoObject* editor = Vxo1->Editor(QStringLiteral("vxoAlarm_Push_Event_Filter_2"));
  if (!editor) return;
  const QDomElement item = editor->Node();
  const std::optional<uint64_t> value = AlarmValueOf(CurrentValue(item).value_or(QString()));
  for (const TAlarmBit& b : AlarmBitsOf(item)) {
    auto* entry = new QListWidgetItem(b.Text, cbAlarm);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(value && (*value >> b.Bit) & 1 ? Qt::Checked : Qt::Unchecked);
    FBits.push_back(b.Bit);
  }
  gbAlarm->setTitle(editor->Item().Caption);
  cbAlarm->setMaximumHeight(cbAlarm->sizeHintForRow(0) * std::max(1, cbAlarm->count()) + 2 * cbAlarm->frameWidth() + 4);
  gbAlarm->show();
}

void TfmtConfigOtherSettings::TakeAlarms() {
  TVxoObject* editor = Vxo1 ? Vxo1->Editor(QStringLiteral("vxoAlarm_Push_Event_Filter_2")) : nullptr;
  auto* edit = editor ? qobject_cast<QLineEdit*>(editor->ValueObj()) : nullptr;
  if (!edit) return;
  std::vector<TAlarmBit> bits;
  std::vector<bool> checked;
  for (int i = 0; i < cbAlarm->count() && i < int(FBits.size()); ++i) {
    bits.push_back({FBits[size_t(i)], {}});
    checked.push_back(cbAlarm->item(i)->checkState() == Qt::Checked);
  }
  // Bits the list does not name keep what the meter holds.
  const uint64_t previous = AlarmValueOf(CurrentValue(editor->Node()).value_or(QString())).value_or(0);
  const QString text = QString::number(AlarmValueWith(previous, bits, checked));
  if (text == edit->text()) return;
  edit->setText(text);
  editor->ControlChanged();
}

void TfmtConfigOtherSettings::UpdateState() {
  if (!FLoading) TakeAlarms();
  TfmtConfigVxoPage::UpdateState();
}

bool TfmtConfigOtherSettings::Collect() {
  TakeAlarms();
  return TfmtConfigVxoPage::Collect();
}

} // namespace qorv
