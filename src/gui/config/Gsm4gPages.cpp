/*
 * Builds the configuration pages of two modems from the items of each page's element: a GSM 4G
 * page with a meter address, three connection channels and an IP group, and a G3-PLC page. Each
 * item gets a value editor object held by TPageEditors, which owns the editors, stores each edit
 * as soon as it is made and reports the first refused value. Collect and UpdateState consult it,
 * so the page is not applied while any field is refused. Rebuild clears the editors, lets the
 * subclass's BuildClient lay out a fresh client and swaps it into the scroll area. The reset and
 * reboot actions invoke a meter method and report its result.
 */
#include "gui/config/Gsm4gPages.h"

#include "gui/config/MethodItems.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Errors.h"
#include "base/Xml.h"
#include "config/Gsm4gPlc.h"
#include "cosem/DlmsObject.h"
#include "description/Description.h"
#include "description/Flags.h"
#include "description/Localization.h"
#include "description/Values.h"
#include "gui/config/MethodItems.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/WindowTexts.h"
#include "session/DlmsSession.h"

namespace qorv {

namespace {

// Sets the object name and hands the widget back, so a control can be created, named and assigned
// in one expression.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// Looks up a window text by window and component name, falling back to the given default.
QString Text(const char* window, const char* component, const char* def) {
  return WindowText(QString::fromLatin1(window), QString::fromLatin1(component), QString::fromUtf8(def));
}

// The text of the item's named child, or the default when the child is missing or its text is
// empty.
QString ChildText(const QDomElement& item, const char* child, const char* def) {
  const QDomElement c = xml::Child(item, QLatin1String(child));
  const QString t = c.isNull() ? QString() : ElementText(c);
  return t.isEmpty() ? QString::fromLatin1(def) : t;
}

// A function-local static, so SetInform can replace how Inform reports; while it is empty a
// message box is used.
TfmtConfigModem::TInform& InformHook() {
  static TfmtConfigModem::TInform inform;
  return inform;
}

const char* const kPlcMacSetup = "0.0.29.1.0.255";

// A line edit of at most maxLength characters; a non-empty pattern adds a validator owned by the
// edit, so typing outside the pattern is refused.
QLineEdit* NewEdit(QWidget* parent, const QString& name, int maxLength, const QString& pattern = {}) {
  auto* e = Named(new QLineEdit(parent), name);
  e->setMaxLength(maxLength);
  if (!pattern.isEmpty()) e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
  return e;
}

// ---- Editors of the two pages' own kinds.

// An IPv4 address item in the four-field editor; checked as an address item (every field 0-255).
class TVxoIpFields : public TVxoObject {
public:
  // The item is rewritten as an IP kind before the base takes it, so the base checks it as an
  // address.
  TVxoIpFields(TVxoItem item, QObject* parent) : TVxoObject(AsAddress(std::move(item)), parent) {}
  // Null before the value control is built.
  TfrIP* Frame() const { return qobject_cast<TfrIP*>(FValueObj.data()); }

protected:
  static TVxoItem AsAddress(TVxoItem item) {
    item.Kind = TVxoKind::IP;
    item.KindName = QStringLiteral("IP");
    return item;
  }
  QWidget* NewValueControl(QWidget* parent) override { return new TfrIP(parent); }
  void Show(const std::optional<QString>& stored) override {
    if (TfrIP* f = Frame()) f->SetIp(stored ? VxoShow(FItem, stored) : QStringLiteral("0.0.0.0"));
  }
  // The four fields joined with dots; empty fields give empty parts, such as 10..0.1.
  QString ControlText() const override { return Frame() ? Frame()->GetIp() : QString(); }
  // Changes come from the frame's own signal, which fires on typing in any of its fields.
  void Connect() override {
    if (TfrIP* f = Frame()) connect(f, &TfrIP::Changed, this, [this] { UserChanged(); });
  }
};

// The access point value: name, user and password (masked) in three edits; stores the whole value.
class TVxoApnFields : public TVxoObject {
public:
  using TVxoObject::TVxoObject;
  QLineEdit *leAPN = nullptr, *leLogin = nullptr, *lePassword = nullptr;
  QLabel *laAPN = nullptr, *laLogin = nullptr, *laPassword = nullptr;

  // Before the controls exist the default input is returned. Otherwise the three texts are
  // combined into one stored value, and a refused combination carries the reason from
  // ApnSettingValue.
  TVxoInput Input() const override {
    if (!leAPN) return TVxoInput{};
    QString reason;
    const std::optional<QString> v = ApnSettingValue({leAPN->text(), leLogin->text(), lePassword->text()}, &reason);
    return v ? TVxoInput{true, *v, {}} : TVxoInput{false, {}, reason};
  }

protected:
  // The three edits share one form; each caption comes from the item's child element, with an
  // English default when that child is missing.
  QWidget* NewValueControl(QWidget* parent) override {
    auto* box = new QWidget(parent);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    leAPN = NewEdit(box, QStringLiteral("leAPN"), kApnOctets);
    leLogin = NewEdit(box, QStringLiteral("leLogin"), kApnOctets);
    lePassword = NewEdit(box, QStringLiteral("lePassword"), kApnOctets);
    for (QLineEdit* e : {leAPN, leLogin, lePassword})
      e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QString(24, QLatin1Char('x'))) + 12);
    lePassword->setEchoMode(QLineEdit::Password);  // a secret is never shown
    laAPN = Named(new QLabel(ChildText(FItem.Node, "APN", "APN"), box), QStringLiteral("laAPN"));
    laLogin = Named(new QLabel(ChildText(FItem.Node, "Login", "User"), box), QStringLiteral("laLogin"));
    laPassword = Named(new QLabel(ChildText(FItem.Node, "Pass", "Password"), box), QStringLiteral("laPassword"));
    form->addRow(laAPN, leAPN);
    form->addRow(laLogin, leLogin);
    form->addRow(laPassword, lePassword);
    return box;
  }
  // A stored value that does not parse clears all three edits.
  void Show(const std::optional<QString>& stored) override {
    const std::optional<TApnSetting> s = stored ? ApnSettingOf(*stored) : std::nullopt;
    if (!leAPN) return;
    leAPN->setText(s ? s->Name : QString());
    leLogin->setText(s ? s->User : QString());
    lePassword->setText(s ? s->Password : QString());
  }
  // Empty because Input builds the value from the three edits directly.
  QString ControlText() const override { return {}; }
  void Connect() override {
    for (QLineEdit* e : {leAPN, leLogin, lePassword})
      if (e) connect(e, &QLineEdit::textEdited, this, [this] { UserChanged(); });
  }
};

// The auto-join setting: four numbers in their edits; stores the five octets.
class TVxoAutoJoin : public TVxoObject {
public:
  using TVxoObject::TVxoObject;
  QLineEdit* Edits[4] = {};

  // The four texts are parsed together. On failure the returned field index picks the caption that
  // prefixes the reason, and an index of -1 falls back to the first caption.
  TVxoInput Input() const override {
    if (!Edits[0]) return TVxoInput{};
    QString reason;
    int field = -1;
    const std::optional<TAutoJoin> a =
        AutoJoinFromTexts({Edits[0]->text(), Edits[1]->text(), Edits[2]->text(), Edits[3]->text()}, &reason, &field);
    if (!a) return TVxoInput{false, {}, ChildText(FItem.Node, kChildren[std::max(field, 0)], "") + QStringLiteral(": ") + reason};
    return TVxoInput{true, AutoJoinValue(*a), {}};
  }

protected:
  // Child element names giving the captions, in the order of the four edits.
  static constexpr const char* kChildren[4] = {"Attempts", "FixedDelay", "RandomDelaySlot", "RandomDelayWindow"};
  // Each edit takes up to five digits; its label is the child's caption, named la plus the child
  // name, e.g. laAttempts.
  QWidget* NewValueControl(QWidget* parent) override {
    auto* box = new QWidget(parent);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    const char* const names[4] = {"leAttempts", "leFixedDelay", "leRandomDelaySlot", "leRandomDelayWindow"};
    for (int i = 0; i < 4; ++i) {
      Edits[i] = NewEdit(box, QLatin1String(names[i]), 5, QStringLiteral("[0-9]*"));
      auto* label = Named(new QLabel(ChildText(FItem.Node, kChildren[i], kChildren[i]), box),
                          QStringLiteral("la") + QLatin1String(kChildren[i]));
      label->setBuddy(Edits[i]);
      form->addRow(label, Edits[i]);
    }
    return box;
  }
  // A stored value that does not parse leaves all four edits empty instead of showing zeros.
  void Show(const std::optional<QString>& stored) override {
    const std::optional<TAutoJoin> a = stored ? AutoJoinOf(*stored) : std::nullopt;
    const int n[4] = {a ? a->Attempts : 0, a ? a->FixedDelay : 0, a ? a->RandomDelaySlot : 0, a ? a->RandomDelayWindow : 0};
    for (int i = 0; i < 4; ++i)
      if (Edits[i]) Edits[i]->setText(a ? QString::number(n[i]) : QString());
  }
  QString ControlText() const override { return {}; }
  void Connect() override {
    for (QLineEdit* e : Edits)
      if (e) connect(e, &QLineEdit::textEdited, this, [this] { UserChanged(); });
  }
};

// A mode item (an enumeration or number, 0 off) as a check box that carries the item's caption.
class TVxoFlag : public TVxoObject {
public:
  using TVxoObject::TVxoObject;
  // Only the value control is created: the check box shows the caption itself, so no separate
  // caption is made.
  QWidget* CreateControls(QWidget* parent) override { return CreateValueControl(parent); }
  // Always accepted: checked stores 1, and unchecked or no box stores 0.
  TVxoInput Input() const override {
    auto* c = qobject_cast<QCheckBox*>(FValueObj.data());
    return TVxoInput{true, c && c->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), {}};
  }

protected:
  // The box is registered as the caption object as well as the value control.
  QWidget* NewValueControl(QWidget* parent) override {
    auto* c = new QCheckBox(FItem.Caption, parent);
    FCaptionObj = c;
    return c;
  }
  // Checked only for a stored integer other than zero: 2 checks it, while 0, a non-number such as
  // abc or nothing stored leaves it clear.
  void Show(const std::optional<QString>& stored) override {
    if (auto* c = qobject_cast<QCheckBox*>(FValueObj.data())) {
      bool ok = false;
      c->setChecked(stored && stored->trimmed().toLongLong(&ok) != 0 && ok);
    }
  }
  QString ControlText() const override { return {}; }
  void Connect() override {
    if (auto* c = qobject_cast<QCheckBox*>(FValueObj.data())) connect(c, &QCheckBox::clicked, this, [this] { UserChanged(); });
  }
};

// The PAN identifier: four hexadecimal digits.
class TVxoPanId : public TVxoHex {
public:
  using TVxoHex::TVxoHex;

protected:
  // After the base shows the hex text, a stored non-empty value is padded with leading zeros to
  // four digits, e.g. A1 becomes 00A1.
  void Show(const std::optional<QString>& stored) override {
    TVxoHex::Show(stored);
    if (QLineEdit* e = Edit(); e && stored && !e->text().isEmpty()) e->setText(e->text().rightJustified(4, QLatin1Char('0')));
  }
};

// A part of the meter address: an integer above 15.
class TVxoAddressPart : public TVxoNumeric {
public:
  using TVxoNumeric::TVxoNumeric;
  // A number the base accepts is still refused when MeterAddressPartValid rejects it, with a
  // message naming the range 16 to 65535.
  TVxoInput Input() const override {
    const TVxoInput in = TVxoNumeric::Input();
    if (in.Ok && !MeterAddressPartValid(in.Value))
      return TVxoInput{false, {}, GetResourceString(QStringLiteral("OutOfRange"), QStringLiteral("ValueEditor"),
                                                    QStringLiteral("Enter a value from %1 to %2"))
                                      .arg(QStringLiteral("16"), QStringLiteral("65535"))};
    return in;
  }
};

// Items are captioned in the current language.
TVxoItem ItemOf(const QDomElement& item) { return VxoItemOf(item, CurrentLanguageIndex()); }

} // namespace

// ---- The address editor.

TfrIP::TfrIP(QWidget* parent) : QWidget(parent) {
  // Four digit-only fields of three characters each, separated by dot labels; each field's keys
  // pass through this widget's event filter for moving between fields.
  setObjectName(QStringLiteral("TfrIP"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  const char* const names[] = {"edA", "edB", "edC", "edD"};
  QLineEdit** edits[] = {&edA, &edB, &edC, &edD};
  for (int i = 0; i < 4; ++i) {
    QLineEdit* e = NewEdit(this, QLatin1String(names[i]), 3, QStringLiteral("[0-9]*"));
    e->setAlignment(Qt::AlignCenter);
    e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    e->installEventFilter(this);
    *edits[i] = e;
    if (i) row->addWidget(new QLabel(QStringLiteral("."), this));
    row->addWidget(e);
    // The index i is captured so the handler knows which field comes next.
    connect(e, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      // While FStatus is raised the handler does nothing, so SetIp's writes are not reported as
      // changes.
      if (FStatus) return;
      // A full field hands the typing on to the next one.
      if (text.size() >= 3 && i < 3) {
        Field(i + 1)->setFocus();
        Field(i + 1)->selectAll();
      }
      emit Changed();
      if (FOnChange) FOnChange();
    });
  }
  row->addStretch(1);
}

// An index outside 0 to 3 gives nullptr, which is how key handling stops at the first and last
// field.
QLineEdit* TfrIP::Field(int i) const {
  QLineEdit* const fields[] = {edA, edB, edC, edD};
  return i >= 0 && i < 4 ? fields[i] : nullptr;
}

// Splits on dots and fills fields in order, cutting each part to three characters. With fewer than
// four parts the remaining fields keep their text, e.g. 1.2.3 leaves the fourth field unchanged.
void TfrIP::SetIp(const QString& text) {
  ++FStatus;
  const QStringList parts = text.split(QLatin1Char('.'));
  for (int i = 0; i < 4 && i < parts.size(); ++i) Field(i)->setText(parts[i].left(3));
  --FStatus;
}

// No range check here; that belongs to the editor's IP kind.
QString TfrIP::GetIp() const {
  return QStringLiteral("%1.%2.%3.%4").arg(edA->text(), edB->text(), edC->text(), edD->text());
}

// Right at the end of a field moves to the next one with the cursor at its start; Left at the
// start, or Backspace in an empty field, moves to the previous one with the cursor at its end.
bool TfrIP::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* edit = qobject_cast<QLineEdit*>(o);
    const int i = edit ? (edit == edA ? 0 : edit == edB ? 1 : edit == edC ? 2 : edit == edD ? 3 : -1) : -1;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (i >= 0) {
      QLineEdit* target = nullptr;
      if (key == Qt::Key_Right && edit->cursorPosition() == edit->text().size()) target = Field(i + 1);
      else if (key == Qt::Key_Left && edit->cursorPosition() == 0) target = Field(i - 1);
      else if (key == Qt::Key_Backspace && edit->text().isEmpty()) target = Field(i - 1);
      // The key is consumed only when there is a field to go to; in the first or last field it
      // reaches the edit as usual.
      if (target) {
        target->setFocus();
        target->setCursorPosition(key == Qt::Key_Right ? 0 : int(target->text().size()));
        return true;
      }
    }
  }
  return QWidget::eventFilter(o, e);
}

// ---- Editors of a page.

TVxoObject* TPageEditors::Add(const QDomElement& item, QWidget* parent, const QString& name, TVxoObject* custom) {
  // The custom editor is owned at once, so it is deleted when the item turns out to be null or to
  // have no editor.
  std::unique_ptr<TVxoObject> own(custom);
  if (item.isNull() || !VxoHasEditor(item)) return nullptr;
  // With no custom editor, the standard one for the item's kind is made.
  TVxoObject* editor = own ? own.release() : NewVxoObject(ItemOf(item), this, {}, true);
  if (!editor) return nullptr;
  // Parented to the collection, so Clear or the collection's destruction disposes of it.
  editor->setParent(this);
  QWidget* box = editor->CreateValueControl(parent);
  // The box takes the name plus Box, the control the name, and the reason label rx plus the name
  // without its two-letter prefix, e.g. lePort gives rxPort.
  box->setObjectName(name + QStringLiteral("Box"));
  if (editor->ValueObj()) editor->ValueObj()->setObjectName(name);
  if (editor->ReasonObj()) editor->ReasonObj()->setObjectName(QStringLiteral("rx") + name.mid(2));
  // Each change is stored into the item before the page hears of it, so the item already holds the
  // edit when the page's update runs.
  connect(editor, &TVxoObject::Modified, this, [this, editor] {
    editor->Store();
    emit Modified();
  });
  FEditors.push_back(editor);
  return editor;
}

// A null editor, or one without a value control, adds nothing, so callers may pass Add's result
// directly. A check box forms a row alone with its caption and returns nullptr; otherwise a
// caption label linked to the control heads the row.
QLabel* TPageEditors::AddRow(QFormLayout* form, TVxoObject* editor, const QString& label) {
  if (!editor || !editor->ValueObj()) return nullptr;
  QWidget* box = editor->ValueObj()->parentWidget();
  if (auto* check = qobject_cast<QCheckBox*>(editor->ValueObj())) {
    check->setText(editor->Item().Caption);  // the box carries its caption
    form->addRow(box);
    return nullptr;
  }
  auto* caption = Named(new QLabel(editor->Item().Caption, box->parentWidget()), label);
  caption->setBuddy(editor->ValueObj());
  form->addRow(caption, box);
  return caption;
}

// Editors are checked in the order they were added, so the earliest refused field on the page
// wins.
TVxoObject* TPageEditors::FirstRefused() const {
  for (TVxoObject* e : FEditors)
    if (!e->Valid()) return e;
  return nullptr;
}

// Deletes the editors and forgets them; their controls stay with the client that holds them.
void TPageEditors::Clear() {
  for (TVxoObject* e : FEditors) delete e;
  FEditors.clear();
}

// ---- The channel frame.

TfrGSM4Chan::TfrGSM4Chan(TPageEditors& editors, QWidget* parent) : QWidget(parent), FEditors(editors) {
  setObjectName(QStringLiteral("TfrGSM4Chan"));
  FForm = new QFormLayout(this);
  FForm->setContentsMargins(4, 4, 4, 4);
  // Captions above their fields: three channels fit side by side in every language.
  FForm->setRowWrapPolicy(QFormLayout::WrapAllRows);
}

// Creates the channel's editors, then its rows in a fixed order; an item the element lacks gets no
// editor and no row.
void TfrGSM4Chan::Init(const QDomElement& xNode) {
  auto child = [&](const char* name) { return xml::Child(xNode, QLatin1String(name)); };
  // The mode first: it decides which of the others are shown.
  FxPortMode = FEditors.Add(child("PortMode"), this, QStringLiteral("cbPortMode"));
  FxPort = FEditors.Add(child("Port"), this, QStringLiteral("lePort"));
  // The IP reference only when the meter gave one.
  const QDomElement ipReference = child("IpReference");
  // Without a current value the item gets no editor, and its row and public field stay empty.
  FxIpReference = CurrentValue(ipReference) ? FEditors.Add(ipReference, this, QStringLiteral("leIpReference")) : nullptr;
  FxMSS = FEditors.Add(child("MSS"), this, QStringLiteral("leMSS"));
  FxNbOfSimConn = FEditors.Add(child("NbOfSimConn"), this, QStringLiteral("leNbOfSimConn"));
  const QDomElement server = child("ServerIP");
  // The server address is edited in the four-field address editor.
  FxServerIp = server.isNull() || !VxoHasEditor(server)
                   ? nullptr
                   : FEditors.Add(server, this, QStringLiteral("frServerIp"), new TVxoIpFields(ItemOf(server), nullptr));
  FxTimeOut = FEditors.Add(child("TimeOut"), this, QStringLiteral("meTimeOut"));

  FEditors.AddRow(FForm, FxPortMode, QStringLiteral("laPortMode"));
  FEditors.AddRow(FForm, FxPort, QStringLiteral("laPort"));
  FEditors.AddRow(FForm, FxIpReference, QStringLiteral("laIpReference"));
  FEditors.AddRow(FForm, FxMSS, QStringLiteral("laMSS"));
  FEditors.AddRow(FForm, FxNbOfSimConn, QStringLiteral("laNbOfSimConn"));
  FEditors.AddRow(FForm, FxServerIp, QStringLiteral("laServerIp"));
  FEditors.AddRow(FForm, FxTimeOut, QStringLiteral("laTimeOut"));

  // Line edits are narrowed and handed back for the public fields; a null editor, or one whose
  // control is not a line edit, gives nullptr.
  auto edit = [](TVxoObject* e) {
    auto* line = e ? qobject_cast<QLineEdit*>(e->ValueObj()) : nullptr;
    // Numbers of a few digits: three channels fit side by side.
    if (line) line->setMaximumWidth(line->fontMetrics().horizontalAdvance(QStringLiteral("000000000000")) + 12);
    return line;
  };
  lePort = edit(FxPort);
  leIpReference = edit(FxIpReference);
  leMSS = edit(FxMSS);
  leNbOfSimConn = edit(FxNbOfSimConn);
  meTimeOut = edit(FxTimeOut);
  cbPortMode = FxPortMode ? qobject_cast<QComboBox*>(FxPortMode->ValueObj()) : nullptr;
  frServerIp = FxServerIp ? qobject_cast<TfrIP*>(FxServerIp->ValueObj()) : nullptr;
  // A mode change re-evaluates which rows show before the page is told.
  if (cbPortMode)
    connect(cbPortMode, &QComboBox::currentIndexChanged, this, [this] {
      ShowFields();
      if (FOnChange) FOnChange();
    });
  // Run once so the initial mode's rows are shown or hidden.
  ShowFields();
}

// The selected entry's data as an integer; -1 when there is no combo, no selection, or data that
// is not a number.
int TfrGSM4Chan::Mode() const {
  if (!cbPortMode || cbPortMode->currentIndex() < 0) return -1;
  bool ok = false;
  const int mode = cbPortMode->currentData().toInt(&ok);
  return ok ? mode : -1;
}

// ChannelFieldsOf decides for the mode which rows show. Missing editors are skipped, and the mode
// row itself is never hidden.
void TfrGSM4Chan::ShowFields() {
  const TChannelFields f = ChannelFieldsOf(Mode());
  const std::pair<TVxoObject*, bool> rows[] = {{FxPort, f.Port},           {FxIpReference, f.IpReference},
                                               {FxMSS, f.MSS},             {FxNbOfSimConn, f.NbOfSimConn},
                                               {FxServerIp, f.ServerIp},   {FxTimeOut, f.TimeOut}};
  for (const auto& [editor, shown] : rows)
    if (editor && editor->ValueObj()) FForm->setRowVisible(editor->ValueObj()->parentWidget(), shown);
}

// ---- The common page.

void TfmtConfigModem::SetInform(TInform inform) { InformHook() = std::move(inform); }

// Uses the hook when one is set, else a message box titled after the parent.
void TfmtConfigModem::Inform(QWidget* parent, const QString& text) {
  if (InformHook()) InformHook()(parent, text);
  else QMessageBox::information(parent, parent->windowTitle(), text);
}

TfmtConfigModem::TfmtConfigModem(QWidget* parent) : TfmtConfig(parent) {
  sbClient = AddScrollArea(QStringLiteral("sbClient"));
  FEditors = new TPageEditors(this);
  // A change clears the refusal line once no field is refused, then the state is recomputed.
  connect(FEditors, &TPageEditors::Modified, this, [this] {
    if (!FEditors->FirstRefused()) ShowRefusal({});
    RequestUpdateState();
  });
}

// FState is raised while building, so the channel frames' change callbacks do not request updates
// mid-build.
void TfmtConfigModem::Rebuild() {
  ++FState;
  // The page shows what the configuration holds: its values as read and its pending values.
  TakeResult();
  setWindowTitle(FCaption);
  // Editors are deleted before the new client is built, as they refer to the old client's
  // controls.
  FEditors->Clear();
  FClient = Named(new QWidget, QStringLiteral("pnClient"));
  auto* layout = new QVBoxLayout(FClient);
  BuildClient(FClient);
  layout->addStretch(1);
  // A page that cannot be edited still shows every value, with the whole client disabled.
  FClient->setEnabled(FEditable);
  sbClient->setWidget(FClient);  // the old client goes here
  --FState;
  RequestUpdateState();
}

// Collecting is refused while any field is refused.
bool TfmtConfigModem::Collect() {
  if (TVxoObject* e = FEditors->FirstRefused()) {
    // The reason stands at the field already; the line names the item, and the field takes the focus.
    ShowRefusal(e->Item().Caption + QStringLiteral(": ") + e->Input().Reason);
    if (QWidget* w = e->ValueObj()) w->setFocus();
    return false;
  }
  return true;
}

// Apply stays off while any field is refused, whatever the base decided.
void TfmtConfigModem::UpdateState() {
  TfmtConfig::UpdateState();
  if (FEditors->FirstRefused()) acApply->setEnabled(false);
}

void TfmtConfigModem::AfterLoadResource() {
  // The window texts name the class; the page is captioned by its element.
  if (!FCaption.isEmpty()) setWindowTitle(FCaption);
}

// True only when InvokeObjectMethod succeeds; otherwise its reason is shown on the page. The
// refusal line is cleared first, so a success leaves none.
bool TfmtConfigModem::Invoke(int classId, const QString& ln, int method, const QString& title) {
  ShowRefusal({});
  QString reason;
  // Nothing is sent without a connection or to an object the meter does not list; a refusal is also reported by
  // the session manager.
  if (InvokeObjectMethod(Host, TItemMethod{uint16_t(classId), ln, method}, title, {}, &reason)) return true;
  ShowRefusal(reason);
  return false;
}

// ---- GSM 4G.

TfmtConfigGSM4G::TfmtConfigGSM4G(QWidget* parent) : TfmtConfigModem(parent) {
  // The reset action stays hidden until BuildClient finds a Reset item.
  setObjectName(QStringLiteral("TfmtConfigGSM4G"));
  acReset = Named(new QAction(Text("TfmtConfigGSM4G", "acReset", "Restart modem"), this), QStringLiteral("acReset"));
  acReset->setVisible(false);
  connect(acReset, &QAction::triggered, this, [this] { Reset(); });
  // The address generator has no behaviour of its own.
  acGenerate = Named(new QAction(Text("TfmtConfigGSM4G", "acGenerate", "Generate"), this), QStringLiteral("acGenerate"));
  acGenerate->setEnabled(false);
}

// Builds up to three groups in order: meter address, channels, and the IP group with status and
// reset; a missing element drops its group.
void TfmtConfigGSM4G::BuildClient(QWidget* client) {
  auto* layout = static_cast<QVBoxLayout*>(client->layout());

  // The meter address, only when the element has one.
  const QDomElement address = xml::Child(FxLocale, QStringLiteral("MeterAddress"));
  if (!address.isNull()) {
    auto* gb = Named(new QGroupBox(ElementText(address), client), QStringLiteral("gbMeterAddress"));
    auto* form = new QFormLayout(gb);
    const QDomElement hi = xml::Child(address, QStringLiteral("HI")), low = xml::Child(address, QStringLiteral("LOW"));
    // Both parts use the address-part editor, which refuses values MeterAddressPartValid rejects;
    // the generate button sits under the high part.
    if (TVxoObject* e = FEditors->Add(hi, gb, QStringLiteral("edHi"), new TVxoAddressPart(ItemOf(hi), nullptr))) {
      FEditors->AddRow(form, e, QStringLiteral("laHi"));
      auto* button = Named(new QToolButton(gb), QStringLiteral("buGenerate"));
      button->setDefaultAction(acGenerate);
      form->addRow(button);
    }
    if (TVxoObject* e = FEditors->Add(low, gb, QStringLiteral("edLow"), new TVxoAddressPart(ItemOf(low), nullptr)))
      FEditors->AddRow(form, e, QStringLiteral("laLow"));
    layout->addWidget(gb);
  }

  // The three channels side by side.
  auto* channels = Named(new QWidget(client), QStringLiteral("paChanels"));
  auto* row = new QHBoxLayout(channels);
  row->setContentsMargins(0, 0, 0, 0);
  const char* const captions[] = {"Chanel 1", "Chanel 2", "Chanel 3"};
  for (int i = 0; i < 3; ++i) {
    // Cleared on each pass, so a missing channel leaves its slot null rather than holding a frame
    // from the previous build.
    FChannels[i] = nullptr;
    const QDomElement chan = xml::Child(FxLocale, QStringLiteral("chan%1").arg(i + 1));
    if (chan.isNull()) continue;
    const QString group = QStringLiteral("gbChan%1").arg(i + 1);
    // The group caption comes from window texts under gbChan1 to gbChan3, defaulting to the
    // English captions.
    auto* gb = Named(new QGroupBox(Text("TfmtConfigGSM4G", group.toLatin1().constData(), captions[i]), channels), group);
    auto* inner = new QVBoxLayout(gb);
    auto* frame = Named(new TfrGSM4Chan(*FEditors, gb), QStringLiteral("frGSM4Chan%1").arg(i + 1));
    // Channel changes update the page only outside a rebuild.
    frame->SetOnChange([this] {
      if (!FState) RequestUpdateState();
    });
    frame->Init(chan);
    inner->addWidget(frame);
    inner->addStretch(1);
    row->addWidget(gb, 1, Qt::AlignTop);
    FChannels[i] = frame;
  }
  layout->addWidget(channels);

  // The modem's IP settings, access point and status.
  const QDomElement ip = xml::Child(FxLocale, QStringLiteral("ip"));
  // Cleared before the early return, so without an ip element Reset does nothing and UpdateState
  // keeps the action disabled.
  FxReset = QDomElement();
  if (ip.isNull()) return;
  auto* gbIP = Named(new QGroupBox(ElementText(ip), client), QStringLiteral("gbIP"));
  auto* grid = new QGridLayout(gbIP);
  auto* left = new QFormLayout;
  auto* right = new QFormLayout;
  right->setRowWrapPolicy(QFormLayout::WrapLongRows);
  grid->addLayout(left, 0, 0, Qt::AlignTop);
  grid->addLayout(right, 0, 1, Qt::AlignTop);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  auto item = [&](const char* name) { return xml::Child(ip, QLatin1String(name)); };

  const QDomElement dhcp = item("UseDHCP");
  // DHCP appears only when it has a current value; as a check box it needs no label name.
  if (CurrentValue(dhcp)) FEditors->AddRow(left, FEditors->Add(dhcp, gbIP, QStringLiteral("cbUseDHCP")), {});
  for (const char* name : {"IPv4", "SubnetMask", "Gateway", "PDNS", "SDNS"}) {
    const QDomElement a = item(name);
    if (a.isNull() || !VxoHasEditor(a)) continue;
    TVxoObject* e = FEditors->Add(a, gbIP, QStringLiteral("fr") + QLatin1String(name), new TVxoIpFields(ItemOf(a), nullptr));
    FEditors->AddRow(left, e, QStringLiteral("la") + QLatin1String(name));
    // Items marked xaDisable show their address but cannot be edited.
    if (e && HasAttr(a, xaDisable)) e->ValueObj()->setEnabled(false);
  }
  const QDomElement apn = item("APN");
  // The access point editor carries its own three labels, so its box is added as a whole row.
  if (!apn.isNull() && VxoHasEditor(apn))
    if (TVxoObject* e = FEditors->Add(apn, gbIP, QStringLiteral("frAPN"), new TVxoApnFields(ItemOf(apn), nullptr)))
      left->addRow(e->ValueObj()->parentWidget());
  // Add returns nullptr for a missing PIN, and AddRow then adds nothing.
  FEditors->AddRow(left, FEditors->Add(item("PIN"), gbIP, QStringLiteral("lePIN")), QStringLiteral("laPIN"));

  // The modem's status as the meter reports it: shown, never written from here.
  for (const char* name : {"Operator", "State", "StateCs", "StatePs", "StateCellInfo"}) {
    const QDomElement s = item(name);
    if (s.isNull() || !VxoHasEditor(s)) continue;
    TVxoObject* e = FEditors->Add(s, gbIP, QStringLiteral("le") + QLatin1String(name), new TVxoReadOnly(ItemOf(s), nullptr));
    FEditors->AddRow(right, e, QStringLiteral("la") + QLatin1String(name));
    if (e) {
      e->ValueObj()->setEnabled(true);  // readable whatever the access
      e->ValueObj()->setMaximumWidth(e->ValueObj()->fontMetrics().horizontalAdvance(QString(16, QLatin1Char('x'))) + 12);
    }
  }
  FEditors->AddRow(right, FEditors->Add(item("CommunicationSpeed"), gbIP, QStringLiteral("cbCommunicationSpeed")),
                   QStringLiteral("laCommunicationSpeed"));

  // The reset button is captioned by the element's text.
  FxReset = item("Reset");
  if (!FxReset.isNull()) {
    acReset->setText(ElementText(FxReset));
    auto* button = Named(new QToolButton(gbIP), QStringLiteral("buReset"));
    button->setDefaultAction(acReset);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    right->addRow(button);
  }
  acReset->setVisible(!FxReset.isNull());
  layout->addWidget(gbIP);
}

void TfmtConfigGSM4G::UpdateState() {
  TfmtConfigModem::UpdateState();
  // Enabled only when connected, when the page has a Reset item and when its access attribute is
  // 1, which is also the value taken when the attribute is missing.
  const bool connected = Host && Host->Manager() && Host->Manager()->Connected();
  acReset->setEnabled(connected && !FxReset.isNull() && xml::AttrInt(FxReset, QStringLiteral("access"), 1) == 1);
}

// Nothing happens without a Reset item; the success message, from the item's child or a default,
// appears only after the meter accepted the method.
void TfmtConfigGSM4G::Reset() {
  if (FxReset.isNull()) return;
  if (!Invoke(1, QStringLiteral("0.1.2.0.0.255"), 255, acReset->text())) return;
  Inform(this, ChildText(FxReset, "success", "The modem was restarted"));
}

// ---- G3-PLC.

TfmtG3PLC::TfmtG3PLC(QWidget* parent) : TfmtConfigModem(parent) {
  // Reboot is always visible; UpdateState enables it only while connected.
  setObjectName(QStringLiteral("TfmtG3PLC"));
  acReboot = Named(new QAction(Text("TfmtG3PLC", "acReboot", "Reboot"), this), QStringLiteral("acReboot"));
  connect(acReboot, &QAction::triggered, this, [this] { Reboot(); });
}

// Builds the settings form, the auto-join group when present, and the status form ending with the
// reboot button.
void TfmtG3PLC::BuildClient(QWidget* client) {
  auto* layout = static_cast<QVBoxLayout*>(client->layout());
  auto* top = Named(new QWidget(client), QStringLiteral("pnG3PLC"));
  auto* form = new QFormLayout(top);
  auto item = [&](const char* name) { return xml::Child(FxLocale, QLatin1String(name)); };

  // The mode and the key only when the meter gave them.
  const QDomElement stm = item("stm"), psk = item("PSK");
  // The mode item is a check box carrying its own caption, hence no label name.
  if (CurrentValue(stm)) FEditors->AddRow(form, FEditors->Add(stm, top, QStringLiteral("cbSTM"), new TVxoFlag(ItemOf(stm), nullptr)), {});
  if (CurrentValue(psk)) FEditors->AddRow(form, FEditors->Add(psk, top, QStringLiteral("lePSK")), QStringLiteral("laPSK"));
  FEditors->AddRow(form, FEditors->Add(item("mac_short_address"), top, QStringLiteral("leShortAddress")),
                   QStringLiteral("laShortAddress"));
  // The PAN identifier uses the zero-padding hex editor.
  const QDomElement pan = item("mac_PAN_id");
  if (!pan.isNull() && VxoHasEditor(pan))
    FEditors->AddRow(form, FEditors->Add(pan, top, QStringLiteral("lePanId"), new TVxoPanId(ItemOf(pan), nullptr)),
                     QStringLiteral("laPanId"));
  FEditors->AddRow(form, FEditors->Add(item("PLCnetworklevel"), top, QStringLiteral("leNetworkLevel")),
                   QStringLiteral("laNetworkLevel"));
  layout->addWidget(top);

  const QDomElement join = item("PLCautojoinsetting");
  if (!join.isNull() && VxoHasEditor(join)) {
    auto* gb = Named(new QGroupBox(ElementText(join), client), QStringLiteral("gbAutojoinSetting"));
    auto* inner = new QVBoxLayout(gb);
    // The auto-join box holds its own four labels, so it is added without a caption.
    if (TVxoObject* e = FEditors->Add(join, gb, QStringLiteral("frAutojoinSetting"), new TVxoAutoJoin(ItemOf(join), nullptr)))
      inner->addWidget(e->ValueObj()->parentWidget());
    layout->addWidget(gb);
  }

  // The modem's status as the meter reports it: shown, never written from here.
  auto* status = Named(new QWidget(client), QStringLiteral("pnStatus"));
  auto* statusForm = new QFormLayout(status);
  const std::pair<const char*, const char*> shown[] = {{"PLCmodemstatus", "lePLCmodemstatus"},
                                                       {"PLClastRequestLQI", "lePLClastRequestLQI"}};
  for (const auto& [name, control] : shown) {
    const QDomElement s = item(name);
    if (s.isNull() || !VxoHasEditor(s)) continue;
    TVxoObject* e = FEditors->Add(s, status, QLatin1String(control), new TVxoReadOnly(ItemOf(s), nullptr));
    // Label names drop the le prefix, e.g. lePLCmodemstatus gives laPLCmodemstatus.
    FEditors->AddRow(statusForm, e, QStringLiteral("la") + QLatin1String(control).mid(2));
    // Enabled so the value stays readable whatever the item's access.
    if (e) e->ValueObj()->setEnabled(true);
  }
  const QDomElement inactivity = item("InactivityTimeOut");
  // Shown only when the meter gave a value.
  if (CurrentValue(inactivity))
    FEditors->AddRow(statusForm, FEditors->Add(inactivity, status, QStringLiteral("leInactivityTimeOut")),
                     QStringLiteral("laInactivityTimeOut"));
  auto* button = Named(new QToolButton(status), QStringLiteral("buReboot"));
  button->setDefaultAction(acReboot);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  statusForm->addRow(button);
  layout->addWidget(status);
  // Numbers and a key of a few characters: the edits need not span the page.
  for (QLineEdit* e : client->findChildren<QLineEdit*>())
    e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QString(20, QLatin1Char('0'))) + 12);
}

void TfmtG3PLC::UpdateState() {
  TfmtConfigModem::UpdateState();
  // Reboot needs only a connection; there is no item whose access could be checked.
  acReboot->setEnabled(Host && Host->Manager() && Host->Manager()->Connected());
}

// The message is shown only after Invoke reports success; a failure has already shown its reason.
void TfmtG3PLC::Reboot() {
  if (!Invoke(91, QLatin1String(kPlcMacSetup), 255, acReboot->text())) return;
  Inform(this, GetResourceString(QStringLiteral("PlcRebooted"), QStringLiteral("mttInformation"),
                                 QStringLiteral("Reboot command sent to the PLC modem")));
}

} // namespace qorv
