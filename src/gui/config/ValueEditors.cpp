/*
 * Editor objects that put a description element's value into a control and turn the user's changes
 * into stored values. An editor either creates its controls or is bound to controls a page already
 * has. Loading shows the value with FLoading set. The control's user signals reach UserChanged,
 * which marks the editor touched, runs the check and emits Modified. TVxo walks a description
 * subtree and makes one editor per element name. It binds page controls found by name or adds
 * created ones to the container, and it stores an editor's value on every Modified before passing
 * the signal on.
 */
#include "gui/config/ValueEditors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "description/Flags.h"
#include "description/Localization.h"
#include "description/Values.h"

namespace qorv {

namespace {

// Editors created here are named after their element; a page control of the editor's name is bound instead.
QString Renamed(const QString& name, QChar first) { return name.isEmpty() ? name : QString(first) + name.mid(1); }

} // namespace

// The object name equals Name(), the same key TVxo uses in its map.
TVxoObject::TVxoObject(TVxoItem item, QObject* parent) : QObject(parent), FItem(std::move(item)) {
  setObjectName(Name());
}

QString TVxoObject::Name() const { return VxoEditorName(FItem.Node); }

// The reason label is created and assigned before BindControls, so the ShowCheck that BindControls
// runs through Load already finds it. FCaptionObj is null here unless CreateControls set it first.
QWidget* TVxoObject::CreateValueControl(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  QWidget* value = NewValueControl(box);
  layout->addWidget(value);
  auto* reason = new QLabel(box);
  reason->setObjectName(Renamed(Name(), QLatin1Char('r')));
  reason->setTextFormat(Qt::PlainText);
  reason->setWordWrap(true);
  reason->setStyleSheet(QStringLiteral("color: #b00020;"));
  reason->hide();
  layout->addWidget(reason);
  FReasonObj = reason;
  BindControls(value, FCaptionObj);
  return box;
}

// FCaptionObj is set before the value control is built, so BindControls gives the group box its
// title.
QWidget* TVxoObject::CreateControls(QWidget* parent) {
  auto* group = new QGroupBox(FItem.Caption, parent);
  group->setObjectName(Renamed(Name(), QLatin1Char('c')));
  FCaptionObj = group;
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(CreateValueControl(group));
  return group;
}

// A null caption keeps the caption already bound. A null value stores the pointers and stops, so
// nothing is connected or loaded. Connect runs before Load, but Load sets FLoading, so Show's own
// signals touch nothing.
void TVxoObject::BindControls(QWidget* value, QWidget* caption) {
  FValueObj = value;
  if (caption) FCaptionObj = caption;
  if (!value) return;
  // A page control keeps its own name; only an unnamed control gets "v…".
  if (value->objectName().isEmpty()) value->setObjectName(Renamed(Name(), QLatin1Char('v')));
  value->setAccessibleName(FItem.Caption);
  if (auto* g = qobject_cast<QGroupBox*>(FCaptionObj.data())) g->setTitle(FItem.Caption);
  else if (auto* l = qobject_cast<QLabel*>(FCaptionObj.data())) l->setText(FItem.Caption);
  // The control is disabled when the item is disabled or its kind is None.
  value->setEnabled(FItem.Enabled && FItem.Kind != TVxoKind::None);
  Connect();
  Load();
}

void TVxoObject::BindReason(QLabel* reason) {
  FReasonObj = reason;
  if (reason) {
    reason->setTextFormat(Qt::PlainText);
    reason->setWordWrap(true);
    reason->setStyleSheet(QStringLiteral("color: #b00020;"));
  }
  // Shows the current check in the new label at once.
  ShowCheck();
}

void TVxoObject::Load(const std::optional<QString>& stored) {
  FTouched = false;
  // The NewVal attribute is read before anything is shown; Store writes this back when typed input
  // is refused. It is taken even without a value control.
  FLoadedNewVal = xml::Attr(FItem.Node, QStringLiteral("NewVal"));
  if (!FValueObj) return;
  FLoading = true;
  Show(stored);
  FLoading = false;
  ShowCheck();
}

void TVxoObject::Load() { Load(CurrentValue(FItem.Node)); }

TVxoInput TVxoObject::Input() const { return VxoParse(FItem, ControlText()); }

bool TVxoObject::Valid() const { return !FTouched || Input().Ok; }

std::optional<QString> TVxoObject::Pending() const {
  if (!FTouched) return std::nullopt;
  TVxoInput in = Input();
  if (!in.Ok) return std::nullopt;
  return in.Value;
}

// An untouched editor writes nothing. When a keystroke has stored a value and the next keystroke
// makes the text refused, NewVal goes back to this load's value instead of keeping the earlier
// keystroke's.
bool TVxoObject::Store() {
  if (!FTouched) return true;
  const std::optional<QString> v = Pending();
  if (!v) {
    // Refused input changes nothing: an earlier keystroke's value is taken back.
    xml::SetAttr(FItem.Node, QStringLiteral("NewVal"), FLoadedNewVal);
    return false;
  }
  SetNewValue(FItem.Node, *v);
  return true;
}

// FMode counts nested calls, and TLeave lowers it on every return. Only the outermost call (FMode
// == 1) marks, checks and emits, so a change caused while Modified is handled does not recurse.
void TVxoObject::UserChanged() {
  if (FLoading) return;
  ++FMode;
  struct TLeave {
    int& mode;
    ~TLeave() { --mode; }
  } leave{FMode};
  if (FMode != 1) return;
  FTouched = true;
  ShowCheck();
  emit Modified();
}

void TVxoObject::ShowCheck() {
  if (!FValueObj) return;
  // An untouched editor counts as accepted with no reason, so a freshly loaded value is never
  // shown red.
  const TVxoInput in = FTouched ? Input() : TVxoInput{true, {}, {}};
  if (FReasonObj) {
    FReasonObj->setText(in.Reason);
    FReasonObj->setVisible(!in.Ok);
  }
  QPalette p = FValueObj->palette();
  // Accepted input gets the style's normal base colour, refused input a light red.
  p.setColor(QPalette::Base, in.Ok ? FValueObj->style()->standardPalette().color(QPalette::Base) : QColor(255, 205, 210));
  FValueObj->setPalette(p);
  FValueObj->setAccessibleDescription(in.Ok ? QString() : in.Reason);
}

// ---- Plain edits.

QLineEdit* TVxoBase::Edit() const { return qobject_cast<QLineEdit*>(FValueObj.data()); }

QWidget* TVxoBase::NewValueControl(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  // The item's MaxLength applies only to String items with a positive length; every other edit
  // gets kVxoMaxText.
  edit->setMaxLength(FItem.MaxLength > 0 && FItem.Kind == TVxoKind::String ? FItem.MaxLength : kVxoMaxText);
  if (FItem.Kind == TVxoKind::OctetString) edit->setMinimumWidth(240);
  return edit;
}

void TVxoBase::Show(const std::optional<QString>& stored) {
  if (auto* e = Edit()) {
    // The echo mode is set again on each show, so Secret items stay masked.
    e->setEchoMode(FItem.Secret ? QLineEdit::Password : QLineEdit::Normal);
    e->setText(VxoShow(FItem, stored));
    // The cursor at 0 shows the start of a long value.
    e->setCursorPosition(0);
  }
}

QString TVxoBase::ControlText() const { return Edit() ? Edit()->text() : QString(); }

void TVxoBase::Connect() {
  // textEdited comes only from typing, not from setText in Show.
  if (auto* e = Edit()) connect(e, &QLineEdit::textEdited, this, [this] { UserChanged(); });
}

QWidget* TVxoNumeric::NewValueControl(QWidget* parent) {
  auto* edit = static_cast<QLineEdit*>(TVxoBase::NewValueControl(parent));
  // Digits only for whole numbers (a sign where the type has one); what fits the range is checked on input.
  const bool sign = FItem.Tag == 5 || FItem.Tag == 15 || FItem.Tag == 16 || FItem.Tag == 20 || FItem.Decimal;
  const QString re = FItem.Decimal ? QStringLiteral("[-+]?[0-9]*[.,]?[0-9]*") : sign ? QStringLiteral("[-+]?[0-9]*")
                                                                                   : QStringLiteral("[0-9]*");
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(re), edit));
  return edit;
}

QWidget* TVxoReadOnly::NewValueControl(QWidget* parent) {
  auto* edit = static_cast<QLineEdit*>(TVxoBase::NewValueControl(parent));
  // Shown but not editable, so textEdited never fires and the editor stays untouched.
  edit->setReadOnly(true);
  return edit;
}

// ---- Lists.

QWidget* TVxoEnum::NewValueControl(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(false);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return combo;
}

// The choices are rebuilt on every show; each entry's data is its number, and VxoChoiceIndex picks
// the entry for the stored value.
void TVxoEnum::Show(const std::optional<QString>& stored) {
  auto* combo = qobject_cast<QComboBox*>(FValueObj.data());
  if (!combo) return;
  combo->clear();
  for (const auto& [number, caption] : FItem.Choices) combo->addItem(caption, number);
  combo->setCurrentIndex(VxoChoiceIndex(FItem, stored));
}

// The text is the chosen entry's number, and empty when no entry is chosen (index -1).
QString TVxoEnum::ControlText() const {
  auto* combo = qobject_cast<QComboBox*>(FValueObj.data());
  return combo && combo->currentIndex() >= 0 ? combo->currentData().toString() : QString();
}

void TVxoEnum::Connect() {
  if (auto* combo = qobject_cast<QComboBox*>(FValueObj.data()))
    connect(combo, &QComboBox::activated, this, [this] { UserChanged(); });
}

// ---- Check boxes.

QWidget* TVxoBoolean::CreateControls(QWidget* parent) {
  // The check box carries its caption itself.
  QWidget* w = CreateValueControl(parent);
  // The check box itself is the caption, and neither the group-box nor the label branch of
  // BindControls matches it, so its text is set here.
  FCaptionObj = FValueObj;
  if (auto* c = qobject_cast<QCheckBox*>(FValueObj.data())) c->setText(FItem.Caption);
  return w;
}

QWidget* TVxoBoolean::NewValueControl(QWidget* parent) { return new QCheckBox(parent); }

void TVxoBoolean::Show(const std::optional<QString>& stored) {
  if (auto* c = qobject_cast<QCheckBox*>(FValueObj.data())) c->setChecked(VxoShow(FItem, stored) == QLatin1String("true"));
}

QString TVxoBoolean::ControlText() const {
  auto* c = qobject_cast<QCheckBox*>(FValueObj.data());
  // Always "true" or "false".
  return c && c->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
}

void TVxoBoolean::Connect() {
  // clicked comes only from the user, not from setChecked in Show.
  if (auto* c = qobject_cast<QCheckBox*>(FValueObj.data())) connect(c, &QCheckBox::clicked, this, [this] { UserChanged(); });
}

TVxoObject* NewVxoObject(const TVxoItem& item, QObject* parent, const TGetVxo& factory, bool readOnlyFallback) {
  // Group yields null even with the fallback. The factory is asked only for kinds the switch does
  // not return for (None among them), and only when a kind name is given. A null answer falls
  // through to the read-only editor or to null.
  switch (item.Kind) {
  case TVxoKind::Enum: return new TVxoEnum(item, parent);
  case TVxoKind::String: return new TVxoString(item, parent);
  case TVxoKind::Hex: return new TVxoHex(item, parent);
  case TVxoKind::Vers: return new TVxoVers(item, parent);
  case TVxoKind::Boolean: return new TVxoBoolean(item, parent);
  case TVxoKind::OctetString: return new TVxoOctetString(item, parent);
  case TVxoKind::IP: return new TVxoIP(item, parent);
  case TVxoKind::Numeric: return new TVxoNumeric(item, parent);
  case TVxoKind::Group: return nullptr;
  case TVxoKind::None: break;
  }
  if (factory && !item.KindName.isEmpty())
    if (TVxoObject* o = factory(item, parent)) return o;
  return readOnlyFallback ? new TVxoReadOnly(item, parent) : nullptr;
}

// ---- The component.

TVxo::TVxo(QObject* parent) : QObject(parent) {}

void TVxo::NewObject(const QDomElement& node) {
  // Without a container nothing is built. Only the direct children are passed here; Add recurses.
  if (!FVxoControl) return;
  QWidget* container = FVxoControl;
  if (!container->layout()) new QVBoxLayout(container);
  for (const QDomElement& c : xml::Children(node)) Add(c, container, 0);
}

void TVxo::Add(const QDomElement& child, QWidget* container, int depth) {
  if (depth > 32) return;  // the description nests a few levels; a deeper tree is not a page
  // An element without an editor, or marked invisible, is skipped with its whole subtree.
  if (!VxoHasEditor(child) || HasAttr(child, xaInVisible)) return;
  const QDomElement node = VxoBoundNode(child);
  const TVxoItem item = VxoItemOf(node, CurrentLanguageIndex());
  const QString name = VxoEditorName(node);
  QWidget* inner = container;
  // A group box of the page named exactly like the editor is reused and retitled; otherwise a "c…"
  // box with its own layout is added to the container.
  if (item.Kind == TVxoKind::Group) {
    // A group box holding the editors of the group's elements; a page control of the name is used instead.
    auto* group = FVxoControl->findChild<QGroupBox*>(name);
    if (group) {
      group->setTitle(item.Caption);
    } else {
      group = new QGroupBox(item.Caption, container);
      group->setObjectName(Renamed(name, QLatin1Char('c')));
      new QVBoxLayout(group);
      container->layout()->addWidget(group);
    }
    inner = group;
  } else if (auto it = FChildren.find(name); it != FChildren.end()) {
    it->second->Load();  // an editor of that name exists: only re-bound
  } else if (TVxoObject* editor = NewVxoObject(item, this, GetVxo)) {
    FChildren[name] = editor;
    // Store runs before Modified is re-emitted, so listeners find a valid value already in the
    // element. A refused value has already been set back by Store.
    connect(editor, &TVxoObject::Modified, this, [this, editor] {
      editor->Store();
      emit Modified();
    });
    // A page control named exactly like the editor is bound, with an optional "c…" caption and
    // "r…" reason label. Without one, controls are created only when the container has a layout.
    QWidget* own = FVxoControl->findChild<QWidget*>(name);
    if (own) {
      editor->BindControls(own, FVxoControl->findChild<QWidget*>(Renamed(name, QLatin1Char('c'))));
      if (auto* reason = FVxoControl->findChild<QLabel*>(Renamed(name, QLatin1Char('r')))) editor->BindReason(reason);
    } else if (container->layout()) {
      container->layout()->addWidget(editor->CreateControls(container));
    }
    return;
  }
  // An item's children are its choices, members or attribute templates, which its own editor shows; only
  // containers are walked.
  if (node == child && !child.hasAttribute(QStringLiteral("OBIS")))
    for (const QDomElement& c : xml::Children(child)) Add(c, inner, depth + 1);
}

bool TVxo::Valid() const {
  // With no editors the component is valid.
  for (const auto& [name, e] : FChildren)
    if (!e->Valid()) return false;
  return true;
}

TVxoObject* TVxo::Editor(const QString& name) const {
  auto it = FChildren.find(name);
  return it == FChildren.end() ? nullptr : it->second;
}

void TVxo::Reload() {
  // Load reads the element's current value, so values already stored as NewVal show again; only
  // the touched state is dropped.
  for (const auto& [name, e] : FChildren) e->Load();
}

} // namespace qorv
