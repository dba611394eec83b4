/*
 * Builds the configuration pages for a meter's display menus: a per-menu tab editor, a
 * display-format table and a read-only list of menu logical names, and registers them with sample
 * data for screenshots. TfmtMenuManagerTab2 creates one TfrMenuTab2 per MenuList child. Each tab
 * pairs a filter panel (TfrFilters) that rebuilds an available-objects tree (TfrTree) with a tree
 * of selected entries, keeps the decoded entries in FObjectParams, and writes them into the menu's
 * A2 and A3 elements on every change. Name and timeout edits are written as they are typed, Check
 * marks refused ones, and the page's UpdateState and Collect hold back applying while any tab
 * reports a refusal. TfmtFormats edits a format array as table rows and writes it only from
 * Collect, and only once touched. The FState and FUpdateId counters keep programmatic filling of
 * widgets from triggering write-backs or state updates.
 */
#include "gui/config/MenuPages.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Bytes.h"
#include "base/Xml.h"
#include "cosem/Vux.h"
#include "description/Address.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "description/Values.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/AppContext.h"
#include "shell/PropertyStore.h"
#include "gui/shell/Screenshot.h"
#include "gui/shell/WindowTexts.h"
#include "session/DlmsSession.h"

namespace qorv {

namespace {

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// Looks up the localized text for a window component and falls back to def; window and component
// are read as Latin-1, the default as UTF-8.
QString Text(const char* window, const char* component, const char* def) {
  return WindowText(QString::fromLatin1(window), QString::fromLatin1(component), QString::fromUtf8(def));
}

// A null element gives an empty string, and so does an element whose current value is unset, so
// HasValue treats both as having no value.
QString ValueOf(const QDomElement& e) { return e.isNull() ? QString() : CurrentValue(e).value_or(QString()); }
bool HasValue(const QDomElement& e) { return !ValueOf(e).isEmpty(); }

// Marks an edit refused with its reason, or clears the mark.
void Mark(QWidget* e, const QString& reason) {
  const bool refused = !reason.isEmpty();
  // Returns early when neither the mark nor the reason changed, so the repeated checks run on each
  // state update do not reset the style sheet.
  if (e->property("refused").toBool() == refused && e->toolTip() == reason) return;
  // The "refused" dynamic property records the state for the comparison above.
  e->setProperty("refused", refused);
  e->setToolTip(reason);
  e->setStyleSheet(refused ? QStringLiteral("background: #ffd0d0;") : QString());
}

// A tree whose top-level nodes are moved by drag and drop (the owner reorders its data and rebuilds).
class TMoveTree : public QTreeWidget {
public:
  using QTreeWidget::QTreeWidget;
  // Receives the dragged top-level index and the target top-level index; while it is unset,
  // SetOnMove turns drag and drop off.
  std::function<void(int, int)> OnMove;

protected:
  void dropEvent(QDropEvent* e) override {
    // The source is the current item; if that is a child rather than a top-level item, from is -1
    // and the move is skipped.
    const int from = indexOfTopLevelItem(currentItem());
    QTreeWidgetItem* over = itemAt(e->position().toPoint());
    while (over && over->parent()) over = over->parent();
    // A drop on empty space targets the last position; with no items, to is -1 and nothing moves.
    const int to = over ? indexOfTopLevelItem(over) : topLevelItemCount() - 1;
    // The drop is accepted with IgnoreAction, so the view moves no items itself; the owner
    // reorders its data and rebuilds the tree from it.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    if (OnMove && from >= 0 && to >= 0) OnMove(from, to);
  }
};

// Turns an OBIS attribute of six comma-separated decimals, with anything after a ':' ignored, into
// 12 uppercase hex digits: "1,0,1,8,0,255" gives "0100010800FF". A wrong part count or a part
// outside 0..255 gives an empty string.
QString LnHexOfComma(const QString& obis) {
  const QStringList parts = obis.section(QLatin1Char(':'), 0, 0).split(QLatin1Char(','));
  if (parts.size() != 6) return {};
  QString hex;
  for (const QString& p : parts) {
    bool ok = false;
    const int v = p.trimmed().toInt(&ok);
    if (!ok || v < 0 || v > 255) return {};
    hex += QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
  }
  return hex;
}

QDomElement UnitsOf(const QDomElement& formats) {
  // The formats element's own Units list wins when it has children; otherwise the description's
  // shared Units resource is used.
  const QDomElement own = xml::Child(formats, QStringLiteral("Units"));
  if (xml::HasChildren(own)) return own;
  return TDescription::Instance().ResourceText(QStringLiteral("Units"));
}

} // namespace

// Object tree -------------------------------------------------------------------------------------------------

TfrTree::TfrTree(QWidget* parent) : TfmFrame(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tree = new TMoveTree(this);
  // tvXML is stored as a plain QTreeWidget but always points to a TMoveTree, which the static_cast
  // in SetOnMove relies on.
  tvXML = Named(static_cast<QTreeWidget*>(tree), QStringLiteral("tvXML"));
  tvXML->setHeaderHidden(true);
  tvXML->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(tvXML);
}

void TfrTree::SetOnMove(std::function<void(int, int)> f) {
  auto* tree = static_cast<TMoveTree*>(tvXML);
  tree->OnMove = std::move(f);
  // Internal moves are allowed only while a move handler is set.
  tvXML->setDragDropMode(tree->OnMove ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
}

void TfrTree::Build(const QDomElement& xNode, const TxFilters* filter) {
  // The items and the item-to-element map are cleared together, so FNodes never holds pointers to
  // deleted items.
  tvXML->clear();
  FNodes.clear();
  for (const QDomElement& c : xml::Children(xNode)) Add(nullptr, c, filter);
}

void TfrTree::Add(QTreeWidgetItem* parent, const QDomElement& e, const TxFilters* filter) {
  // A filtered-out element is dropped with its whole subtree, because the recursion below runs
  // only after the element has been added.
  if (filter && !filter->Check(e.tagName())) return;
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvXML);
  item->setText(0, ElementText(e));
  // FNodes maps each tree item back to its element for SelectedNode.
  FNodes.insert(item, e);
  for (const QDomElement& c : xml::Children(e)) Add(item, c, filter);
}

int TfrTree::SelectedIndex() const {
  QTreeWidgetItem* item = tvXML->currentItem();
  while (item && item->parent()) item = item->parent();
  return item ? tvXML->indexOfTopLevelItem(item) : -1;
}

// With nothing selected, or an unmapped item, the hash lookup returns a null element.
QDomElement TfrTree::SelectedNode() const { return FNodes.value(tvXML->currentItem()); }

void TfrTree::SetSelectedIndex(int index) {
  const int n = tvXML->topLevelItemCount();
  if (n == 0) return;
  // The index wraps modulo the item count, negatives too: with 4 items, 5 selects item 1 and -1
  // selects item 3.
  tvXML->setCurrentItem(tvXML->topLevelItem(((index % n) + n) % n));
}

// Filters -----------------------------------------------------------------------------------------------------

TfrFilters::TfrFilters(QWidget* parent) : TfmFrame(parent) {
  FStack = new QVBoxLayout(this);
  FStack->setContentsMargins(0, 0, 0, 0);
  // The stretch is added first and stays last; Walk inserts each filter box before it.
  FStack->addStretch();
}

void TfrFilters::Build(const QDomElement& xNode) {
  // Deleting a box also deletes its check boxes, since they are its children.
  for (TxFilter& f : FFilters) delete f.Box;
  FFilters.clear();
  Walk(xNode);
}

// Recursively finds elements marked _xt="filter" that have children; each one becomes a group box
// holding one check box per child, and its children are not searched further. A marked element
// without children is descended into like any other.
void TfrFilters::Walk(const QDomElement& e) {
  for (const QDomElement& c : xml::Children(e)) {
    if (c.attribute(QStringLiteral("_xt")) == QLatin1String("filter") && xml::HasChildren(c)) {
      TxFilter f;
      f.Name = c.tagName();
      f.Box = Named(new QGroupBox(ElementText(c), this), QStringLiteral("xf") + c.tagName());
      auto* layout = new QVBoxLayout(f.Box);
      for (const QDomElement& choice : xml::Children(c)) {
        auto* cb = Named(new QCheckBox(ElementText(choice), f.Box), QStringLiteral("cb") + choice.tagName());
        layout->addWidget(cb);
        // Every toggle notifies the owner, which rebuilds the available list with the new filter.
        connect(cb, &QCheckBox::toggled, this, [this] {
          if (FOnChange) FOnChange();
        });
        f.Choices << std::pair{cb, choice};
      }
      // FStack->count() - 1 is the position of the trailing stretch, so boxes keep their document
      // order above it.
      FStack->insertWidget(FStack->count() - 1, f.Box);
      FFilters << f;
    } else {
      Walk(c);
    }
  }
}

// For each group, the checked choices are joined as "_name_;" using the choice's "name" attribute
// or else its tag: choices a and b checked give "_a_;_b_;". A group with nothing checked is still
// added, with empty text.
TxFilters TfrFilters::GetFilter() const {
  TxFilters out;
  for (const TxFilter& f : FFilters) {
    QString text;
    for (const auto& [cb, choice] : f.Choices)
      if (cb->isChecked())
        text += QLatin1Char('_') + (choice.hasAttribute(QStringLiteral("name")) ? choice.attribute(QStringLiteral("name")) : choice.tagName()) +
                QStringLiteral("_;");
    out.Add(f.Name, text);
  }
  return out;
}

// Sets the first choice across all groups whose tag matches, which notifies the owner when the
// state actually changes; returns false if no choice has that tag.
bool TfrFilters::SetChecked(const QString& choice, bool checked) {
  for (const TxFilter& f : FFilters)
    for (const auto& [cb, e] : f.Choices)
      if (e.tagName() == choice) {
        cb->setChecked(checked);
        return true;
      }
  return false;
}

// Menu tab ----------------------------------------------------------------------------------------------------

TfrMenuTab2::TfrMenuTab2(QWidget* parent) : TfmFrame(parent) {
  auto* layout = new QVBoxLayout(this);
  gbMenu = Named(new QGroupBox(this), QStringLiteral("gbMenu"));
  auto* grid = new QGridLayout(gbMenu);
  laName = Named(new QLabel(QStringLiteral("Menu name"), gbMenu), QStringLiteral("laName"));
  edName = Named(new QLineEdit(gbMenu), QStringLiteral("edName"));
  // The menu name is capped at kMenuNameOctets characters in the editor; MenuNameValue still
  // validates it.
  edName->setMaxLength(kMenuNameOctets);
  laInteractivityTimeout =
      Named(new QLabel(QStringLiteral("Inactivity timeout"), gbMenu), QStringLiteral("laInteractivityTimeout"));
  leInteractivityTimeout = Named(new QLineEdit(QStringLiteral("0"), gbMenu), QStringLiteral("leInteractivityTimeout"));
  laScrollTimeout = Named(new QLabel(QStringLiteral("Scroll timeout"), gbMenu), QStringLiteral("laScrollTimeout"));
  leScrollTimeout = Named(new QLineEdit(QStringLiteral("10"), gbMenu), QStringLiteral("leScrollTimeout"));
  laMenuListType = Named(new QLabel(gbMenu), QStringLiteral("laMenuListType"));
  cbMenuListType = Named(new QComboBox(gbMenu), QStringLiteral("cbMenuListType"));
  for (QLineEdit* e : {leInteractivityTimeout, leScrollTimeout}) e->setMaxLength(kMenuTextMax);
  // Labels go on row 0 above their editors on row 1, one column per pair; the stretch after the
  // last column keeps them packed to the left.
  int col = 0;
  for (auto [la, ed] : {std::pair<QLabel*, QWidget*>{laName, edName}, {laInteractivityTimeout, leInteractivityTimeout},
                        {laScrollTimeout, leScrollTimeout}, {laMenuListType, cbMenuListType}}) {
    la->setBuddy(ed);
    grid->addWidget(la, 0, col);
    grid->addWidget(ed, 1, col++);
  }
  grid->setColumnStretch(col, 1);
  layout->addWidget(gbMenu);

  // Splitter panes end up as filters (0), available (1), buttons (2), selected (3); the stretch
  // factors and the saved widths depend on this order.
  auto* split = FSplit = Named(new QSplitter(Qt::Horizontal, this), QStringLiteral("spMenu"));
  // Wraps content in a titled group box and appends it to the splitter, so the order of calls sets
  // each pane's index.
  auto boxed = [&](const char* name, const char* title, QWidget* content) {
    auto* box = Named(new QGroupBox(QString::fromLatin1(title), split), QString::fromLatin1(name));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(2, 2, 2, 2);
    content->setParent(box);
    l->addWidget(content);
    split->addWidget(box);
    return box;
  };
  frFilters = Named(new TfrFilters, QStringLiteral("frFilters"));
  frTreeList = Named(new TfrTree, QStringLiteral("frTreeList"));
  frTreeRight = Named(new TfrTree, QStringLiteral("frTreeRight"));
  boxed("gbFilters", "Filters", frFilters);
  boxed("gbAvailable", "List of available", frTreeList);
  acAdd = Named(new QAction(QStringLiteral(">"), this), QStringLiteral("acAdd"));
  acDel = Named(new QAction(QStringLiteral("<"), this), QStringLiteral("acDel"));
  acDelAll = Named(new QAction(QStringLiteral("<<"), this), QStringLiteral("acDelAll"));
  auto* buttons = new QWidget(split);
  auto* bl = new QVBoxLayout(buttons);
  bl->addStretch();
  for (QAction* a : {acAdd, acDel, acDelAll}) {
    // Button names derive from the action names, so "acAdd" gives "btAdd".
    auto* b = Named(new QToolButton(buttons), QStringLiteral("bt") + a->objectName().mid(2));
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bl->addWidget(b);
  }
  bl->addStretch();
  split->addWidget(buttons);
  boxed("gbSelected", "List of selected", frTreeRight);
  // Only the two trees grow when the splitter is resized.
  split->setStretchFactor(1, 2);
  split->setStretchFactor(3, 2);
  layout->addWidget(split, 1);

  pmMenu = Named(new QMenu(this), QStringLiteral("pmMenu"));
  acLock = Named(new QAction(QStringLiteral("Lock"), this), QStringLiteral("acLock"));
  acLock->setCheckable(true);
  pmMenu->addAction(acLock);
  miScript = Named(pmMenu->addMenu(QStringLiteral("Script")), QStringLiteral("miScript"));
  miFormat = Named(pmMenu->addMenu(QStringLiteral("Format")), QStringLiteral("miFormat"));
  FScripts = new QActionGroup(this);
  FFormats = new QActionGroup(this);
  // ExclusiveOptional lets every format be unchecked, which PreparePopup relies on when an entry's
  // format id is out of range.
  FFormats->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

  connect(acAdd, &QAction::triggered, this, [this] { AddSelected(); });
  connect(acDel, &QAction::triggered, this, [this] { DeleteSelected(); });
  connect(acDelAll, &QAction::triggered, this, [this] { DeleteAll(); });
  // A double-click on an available object adds it, like the ">" action.
  connect(frTreeList->tvXML, &QTreeWidget::itemDoubleClicked, this, [this] { AddSelected(); });
  frTreeRight->SetOnMove([this](int from, int to) { MoveEntry(from, to); });
  // Filter changes rebuild only the available tree, from the energy list saved by BuildTV.
  frFilters->SetOnChange([this] {
    const TxFilters f = frFilters->GetFilter();
    frTreeList->Build(FxEnergyList, &f);
  });
  frTreeRight->tvXML->setContextMenuPolicy(Qt::CustomContextMenu);
  // The popup opens only over an item; PreparePopup selects that entry and sets FCurrentObj, which
  // the lock, format and script handlers below then change.
  connect(frTreeRight->tvXML, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QTreeWidgetItem* item = frTreeRight->tvXML->itemAt(pos);
    if (!item) return;
    PreparePopup(frTreeRight->tvXML->indexOfTopLevelItem(item));
    pmMenu->exec(frTreeRight->tvXML->viewport()->mapToGlobal(pos));
  });
  connect(acLock, &QAction::triggered, this, [this](bool checked) {
    QString reason;
    // A refused lock unchecks the action again and shows the reason when there is one; an accepted
    // change writes the entries and the mask back and repaints.
    if (!FObjectParams.SetLock(FCurrentObj, checked, &reason)) {
      acLock->setChecked(false);
      if (!reason.isEmpty()) TfmxtMeterConfig_v3::ShowPrompt(this, reason, false);
      return;
    }
    WriteBack(pEntries);
    Paint();
  });
  connect(FFormats, &QActionGroup::triggered, this, [this](QAction* a) {
    // The format id is the action's position, stored as its data by BuildFormats.
    if (!FObjectParams.SetFormat(FCurrentObj, a->data().toInt())) return;
    WriteBack(pEntries);
    Paint();
  });
  connect(FScripts, &QActionGroup::triggered, this, [this](QAction* a) {
    const QStringList d = a->data().toStringList();
    // The action's data is {logical name, index} as set by BuildScript; other shapes are ignored.
    if (d.size() != 2 || !FObjectParams.SetScript(FCurrentObj, d[1].toInt(), d[0])) return;
    WriteBack(pEntries);
    Paint();
  });
  // Each editor writes back only its own part. These are user signals (textEdited, activated), so
  // filling the widgets in Build does not cause writes.
  connect(edName, &QLineEdit::textEdited, this, [this] { WriteBack(pName); });
  connect(leInteractivityTimeout, &QLineEdit::textEdited, this, [this] { WriteBack(pInactivity); });
  connect(leScrollTimeout, &QLineEdit::textEdited, this, [this] { WriteBack(pScroll); });
  connect(cbMenuListType, &QComboBox::activated, this, [this] { WriteBack(pType); });
}

namespace {
// Only the first two panes' widths are saved: filters and available list.
const char* const kPanes[] = {"frFilters", "frTreeList"};
QString PaneSection(const char* pane) { return QStringLiteral("TfrMenuTab2\\") + QString::fromLatin1(pane); }
} // namespace

TfrMenuTab2::~TfrMenuTab2() {
  // Without a property store nothing is saved; panes collapsed to zero width are skipped.
  if (!FProperties) return;
  const QList<int> sizes = FSplit->sizes();
  for (int i = 0; i < 2 && i < sizes.size(); ++i)
    if (sizes[i] > 0) FProperties->store(PaneSection(kPanes[i]), QStringLiteral("Width"), QString::number(sizes[i]));
}

void TfrMenuTab2::SetProperties(PropertyStore* store) {
  FProperties = store;
  if (!store) return;
  QList<int> sizes = FSplit->sizes();
  bool any = false;
  for (int i = 0; i < 2 && i < sizes.size(); ++i) {
    // A missing key gives 0, which fails the bounds below and leaves that pane's size as it is.
    const int w = store->loadInt(PaneSection(kPanes[i]), QStringLiteral("Width"), 0);
    // A stored width is taken within sensible bounds only.
    if (w > 20 && w < 4000) {
      sizes[i] = w;
      any = true;
    }
  }
  // Sizes are applied only when at least one stored width was usable; other panes keep their
  // current sizes.
  if (any) FSplit->setSizes(sizes);
}

void TfrMenuTab2::BuildTV(const QDomElement& xList, const QDomElement& xEnergyList) {
  // Stored first, because the filter callback rebuilds the available tree from it.
  FxEnergyList = xEnergyList;
  frFilters->Build(xList);
  // The filter is read right after rebuilding, so the first list reflects the new check boxes'
  // states.
  const TxFilters f = frFilters->GetFilter();
  frTreeList->Build(xEnergyList, &f);
}

void TfrMenuTab2::BuildFormats(const QDomElement& formats, const QDomElement& units) {
  // Deleting each action also removes it from the group and the menu.
  for (QAction* a : FFormats->actions()) delete a;
  miFormat->clear();
  // An undecodable formats value leaves the Format submenu empty.
  const auto list = DisplayFormatsOf(ValueOf(formats));
  if (!list) return;
  const QDomElement names = xml::Child(formats, QStringLiteral("List"));
  // Action i's caption joins the i-th child of List, the format and the unit element named
  // "e<unit>" (unit 30 looks for "e30"); missing names or units give empty parts.
  for (int i = 0; i < list->size(); ++i) {
    const TDisplayFormat& f = (*list)[i];
    const QDomElement name = xml::ChildAt(names, i);
    const QDomElement unit = xml::Child(units, QStringLiteral("e%1").arg(f.Unit));
    auto* a = new QAction(FormatCaption(name.isNull() ? QString() : ElementText(name), f,
                                        unit.isNull() ? QString() : ElementText(unit)),
                          FFormats);
    a->setObjectName(QStringLiteral("miFormat%1").arg(i));
    a->setCheckable(true);
    a->setData(i);
    miFormat->addAction(a);
  }
}

void TfrMenuTab2::BuildScript(const QDomElement& scripts, const QStringList& menuNames) {
  for (QAction* a : FScripts->actions()) delete a;
  miScript->clear();
  // PreparePopup uses this count to decide which scripts are enabled.
  FMenuCount = int(menuNames.size());
  int p = 0;
  for (const QDomElement& s : xml::Children(scripts)) {
    QString caption = ElementText(s);
    // The first three scripts belong to no menu; script p from 3 on is labelled with menu p-3's
    // name when it has one, so p=4 appends menuNames[1].
    if (p >= 3 && p - 3 < menuNames.size() && !menuNames[p - 3].isEmpty())
      caption += QStringLiteral(" (%1)").arg(menuNames[p - 3]);
    auto* a = new QAction(caption, FScripts);
    a->setObjectName(QStringLiteral("miScript%1").arg(p));
    a->setCheckable(true);
    // A missing ln defaults to twelve zeros and a missing index to 0; the index is stored as
    // decimal text.
    const QString ln = s.attribute(QStringLiteral("ln"), QStringLiteral("000000000000"));
    a->setData(QStringList{ln, QString::number(s.attribute(QStringLiteral("index"), QStringLiteral("0")).toInt())});
    miScript->addAction(a);
    ++p;
  }
}

void TfrMenuTab2::Build(const QDomElement& node, const QDomElement& types) {
  // While FUpdateId is above zero WriteBack does nothing; it must be lowered again at the end of
  // Build.
  ++FUpdateId;
  const QDomElement a7 = xml::Child(node, QStringLiteral("A7"));
  cbMenuListType->clear();
  // The type combo is used only when A7 has a value; its items are the children of types and its
  // index is A7's numeric value.
  if (HasValue(a7)) {
    FxType = a7;
    laMenuListType->setText(ElementText(types));
    for (const QDomElement& t : xml::Children(types)) cbMenuListType->addItem(ElementText(t));
    cbMenuListType->setCurrentIndex(ValueOf(a7).toInt());
  } else {
    FxType = QDomElement();
  }
  laMenuListType->setVisible(!FxType.isNull());
  cbMenuListType->setVisible(!FxType.isNull());
  FNode = node;
  gbMenu->setTitle({});
  edName->setText(MenuNameOf(ValueOf(xml::Child(node, QStringLiteral("A6")))));
  bool ok = false;
  // A3 is read as a lock mask; a value that fails to parse is applied as 0 below.
  const quint64 mask = ValueOf(xml::Child(node, QStringLiteral("A3"))).toULongLong(&ok);
  const QDomElement a4 = xml::Child(node, QStringLiteral("A4")), a5 = xml::Child(node, QStringLiteral("A5"));
  // Timeouts are replaced only when A4 or A5 has a value, so a missing one keeps the editor's
  // previous text (initially "0" and "10").
  if (HasValue(a4)) leInteractivityTimeout->setText(ValueOf(a4));
  if (HasValue(a5)) leScrollTimeout->setText(ValueOf(a5));
  // Old marks are cleared; the next Check sets them again from the new texts.
  for (QWidget* w : std::initializer_list<QWidget*>{edName, leInteractivityTimeout, leScrollTimeout}) Mark(w, {});
  const QString stored = ValueOf(xml::Child(node, QStringLiteral("A2")));
  // A2 holds the entries; if it cannot be decoded the list is empty and the entry commands are
  // disabled below.
  const auto entries = MenuEntriesOf(stored);
  FObjectParams.Items = entries.value_or(QList<TObjectParams>{});
  ApplyLockMask(FObjectParams.Items, ok ? mask : 0);
  // Entries that cannot be decoded are never rewritten: the menu's commands stay off.
  for (QAction* a : {acAdd, acDel, acDelAll, acLock}) a->setEnabled(entries.has_value());
  setProperty("entriesRefused", !entries.has_value());
  // No entry is current until a popup is opened on one.
  FCurrentObj = -1;
  ShowEntries(-1);
  --FUpdateId;
}

QString TfrMenuTab2::MenuName() const { return edName->text(); }

void TfrMenuTab2::Rebuild() {
  // The shown menu: each entry's available object, or an "Unknown" element with the entry's own address.
  FDoc = QDomDocument();
  QDomElement root = FDoc.createElement(QStringLiteral("xdEnergy"));
  FDoc.appendChild(root);
  FxEnergyProfile = FDoc.createElement(QStringLiteral("EnergyProfile"));
  root.appendChild(FxEnergyProfile);
  QHash<QString, QDomElement> available;
  for (const QDomElement& e : xml::Children(FxEnergyList))
    available.insert(LnHexOfComma(e.attribute(QStringLiteral("OBIS"))) + QLatin1Char('_') + e.attribute(QStringLiteral("A")), e);
  const QDomElement lexicon = TDescription::Instance().Lexicon(QStringLiteral("Unknown"));
  FxNodes.clear();
  for (const TObjectParams& p : FObjectParams.Items) {
    const QDomElement known = available.value(p.Ln + QLatin1Char('_') + QString::number(p.Attribute));
    QDomElement shown;
    if (!known.isNull()) {
      shown = xml::CloneInto(FDoc, known, false);
    } else {
      shown = FDoc.createElement(QStringLiteral("Unknown"));
      // An unmatched entry gets a caption attribute for every language, from the "Unknown" lexicon
      // text in that language or the literal "Unknown" if there is no lexicon.
      for (int l = 0; l < kLanguageCount; ++l) {
        const QString unknown = lexicon.isNull() ? QStringLiteral("Unknown") : TDescription::Instance().Text(lexicon, true, l);
        shown.setAttribute(QLatin1String(LanguageCode(l)), UnknownEntryCaption(p.Ln, p.Attribute, unknown));
      }
    }
    FxEnergyProfile.appendChild(shown);
    // FxNodes keeps the shown elements in entry order, so tree indexes match FObjectParams.Items.
    FxNodes << shown;
  }
  frTreeRight->Build(FxEnergyProfile, nullptr);
  Paint();
}

void TfrMenuTab2::ShowEntries(int select) {
  Rebuild();
  if (select >= 0 && !FObjectParams.Items.isEmpty())
    frTreeRight->SetSelectedIndex(std::min<int>(select, int(FObjectParams.Items.size()) - 1));
}

void TfrMenuTab2::Paint() {
  QTreeWidget* tree = frTreeRight->tvXML;
  // Locked entries are grey and entries with a script are bold; the loop stops at whichever count
  // is smaller.
  for (int i = 0; i < tree->topLevelItemCount() && i < FObjectParams.Items.size(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    const TObjectParams& p = FObjectParams.Items[i];
    item->setForeground(0, p.Lock ? QBrush(Qt::gray) : QBrush());
    QFont f = item->font(0);
    f.setBold(p.ScriptId != 0);
    item->setFont(0, f);
  }
}

QString TfrMenuTab2::Check() {
  QString first;
  QString reason;
  // Each editor is marked or cleared; only the first failure is kept, as "label: reason". The
  // result is empty when all three are valid.
  auto note = [&](QWidget* e, bool ok, const QLabel* label) {
    Mark(e, ok ? QString() : reason);
    if (!ok && first.isEmpty()) first = label->text() + QStringLiteral(": ") + reason;
  };
  note(edName, MenuNameValue(edName->text(), &reason).has_value(), laName);
  note(leInteractivityTimeout, TimeoutValue(leInteractivityTimeout->text(), &reason).has_value(), laInteractivityTimeout);
  note(leScrollTimeout, TimeoutValue(leScrollTimeout->text(), &reason).has_value(), laScrollTimeout);
  return first;
}

void TfrMenuTab2::WriteBack(int parts) {
  // Writes are skipped while Build runs and before any menu has been bound.
  if (FUpdateId > 0 || FNode.isNull()) return;
  auto item = [this](const char* name) { return xml::Get(FNode, QString::fromLatin1(name)); };
  QString reason;
  if (parts & pEntries) {
    // A2 and A3 are always written together, so the lock mask stays aligned with the entry list.
    SetNewValue(item("A2"), MenuEntriesText(FObjectParams.Items));
    SetNewValue(item("A3"), QString::number(LockMask(FObjectParams.Items)));
  }
  if (parts & pName)
    if (const auto v = MenuNameValue(edName->text(), &reason)) SetNewValue(item("A6"), *v);
  if (parts & pInactivity)
    if (const auto v = TimeoutValue(leInteractivityTimeout->text(), &reason)) SetNewValue(item("A4"), *v);
  if (parts & pScroll)
    if (const auto v = TimeoutValue(leScrollTimeout->text(), &reason)) SetNewValue(item("A5"), *v);
  if ((parts & pType) && !FxType.isNull() && cbMenuListType->currentIndex() >= 0)
    SetNewValue(FxType, QString::number(cbMenuListType->currentIndex()));
  // The owner is notified even when an invalid edit wrote nothing, so it can refresh captions and
  // the refusal state.
  if (FOnUpdate) FOnUpdate();
}

void TfrMenuTab2::AddSelected() {
  // Guarded by the action's state so a double-click cannot add entries while they are undecodable.
  if (!acAdd->isEnabled()) return;
  const QDomElement node = frTreeList->SelectedNode();
  if (node.isNull()) return;
  const QString ln = LnHexOfComma(node.attribute(QStringLiteral("OBIS")));
  if (ln.isEmpty()) return;
  TObjectParams p;
  p.Ln = ln;
  bool ok = false;
  p.Attribute = node.attribute(QStringLiteral("A")).toInt(&ok);
  // A missing or non-numeric A attribute falls back to attribute 2.
  if (!ok) p.Attribute = 2;
  FObjectParams.Add(p);
  ShowEntries(int(FObjectParams.Items.size()) - 1);
  WriteBack(pEntries);
}

void TfrMenuTab2::DeleteSelected() {
  if (!acDel->isEnabled()) return;
  const int i = frTreeRight->SelectedIndex();
  // Delete is given -1 when nothing is selected; returning false stops both the rebuild and the
  // write.
  if (!FObjectParams.Delete(i)) return;
  ShowEntries(i);
  WriteBack(pEntries);
}

void TfrMenuTab2::DeleteAll() {
  if (!acDelAll->isEnabled()) return;
  FObjectParams.DeleteAll();
  ShowEntries(-1);
  WriteBack(pEntries);
}

void TfrMenuTab2::MoveEntry(int from, int to) {
  // acAdd stands for every entry command, since Build enables all of them together.
  if (!acAdd->isEnabled() || !FObjectParams.Move(from, to)) return;
  ShowEntries(to);
  WriteBack(pEntries);
}

void TfrMenuTab2::PreparePopup(int index) {
  if (index < 0 || index >= FObjectParams.Items.size()) return;
  frTreeRight->SetSelectedIndex(index);
  FCurrentObj = index;
  const TObjectParams& p = FObjectParams.Items[index];
  acLock->setChecked(p.Lock);
  const QList<QAction*> scripts = FScripts->actions();
  // The first script is checked as the default; the script whose index matches and whose name
  // matches ignoring case then replaces it in the exclusive group.
  if (!scripts.isEmpty()) scripts.front()->setChecked(true);
  for (int i = 0; i < scripts.size(); ++i) {
    const QStringList d = scripts[i]->data().toStringList();
    if (d.size() == 2 && d[1].toInt() == p.ScriptId && d[0].compare(p.ScriptLogicalName, Qt::CaseInsensitive) == 0)
      scripts[i]->setChecked(true);
    // Only the first three scripts plus one per menu are enabled: with 2 menus, scripts 0 to 4.
    scripts[i]->setEnabled(i < FMenuCount + 3);
  }
  const QList<QAction*> formats = FFormats->actions();
  // All formats are unchecked first; one is checked only when the entry's FormatId is in range.
  for (QAction* a : formats) {
    a->setEnabled(true);
    a->setChecked(false);
  }
  if (p.FormatId >= 0 && p.FormatId < formats.size()) formats[p.FormatId]->setChecked(true);
}

QList<QAction*> TfrMenuTab2::ScriptItems() const { return FScripts->actions(); }
QList<QAction*> TfrMenuTab2::FormatItems() const { return FFormats->actions(); }

// Menu page ---------------------------------------------------------------------------------------------------

TfmtMenuManagerTab2::TfmtMenuManagerTab2(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmtMenuManagerTab2"));
  FTabs = Named(new QTabWidget(this), QStringLiteral("pcMenus"));
  // The tabs are placed just above the error widget and take the spare height.
  PageLayout()->insertWidget(PageLayout()->indexOf(FError), FTabs, 1);
  QDomElement root = xdEnergy.createElement(QStringLiteral("xdEnergy"));
  xdEnergy.appendChild(root);
  // FEnergyList in xdEnergy is the single available-object list that every tab's tree reads.
  FEnergyList = xdEnergy.createElement(QStringLiteral("EnergyList"));
  root.appendChild(FEnergyList);
}

QList<TMenuObject> TfmtMenuManagerTab2::MeterObjects() const {
  QList<TMenuObject> out;
  const TDescription& d = TDescription::Instance();
  auto libraryCaption = [&](const TObis& ln) {
    const QDomElement o = d.LibraryObject(ln);
    return o.isNull() ? QString() : ElementText(o);
  };
  // With a connected meter, its association objects are listed; an empty description falls back to
  // the library object's caption.
  if (Host && Host->Manager() && Host->Manager()->Connected()) {
    for (const auto& [ln, obj] : Host->Manager()->Session().AssociationObjects()) {
      if (!obj) continue;
      TMenuObject o;
      o.ClassId = obj->ClassID();
      o.LnHex = QString::fromStdString(obj->Obis().ToHex()).toUpper();
      for (int a : obj->AttributeList()) o.Attributes << a;
      o.Description = obj->Description().isEmpty() ? libraryCaption(obj->Obis()) : obj->Description();
      out << o;
    }
    return out;
  }
  // Without a meter the description's objects are offered (a configuration from a file is edited for the next
  // write).
  static const QSet<int> displayed{1, 3, 4, 5, 9005, 111, 112, 113, 91};
  std::function<void(const QDomElement&)> walk = [&](const QDomElement& e) {
    for (const QDomElement& c : xml::Children(e)) {
      if (c.hasAttribute(QStringLiteral("Cl")) && displayed.contains(c.attribute(QStringLiteral("Cl")).toInt())) {
        // An element whose address cannot be built is skipped.
        try {
          const TItemAddress a = ElementAddress(c);
          TMenuObject o;
          o.ClassId = a.Class_id;
          o.LnHex = QString::fromStdString(a.Ln().ToHex()).toUpper();
          for (const QDomElement& attr : xml::Children(c))
            if (attr.hasAttribute(QStringLiteral("A"))) o.Attributes << attr.attribute(QStringLiteral("A")).toInt();
          o.Description = ElementText(c);
          out << o;
        } catch (...) {
        }
        continue;
      }
      walk(c);
    }
  };
  walk(xml::Find(d.Root(), QStringLiteral("units.Protocol"), QStringLiteral(".")));
  return out;
}

void TfmtMenuManagerTab2::Rebuild() {
  // FState stays raised for the whole rebuild, so tab update callbacks and UpdateState do nothing
  // meanwhile.
  ++FState;
  TakeResult();
  setWindowTitle(FCaption);
  const QDomElement list = xml::Child(FxLocale, QStringLiteral("List"));
  const QDomElement scripts = xml::Child(FxLocale, QStringLiteral("Scripts"));
  const QDomElement formats = xml::Child(FxLocale, QStringLiteral("Formats"));
  const QDomElement types = xml::Child(FxLocale, QStringLiteral("Types"));
  const QDomElement menuList = xml::Child(FxLocale, QStringLiteral("MenuList"));
  // The energy list is rebuilt once here and shared by all tabs.
  BuildEnergyList(FEnergyList, MeterObjects(), list, FObises);
  FMenuNames.clear();
  int p = 0;
  QSet<TfrMenuTab2*> shown;
  for (const QDomElement& menu : xml::Children(menuList)) {
    // Frames are kept by tag name, so a menu seen again reuses its tab; a new one is inserted at
    // position p with the tag less its first two characters as caption.
    TfrMenuTab2* frame = FfrList.value(menu.tagName());
    if (!frame) {
      frame = new TfrMenuTab2;
      frame->setObjectName(menu.tagName());
      FTabs->insertTab(p, frame, menu.tagName().mid(2));
      if (Host) frame->SetProperties(Host->Context().Properties.get());
      frame->SetOnUpdateMenu([this, frame] {
        if (FState) return;
        const int i = FTabs->indexOf(frame);
        // The tab index doubles as the index into FMenuNames, which holds while tab order matches
        // menu order.
        if (i >= 0 && i < FMenuNames.size()) FMenuNames[i] = frame->MenuName();
        ShowTabCaptions();
        RequestUpdateState();
      });
      FfrList.insert(menu.tagName(), frame);
    }
    // BuildTV and BuildFormats run before Build, which restores the entries and the popup state.
    frame->BuildTV(list, FEnergyList);
    frame->BuildFormats(formats, UnitsOf(formats));
    frame->Build(menu, types);
    frame->setEnabled(FEditable);
    FMenuNames << frame->MenuName();
    shown << frame;
    ++p;
  }
  // Scripts are built last, since their captions need every menu's name; frames whose menu was not
  // listed are not rebuilt.
  for (TfrMenuTab2* f : FfrList)
    if (shown.contains(f)) f->BuildScript(scripts, FMenuNames);
  ShowTabCaptions();
  --FState;
}

void TfmtMenuManagerTab2::ShowTabCaptions() {
  // A tab shows its menu's name, else the element's name less "ml" (the frames' own window text is not a caption).
  for (auto it = FfrList.cbegin(); it != FfrList.cend(); ++it) {
    const int i = FTabs->indexOf(*it);
    if (i < 0) continue;
    // A tab without a name at its index also falls back to the tag name.
    const QString name = i < FMenuNames.size() ? FMenuNames[i] : QString();
    FTabs->setTabText(i, name.isEmpty() ? it.key().mid(2) : name);
  }
}

void TfmtMenuManagerTab2::AfterLoadResource() { ShowTabCaptions(); }

void TfmtMenuManagerTab2::UpdateState() {
  TfmtConfig::UpdateState();
  if (FState) return;
  QString refused;
  for (TfrMenuTab2* f : FfrList) {
    // Every frame is checked, so all marks are refreshed; only the first refusal, prefixed with
    // its tab's text, is shown.
    const QString r = f->Check();
    if (refused.isEmpty() && !r.isEmpty()) refused = FTabs->tabText(FTabs->indexOf(f)) + QStringLiteral(" - ") + r;
  }
  ShowRefusal(refused);
  if (!refused.isEmpty()) acApply->setEnabled(false);
}

bool TfmtMenuManagerTab2::Collect() {
  // The frames wrote their edits as they happened; a refused edit anywhere keeps all of them back.
  for (TfrMenuTab2* f : FfrList)
    if (const QString r = f->Check(); !r.isEmpty()) {
      ShowRefusal(FTabs->tabText(FTabs->indexOf(f)) + QStringLiteral(" - ") + r);
      return false;
    }
  return true;
}

// Formats page ------------------------------------------------------------------------------------------------

TfmtFormats::TfmtFormats(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmtFormats"));
  // One row per display format, with cCount columns.
  frFormats = Named(new QTableWidget(0, cCount, this), QStringLiteral("frFormats"));
  frFormats->verticalHeader()->hide();
  frFormats->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  frFormats->setSelectionBehavior(QAbstractItemView::SelectRows);
  PageLayout()->insertWidget(PageLayout()->indexOf(FError), frFormats, 1);
  acAppend = Named(new QAction(QStringLiteral("Add"), this), QStringLiteral("acAppend"));
  acDelete = Named(new QAction(QStringLiteral("Delete"), this), QStringLiteral("acDelete"));
  FBar->addSeparator();
  FBar->addAction(acAppend);
  FBar->addAction(acDelete);
  connect(frFormats, &QTableWidget::cellChanged, this, [this](int, int column) {
    // Changes made under FState and to the Id column (renumbering) are not user edits.
    if (FState || column == cId) return;
    FTouched = true;
    RequestUpdateState();
  });
  connect(acAppend, &QAction::triggered, this, [this] {
    AddRow(TDisplayFormat{});
    FTouched = true;
    RequestUpdateState();
  });
  connect(acDelete, &QAction::triggered, this, [this] {
    // Deletes the current row, or the last row when none is current; an empty table does nothing.
    const int row = frFormats->currentRow() >= 0 ? frFormats->currentRow() : frFormats->rowCount() - 1;
    if (row < 0) return;
    ++FState;
    frFormats->removeRow(row);
    // Ids after the deleted row shift down: deleting row 1 of 4 renumbers the old rows 2 and 3 as
    // 1 and 2.
    for (int r = row; r < frFormats->rowCount(); ++r) frFormats->item(r, cId)->setText(QString::number(r));
    --FState;
    FTouched = true;
    RequestUpdateState();
  });
  // Headers are set at construction and again whenever window texts are reloaded.
  AfterLoadResource();
}

void TfmtFormats::AfterLoadResource() {
  frFormats->setHorizontalHeaderLabels({Text("TfmtFormats", "colId", "id"), Text("TfmtFormats", "colAlign", "align"),
                                        Text("TfmtFormats", "colFormat1", "integer part signs"),
                                        Text("TfmtFormats", "colFormat2", "fractional signs"),
                                        Text("TfmtFormats", "colScaler", "scaler"), Text("TfmtFormats", "colUnit", "unit")});
}

void TfmtFormats::AddRow(const TDisplayFormat& f) {
  ++FState;
  const int row = frFormats->rowCount();
  frFormats->insertRow(row);
  // The id is the row number and is read-only.
  auto* id = new QTableWidgetItem(QString::number(row));
  id->setFlags(id->flags() & ~Qt::ItemIsEditable);
  frFormats->setItem(row, cId, id);
  auto* align = new QComboBox(frFormats);
  align->setObjectName(QStringLiteral("cbAlign%1").arg(row));
  for (int i = 0; i < FAlignKeys.size(); ++i) align->addItem(FAlignTexts[i], FAlignKeys[i]);
  // An align value missing from the locale's list gets its own numeric item, so it survives an
  // unchanged save: Align 7 adds an item "7".
  if (align->findData(f.Align) < 0) align->addItem(QString::number(f.Align), f.Align);
  align->setCurrentIndex(align->findData(f.Align));
  frFormats->setCellWidget(row, cAlign, align);
  auto* unit = new QComboBox(frFormats);
  unit->setObjectName(QStringLiteral("cbUnit%1").arg(row));
  // A unit's data is its index in FUnitTexts, with the same fallback for unknown values.
  for (int i = 0; i < FUnitTexts.size(); ++i) unit->addItem(FUnitTexts[i], i);
  if (unit->findData(f.Unit) < 0) unit->addItem(QString::number(f.Unit), f.Unit);
  unit->setCurrentIndex(unit->findData(f.Unit));
  frFormats->setCellWidget(row, cUnit, unit);
  for (QComboBox* cb : {align, unit}) {
    // The combos follow FEditable, not the table's edit triggers.
    cb->setEnabled(FEditable);
    connect(cb, &QComboBox::activated, this, [this] {
      FTouched = true;
      RequestUpdateState();
    });
  }
  frFormats->setItem(row, cFormat1, new QTableWidgetItem(QString::number(f.Integer)));
  frFormats->setItem(row, cFormat2, new QTableWidgetItem(QString::number(f.Fraction)));
  frFormats->setItem(row, cScaler, new QTableWidgetItem(QString::number(f.Scaler)));
  --FState;
}

void TfmtFormats::Pick(int row, int column, int index) {
  auto* cb = qobject_cast<QComboBox*>(frFormats->cellWidget(row, column));
  // Picks by position and ignores a cell without a combo or an out-of-range index.
  if (!cb || index < 0 || index >= cb->count()) return;
  cb->setCurrentIndex(index);
  FTouched = true;
  RequestUpdateState();
}

void TfmtFormats::Rebuild() {
  ++FState;
  TakeResult();
  setWindowTitle(FCaption);
  FAlignKeys.clear();
  FAlignTexts.clear();
  for (const QDomElement& a : xml::Children(xml::Child(FxLocale, QStringLiteral("aligns")))) {
    FAlignTexts << ElementText(a);
    bool ok = false;
    const int id = a.attribute(QStringLiteral("ID")).toInt(&ok);
    // An align without a numeric ID gets the key 255.
    FAlignKeys << (ok ? id : 255);
  }
  FUnitTexts.clear();
  for (const QDomElement& u : xml::Children(TDescription::Instance().ResourceText(QStringLiteral("Units"))))
    FUnitTexts << ElementText(u);
  frFormats->setRowCount(0);
  const auto formats = DisplayFormatsOf(ValueOf(FxLocale));
  // An undecodable value leaves the table empty; see the flags below.
  for (const TDisplayFormat& f : formats.value_or(QList<TDisplayFormat>{})) AddRow(f);
  // A value that is no format array is kept as it is: nothing here can rewrite it.
  const bool editable = FEditable && formats.has_value();
  frFormats->setEditTriggers(editable ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
  acAppend->setEnabled(editable);
  acDelete->setEnabled(editable);
  setProperty("valueRefused", !formats.has_value());
  // A freshly loaded table counts as untouched, so Collect writes nothing until the user changes
  // it.
  FTouched = false;
  --FState;
}

QString TfmtFormats::CheckCells() {
  QString first;
  static const std::pair<int, const char*> fields[] = {{cFormat1, "format1"}, {cFormat2, "format2"}, {cScaler, "scaler"}};
  // Raised so the style changes below do not count as user edits in the cellChanged handler.
  ++FState;
  for (int r = 0; r < frFormats->rowCount(); ++r)
    for (const auto& [column, field] : fields) {
      QTableWidgetItem* item = frFormats->item(r, column);
      if (!item) continue;
      QString reason;
      const bool ok = FormatField(QString::fromLatin1(field), item->text(), &reason).has_value();
      // Qt::UserRole records whether the cell is refused.
      item->setData(Qt::UserRole, !ok);
      item->setToolTip(ok ? QString() : reason);
      item->setBackground(ok ? QBrush() : QBrush(QColor(0xff, 0xd0, 0xd0)));
      // The message reads like "id 2, scaler: reason", using the current header texts.
      if (!ok && first.isEmpty())
        first = QStringLiteral("%1 %2, %3: %4").arg(frFormats->horizontalHeaderItem(cId)->text()).arg(r)
                    .arg(frFormats->horizontalHeaderItem(column)->text(), reason);
    }
  --FState;
  return first;
}

void TfmtFormats::UpdateState() {
  TfmtConfig::UpdateState();
  if (FState) return;
  const QString refused = CheckCells();
  ShowRefusal(refused);
  if (!refused.isEmpty()) acApply->setEnabled(false);
}

bool TfmtFormats::Collect() {
  // Untouched tables write nothing, so the stored value is kept exactly as it is.
  if (!FTouched) return true;
  if (const QString r = CheckCells(); !r.isEmpty()) {
    ShowRefusal(r);
    return false;
  }
  QList<TDisplayFormat> formats;
  for (int r = 0; r < frFormats->rowCount(); ++r) {
    TDisplayFormat f;
    auto* align = qobject_cast<QComboBox*>(frFormats->cellWidget(r, cAlign));
    auto* unit = qobject_cast<QComboBox*>(frFormats->cellWidget(r, cUnit));
    f.Align = align ? align->currentData().toInt() : 0;
    f.Unit = unit ? unit->currentData().toInt() : 0;
    // These dereferences rely on CheckCells having accepted every cell just above.
    f.Integer = *FormatField(QStringLiteral("format1"), frFormats->item(r, cFormat1)->text(), nullptr);
    f.Fraction = *FormatField(QStringLiteral("format2"), frFormats->item(r, cFormat2)->text(), nullptr);
    f.Scaler = *FormatField(QStringLiteral("scaler"), frFormats->item(r, cScaler)->text(), nullptr);
    formats << f;
  }
  // Written only when IsWrite allows it for this element and context; Collect still succeeds
  // otherwise.
  if (IsWrite(FxLocale, FContext)) SetNewValue(FxLocale, DisplayFormatsText(formats));
  return true;
}

// Menu manager page -------------------------------------------------------------------------------------------

TfmtMenuManager::TfmtMenuManager(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmtMenuManager"));
  FList = Named(new QTreeWidget(this), QStringLiteral("tvMenus"));
  FList->setHeaderHidden(true);
  FList->setRootIsDecorated(false);
  PageLayout()->insertWidget(PageLayout()->indexOf(FError), FList, 1);
  // The page has no commands of its own.
  FBar->hide();
}

void TfmtMenuManager::Rebuild() {
  // The list is shown as read: the menus are edited on their own page.
  FBar->hide();
  TakeResult();
  setWindowTitle(FCaption);
  FList->clear();
  const QString stored = ValueOf(FxLocale).trimmed();
  Bytes b;
  // An empty value, one longer than kMenuStoredMax or one that is not hex leaves the list empty.
  if (stored.isEmpty() || stored.size() > kMenuStoredMax || !TryParseHex(stored.toStdString(), b)) return;
  PVuxData v;
  try {
    // A decode failure also leaves the list empty.
    v = TDlmsComplex::DecodeExact(b);
  } catch (const std::exception&) {
    return;
  }
  // Only a top-level value of type 1 is listed, and from it only items of type 9 with 12 hex
  // characters; others are skipped.
  if (!v || v->typeN() != 1) return;
  for (int i = 0; i < v->Count(); ++i) {
    const PVuxData ln = v->GetList(i);
    if (!ln || ln->typeN() != 9) continue;
    const QString hex = ln->Val().toString();
    if (hex.size() != 12) continue;
    // Each line shows the OBIS text, followed by the library object's caption when there is one.
    QString text = QString::fromStdString(TObis::FromHex(hex.toStdString()).ToString());
    const QDomElement o = TDescription::Instance().LibraryObject(TObis::FromHex(hex.toStdString()));
    if (!o.isNull()) text += QStringLiteral("  ") + ElementText(o);
    new QTreeWidgetItem(FList, {text});
  }
}

// Registration --------------------------------------------------------------------------------------------------

namespace {

// Menus and formats as a meter holds them, for the screenshots: two menus with entries (one locked, one
// running a script), the others empty.
void SampleMenus(QDomElement menuManager, QDomElement formats) {
  // Written unchanged into both formats elements below.
  const char* formatsValue = "010402031200530F00111E02031200620FFF112302031200330FFD112102031200530F00111B";
  // Five entries in the order of the list, all with format 1 except the last with 0; the fourth
  // also runs script 15.
  const QString entries0 = MenuEntriesText([] {
    QList<TObjectParams> e;
    for (const char* ln : {"0100010800FF", "0100010801FF", "0100010802FF", "0100020800FF", "0000010000FF"}) {
      TObjectParams p;
      p.Ln = QString::fromLatin1(ln);
      p.FormatId = 1;
      e << p;
    }
    e[4].FormatId = 0;
    e[3].ScriptId = 15;
    e[3].ScriptLogicalName = QStringLiteral("00000A0081FF");
    return e;
  }());
  int i = 0;
  for (QDomElement ml : xml::Children(xml::Child(menuManager, QStringLiteral("MenuList")))) {
    // Menu 0 gets the entries above and A3 "2"; every other menu gets "0100" and 0, with its own
    // name "MENU<i>".
    const std::pair<const char*, QString> values[] = {
        {"A2", i == 0 ? entries0 : QStringLiteral("0100")},
        {"A3", i == 0 ? QStringLiteral("2") : QStringLiteral("0")},
        {"A4", QStringLiteral("30")},
        {"A5", QStringLiteral("10")},
        {"A6", *MenuNameValue(i == 0 ? QStringLiteral("AUTO") : QStringLiteral("MENU%1").arg(i), nullptr)},
        {"A7", i == 0 ? QStringLiteral("1") : QStringLiteral("2")}};
    for (const auto& [name, v] : values) {
      QDomElement a = xml::Get(ml, QString::fromLatin1(name));
      // Access is set to 3 before each value is written.
      a.setAttribute(QStringLiteral("access"), 3);
      SetValue(a, v);
    }
    ++i;
  }
  QDomElement menu = xml::Child(menuManager, QStringLiteral("Menu"));
  if (!menu.isNull()) {
    QString list = QStringLiteral("010B");
    // Eleven items for m = 0..10, each with m inserted as two uppercase hex digits between fixed
    // text.
    for (int m = 0; m <= 10; ++m)
      list += QStringLiteral("0906000080") + QStringLiteral("%1").arg(m, 2, 16, QLatin1Char('0')).toUpper() + QStringLiteral("00FF");
    SetValue(menu, list);
  }
  for (QDomElement f : {xml::Child(menuManager, QStringLiteral("Formats")), formats}) {
    if (f.isNull()) continue;
    f.setAttribute(QStringLiteral("access"), 3);
    SetValue(f, QString::fromLatin1(formatsValue));
  }
}

template <class Page>
TScreenshotMaker PageShot(std::function<QDomDocument()> sample, const char* path) {
  // Each shot builds a fresh page, fills the sample document with menus and formats, and binds the
  // page to the element at path.
  return [sample, path](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    auto page = std::make_unique<Page>();
    // The page keeps the sample's document alive through its own copy of the element.
    const QDomDocument doc = sample();
    const QDomElement conf = doc.documentElement();
    SampleMenus(xml::Find(conf, QStringLiteral("Config.MenuManager"), QStringLiteral(".")),
                xml::Find(conf, QStringLiteral("Config.Formats"), QStringLiteral(".")));
    const QDomElement e = xml::Find(conf, QString::fromLatin1(path), QStringLiteral("."));
    if (!e.isNull()) page->RefreshResults(e, e);
    // A fixed size keeps the screenshots the same size from run to run.
    page->resize(1120, 640);
    return page;
  };
}

} // namespace

void RegisterMenuPages(std::function<QDomDocument()> sample) {
  // The page forms are registered on every call.
  RegisterPageForm(QStringLiteral("MenuManagerTab"),
                   [](AppContext&, QWidget* parent) { return new TfmtMenuManagerTab2(parent); });
  RegisterPageForm(QStringLiteral("Formats"), [](AppContext&, QWidget* parent) { return new TfmtFormats(parent); });
  RegisterPageForm(QStringLiteral("MenuManager"), [](AppContext&, QWidget* parent) { return new TfmtMenuManager(parent); });
  // Screenshots are registered at most once, and only when a sample function is given.
  static bool shots = false;
  if (shots || !sample) return;
  shots = true;
  RegisterScreenshot(QStringLiteral("TfmtMenuManagerTab2"), PageShot<TfmtMenuManagerTab2>(sample, "Config.MenuManager"));
  RegisterScreenshot(QStringLiteral("TfmtFormats"), PageShot<TfmtFormats>(sample, "Config.Formats"));
  RegisterScreenshot(QStringLiteral("TfmtMenuManager"), PageShot<TfmtMenuManager>(sample, "Config.MenuManager.Menu"));
}

} // namespace qorv
