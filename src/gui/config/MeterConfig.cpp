/*
 * Implements the meter configuration window and the pages it shows for the nodes of a
 * configuration tree. A page is picked by the element's Form attribute: "tabsform" gives a tab
 * page, a registered form gives its factory's page, and anything else gives the default editor
 * page. Each editing page works on a deep copy of its element in a document of its own. Apply
 * collects the editors into NewVal attributes of that copy and passes them to the configuration as
 * pending values, while Rollback drops them. The window keeps the configuration in FEngine, builds
 * a tree of the shown elements, and creates one page per tree item when it is first selected. It
 * loads from the database, defaults, files, the meter or all stored rows, and writes to the meter
 * on working copies that replace the configuration afterwards. TfmxtConfigCheck is the dialog that
 * offers a checkable tree of what the meter can read.
 */
#include "gui/config/MeterConfig.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "base/Errors.h"
#include "base/Xml.h"
#include "config/ConfigDb.h"
#include "config/DlmsPasses.h"
#include "config/Jobs.h"
#include "config/StoredConfig.h"
#include "cosem/ClockObject.h"
#include "description/Description.h"
#include "description/Flags.h"
#include "description/Localization.h"
#include "description/PageTree.h"
#include "description/Values.h"
#include "gui/config/PageItems.h"
#include "gui/config/TimeVBPage.h"
#include "gui/config/ValueEditors.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/AppContext.h"
#include "gui/shell/Containers.h"
#include "gui/shell/WindowTexts.h"
#include "report/ReportData.h"
#include "report/ReportRender.h"
#include "session/DlmsSession.h"
#include "storage/CachedDataset.h"
#include "storage/DmCDS.h"
#include "storage/DmParam.h"

namespace qorv {

namespace {

// Looks up a window text in the section "TfmxtMeterConfig_v3" by component name, with `def`,
// decoded as UTF-8, as the fallback.
QString Text(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfmxtMeterConfig_v3"), QString::fromLatin1(component), QString::fromUtf8(def));
}


QString NoConnection() {
  return GetResourceString(QStringLiteral("eNoConnection"), QStringLiteral("TExceptions"), QStringLiteral("No connection"));
}

// Attribute names shared by every page and the window: StateIndex holds a node's check mark as
// CheckOf reads it, Val holds the value, and NewVal holds the pending value the next write sends.
const QString kState = QStringLiteral("StateIndex");
const QString kVal = QStringLiteral("Val");
const QString kNewVal = QStringLiteral("NewVal");

// A function-local static, so the registry exists before any RegisterPageForm call, whatever the
// order of static initialisation. Keys are stored in lower case.
QHash<QString, TPageFactory>& Forms() {
  static QHash<QString, TPageFactory> forms;
  return forms;
}

// Empty by default. When set, it supplies the file path in place of the open and save dialogs; an
// empty answer counts as cancelled.
TfmxtMeterConfig_v3::TFileAsk& FileAsk() {
  static TfmxtMeterConfig_v3::TFileAsk ask;
  return ask;
}

// Empty by default. When set, Prompt hands every message and question to it in place of a message
// box.
TfmxtMeterConfig_v3::TPrompt& PromptHook() {
  static TfmxtMeterConfig_v3::TPrompt prompt;
  return prompt;
}

// An information message always returns true. A question returns true only for Yes, and No is the
// default button, so pressing Enter declines.
bool Prompt(QWidget* parent, const QString& text, bool question) {
  if (PromptHook()) return PromptHook()(parent, text, question);
  if (!question) {
    QMessageBox::information(parent, parent->windowTitle(), text);
    return true;
  }
  return QMessageBox::question(parent, parent->windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

// Maps a StateIndex to a check mark: 3 or more gives checked, 2 gives partly checked, and 1, 0 or
// a negative value gives unchecked.
Qt::CheckState CheckOf(int state) {
  return state >= 3 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

// A node of the window's tree stands for an element a person sees as a page or an item.
bool Shown(const QDomElement& e) {
  // Both the InVisible and Ignore flags must be absent and the element must be a page item;
  // failing any one hides the element.
  return !HasAttr(e, xaInVisible) && !HasAttr(e, xaIgnore) && IsPageItem(e);
}

// Pending value or value, each attribute copied between two elements of the same shape (children by name).
void ForPairs(QDomElement a, QDomElement b, const std::function<void(QDomElement, QDomElement)>& f) {
  // Walks pre-order, calling f on the pair before their children. Each child of `a` is paired with
  // the child of `b` that xml::Child finds by tag name. A child of `a` with no counterpart is
  // skipped together with its whole subtree.
  f(a, b);
  for (QDomElement ca : xml::Children(a)) {
    QDomElement cb = xml::Child(b, ca.tagName());
    if (!cb.isNull()) ForPairs(ca, cb, f);
  }
}

// The user may change an element: not read-only, and listed in its WriteGroup when it has one.
bool UserMayWrite(const QDomElement& e, const QString& userId) {
  // Walks from `e` up through its ancestors; converting the document node gives a null element,
  // which ends the loop. A ReadOnly flag met first denies the write. The nearest WriteGroup
  // decides alone and returns at once, so elements above it are not looked at. For example, "12,
  // 7;3" splits into 12, 7 and 3, and user "7" may write. SkipEmptyParts leaves no empty id, so an
  // empty userId never matches a group.
  for (QDomElement p = e; !p.isNull(); p = p.parentNode().toElement()) {
    if (HasAttr(p, xaReadOnly)) return false;
    const QString group = p.attribute(QStringLiteral("WriteGroup")).trimmed();
    if (!group.isEmpty()) {
      const QStringList ids = group.split(QRegularExpression(QStringLiteral("[,; ]+")), Qt::SkipEmptyParts);
      return ids.contains(userId);
    }
  }
  return true;
}

} // namespace

// Page registry -------------------------------------------------------------------------------------------

void RegisterPageForm(const QString& form, TPageFactory factory) { Forms().insert(form.toLower(), std::move(factory)); }

// The Form is compared in lower case. "tabsform" is tested before the registry, so a factory
// registered under that name is never used, and an absent or unknown Form yields the default page.
TfmtMeter* CreatePageFor(AppContext& ctx, const QDomElement& e, QWidget* parent) {
  const QString form = e.attribute(QStringLiteral("Form")).toLower();
  if (form == QLatin1String("tabsform")) return new TfmctXML(parent);
  if (auto it = Forms().constFind(form); it != Forms().constEnd()) return (*it)(ctx, parent);
  return new TfmvMeterConfig(parent);
}

// Page bases ----------------------------------------------------------------------------------------------

TfmtMeter::TfmtMeter(QWidget* parent) : TfmFrame(parent) {}

// The base page keeps only the node and its caption; the public element passed as the second
// argument is ignored here.
void TfmtMeter::RefreshResults(QDomElement xNode, QDomElement) {
  FNode = xNode;
  FCaption = ElementText(xNode);
  setWindowTitle(FCaption);
}

// The layout holds the toolbar first and the error label below it. Pages insert their content just
// above the label, so refusals always show at the bottom of the page.
TfmtConfig::TfmtConfig(QWidget* parent) : TfmtMeter(parent) {
  acApply = new QAction(QStringLiteral("Apply"), this);
  acApply->setObjectName(QStringLiteral("acApply"));
  acRollback = new QAction(QStringLiteral("Cancel"), this);
  acRollback->setObjectName(QStringLiteral("acRollback"));
  FPageLayout = new QVBoxLayout(this);
  FPageLayout->setContentsMargins(0, 0, 0, 0);
  FBar = new QToolBar(this);
  FBar->setObjectName(QStringLiteral("tbPage"));
  FBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  FBar->addAction(acApply);
  FBar->addAction(acRollback);
  FPageLayout->addWidget(FBar);
  FError = new QLabel(this);
  FError->setObjectName(QStringLiteral("laError"));
  FError->setTextFormat(Qt::PlainText);
  FError->setWordWrap(true);
  FError->setStyleSheet(QStringLiteral("color: #b00020"));
  FError->hide();
  FPageLayout->addWidget(FError);
  connect(acApply, &QAction::triggered, this, [this] { Apply(); });
  connect(acRollback, &QAction::triggered, this, [this] { Rollback(); });
}

// The scroll area goes directly above the error label with stretch 1, so it takes the spare
// height.
QScrollArea* TfmtConfig::AddScrollArea(const QString& name) {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(name);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  FPageLayout->insertWidget(FPageLayout->indexOf(FError), scroll, 1);
  return scroll;
}

// FxResult is the element pending values go to: xPublic, or the node itself when xPublic is null.
// FxLocale is a deep clone in FLocalDoc, so edits do not touch the configuration until Apply.
void TfmtConfig::RefreshResults(QDomElement xNode, QDomElement xPublic) {
  TfmtMeter::RefreshResults(xNode, xPublic);
  FxNode = xNode;
  FxResult = xPublic.isNull() ? xNode : xPublic;
  FLocalDoc = QDomDocument();
  FxLocale = xml::CloneInto(FLocalDoc, FxResult, true);
  FLocalDoc.appendChild(FxLocale);
  const bool connected = Host && Host->Manager() && Host->Manager()->Connected();
  // The user id is the session's when connected, "0" when a host exists without a connection, and
  // empty without a host.
  const QString user = Host ? QString::number(connected ? Host->Manager()->Session().UserId() : 0) : QString();
  // Editors check WriteGroup against the session's client; without a session the default level stands.
  FContext = TWriteContext{};
  // The write context keeps its default access level unless a session is connected.
  if (connected) FContext.AccessLevel = user;
  // Without a connection the page is still edited (for a file, or the next write); rights are checked by the
  // write as well.
  FEditable = !HasAttr(FxNode, xaReadOnly) &&
              (FxNode.attribute(QStringLiteral("WriteGroup")).trimmed().isEmpty() || UserMayWrite(FxNode, user));
  // When the node has no WriteGroup of its own, only its own ReadOnly flag counts. Otherwise
  // UserMayWrite decides; with an empty user it always refuses. A page that cannot be edited hides
  // its toolbar.
  FBar->setVisible(FEditable);
  // Rebuild runs after the fresh local copy and the editability flag are set, because the editors
  // are built from both.
  Rebuild();
  RequestUpdateState();
}

QList<QAction*> TfmtConfig::ToolActions() const { return {}; }

// Apply and Cancel follow the same rule: the page is editable and there is an element to write to.
void TfmtConfig::UpdateState() {
  acApply->setEnabled(FEditable && !FxResult.isNull());
  acRollback->setEnabled(FEditable && !FxResult.isNull());
}

// Collect runs first and writes the editors into NewVal on the local copy. If it refuses, the
// error is shown and nothing reaches the configuration.
void TfmtConfig::Apply() {
  if (!FEditable || FxResult.isNull()) return;
  ShowRefusal({});
  if (!Collect()) return;
  ForPairs(FxLocale, FxResult, [](QDomElement local, QDomElement result) {
    if (local.hasAttribute(kNewVal)) {
      // A value set back to what was read drops the pending change.
      const QString v = local.attribute(kNewVal);
      local.setAttribute(kVal, v);
      local.removeAttribute(kNewVal);
      SetNewValue(result, v);
    } else if (local.hasAttribute(kVal) && local.attribute(kVal) != result.attribute(kVal)) {
      // The page's value becomes the pending value wherever it differs from what the configuration holds.
      SetNewValue(result, local.attribute(kVal));
    }
  });
  // Rebuild reloads the editors from the configuration now holding the pending values. Applied
  // lets the host mark the configuration modified.
  Rebuild();
  emit Applied();
}

// Brings each local element's Val and NewVal in line with its counterpart in the configuration, so
// the page shows the configuration's pending values as well as its values.
void TfmtConfig::TakeResult() {
  if (FxResult.isNull() || FxLocale.isNull()) return;
  ForPairs(FxLocale, FxResult, [](QDomElement local, QDomElement result) {
    xml::SetAttr(local, kVal, xml::Attr(result, kVal));
    xml::SetAttr(local, kNewVal, xml::Attr(result, kNewVal));
  });
}

// Returns early when both the mark and the tooltip are already as asked, so the style sheet is not
// set again for nothing. An empty reason clears the mark, the tooltip and the style sheet.
void MarkRefused(QLineEdit* e, const QString& reason) {
  const bool refused = !reason.isEmpty();
  if (e->property("refused").toBool() == refused && e->toolTip() == reason) return;
  e->setProperty("refused", refused);
  e->setToolTip(reason);
  e->setStyleSheet(refused ? QStringLiteral("QLineEdit { background: #ffd0d0; }") : QString());
}

namespace {
// One hook shared by every page; SetInform replaces it for all of them at once.
TfmtConfig::TInform& InformHook() {
  static TfmtConfig::TInform inform;
  return inform;
}
} // namespace

void TfmtConfig::SetInform(TInform inform) { InformHook() = std::move(inform); }

void TfmtConfig::Inform(const QString& text) {
  if (InformHook()) InformHook()(this, text);
  else QMessageBox::information(this, windowTitle(), text);
}

// An empty text hides the label, so it takes no space.
void TfmtConfig::ShowRefusal(const QString& text) {
  FError->setText(text);
  FError->setVisible(!text.isEmpty());
}

// Only a missing element stops a rollback; editability is not checked. The pending values are
// removed from the configuration as well as from the page, and Applied makes the host mark the
// configuration modified.
void TfmtConfig::Rollback() {
  if (FxResult.isNull()) return;
  ShowRefusal({});
  ForPairs(FxLocale, FxResult, [](QDomElement local, QDomElement result) {
    xml::SetAttr(local, kVal, xml::Attr(result, kVal));
    local.removeAttribute(kNewVal);
    result.removeAttribute(kNewVal);
  });
  Rebuild();
  emit Applied();
}

// The default page ----------------------------------------------------------------------------------------

TfmvMeterConfig::TfmvMeterConfig(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmvMeterConfig"));
}

// Each rebuild throws away the previous editors and builds new ones from the freshly synced local
// copy, placed above the error label.
void TfmvMeterConfig::Rebuild() {
  // The page shows what the configuration holds: its values as read and its pending values in the editors.
  TakeResult();
  delete FItems;
  FItems = new TfrPageItems(FxLocale, FContext, this);
  FItems->setEnabled(FEditable);
  PageLayout()->insertWidget(PageLayout()->indexOf(FError), FItems, 1);
  // The refusal line is cleared only once every editor is valid again.
  connect(FItems, &TfrPageItems::Changed, this, [this] {
    if (FItems && FItems->Valid()) ShowRefusal({});
    RequestUpdateState();
  });
}

// The first invalid editor, in ItemPaths order, stops the collection before any value is written,
// so the page's edits go through all together or not at all.
bool TfmvMeterConfig::Collect() {
  if (!FItems) return true;
  for (const QString& path : FItems->ItemPaths()) {
    TVxoObject* editor = FItems->Editor(path);
    if (!editor || editor->Valid()) continue;
    // The reason is shown at the editor already; the line names the item, and the editor takes the focus.
    ShowRefusal(editor->Item().Caption + QStringLiteral(": ") + editor->Input().Reason);
    if (QWidget* w = editor->ValueObj()) w->setFocus();
    return false;
  }
  // Only the editors the user changed hand back a value.
  for (const TPendingValue& p : FItems->PendingValues()) {
    QDomElement e = p.Item;
    e.setAttribute(kNewVal, p.Value);
  }
  return true;
}

// The clock page --------------------------------------------------------------------------------------------

TfmtTimeVBConfig::TfmtTimeVBConfig(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmtTimeVBConfig"));
  // The clock editor sits above the error label; its changes only refresh the page's action state.
  FEditor = new TfmtConfigTimeVB2(this);
  PageLayout()->insertWidget(PageLayout()->indexOf(FError), FEditor, 1);
  connect(FEditor, &TfmtConfigTimeVB2::Changed, this, [this] { RequestUpdateState(); });
}

void TfmtTimeVBConfig::Rebuild() {
  TakeResult();
  setWindowTitle(FCaption);
  // The model is reset before each load, so nothing from an earlier load carries over.
  FModel = TTimeVBModel();
  // The page shows the pending values where there are any: the values the next write sends.
  QDomDocument shownDoc;
  // The overlay works on a throw-away clone, so FxLocale keeps Val and NewVal apart for Apply.
  // ForPairs with the same element on both sides serves only as a walk over every element.
  QDomElement shown = xml::CloneInto(shownDoc, FxLocale, true);
  shownDoc.appendChild(shown);
  ForPairs(shown, shown, [](QDomElement e, QDomElement) {
    if (e.hasAttribute(kNewVal)) SetValue(e, e.attribute(kNewVal));
  });
  // The time zones are taken from FxLocale itself, not from the overlaid clone.
  const TTimeVBControls controls =
      FModel.Load(TTimeVBModel::ZonesFrom(xml::Child(FxLocale, QStringLiteral("TimeZones"))),
                  TTimeVBModel::ValuesFrom(shown), InvertDeviation.load());
  FEditor->SetModel(&FModel, controls);
  FEditor->setEnabled(FEditable);
}

bool TfmtTimeVBConfig::Collect() {
  // The collected values are checked against today's date. On a refusal the summer-time error is
  // shown before the winter-time one.
  const TTimeVBModel::TCollected values = FEditor->Collect(QDate::currentDate());
  if (!values.Check.Valid) {
    // The year edits in conflict are marked with their reason.
    ShowRefusal(!values.Check.SummerError.isEmpty() ? values.Check.SummerError : values.Check.WinterError);
    return false;
  }
  TTimeVBModel::ApplyToPage(FxLocale, values, FContext);
  // A value the user set back to the one read drops the pending change as well.
  ForPairs(FxLocale, FxResult, [](QDomElement local, QDomElement result) {
    if (!local.hasAttribute(kNewVal) && result.hasAttribute(kNewVal) && local.attribute(kVal) == result.attribute(kVal))
      local.setAttribute(kNewVal, local.attribute(kVal));
  });
  return true;
}

// Tabs ----------------------------------------------------------------------------------------------------

TfmctXML::TfmctXML(QWidget* parent) : TfmtMeter(parent) {
  setObjectName(QStringLiteral("TfmctXML"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FTabs = new QTabWidget(this);
  FTabs->setObjectName(QStringLiteral("pcTabs"));
  layout->addWidget(FTabs);
}

// removeTab does not delete the widget, so each old page is deleted after it is removed.
void TfmctXML::RefreshResults(QDomElement xNode, QDomElement xPublic) {
  TfmtMeter::RefreshResults(xNode, xPublic);
  while (FTabs->count() > 0) {
    QWidget* w = FTabs->widget(0);
    FTabs->removeTab(0);
    delete w;
  }
  for (const QDomElement& c : xml::Children(xNode)) {
    // Only visible page items get a tab here; unlike the window's tree, the Ignore flag is not
    // checked.
    if (HasAttr(c, xaInVisible) || !IsPageItem(c)) continue;
    // Without a host, every child gets the default page, and no factory is asked.
    TfmtMeter* page = Host ? Host->CreatePage(c, FTabs) : new TfmvMeterConfig(FTabs);
    // Each child page receives its own element as both the node and the public element.
    page->RefreshResults(c, c);
    FTabs->addTab(page, ElementText(c));
  }
  if (FTabs->count() > 0) FTabs->setCurrentIndex(0);
}

// The read dialog -----------------------------------------------------------------------------------------

TfmxtConfigCheck::TfmxtConfigCheck(TfmxtMeterConfig_v3& target, QWidget* parent) : TfmFrame(parent), FTarget(target) {
  setObjectName(QStringLiteral("TfmxtConfigCheck"));
  setWindowTitle(QStringLiteral("Choice of configuration parameters"));
  auto* layout = new QVBoxLayout(this);
  FTree = new QTreeWidget(this);
  FTree->setObjectName(QStringLiteral("tvConfig"));
  FTree->setHeaderHidden(true);
  // The filter catches the space key on the tree; see eventFilter.
  FTree->installEventFilter(this);
  layout->addWidget(FTree);
  resize(420, 520);
  acRead = new QAction(QStringLiteral("Read"), this);
  acRead->setObjectName(QStringLiteral("acRead"));
  // A failed read is reported through SetActionFailed on the OK action.
  SetPublicAction(TdbaAction::dbaOK, acRead);
  connect(acRead, &QAction::triggered, this, [this] {
    if (!Read()) SetActionFailed(acRead);
  });
  // Check changes made while filling or repainting are ignored; otherwise each programmatic change
  // would toggle a node again.
  connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (!FFilling) ToggleItem(item);
  });
  Fill();
}

// FFilling stays set while the items are created, so their initial unchecked state does not
// trigger ToggleItem.
void TfmxtConfigCheck::Fill() {
  FFilling = true;
  FTree->clear();
  FNodes.clear();
  QDomElement part;
  // The offer is built only when connected and the session returns a configuration. Otherwise the
  // tree stays empty and FOffer stays null, which keeps Read disabled.
  if (FTarget.Manager() && FTarget.Manager()->Connected()) part = FTarget.Manager()->Session().GetDlmsConfig();
  if (!part.isNull()) {
    FOffer = ReadOffer(part, QString::number(FTarget.Manager()->Session().UserId()));
    QDomElement root = FOffer.documentElement();
    auto* top = new QTreeWidgetItem(FTree);
    top->setText(0, ElementText(root));
    top->setFlags(top->flags() | Qt::ItemIsUserCheckable);
    top->setCheckState(0, Qt::Unchecked);
    FNodes.insert(top, root);
    // The recursive lambda captures itself by reference through the std::function. It descends
    // only below elements that are not IsLast.
    std::function<void(QTreeWidgetItem*, const QDomElement&)> add = [&](QTreeWidgetItem* parent, const QDomElement& e) {
      for (const QDomElement& c : xml::Children(e)) {
        if (!Shown(c)) continue;
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, ElementText(c));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        FNodes.insert(item, c);
        if (!IsLast(c)) add(item, c);
      }
    };
    add(top, root);
    top->setExpanded(true);
    FTree->setCurrentItem(top);
  }
  FFilling = false;
  RequestUpdateState();
}

// The state lives on the offer's elements as StateIndex, not on the items. After ToggleState works
// on the whole offer, ShowStates repaints every item from those attributes.
void TfmxtConfigCheck::ToggleItem(QTreeWidgetItem* item) {
  auto it = FNodes.constFind(item);
  if (it == FNodes.constEnd()) return;
  ToggleState(it.value(), FOffer.documentElement());
  ShowStates();
  RequestUpdateState();
}

// Finds the item whose element has the given path relative to the offer root, searching every
// item; returns false when none matches.
bool TfmxtConfigCheck::Toggle(const QString& path) {
  for (auto it = FNodes.constBegin(); it != FNodes.constEnd(); ++it)
    if (PathOf(FOffer.documentElement(), it.value()) == path) {
      ToggleItem(it.key());
      return true;
    }
  return false;
}

void TfmxtConfigCheck::ShowStates() {
  FFilling = true;
  for (auto it = FNodes.constBegin(); it != FNodes.constEnd(); ++it)
    it.key()->setCheckState(0, CheckOf(xml::AttrInt(it.value(), kState, 1)));
  FFilling = false;
}

bool TfmxtConfigCheck::eventFilter(QObject* o, QEvent* e) {
  // Space toggles the current item through the offer's state and is swallowed. If it were passed
  // on, the view's own handling would flip the check box as well.
  if (o == FTree && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) {
    if (QTreeWidgetItem* item = FTree->currentItem()) ToggleItem(item);
    return true;
  }
  return TfmFrame::eventFilter(o, e);
}

void TfmxtConfigCheck::UpdateState() {
  acRead->setEnabled(!FOffer.isNull() && ReadChosen(FOffer.documentElement()));
}

// Refuses when nothing is chosen; otherwise the window reads the chosen paths and its result is
// returned.
bool TfmxtConfigCheck::Read() {
  if (FOffer.isNull() || !ReadChosen(FOffer.documentElement())) return false;
  return FTarget.ReadFromMeter(ChosenPaths(FOffer.documentElement()));
}

// The configuration window ------------------------------------------------------------------------------------

TfmxtMeterConfig_v3::TfmxtMeterConfig_v3(AppContext& ctx, TfmDlmsManager* manager, QWidget* parent)
    : TfmFrame(parent), FCtx(ctx), FManager(manager) {
  setObjectName(QStringLiteral("TfmxtMeterConfig_v3"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  cbConfigSource = new QComboBox(this);
  cbConfigSource->setObjectName(QStringLiteral("cbConfigSource"));
  // The item order must match TConfigSource, because the index and the source are cast into each
  // other.
  cbConfigSource->addItems({QStringLiteral("DataBase"), QStringLiteral("Default"), QStringLiteral("Meter"),
                            QStringLiteral("File"), QStringLiteral("AllMeters"), QStringLiteral("AllTemplates")});
  top->addWidget(cbConfigSource);
  laMeterConfigInfo = new QLabel(this);
  laMeterConfigInfo->setObjectName(QStringLiteral("laMeterConfigInfo"));
  laMeterConfigInfo->setTextFormat(Qt::PlainText);
  top->addWidget(laMeterConfigInfo, 1);
  layout->addLayout(top);

  auto* split = new QSplitter(Qt::Horizontal, this);
  FTree = new QTreeWidget(split);
  FTree->setObjectName(QStringLiteral("tvConfig"));
  FTree->setHeaderHidden(true);
  FResults = new QStackedWidget(split);
  FResults->setObjectName(QStringLiteral("paResults"));
  // Page 0 of the stack is an empty placeholder, shown whenever no node is selected.
  FResults->addWidget(new QWidget(FResults));
  split->setStretchFactor(1, 1);
  split->setSizes({280, 640});
  layout->addWidget(split, 1);
  FMessage = new QLabel(this);
  FMessage->setObjectName(QStringLiteral("laMessage"));
  FMessage->setTextFormat(Qt::PlainText);
  FMessage->setWordWrap(true);
  layout->addWidget(FMessage);
  resize(960, 620);

  auto action = [this](const char* name, const char* text, const std::function<void()>& f) {
    auto* a = new QAction(QString::fromUtf8(text), this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, f);
    return a;
  };
  acRead = action("acRead", "Read", [this] { Read(); });
  acReadFromMeter = action("acReadFromMeter", "Read from meter", [this] { ReadFromMeterDialog(); });
  acWriteConfig = action("acWriteConfig", "Write", [this] { WriteConfig(); });
  acLoadFromXML = action("acLoadFromXML", "Open file", [this] { LoadFromFile(); });
  acSaveToXML = action("acSaveToXML", "Save to file", [this] { SaveToFile(); });
  acSaveAsDefault = action("acSaveAsDefault", "Save by Default", [this] { SaveAsDefault(); });
  acPrint = action("acPrint", "Print", [this] { PrintConfig(rmShow); });
  acPDF = action("acPDF", "Save as PDF", [this] { PrintConfigPDF(); });
  acToWord = action("acToWord", "Export to word processor", [this] { ExportToWord(); });
  // Save only clears the modified flag, which stops CanClose from asking.
  acOk = action("acOk", "Save", [this] {
    FEngine.Modified = false;
    RequestUpdateState();
  });

  if (manager) connect(manager, &TfmDlmsManager::ConnectionChanged, this, [this] { RequestUpdateState(); });
  connect(cbConfigSource, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { RequestUpdateState(); });
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowPage(item); });
  connect(FTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    // The top node stays open.
    if (!item->parent()) QMetaObject::invokeMethod(this, [item] { item->setExpanded(true); }, Qt::QueuedConnection);
  });
  SetCaption();
  RequestUpdateState();
}

TfmxtMeterConfig_v3::~TfmxtMeterConfig_v3() = default;

TfmDlmsManager* TfmxtMeterConfig_v3::Manager() const { return FManager; }

TfmxtMeterConfig_v3* TfmxtMeterConfig_v3::CreateBySource(AppContext& ctx, TfmDlmsManager* manager, TConfigSource source,
                                                         QWidget* parent) {
  auto* w = new TfmxtMeterConfig_v3(ctx, manager, parent);
  {
    // The signals are blocked so setting the source does not trigger the box's handler; Read then
    // loads from that source.
    const QSignalBlocker block(w->cbConfigSource);
    w->cbConfigSource->setCurrentIndex(int(source));
  }
  w->Read();
  return w;
}

void TfmxtMeterConfig_v3::AfterLoadResource() { SetCaption(); }

void TfmxtMeterConfig_v3::SetFileAsk(TFileAsk ask) { FileAsk() = std::move(ask); }
void TfmxtMeterConfig_v3::SetPrompt(TPrompt prompt) { PromptHook() = std::move(prompt); }
bool TfmxtMeterConfig_v3::ShowPrompt(QWidget* parent, const QString& text, bool question) {
  return Prompt(parent, text, question);
}

QString TfmxtMeterConfig_v3::Message() const { return FMessage->text(); }

// A failed message is shown in red; an empty text clears the line.
void TfmxtMeterConfig_v3::ShowMessage(const QString& text, bool failed) {
  FMessage->setText(text);
  FMessage->setStyleSheet(failed ? QStringLiteral("color: #b00020") : QString());
}

void TfmxtMeterConfig_v3::Failed(const QString& why) { ShowMessage(why, true); }

bool TfmxtMeterConfig_v3::Connected() const { return FManager && FManager->Connected(); }

QString TfmxtMeterConfig_v3::UserId() const {
  return Connected() ? QString::number(FManager->Session().UserId()) : QString();
}

TConfigSource TfmxtMeterConfig_v3::ShownSource() const { return TConfigSource(cbConfigSource->currentIndex()); }

void TfmxtMeterConfig_v3::SetCaption() {
  const QString device = FCtx.CDS ? FCtx.CDS->SessionDeviceName() : QString();
  // Without a device name the text starts with spaces, which the window title trims.
  const QString text = QStringLiteral("%1  %2").arg(device, cbConfigSource->currentText());
  laMeterConfigInfo->setText(text);
  setWindowTitle(text.trimmed());
}

bool TfmxtMeterConfig_v3::Read() {
  ShowMessage({});
  bool done = false;
  // Meter opens the choice dialog, whose Read button calls ReadFromMeter.
  switch (ShownSource()) {
  case TConfigSource::DataBase: done = LoadFromDatabase(); break;
  case TConfigSource::Default: done = LoadDefault(); break;
  case TConfigSource::Meter: done = ReadFromMeterDialog(); break;
  case TConfigSource::File: done = LoadFromFile(); break;
  case TConfigSource::AllMeters:
  case TConfigSource::AllTemplates: done = LoadAll(); break;
  case TConfigSource::None: break;
  }
  // The box shows what the window holds.
  if (FEngine.Source != TConfigSource::None) {
    const QSignalBlocker block(cbConfigSource);
    cbConfigSource->setCurrentIndex(int(FEngine.Source));
  }
  SetCaption();
  RequestUpdateState();
  return done;
}

bool TfmxtMeterConfig_v3::LoadFromDatabase() {
  if (!FCtx.Param) return false;
  // The device comes from the session's device in the dataset. If there is none and the meter is
  // connected, it is looked up by the meter number.
  QVariant device = FCtx.CDS ? FCtx.CDS->SessionDeviceId() : QVariant();
  TConfigDb db(*FCtx.Param);
  try {
    if (!device.isValid() && Connected())
      if (auto id = db.FindMeter(QString::fromStdString(FManager->Session().MeterNum().toStdString()))) device = *id;
    // A missing device and a failed load both end with the "not saved" prompt. Database exceptions
    // instead go to the message line.
    if (!device.isValid() || !FEngine.LoadFromDatabase(db, device.toLongLong())) {
      Prompt(this, GetResourceString(QStringLiteral("LastConfigNotExist"), QStringLiteral("Ресурсы"), QStringLiteral("Last configuration not saved for this meter")), false);
      return false;
    }
  } catch (const std::exception& e) {
    Failed(QString::fromStdString(e.what()));
    return false;
  }
  // Only a whole read from the meter sets FReadWhole; each other load clears it, which disables
  // Save by Default.
  FReadWhole = false;
  RefreshTree();
  return true;
}

bool TfmxtMeterConfig_v3::LoadDefault() {
  // The type comes from the session when connected, otherwise from the configuration already
  // loaded. An empty type skips the database and ends with the "not exist" prompt.
  const QString type = Connected() ? FManager->Session().MeterType() : FEngine.MeterType();
  bool loaded = false;
  if (FCtx.Param && !type.isEmpty()) try {
      TConfigDb db(*FCtx.Param);
      loaded = FEngine.LoadDefault(db, type);
    } catch (const std::exception& e) {
      Failed(QString::fromStdString(e.what()));
      return false;
    }
  if (!loaded) {
    Prompt(this, GetResourceString(QStringLiteral("DefaultConfigNotExist"), QStringLiteral("Ресурсы"), QStringLiteral("Default configuration not exist")), false);
    return false;
  }
  FReadWhole = false;
  // A default just loaded differs from the meter, so the configuration counts as modified.
  FEngine.Modified = true;
  RefreshTree();
  return true;
}

// Allowed only right after a whole read from the meter. The template is stored under the meter
// type with the configuration's "en" attribute and the engine's default text.
bool TfmxtMeterConfig_v3::SaveAsDefault() {
  if (!FReadWhole || !FCtx.Param) return false;
  const QString type = FEngine.MeterType();
  try {
    TConfigDb db(*FCtx.Param);
    db.SaveTemplate(type, FEngine.Configuration().attribute(QStringLiteral("en")), FEngine.DefaultText());
  } catch (const std::exception& e) {
    Failed(QString::fromStdString(e.what()));
    return false;
  }
  ShowMessage(Text("msDefaultSaved", "Kept as the default configuration of %s").replace(QLatin1String("%s"), type));
  return true;
}

bool TfmxtMeterConfig_v3::LoadFromFile(const QString& given) {
  QString path = given;
  // A given path skips the dialog. A cancelled dialog returns false and leaves the window
  // unchanged.
  if (path.isEmpty()) {
    path = FileAsk() ? FileAsk()(this, false)
                     : QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("VuX (*.vux);;* (*)"));
    if (path.isEmpty()) return false; // cancelled: nothing changes
  }
  try {
    FEngine.LoadFromFile(path);
  } catch (const std::exception& e) {
    Failed(QString::fromStdString(e.what()));
    return false;
  }
  FReadWhole = false;
  RefreshTree();
  {
    const QSignalBlocker block(cbConfigSource);
    cbConfigSource->setCurrentIndex(int(FEngine.Source));
  }
  SetCaption();
  RequestUpdateState();
  return true;
}

bool TfmxtMeterConfig_v3::SaveToFile(const QString& given) {
  QString path = given;
  if (path.isEmpty()) {
    path = FileAsk() ? FileAsk()(this, true)
                     : QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("VuX (*.vux);;* (*)"));
    if (path.isEmpty()) return false;
  }
  // An extension is added only when the name has none: "conf" becomes "conf.vux", while "conf.xml"
  // is kept as it is.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".vux");
  try {
    FEngine.SaveToFile(path);
  } catch (const std::exception& e) {
    Failed(QString::fromStdString(e.what()));
    return false;
  }
  ShowMessage(Text("msSaved", "Saved to %s").replace(QLatin1String("%s"), QDir::toNativeSeparators(path)));
  return true;
}

// Goes from the current node up to the nearest element, itself included, that has a MeterNUM
// attribute. With no such element it falls back to the whole configuration, which may be null;
// that disables the print actions.
QDomElement TfmxtMeterConfig_v3::PrintElement() const {
  const QTreeWidgetItem* item = FTree->currentItem();
  for (QDomElement e = item ? FNodes.value(const_cast<QTreeWidgetItem*>(item)) : QDomElement(); !e.isNull();
       e = e.parentNode().toElement())
    if (e.hasAttribute(QStringLiteral("MeterNUM"))) return e;
  return FEngine.Configuration();
}

namespace {

TReportRequest ReportRequest(const QDomElement& node, int mask, bool connected, const QString& oper) {
  TReportRequest r;
  r.PrintNode = node;
  r.Mask = mask;
  r.Context.Connected = connected;
  r.Context.OperName = oper;
  return r;
}

} // namespace

// rmPrintDirect is tested first and prints without a preview; rmShow opens the preview. With
// neither bit set, the report is prepared but nothing is printed, and the call still returns true.
bool TfmxtMeterConfig_v3::PrintConfig(int mask) {
  const QDomElement node = PrintElement();
  if (node.isNull()) return false;
  try {
    const TPreparedReport report = PrepareReport(ReportRequest(node, mask, Connected(), FCtx.LoginName));
    QTextDocument doc;
    LayoutReport(doc, report.Html);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(report.A5 ? QPageSize::A5 : QPageSize::A4));
    printer.setDocName(report.Data.Vars.value(QStringLiteral("num")));
    if (mask & rmPrintDirect) {
      doc.print(&printer);
    } else if (mask & rmShow) {
      QPrintPreviewDialog preview(&printer, this);
      // The preview repaints from `doc`, which the lambda holds by reference; it stays alive
      // because exec returns before `doc` goes out of scope.
      connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&doc](QPrinter* p) { doc.print(p); });
      preview.exec();
    }
  } catch (const std::exception& e) {
    Failed(QString::fromStdString(e.what()));
    return false;
  }
  return true;
}

bool TfmxtMeterConfig_v3::PrintConfigPDF(const QString& given) {
  const QDomElement node = PrintElement();
  if (node.isNull()) return false;
  QString path = given;
  if (path.isEmpty()) {
    // The proposed file name is built from the meter number and the current time.
    const QString name = PdfFileName(node.attribute(QStringLiteral("MeterNUM")), QDateTime::currentDateTime()) +
                         QStringLiteral(".pdf");
    path = FileAsk() ? FileAsk()(this, true) : QFileDialog::getSaveFileName(this, QString(), name, QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) return false;
  }
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
  try {
    WriteReportPdf(PrepareReport(ReportRequest(node, rmSave, Connected(), FCtx.LoginName)), path);
  } catch (const std::exception& e) {
    Failed(QString::fromStdString(e.what()));
    return false;
  }
  ShowMessage(Text("msSaved", "Saved to %s").replace(QLatin1String("%s"), QDir::toNativeSeparators(path)));
  return true;
}

bool TfmxtMeterConfig_v3::ExportToWord(const QString& given) {
  const QDomElement node = PrintElement();
  if (node.isNull()) return false;
  QString path = given;
  if (path.isEmpty()) {
    const QString name = PdfFileName(node.attribute(QStringLiteral("MeterNUM")), QDateTime::currentDateTime()) +
                         QStringLiteral(".odt");
    path = FileAsk() ? FileAsk()(this, true)
                     : QFileDialog::getSaveFileName(this, QString(), name, QStringLiteral("OpenDocument (*.odt)"));
    if (path.isEmpty()) return false;
  }
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".odt");
  try {
    // The export adds the window's FWordMask bits to rmSave.
    WriteReportOdt(PrepareReport(ReportRequest(node, rmSave | FWordMask, Connected(), FCtx.LoginName)), path);
  } catch (const std::exception& e) {
    Failed(QString::fromStdString(e.what()));
    return false;
  }
  ShowMessage(Text("msSaved", "Saved to %s").replace(QLatin1String("%s"), QDir::toNativeSeparators(path)));
  return true;
}

bool TfmxtMeterConfig_v3::LoadAll() {
  if (!FCtx.CDS) return false;
  std::vector<TStoredConfigRow> rows;
  try {
    CachedDataset& ds = FCtx.CDS->cdsMeterConfigs();
    // The dataset is closed and reopened, so the rows are read afresh each time.
    if (ds.Active()) ds.Close();
    ds.Open();
    for (int i = 0; i < ds.RecordCount(); ++i) {
      TStoredConfigRow r;
      r.TypeName = ds.ValueAt(i, QStringLiteral("TYPE_NAME")).toString();
      r.MeterId = ds.ValueAt(i, QStringLiteral("METER_ID")).toLongLong();
      r.DeviceName = ds.ValueAt(i, QStringLiteral("DEVICE_NAME")).toString();
      r.SerialNum = ds.ValueAt(i, QStringLiteral("SERIAL_NUM")).toString();
      const QVariant data = ds.ValueAt(i, QStringLiteral("DATA"));
      // DATA may come back as bytes or as text; text is encoded as UTF-8 before the engine parses
      // it.
      r.Data = data.typeId() == QMetaType::QByteArray ? data.toByteArray() : data.toString().toUtf8();
      rows.push_back(std::move(r));
    }
  } catch (const std::exception& e) {
    Failed(QString::fromStdString(e.what()));
    return false;
  }
  // The shown source tells the engine whether meters or templates are meant. Rows it cannot read
  // are counted and reported, and the load still returns true.
  const int skipped = FEngine.LoadAll(rows, ShownSource());
  FReadWhole = false;
  RefreshTree();
  if (skipped > 0)
    Failed(Text("msSkipped", "Stored configurations that could not be read: %d").replace(QLatin1String("%d"),
                                                                                        QString::number(skipped)));
  return true;
}

bool TfmxtMeterConfig_v3::ReadFromMeterDialog() {
  if (!Connected()) {
    Failed(NoConnection());
    return false;
  }
  TfmxtConfigCheck dialog(*this);
  // The dialog is modal; the result is true only when it was accepted.
  return ShowInContainer<TfmcDialog>(&dialog, this) == QDialog::Accepted;
}

bool TfmxtMeterConfig_v3::ReadFromMeter(const QStringList& paths) {
  if (!Connected()) {
    Failed(NoConnection());
    return false;
  }
  TDlmsSession& session = FManager->Session();
  TMeterJobs::TRead read;
  QPointer<TDlmsProgress> progress = FManager->Progress();
  QString error;
  // The job runs inside the manager's Run while the window waits. Cancellation polls the session's
  // IsCancelled only when that hook is set.
  const bool ok = FManager->Run(Text("msReading", "Reading the configuration"), [&] {
    TMeterJobs jobs(session);
    jobs.Cancelled = [&session] { return session.IsCancelled && session.IsCancelled(); };
    jobs.OnReadStep = [this](const TProgressBar::TView& v) {
      const QString text = v.Text;
      // Progress text is handed to this window's thread by invokeMethod, with this window as the
      // context object; the manager and its progress bar are checked again when it runs.
      QMetaObject::invokeMethod(this, [this, text] {
        if (FManager && FManager->Progress()) FManager->Progress()->SetText(text);
      });
    };
    read = jobs.ReadConfig(paths);
  }, &error);
  if (!ok) {
    Failed(error);
    return false;
  }
  // MergeRead's result tells whether the read was whole. Only then is it kept in the database and
  // Save by Default enabled.
  const bool stores = FEngine.MergeRead(read.Tree, read.Whole);
  FReadWhole = stores;
  RefreshTree();
  FEngine.Modified = true;
  if (stores && FCtx.Param) {
    try {
      TConfigDb db(*FCtx.Param);
      TMeterJobs jobs(session);
      jobs.StoreConfig(db, read);
    } catch (const std::exception& e) {
      // A database failure is shown, but the read itself still counts as done.
      Failed(QString::fromStdString(e.what()));
    }
  }
  // A count of failed items always wins. Otherwise "Read" replaces the message unless a stored
  // read left one, such as a database error.
  if (!read.Failed.empty())
    Failed(Text("msReadFailedItems", "Items not read: %d").replace(QLatin1String("%d"), QString::number(read.Failed.size())));
  else if (FMessage->text().isEmpty() || !stores)
    ShowMessage(Text("msRead", "Read from the meter"));
  {
    const QSignalBlocker block(cbConfigSource);
    cbConfigSource->setCurrentIndex(int(FEngine.Source));
  }
  SetCaption();
  RequestUpdateState();
  return true;
}

bool TfmxtMeterConfig_v3::WriteConfig() {
  if (!Connected()) {
    Failed(NoConnection());
    return false;
  }
  QDomElement conf = FEngine.Configuration();
  if (conf.isNull()) return false;
  const int mask = FEngine.WriteMask();
  // With write mask 1, the changes are marked on the configuration before it is copied.
  if (mask == 1) MarkChanges(conf);
  // The write works on its own copy while the window waits; the copy, with what was written, replaces the
  // window's configuration afterwards.
  QDomDocument work;
  work.appendChild(xml::CloneInto(work, conf, true));
  // Raising UpdateIndex makes every page refresh from the configuration the next time it is shown.
  ++FEngine.UpdateIndex;
  TDlmsSession& session = FManager->Session();
  TMeterJobs::TWrite result;
  QString error;
  QStringList skipped;
  const bool ok = FManager->Run(Text("msWriting", "Writing the configuration"), [&] {
    TMeterJobs jobs(session);
    jobs.Cancelled = [&session] { return session.IsCancelled && session.IsCancelled(); };
    jobs.OnSkipped = [&](const QString& path, const QDomElement&, const std::string& why) {
      skipped << path + QStringLiteral(": ") + QString::fromStdString(why);
    };
    result = jobs.WriteTree(work.documentElement(), mask);
  }, &error);
  // On failure, the working copy is dropped and the configuration stays as it was.
  if (!ok) {
    Failed(error);
    RequestUpdateState();
    return false;
  }
  SetWrittenEnvelope(work.documentElement(), QDateTime::currentDateTime());
  // The written copy, stamped with the write time, is imported into the engine's document and
  // takes the old configuration's place.
  QDomElement written = FEngine.Root().ownerDocument().importNode(work.documentElement(), true).toElement();
  FEngine.Root().replaceChild(written, conf);
  // The written values are the configuration's values now: refresh the nodes and the shown page.
  RefreshTree();
  // For example, 10 written, 1 failed and 2 skipped gives "Written: 10; not written: 3 (path:
  // reason; path: reason)", shown in red.
  QString text = Text("msWritten", "Written: %d").replace(QLatin1String("%d"), QString::number(result.Written));
  if (result.Failed > 0 || !skipped.isEmpty()) {
    text += QStringLiteral("; ") + Text("msNotWritten", "not written: %d")
                                       .replace(QLatin1String("%d"), QString::number(result.Failed + int(skipped.size())));
    if (!skipped.isEmpty()) text += QStringLiteral(" (") + skipped.join(QStringLiteral("; ")) + QStringLiteral(")");
  }
  ShowMessage(text, result.Failed > 0 || !skipped.isEmpty());
  RequestUpdateState();
  return true;
}

bool TfmxtMeterConfig_v3::ActivateCalendar(QDomElement future, QDomElement current) {
  if (!Connected()) {
    Failed(NoConnection());
    return false;
  }
  if (future.isNull()) return false;
  TDlmsSession& session = FManager->Session();
  const auto& objects = session.AssociationObjects();
  // The calendar must be the association's activity calendar object, of class 20; otherwise
  // nothing is sent.
  const auto calendar = objects.find("0.0.13.0.0.255");
  if (calendar == objects.end() || !calendar->second || calendar->second->ClassID() != 20) {
    Failed(Text("msNoCalendar", "The meter has no activity calendar; nothing was activated"));
    return false;
  }
  // The future model as it will be written: each item takes the current model's value (the calendar the
  // meter had active goes to its passive side). The write works on this copy while the window waits.
  QDomDocument work;
  work.appendChild(xml::CloneInto(work, future, true));
  QHash<QString, QString> shownBefore; // the future model's values, which the current model shows afterwards
  if (!current.isNull())
    ForPairs(current, work.documentElement(), [&](QDomElement a, QDomElement p) {
      if (p.hasAttribute(kVal)) shownBefore.insert(PathOf(work.documentElement(), p), p.attribute(kVal));
      if (a.hasAttribute(kVal)) p.setAttribute(kNewVal, a.attribute(kVal));
    });
  ++FEngine.UpdateIndex;
  TMeterJobs::TWrite result;
  QString error;
  bool activated = false;
  const bool ok = FManager->Run(Text("msActivating", "Activating the future tariff model"), [&] {
    // `activated` is set only after SendCommand returns, so a failure in the command leaves the
    // models untouched.
    session.SendCommand("ActivateCalendar");
    activated = true;
    TMeterJobs jobs(session);
    jobs.Cancelled = [&session] { return session.IsCancelled && session.IsCancelled(); };
    result = jobs.WriteTree(work.documentElement(), 0);
  }, &error);
  if (activated && !current.isNull()) {
    // The meter's active calendar is the former future one now, whatever the write did.
    ForPairs(current, future, [&](QDomElement a, QDomElement p) {
      const auto was = shownBefore.constFind(PathOf(future, p));
      if (was == shownBefore.constEnd()) return;
      a.setAttribute(kVal, *was);
      a.removeAttribute(kNewVal);
    });
  }
  if (ok) {
    QDomElement written = FEngine.Root().ownerDocument().importNode(work.documentElement(), true).toElement();
    // Only a successful write replaces the future model with the written copy. The tree is
    // refreshed either way, so a failed write still shows the swapped current model.
    future.parentNode().replaceChild(written, future);
  }
  if (activated) FEngine.Modified = true;
  RefreshTree();
  if (!ok) {
    Failed(error);
    RequestUpdateState();
    return false;
  }
  QString text = Text("msActivated", "The future tariff model is active; the former current model is written as the future one");
  if (result.Failed > 0)
    text += QStringLiteral("; ") + Text("msNotWritten", "not written: %d").replace(QLatin1String("%d"), QString::number(result.Failed));
  ShowMessage(text, result.Failed > 0);
  RequestUpdateState();
  return true;
}

bool TfmxtMeterConfig_v3::CanClose() {
  // acOk is enabled only for a configuration read from the meter, so closing any other source
  // never asks.
  if (!acOk->isEnabled() || !acOk->isVisible() || !FEngine.Modified) return true;
  return Prompt(this, GetResourceString(QStringLiteral("ConfirmCancel"), QStringLiteral("Ресурсы"), QStringLiteral("The data is not saved. Confirm cancellation?")), true);
}

QList<QAction*> TfmxtMeterConfig_v3::ToolActions() const {
  return {acRead, acReadFromMeter, acWriteConfig, acLoadFromXML, acSaveToXML, acSaveAsDefault, acPrint, acPDF, acToWord, acOk};
}

TfmtMeter* TfmxtMeterConfig_v3::CreatePage(const QDomElement& e, QWidget* parent) {
  TfmtMeter* page = CreatePageFor(FCtx, e, parent);
  // Config pages report Apply and Cancel through Applied, which marks the window's configuration
  // modified.
  page->Host = this;
  if (auto* config = qobject_cast<TfmtConfig*>(page))
    connect(config, &TfmtConfig::Applied, this, &TfmxtMeterConfig_v3::PagesChanged);
  return page;
}

void TfmxtMeterConfig_v3::PagesChanged() {
  FEngine.Modified = true;
  RequestUpdateState();
}

TfmtMeter* TfmxtMeterConfig_v3::CurrentPage() const {
  // Null while the placeholder is shown.
  return qobject_cast<TfmtMeter*>(FResults->currentWidget());
}

void TfmxtMeterConfig_v3::RefreshTree() {
  // The current node is remembered by path, since its item and element are replaced below.
  const QString current = FTree->currentItem() ? PathOf(FEngine.Configuration(), FNodes.value(FTree->currentItem())) : QString();
  // Pages belong to the nodes they were made for.
  for (auto& page : FPages)
    if (page) {
      FResults->removeWidget(page);
      page->deleteLater();
    }
  FPages.clear();
  FNodes.clear();
  {
    // Clearing with signals blocked keeps currentItemChanged from reaching ShowPage with items
    // that are being removed.
    const QSignalBlocker block(FTree);
    FTree->clear();
    for (const QDomElement& c : xml::Children(FEngine.Root())) AddNodes(nullptr, c);
  }
  // Passes 1, the state CheckOf shows as unchecked, down from the root.
  SetStateDown(FEngine.Root(), 1);
  {
    // The box and the caption show what the window holds.
    const QSignalBlocker block(cbConfigSource);
    if (FEngine.Source != TConfigSource::None) cbConfigSource->setCurrentIndex(int(FEngine.Source));
  }
  SetCaption();
  QTreeWidgetItem* top = FTree->topLevelItem(0);
  if (top) {
    top->setExpanded(true);
    // A single configuration opens on its pages.
    if (FTree->topLevelItemCount() == 1 && top->childCount() == 1) top->child(0)->setExpanded(true);
    // The old node is reselected if its path still exists; otherwise the top node is selected.
    // Signals are live again, so ShowPage runs for it.
    if (current.isEmpty() || !SelectPath(current)) FTree->setCurrentItem(top);
  } else {
    FResults->setCurrentIndex(0);
  }
  RequestUpdateState();
}

// Direct children of the root skip only the InVisible and Ignore flags. Deeper elements must pass
// Shown, and nothing below an IsLast element is added.
void TfmxtMeterConfig_v3::AddNodes(QTreeWidgetItem* parent, const QDomElement& e) {
  if (parent && !Shown(e)) return;
  if (!parent && (HasAttr(e, xaInVisible) || HasAttr(e, xaIgnore))) return;
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
  item->setText(0, ElementText(e));
  // Setting the check state as data draws the mark without making the item user-checkable, so it
  // only displays StateIndex.
  item->setData(0, Qt::CheckStateRole, Qt::Unchecked);
  FNodes.insert(item, e);
  if (HasAttr(e, xaExpanding)) item->setExpanded(true);
  if (IsLast(e)) return;
  for (const QDomElement& c : xml::Children(e)) AddNodes(item, c);
}

void TfmxtMeterConfig_v3::ShowPage(QTreeWidgetItem* item) {
  if (!item || !FNodes.contains(item)) {
    FResults->setCurrentIndex(0);
    RequestUpdateState();
    return;
  }
  // Pages are cached per item and created on first selection.
  QPointer<TfmtMeter>& page = FPages[item];
  const QDomElement e = FNodes.value(item);
  if (!page) {
    page = CreatePage(e, FResults);
    FResults->addWidget(page);
  }
  // A page is refreshed only when its Tag differs from UpdateIndex. Its unapplied edits therefore
  // survive moving between nodes until a write or activation raises the index.
  if (page->Tag != FEngine.UpdateIndex) {
    QDomElement pub = e;
    page->RefreshResults(e, pub);
    page->Tag = FEngine.UpdateIndex;
  }
  FResults->setCurrentWidget(page);
  RequestUpdateState();
  emit StateChanged();
}

// The configuration's own node is never matched, even if a path equals its own.
bool TfmxtMeterConfig_v3::SelectPath(const QString& path) {
  for (auto it = FNodes.constBegin(); it != FNodes.constEnd(); ++it)
    if (PathOf(FEngine.Configuration(), it.value()) == path && it.value() != FEngine.Configuration()) {
      FTree->setCurrentItem(it.key());
      return true;
    }
  return false;
}

// An empty path means the configuration's own node. The marks 3, 2 and 1 are read back in the way
// CheckOf writes them, and 0 means no node matched.
int TfmxtMeterConfig_v3::NodeState(const QString& path) const {
  for (auto it = FNodes.constBegin(); it != FNodes.constEnd(); ++it) {
    const bool top = it.value() == FEngine.Configuration();
    if ((path.isEmpty() && top) || (!top && !path.isEmpty() && PathOf(FEngine.Configuration(), it.value()) == path)) {
      const Qt::CheckState s = it.key()->checkState(0);
      return s == Qt::Checked ? 3 : s == Qt::PartiallyChecked ? 2 : 1;
    }
  }
  return 0;
}

void TfmxtMeterConfig_v3::UpdateState() {
  const TConfigEngine::TCommands c = FEngine.Commands(Connected(), UserId(), ShownSource());
  // The nodes show the marks change marking left on their elements.
  {
    const QSignalBlocker block(FTree);
    // The marks are repainted with the tree's signals blocked, so they cause no other reactions.
    for (auto it = FNodes.constBegin(); it != FNodes.constEnd(); ++it)
      it.key()->setData(0, Qt::CheckStateRole, CheckOf(xml::AttrInt(it.value(), kState, 1)));
  }
  acWriteConfig->setEnabled(c.Write);
  acReadFromMeter->setEnabled(c.ReadFromMeter);
  // Read stays enabled while nothing is loaded, so the first load is always possible.
  acRead->setEnabled(c.Read || FEngine.Source == TConfigSource::None);
  acSaveToXML->setEnabled(!FEngine.Configuration().isNull());
  acSaveAsDefault->setEnabled(FReadWhole && FCtx.Param && !FEngine.MeterType().isEmpty());
  for (QAction* a : {acPrint, acPDF, acToWord}) a->setEnabled(!PrintElement().isNull());
  acOk->setEnabled(FEngine.Source == TConfigSource::Meter && FEngine.Modified);
  emit StateChanged();
}

} // namespace qorv
