/*
 * Builds the controls of the GSM page's own value editors and chooses which editor an item gets.
 * Each CreateControls makes a named group box, makes it the caption object and binds it with
 * BindControls, and Show fills the group's edits from the stored value text. Only the PPP
 * authentication editor reads its edits back through Input and reports typing through Connect; the
 * option lists and structure members only display values. NewGsmEditor is the entry point: it
 * returns an editor only for a "custom" item that has a current value and a known tag name.
 */
#include "gui/config/GsmEditors.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "config/CommPages.h"
#include "description/Description.h"
#include "description/Values.h"

namespace qorv {

namespace {

// Sets the widget's object name and returns the same widget, so a control can be made and named in
// one expression.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// The text of the item's child element `child`, or `def` when that child is absent or its text is
// empty; e.g. an item with no "UserName" child gives "User name".
QString ChildText(const QDomElement& item, const char* child, const char* def) {
  const QDomElement c = xml::Child(item, QLatin1String(child));
  const QString t = c.isNull() ? QString() : ElementText(c);
  return t.isEmpty() ? QString::fromLatin1(def) : t;
}

} // namespace

// ---- PPP authentication.

QWidget* TVxoPppAuthentication::NewValueControl(QWidget* parent) { return new QWidget(parent); }

// The group holds the user name and password lines and a hidden reason label, and it stays hidden
// until the binding and the reason label are in place.
QWidget* TVxoPppAuthentication::CreateControls(QWidget* parent) {
  auto* group = Named(new QGroupBox(FItem.Caption, parent), QStringLiteral("gbPppAuthentication"));
  group->hide();  // shown once the editor is made (below)
  auto* form = new QFormLayout(group);
  leUserName = Named(new QLineEdit(group), QStringLiteral("leUserName"));
  lePassword = Named(new QLineEdit(group), QStringLiteral("lePassword"));
  // Both texts are held to kPppTextMax characters as they are typed.
  for (QLineEdit* e : {leUserName.data(), lePassword.data()}) e->setMaxLength(kPppTextMax);
  lePassword->setEchoMode(QLineEdit::Password);  // a secret is never shown
  auto* user = Named(new QLabel(ChildText(FItem.Node, "UserName", "User name"), group), QStringLiteral("laUserName"));
  auto* password = Named(new QLabel(ChildText(FItem.Node, "Password", "Password"), group), QStringLiteral("laPassword"));
  user->setBuddy(leUserName);
  password->setBuddy(lePassword);
  form->addRow(user, leUserName);
  form->addRow(password, lePassword);
  auto* reason = Named(new QLabel(group), QStringLiteral("rxoPppAuthentication"));
  reason->hide();
  form->addRow(reason);
  FCaptionObj = group;
  // The group itself is bound as the value control, so the two edits are enabled or disabled
  // together with it.
  BindControls(group, group);
  group->setEnabled(FItem.Enabled);  // a kind of the page's own: enabled by the access alone
  BindReason(reason);
  group->show();
  return group;
}

void TVxoPppAuthentication::Show(const std::optional<QString>& stored) {
  // A missing stored value, or one PppAuthenticationOf cannot read, clears both edits.
  const std::optional<TPppAuthentication> a = stored ? PppAuthenticationOf(*stored) : std::nullopt;
  if (leUserName) leUserName->setText(a ? a->UserName : QString());
  if (lePassword) lePassword->setText(a ? a->Password : QString());
}

void TVxoPppAuthentication::Connect() {
  // Only textEdited reports a change, and Qt raises it for typing but not for setText, so Show
  // filling the edits is never taken as a user edit.
  for (QLineEdit* e : {leUserName.data(), lePassword.data()})
    if (e) connect(e, &QLineEdit::textEdited, this, [this] { UserChanged(); });
}

TVxoInput TVxoPppAuthentication::Input() const {
  // Before the edits exist the input is an empty TVxoInput.
  if (!leUserName || !lePassword) return TVxoInput{};
  QString reason;
  // On refusal PppAuthenticationValue writes its reason, which becomes the input's refusal text;
  // on success the stored value is the whole structure text.
  const std::optional<QString> v = PppAuthenticationValue({leUserName->text(), lePassword->text()}, &reason);
  if (!v) return TVxoInput{false, {}, reason};
  return TVxoInput{true, *v, {}};
}

// ---- Option lists.

QWidget* TVxoOptions::NewValueControl(QWidget* parent) { return new QWidget(parent); }

QWidget* TVxoOptions::CreateControls(QWidget* parent) {
  // Controls are named after the item's tag, e.g. tag "LcpOptions" gives "gbLcpOptions" and
  // "meLcpOptions".
  const QString name = FItem.Node.tagName();
  auto* group = Named(new QGroupBox(FItem.Caption, parent), QStringLiteral("gb") + name);
  auto* layout = new QVBoxLayout(group);
  FMemo = Named(new QPlainTextEdit(group), QStringLiteral("me") + name);
  FMemo->setReadOnly(true);
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The memo is capped at five text lines plus 12 pixels; longer lists scroll.
  FMemo->setMaximumHeight(FMemo->fontMetrics().lineSpacing() * 5 + 12);
  layout->addWidget(FMemo);
  FCaptionObj = group;
  BindControls(FMemo, group);
  FMemo->setEnabled(true);  // read-only, but readable whatever the access
  return group;
}

void TVxoOptions::Show(const std::optional<QString>& stored) {
  if (!FMemo) return;
  // With no stored value the memo is hidden; a value OptionListText cannot read shows as empty
  // text in a visible memo.
  const std::optional<QString> text = stored ? OptionListText(FItem.Node, *stored) : std::nullopt;
  FMemo->setPlainText(text.value_or(QString()));
  FMemo->setVisible(stored.has_value());
}

// ---- Structure members.

QWidget* TVxoMembers::NewValueControl(QWidget* parent) { return new QWidget(parent); }

// Makes one read-only edit per child element of `texts`, the group titled by the text of `texts`.
// The i-th edit takes names[i], else "le" + the child's tag, and its label "la" + the edit name
// minus its first two characters, e.g. "leCellId" gives "laCellId". Edits are appended to FEdits,
// so a second call continues the index sequence of the first.
QGroupBox* TVxoMembers::MembersGroup(QWidget* parent, const QString& name, const QDomElement& texts,
                                     const QStringList& names) {
  auto* group = Named(new QGroupBox(ElementText(texts), parent), name);
  auto* form = new QFormLayout(group);
  int i = 0;
  for (const QDomElement& c : xml::Children(texts)) {
    const QString editName = i < names.size() ? names[i] : QStringLiteral("le") + c.tagName();
    auto* edit = Named(new QLineEdit(group), editName);
    edit->setReadOnly(true);
    auto* label = Named(new QLabel(ElementText(c), group), QStringLiteral("la") + editName.mid(2));
    label->setBuddy(edit);
    form->addRow(label, edit);
    FEdits << edit;
    ++i;
  }
  return group;
}

void TVxoMembers::Show(const std::optional<QString>& stored) {
  // Edit i shows member i; edits past the last member, or every edit when the value is absent or
  // unreadable, are cleared.
  const std::optional<QStringList> members = stored ? StructureMemberTexts(*stored) : std::nullopt;
  for (int i = 0; i < FEdits.size(); ++i)
    if (FEdits[i]) FEdits[i]->setText(members && i < members->size() ? members->at(i) : QString());
}

QWidget* TVxoQualityOfService::CreateControls(QWidget* parent) {
  auto* group = Named(new QGroupBox(FItem.Caption, parent), QStringLiteral("gbQualityOfService"));
  auto* row = new QVBoxLayout(group);  // stacked: the labels are long in some languages
  // The default group is built first, so its edits lead FEdits and the renaming from index 5 below
  // reaches only the requested group's edits when the default group has five children.
  row->addWidget(MembersGroup(group, QStringLiteral("gbDefault"), xml::Child(FItem.Node, QStringLiteral("default")), {}));
  row->addWidget(
      MembersGroup(group, QStringLiteral("gbRequested"), xml::Child(FItem.Node, QStringLiteral("requested")), {}));
  // The requested group's edits are named apart from the default's.
  for (int i = 5; i < FEdits.size(); ++i)
    if (FEdits[i]) FEdits[i]->setObjectName(FEdits[i]->objectName() + QStringLiteral("Requested"));
  FCaptionObj = group;
  // A hidden empty widget stands as the value control, since the members are shown in the group's
  // own edits.
  auto* value = new QWidget(group);
  value->hide();
  BindControls(value, group);
  return group;
}

QWidget* TVxoCellInfo::CreateControls(QWidget* parent) {
  const QStringList names{QStringLiteral("leCellId"), QStringLiteral("leLocationId"), QStringLiteral("leSignalQuality"),
                          QStringLiteral("leBer"),    QStringLiteral("leMCC"),        QStringLiteral("leMNC"),
                          QStringLiteral("leChannelNumber")};
  // The seven names match the cell information members in order; a child past the seventh falls
  // back to "le" + its tag.
  QGroupBox* group = MembersGroup(parent, QStringLiteral("gbCellInfo"), FItem.Node, names);
  group->hide();
  FCaptionObj = group;
  auto* value = new QWidget(group);
  value->hide();
  BindControls(value, group);
  group->show();
  return group;
}

TVxoObject* NewGsmEditor(const TVxoItem& item, QObject* parent) {
  // Null for any other kind, for an item without a current value, and for a tag name not listed
  // below.
  if (item.KindName != QLatin1String("custom") || !CurrentValue(item.Node)) return nullptr;
  const QString name = item.Node.tagName();
  if (name == QLatin1String("PppAuthentication")) return new TVxoPppAuthentication(item, parent);
  if (name == QLatin1String("LcpOptions")) return new TVxoLcpOptions(item, parent);
  if (name == QLatin1String("IpcpOptions")) return new TVxoIpcpOptions(item, parent);
  if (name == QLatin1String("IpOptions")) return new TVxoIpOptions(item, parent);
  if (name == QLatin1String("QualityOfSevice")) return new TVxoQualityOfService(item, parent);
  if (name == QLatin1String("CellInfo")) return new TVxoCellInfo(item, parent);
  return nullptr;
}

} // namespace qorv
