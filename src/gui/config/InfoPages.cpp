/*
 * Builds two read-only information pages. TfmtMeterGeneral shows this computer's system facts from
 * ReadSystemInfo, read anew when the page is made, shown, refreshed with results or updated.
 * TfmtMeterInfoVB shows the meter's identity lines and state tree from the node given to
 * RefreshResults, with a toolbar of commands that go through the session manager and are enabled
 * only while it is connected; ExportToExcel writes the visible lines and the tree to a
 * spreadsheet. CreateDataPage makes the information page only for a node whose Form attribute is
 * "MeterInfoVB", in any letter case.
 */
#include "gui/config/InfoPages.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "base/Xml.h"
#include "config/MeterInfo.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/WindowTexts.h"
#include "session/DlmsSession.h"
#include "shell/XlsxExport.h"

namespace qorv {

namespace {

template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// A read-only line edit named `name`, used for every value line on both pages.
QLineEdit* ShownEdit(const QString& name, QWidget* parent) {
  auto* e = Named(new QLineEdit(parent), name);
  e->setReadOnly(true);
  return e;
}

// The resource text of `key` in the "mttInformation" group, with `def` given as its default.
QString Message(const char* key, const char* def) {
  return GetResourceString(QString::fromLatin1(key), QStringLiteral("mttInformation"), QString::fromUtf8(def));
}

// Line keys in display order: each names the item in the description, the edit "ed" + key and the
// label "la" + key, and ExportToExcel walks them in this same order.
const char* const kInfoLines[] = {"SoftInfo", "ActualNum", "MeterType", "ActiveFirmwareVersion"};
const char* const kProtocolLines[] = {"Protocol", "SoftCS"};

} // namespace

// The general page --------------------------------------------------------------------------------------------

TfmtMeterGeneral::TfmtMeterGeneral(QWidget* parent) : TfmtMeter(parent) {
  setObjectName(QStringLiteral("TfmtMeterGeneral"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  gbSysInfo = Named(new QGroupBox(QStringLiteral("System info"), this), QStringLiteral("gbSysInfo"));
  auto* form = new QFormLayout(gbSysInfo);
  const std::pair<const char*, const char*> lines[] = {
      {"Computer", "Computer name:"}, {"User", "User name:"},         {"Processor", "Processor:"},
      {"MemoryLoad", "Memory load:"},  {"TotalMemory", "Total memory:"}, {"FreeMemory", "Free memory:"}};
  // Each line's edit is kept in FEdits under the bare name, the key Refresh and Shown look up.
  for (const auto& [name, caption] : lines) {
    auto* label = Named(new QLabel(QString::fromLatin1(caption), gbSysInfo), QStringLiteral("la") + QLatin1String(name));
    QLineEdit* edit = ShownEdit(QStringLiteral("ed") + QLatin1String(name), gbSysInfo);
    label->setBuddy(edit);
    form->addRow(label, edit);
    FEdits.insert(QString::fromLatin1(name), edit);
  }
  // The group fills the page.
  layout->addWidget(gbSysInfo, 1);
  // Filled at once, so the page shows values before any meter result arrives.
  Refresh();
}

void TfmtMeterGeneral::RefreshResults(QDomElement xNode, QDomElement xPublic) {
  TfmtMeter::RefreshResults(xNode, xPublic);
  Refresh();
}

void TfmtMeterGeneral::UpdateState() { Refresh(); }

void TfmtMeterGeneral::showEvent(QShowEvent* e) {
  TfmtMeter::showEvent(e);
  Refresh();
}

// The six keys looked up here are exactly those the constructor inserts, so each FEdits lookup
// finds its edit.
void TfmtMeterGeneral::Refresh() {
  const TSystemInfo info = ReadSystemInfo();
  FEdits.value(QStringLiteral("Computer"))->setText(info.Computer);
  FEdits.value(QStringLiteral("User"))->setText(info.User);
  FEdits.value(QStringLiteral("Processor"))->setText(info.Processor);
  // e.g. a memory load of 42 shows as "42%".
  FEdits.value(QStringLiteral("MemoryLoad"))->setText(QString::number(info.MemoryLoad) + QLatin1Char('%'));
  FEdits.value(QStringLiteral("TotalMemory"))->setText(MegabytesText(info.TotalMemory));
  FEdits.value(QStringLiteral("FreeMemory"))->setText(MegabytesText(info.FreeMemory));
}

// An unknown name gives an empty text.
QString TfmtMeterGeneral::Shown(const QString& name) const {
  QLineEdit* e = FEdits.value(name);
  return e ? e->text() : QString();
}

// The meter information page ------------------------------------------------------------------------------------

TfmtMeterInfoVB::TfmtMeterInfoVB(QWidget* parent) : TfmtMeter(parent) {
  setObjectName(QStringLiteral("TfmtMeterInfoVB"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FBar = Named(new QToolBar(this), QStringLiteral("tbInfo"));
  FBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Makes a toolbar action named `name`, showing `text`, whose triggering runs `run`.
  auto action = [this](const char* name, const char* text, const std::function<void()>& run) {
    auto* a = Named(new QAction(QString::fromUtf8(text), this), QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, run);
    FBar->addAction(a);
    return a;
  };
  acClearMagnet = action("acClearMagnet", "Clean the events of magnetic field sensor", [this] { ClearMagnet(); });
  acClearADI0 = action("acClearADI0", "Clean the events of radio field sensor", [this] { ClearRadio(); });
  acClearAlarmRegister1 = action("acClearAlarmRegister1", "Clear", [this] { ClearAlarmRegister(); });
  // Switching the relay belongs to the relay windows: these stay hidden.
  acRelayOn = action("acRelayOn", "Enable output relay", [this] { SendNamed("RelayOn1", "", ""); });
  acRelayOff = action("acRelayOff", "Disable output relay", [this] { SendNamed("RelayOff1", "", ""); });
  acToExcel = action("acToExcel", "Export to spreadsheet", [this] { ExportToExcel(); });
  for (QAction* a : {acRelayOn, acRelayOff}) {
    a->setVisible(false);
    a->setEnabled(false);
  }
  layout->addWidget(FBar);

  gbMeterInfo = Named(new QGroupBox(this), QStringLiteral("gbMeterInfo"));
  auto* info = new QFormLayout(gbMeterInfo);
  gbProtocol = Named(new QGroupBox(QStringLiteral("Protocol"), this), QStringLiteral("gbProtocol"));
  auto* protocol = new QFormLayout(gbProtocol);
  // Like the general page's lines, but the label starts without text, since RefreshResults takes
  // its caption from the description, and it is also kept in FLabels.
  auto addLine = [this](QFormLayout* form, QWidget* box, const char* name) {
    auto* label = Named(new QLabel(box), QStringLiteral("la") + QLatin1String(name));
    QLineEdit* edit = ShownEdit(QStringLiteral("ed") + QLatin1String(name), box);
    label->setBuddy(edit);
    form->addRow(label, edit);
    FEdits.insert(QString::fromLatin1(name), edit);
    FLabels.insert(QString::fromLatin1(name), label);
  };
  for (const char* name : kInfoLines) addLine(info, gbMeterInfo, name);
  for (const char* name : kProtocolLines) addLine(protocol, gbProtocol, name);
  auto* top = new QHBoxLayout;
  // The information group takes two thirds of the row and the protocol group one third, held to
  // the top.
  top->addWidget(gbMeterInfo, 2);
  top->addWidget(gbProtocol, 1, Qt::AlignTop);
  layout->addLayout(top);

  gbState = Named(new QGroupBox(QStringLiteral("Meter state"), this), QStringLiteral("gbState"));
  auto* stateLayout = new QVBoxLayout(gbState);
  tvState = Named(new QTreeWidget(gbState), QStringLiteral("tvState"));
  tvState->setHeaderHidden(true);
  stateLayout->addWidget(tvState);
  layout->addWidget(gbState, 1);
}

// A manager given by SetManager wins over the host's; null when there is neither.
TfmDlmsManager* TfmtMeterInfoVB::Manager() const {
  if (FManager) return FManager;
  return Host ? Host->Manager() : nullptr;
}

bool TfmtMeterInfoVB::Connected() const { return Manager() && Manager()->Connected(); }

void TfmtMeterInfoVB::RefreshResults(QDomElement xNode, QDomElement xPublic) {
  TfmtMeter::RefreshResults(xNode, xPublic);
  const TMeterInfoTexts t = MeterInfoTexts(xNode);
  gbMeterInfo->setTitle(t.Caption);
  // A line is visible only when its text is present and the description has its item; otherwise
  // label and edit are hidden and the edit's text is cleared.
  auto show = [this, &xNode](const char* name, const std::optional<QString>& text) {
    const QString key = QString::fromLatin1(name);
    QLabel* label = FLabels.value(key);
    QLineEdit* edit = FEdits.value(key);
    const QDomElement item = xml::Child(xNode, key);
    // The line's caption is its item's text in the description.
    label->setText(item.isNull() ? QString() : ElementText(item) + QLatin1Char(':'));
    edit->setText(text.value_or(QString()));
    const bool visible = text.has_value() && !item.isNull();
    label->setVisible(visible);
    edit->setVisible(visible);
  };
  show("SoftInfo", t.Soft);
  show("ActualNum", t.Number);
  show("MeterType", t.Type);
  show("ActiveFirmwareVersion", t.Firmware);
  show("Protocol", t.Protocol);
  show("SoftCS", t.Checksum);
  gbProtocol->setVisible(t.ShowProtocolGroup());

  const QDomElement state = xml::Child(xNode, QStringLiteral("MeterState"));
  gbState->setTitle(state.isNull() ? QString() : ElementText(state));
  tvState->clear();
  // Recursive: each child of `n` becomes an item under `parent`, or a top-level item when `parent`
  // is null, and items that have children are expanded. The root node passed first is itself not
  // shown.
  std::function<void(QTreeWidgetItem*, const TStateNode&)> add = [&](QTreeWidgetItem* parent, const TStateNode& n) {
    for (const TStateNode& c : n.Children) {
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvState);
      item->setText(0, c.Text);
      add(item, c);
      if (!c.Children.empty()) item->setExpanded(true);
    }
  };
  add(nullptr, qorv::StateTree(StateLines(state)));

  const TMeterInfoCommands commands = MeterInfoCommands(xNode);
  acClearMagnet->setVisible(commands.ClearMagnet);
  acClearADI0->setVisible(commands.ClearRadio);
  acClearAlarmRegister1->setVisible(commands.ClearAlarm);
  if (!commands.ClearAlarmCaption.isEmpty()) acClearAlarmRegister1->setText(commands.ClearAlarmCaption);
  FAlarmWritable = commands.AlarmWritable;
  // Export is offered only when the soft line has text; the bar is hidden when it would offer
  // neither a command nor export.
  acToExcel->setVisible(!t.Soft.isEmpty());
  FBar->setVisible(commands.ClearMagnet || commands.ClearRadio || commands.ClearAlarm || !t.Soft.isEmpty());
  // The commands follow the connection.
  if (TfmDlmsManager* m = Manager(); m && m != FWatched) {
    // The connection is remade only when the manager changed, so one manager never drives this
    // page twice; the old manager's connections to this page are dropped first.
    if (FWatched) disconnect(FWatched, nullptr, this, nullptr);
    FWatched = m;
    connect(m, &TfmDlmsManager::ConnectionChanged, this, [this] { RequestUpdateState(); });
  }
  // Requested on every refresh, so the enabled states follow the newly read alarm write flag even
  // while the connection stays the same.
  RequestUpdateState();
}

void TfmtMeterInfoVB::UpdateState() {
  const bool connected = Connected();
  acClearMagnet->setEnabled(connected);
  acClearADI0->setEnabled(connected);
  // Clearing the alarm register also needs the write flag read from the description.
  acClearAlarmRegister1->setEnabled(connected && FAlarmWritable);
}

QString TfmtMeterInfoVB::Shown(const QString& name) const {
  QLineEdit* e = FEdits.value(name);
  // A hidden line reads as empty, so a line the meter does not offer gives no text.
  return e && !e->isHidden() ? e->text() : QString();
}

QStringList TfmtMeterInfoVB::StateTexts() const {
  QStringList out;
  // Depth-first, each parent before its children, indented two spaces per level; e.g. a child of a
  // top-level item gives "  " + its text.
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    out << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tvState->topLevelItemCount(); ++i) walk(tvState->topLevelItem(i), 0);
  return out;
}

bool TfmtMeterInfoVB::SendNamed(const char* command, const char* message, const char* def) {
  // Without a connection the command is disabled: nothing is sent and nothing claims it was.
  if (!Connected()) return false;
  // A refused command is reported by the session manager.
  if (!Manager()->SendCommand(QString::fromLatin1(command))) return false;
  // An empty message key sends without a prompt, as the relay actions do.
  if (*message) TfmxtMeterConfig_v3::ShowPrompt(this, Message(message, def), false);
  return true;
}

bool TfmtMeterInfoVB::ClearMagnet() {
  return SendNamed("CMF", "BroadClearMagneticField", "Command to clean the Magnetic Field sensor has been sent");
}

bool TfmtMeterInfoVB::ClearRadio() {
  return SendNamed("CAdi0", "BroadClearrAdi0", "Command to reset the radio wave influance has been sent");
}

bool TfmtMeterInfoVB::ClearAlarmRegister() {
  // Repeats the enabling conditions of UpdateState, so a call made while the action would be
  // disabled does nothing.
  if (!Connected() || !FAlarmWritable) return false;
  TfmDlmsManager* manager = Manager();
  TDlmsSession& session = manager->Session();
  // The first write the meter refuses ends the command; the session manager has shown why.
  if (!manager->Run(acClearAlarmRegister1->text(), [&session] { qorv::ClearAlarmRegister(session); })) return false;
  // The confirmation text comes from the commands listed for FNode; an empty one shows no prompt.
  const QString confirm = MeterInfoCommands(FNode).ClearAlarmConfirm;
  if (!confirm.isEmpty()) TfmxtMeterConfig_v3::ShowPrompt(this, confirm, false);
  return true;
}

bool TfmtMeterInfoVB::ExportToExcel(const QString& given) {
  QString path = given;
  // With no path given the user is asked; cancelling returns false and writes nothing.
  if (path.isEmpty()) {
    path = QFileDialog::getSaveFileName(this, QString(), gbMeterInfo->title() + QStringLiteral(".xlsx"),
                                        QStringLiteral("Excel (*.xlsx)"));
    if (path.isEmpty()) return false;
  }
  // The visible labels with their values, then the state tree with its levels indented.
  QStandardItemModel model(0, 2);
  model.setHorizontalHeaderLabels({gbMeterInfo->title(), QString()});
  auto row = [&model](const QString& a, const QString& b) {
    model.appendRow({new QStandardItem(a), new QStandardItem(b)});
  };
  // Hidden lines are skipped, and the protocol lines are written only while their group is shown.
  for (const char* name : kInfoLines)
    if (!FEdits.value(QString::fromLatin1(name))->isHidden())
      row(FLabels.value(QString::fromLatin1(name))->text(), FEdits.value(QString::fromLatin1(name))->text());
  if (!gbProtocol->isHidden())
    for (const char* name : kProtocolLines)
      if (!FEdits.value(QString::fromLatin1(name))->isHidden())
        row(FLabels.value(QString::fromLatin1(name))->text(), FEdits.value(QString::fromLatin1(name))->text());
  row(gbState->title(), QString());
  // Each state line gets two more spaces, so the tree sits indented beneath the state title row.
  for (const QString& t : StateTexts()) row(QStringLiteral("  ") + t, QString());
  const TExportResult r = ExportToXlsx(model, path, gbMeterInfo->title());
  // A cancelled export shows no prompt; any other failure shows the export's error text.
  if (!r.ok && !r.cancelled) TfmxtMeterConfig_v3::ShowPrompt(this, r.error, false);
  return r.ok;
}

TfmtMeter* CreateDataPage(const QDomElement& node, TfmDlmsManager* manager, QWidget* parent) {
  // The Form attribute is compared case-insensitively; any other form gives null.
  if (node.attribute(QStringLiteral("Form")).compare(QLatin1String("MeterInfoVB"), Qt::CaseInsensitive) != 0)
    return nullptr;
  auto* page = new TfmtMeterInfoVB(parent);
  page->SetManager(manager);
  return page;
}

} // namespace qorv
