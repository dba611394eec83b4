/*
 * Builds a scrollable grid with one row per value item of a description page and keeps those rows
 * in step with the elements. Collect walks the page tree once into FEntries, turning groups into
 * headings and values into rows, with limits on depth and count. Build turns each entry into a
 * TRow with a selection box, a caption, an editor, the read value and a state label. It connects
 * the editor and the selection to ShowRow and Changed. Rows are found by their dotted path through
 * a linear search of FRows. Typed values stay pending until ApplyPending stores them and notifies
 * the global object registry, whose UpdateFrom reloads rows for the same element.
 */
#include "gui/config/PageItems.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "config/StoredConfig.h"
#include "config/ValueEditors.h"
#include "cosem/ValueText.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "description/PageTree.h"
#include "gui/config/ValueEditors.h"
#include "gui/shell/WindowTexts.h"

namespace qorv {

namespace {

// A page holds tens of items; the bounds keep a malformed tree from building thousands of rows.
constexpr int kMaxPageRows = 2000;
// Depth starts at 0 for the page itself and grows by one at each nested group that Collect
// descends into.
constexpr int kMaxPageDepth = 16;

// Looks up the localized text under this frame's component name, falling back to def.
QString Text(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfrPageItems"), QString::fromLatin1(component), QString::fromUtf8(def));
}

// Elements that are not values of their own: named bits of a word and their lists.
bool IsBitList(const QDomElement& e) {
  // An element that carries "bit" is itself a named bit.
  if (e.hasAttribute(QStringLiteral("bit"))) return true;
  const std::vector<QDomElement> children = xml::Children(e);
  // A childless element, or one with an OBIS attribute, is a value even when all its children are
  // bits.
  if (children.empty() || e.hasAttribute(QStringLiteral("OBIS"))) return false;
  for (const QDomElement& c : children)
    if (!c.hasAttribute(QStringLiteral("bit"))) return false;
  return true;
}

} // namespace

// FPage and FContext are initialised before Build runs, because Build reads both.
TfrPageItems::TfrPageItems(QDomElement page, TWriteContext context, QWidget* parent)
    : TfmFrame(parent), FPage(std::move(page)), FContext(std::move(context)) {
  setObjectName(QStringLiteral("TfrPageItems"));
  Build();
}

// Removes this frame from the global registry that Build added it to for each row.
TfrPageItems::~TfrPageItems() { TxObjectRegistry::Global().LeaveObject(this); }

// FEntries is shared across the recursion and is never cleared here, so the row limit covers the
// whole page and Collect is meant to run once, from Build.
void TfrPageItems::Collect(const QDomElement& parent, int depth, int level) {
  if (depth > kMaxPageDepth) return;
  for (const QDomElement& e : xml::Children(parent)) {
    // The limit counts headings too, and nested groups stop as soon as the shared total reaches
    // it.
    if (int(FEntries.size()) >= kMaxPageRows) return;
    // Pages of their own (tabs) are shown by their own tab.
    if (e.hasAttribute(QStringLiteral("Form")) || !IsPageItem(e) || IsBitList(e)) continue;
    const TVxoItem item = VxoItemOf(e, CurrentLanguageIndex());
    // An Enum item's children are never examined, so an Enum always becomes a row and never a
    // heading.
    bool hasItems = false;
    if (item.Kind != TVxoKind::Enum)
      for (const QDomElement& c : xml::Children(e))
        if (IsPageItem(c) && !IsBitList(c)) hasItems = true;
    // Only an item of kind None or Group that has at least one item child becomes a heading; a
    // valued element with children stays a single row.
    if (hasItems && (item.Kind == TVxoKind::None || item.Kind == TVxoKind::Group)) {
      const size_t at = FEntries.size();
      FEntries.push_back({e, true, level});
      Collect(e, depth + 1, level + 1);
      // For example, a group whose children are all skipped (tabs or bit lists) adds nothing below
      // its heading, so the heading is removed again.
      if (FEntries.size() == at + 1) FEntries.pop_back();  // a group without items shows nothing
    } else {
      FEntries.push_back({e, false, level});
    }
  }
}

void TfrPageItems::Build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("sbItems"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("pnItems"));
  scroll->setWidget(body);
  FGrid = new QGridLayout(body);
  // Column 2 holds the editors and takes all spare width.
  FGrid->setColumnStretch(2, 1);
  FGrid->setHorizontalSpacing(12);

  // r is the grid row; the header lambda captures it by reference, so the headers go on row 0 and
  // entries start at row 1.
  int r = 0;
  auto header = [&](const char* name, const char* def, int column) {
    auto* l = new QLabel(Text(name, def), body);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    FGrid->addWidget(l, r, column);
  };
  header("lbItem", "Item", 1);
  header("lbValue", "Value", 2);
  header("lbRead", "Read value", 3);
  header("lbState", "State", 4);
  ++r;

  // All entries are collected before any widget is made; headings span all five columns.
  Collect(FPage, 0, 0);
  const int language = CurrentLanguageIndex();
  for (const TEntry& entry : FEntries) {
    // Four spaces per level, so an item two groups deep is indented by 8 spaces.
    const QString indent(entry.Level * 4, QLatin1Char(' '));
    if (entry.Heading) {
      auto* title = new QLabel(indent + ElementText(entry.Node, true), body);
      title->setTextFormat(Qt::PlainText);
      QFont f = title->font();
      f.setBold(true);
      title->setFont(f);
      FGrid->addWidget(title, r++, 0, 1, 5);
      continue;
    }
    TRow row;
    row.Node = entry.Node;
    row.Path = PathOf(FPage, entry.Node);
    TVxoItem item = VxoItemOf(entry.Node, language);
    // An item is editable only when its description enables it and the write context allows
    // writing it.
    item.Enabled = item.Enabled && IsWrite(entry.Node, FContext);
    row.Select = new QCheckBox(body);
    row.Select->setObjectName(QStringLiteral("s") + VxoEditorName(entry.Node));
    // The box is checked unless StateIndex is 1; toggling it writes 3 or 1 back into the element.
    row.Select->setChecked(StateIndex(entry.Node) != 1);
    row.Select->setAccessibleName(item.Caption);
    FGrid->addWidget(row.Select, r, 0, Qt::AlignTop);
    row.Caption = new QLabel(indent + item.Caption, body);
    row.Caption->setObjectName(QStringLiteral("l") + VxoEditorName(entry.Node));
    row.Caption->setTextFormat(Qt::PlainText);
    FGrid->addWidget(row.Caption, r, 1, Qt::AlignTop);
    // The editor object belongs to this frame, while its control is placed in the scrolled body.
    row.Editor = NewVxoObject(item, this, {}, true);
    QWidget* editor = row.Editor->CreateValueControl(body);
    // The buddy lets the caption's mnemonic move focus to the value control.
    row.Caption->setBuddy(row.Editor->ValueObj());
    if (auto* box = qobject_cast<QCheckBox*>(row.Editor->ValueObj())) box->setAccessibleName(item.Caption);
    FGrid->addWidget(editor, r, 2, Qt::AlignTop);
    row.Read = new QLabel(body);
    row.Read->setObjectName(QStringLiteral("r") + VxoEditorName(entry.Node) + QStringLiteral("Read"));
    row.Read->setTextFormat(Qt::PlainText);
    FGrid->addWidget(row.Read, r, 3, Qt::AlignTop);
    row.State = new QLabel(body);
    row.State->setTextFormat(Qt::PlainText);
    FGrid->addWidget(row.State, r, 4, Qt::AlignTop);
    // Texts of the row on the line of the value control, whatever shows below it.
    const int line = row.Editor->ValueObj()->sizeHint().height();
    for (QLabel* l : {row.Caption, row.Read, row.State}) {
      l->setMinimumHeight(line);
      l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    ++r;

    // The lambdas capture the path, not the row: FRows grows while rows are being built, so
    // references into it would not stay valid.
    const QString path = row.Path;
    connect(row.Editor, &TVxoObject::Modified, this, [this, path] {
      // Every row with this path is redrawn, not just the first one.
      for (TRow& x : FRows)
        if (x.Path == path) ShowRow(x);
      emit Changed();
    });
    connect(row.Select, &QCheckBox::toggled, this, [this, path](bool on) {
      // The selection is the tree's state, not a value: it goes into the element at once.
      if (const TRow* x = Row(path)) {
        // QDomElement is a shared handle, so setting the attribute on this copy changes the
        // element in the tree.
        QDomElement node = x->Node;
        node.setAttribute(QStringLiteral("StateIndex"), on ? 3 : 1);
      }
      emit Changed();
    });
    // Registers the element for this frame, so applies from other pages reach UpdateFrom.
    TxObjectRegistry::Global().UpdateObject(this, entry.Node);
    FRows.push_back(row);
  }
  // The row after the last one takes the spare height, which keeps the rows at the top.
  FGrid->setRowStretch(r, 1);
  // Rows are drawn only after FRows is complete, because ShowRow goes through IsRowChanged, which
  // finds rows by path.
  for (TRow& row : FRows) ShowRow(row);
}

void TfrPageItems::ShowRow(TRow& row) {
  const TVxoItem& item = row.Editor->Item();
  const std::optional<QString> read = xml::Attr(row.Node, QStringLiteral("Val"));
  // An element with no Val shows an empty text, a secret item shows a mask, and anything else goes
  // through VxoShow.
  QString shown = !read ? QString() : item.Secret ? QStringLiteral("********") : VxoShow(item, read);
  if (read && !item.Secret && item.Kind == TVxoKind::Boolean)
    shown = BooleanText(shown == QLatin1String("true"), CurrentLanguageIndex());
  row.Read->setText(shown);
  const bool changed = IsRowChanged(row.Path);
  // A changed row shows the state text and a bold caption; an unchanged row clears both.
  row.State->setText(changed ? Text("msChanged", "changed") : QString());
  QFont f = row.Caption->font();
  f.setBold(changed);
  row.Caption->setFont(f);
}

const TfrPageItems::TRow* TfrPageItems::Row(const QString& path) const {
  for (const TRow& r : FRows)
    if (r.Path == path) return &r;
  return nullptr;
}

QStringList TfrPageItems::ItemPaths() const {
  QStringList out;
  for (const TRow& r : FRows) out << r.Path;
  return out;
}

TVxoObject* TfrPageItems::Editor(const QString& path) const {
  const TRow* r = Row(path);
  return r ? r->Editor : nullptr;
}

QCheckBox* TfrPageItems::Selector(const QString& path) const {
  const TRow* r = Row(path);
  return r ? r->Select : nullptr;
}

QString TfrPageItems::ReadText(const QString& path) const {
  const TRow* r = Row(path);
  return r ? r->Read->text() : QString();
}

// A typed value counts as a change when it differs from Val or when there is no Val. For example,
// with Val "5", typing "5" is not a change. Without a typed value, IsChanged on the element
// decides.
bool TfrPageItems::IsRowChanged(const QString& path) const {
  const TRow* r = Row(path);
  if (!r) return false;
  if (const std::optional<QString> v = r->Editor->Pending())
    return *v != xml::Attr(r->Node, QStringLiteral("Val")).value_or(QString()) || !xml::Attr(r->Node, QStringLiteral("Val"));
  return IsChanged(r->Node);
}

std::vector<TPendingValue> TfrPageItems::PendingValues() const {
  std::vector<TPendingValue> out;
  for (const TRow& r : FRows)
    if (const std::optional<QString> v = r.Editor->Pending()) out.push_back({r.Node, r.Path, *v});
  return out;
}

bool TfrPageItems::Valid() const {
  for (const TRow& r : FRows)
    if (!r.Editor->Valid()) return false;
  return true;
}

int TfrPageItems::ApplyPending() {
  // The list is taken once, before anything is stored, and its size is what the method returns.
  const std::vector<TPendingValue> pending = PendingValues();
  for (const TPendingValue& p : pending) SetNewValue(p.Item, p.Value);
  for (TRow& r : FRows)
    if (r.Editor->Pending()) {
      r.Editor->Load();
      ShowRow(r);
    }
  // The registry is told only when at least one value was stored.
  if (!pending.empty()) TxObjectRegistry::Global().ApplyObject(this);
  return int(pending.size());
}

void TfrPageItems::Refresh() {
  for (TRow& r : FRows) {
    r.Editor->Load();
    // Blocks the toggled handler, so restoring the box neither writes StateIndex nor emits
    // Changed.
    const QSignalBlocker block(r.Select);
    r.Select->setChecked(StateIndex(r.Node) != 1);
    ShowRow(r);
  }
}

void TfrPageItems::Refresh(const std::map<QString, std::optional<QString>>& values) {
  for (const auto& [path, value] : values)
    if (const TRow* r = Row(path)) SetValue(r->Node, value);
  Refresh();
}

void TfrPageItems::UpdateFrom(const QDomElement& node) {
  // QDomElement equality compares node identity, so only rows for that exact element reload.
  for (TRow& r : FRows)
    if (r.Node == node) {
      r.Editor->Load();
      ShowRow(r);
    }
}

} // namespace qorv
