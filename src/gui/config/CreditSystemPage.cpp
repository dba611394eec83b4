/*
 * Builds the credit-system page: an account tab with controls of its own, a credits tab with one
 * TfrCredit frame per credit element, and a charges tab with one TfrCharge frame per charge
 * element. Rebuild reads the Account, Credit and Charge elements, derives the currency's scale and
 * name, and fills every control. Controls are enabled only when the item is writable, and most of
 * them only while the account's status position is 0. A user edit records its control in FTouched
 * and requests a state update. UpdateState and Collect check each touched amount, the page first
 * and then each frame, before Collect writes any value with SetNewValue. The method buttons call
 * meter methods through the host, and TfmfSetAmount asks for an amount when a method needs one. An
 * FState counter stops change notifications while controls are being filled.
 */
#include "gui/config/CreditSystemPage.h"

#include "gui/config/MethodItems.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/Xml.h"
#include "cosem/Clock.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "description/Values.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/WindowTexts.h"
#include "session/DlmsSession.h"
#include "session/MeterCommands.h"

namespace qorv {

namespace {

// Returns the same widget, so building and naming stay one expression. The object names are what
// FLabels and findChild look controls up by.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}


// A null element, or one with no current value, gives an empty string.
QString Value(const QDomElement& e) { return e.isNull() ? QString() : CurrentValue(e).value_or(QString()); }

// Write access as read (the description's default is read-write).
bool Writable(const QDomElement& e) {
  if (e.isNull()) return false;
  bool ok = false;
  // An item without an access attribute counts as "3". Bit 2 decides: "3" or "2" gives true, "1"
  // gives false, and non-numeric text gives false.
  const int access = e.attribute(QStringLiteral("access"), QStringLiteral("3")).toInt(&ok);
  return ok && (access & 2) != 0;
}

// The choices of an enumerated item: children with an ID, shown by their text with the ID as code.
void FillChoices(QComboBox* cb, const QDomElement& item) {
  // Children without an integer ID are skipped, and the rest keep their document order.
  cb->clear();
  for (const QDomElement& c : xml::Children(item)) {
    bool ok = false;
    const int id = c.attribute(QStringLiteral("ID")).toInt(&ok);
    if (ok) cb->addItem(ElementText(c), id);
  }
  bool ok = false;
  const int v = Value(item).toInt(&ok);
  // The current value is found by item data, not by position. A value that is not among the IDs,
  // or is not a number, leaves no selection (-1). Example: value "2" with IDs 0, 1, 2 selects the
  // third entry.
  cb->setCurrentIndex(ok ? cb->findData(v) : -1);
}

// A check list over the children of a bit-list item; item i checked when bit i is "1".
void FillBits(QListWidget* list, const QDomElement& item) {
  list->clear();
  const auto children = xml::Children(item);
  // BitsOf is asked for one flag per child, and row i follows flag i.
  const QList<bool> bits = BitsOf(Value(item), int(children.size()));
  for (size_t i = 0; i < children.size(); ++i) {
    auto* it = new QListWidgetItem(ElementText(children[i]), list);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    it->setCheckState(bits[int(i)] ? Qt::Checked : Qt::Unchecked);
  }
  // The list is kept just tall enough for its rows, with at least two rows of height: 5 rows of 18
  // pixels give 5 * 18 + 6 = 96.
  list->setMaximumHeight(list->sizeHintForRow(0) * std::max(2, list->count()) + 6);
}

// One flag per row in row order, which is the child order that FillBits used.
QList<bool> Checks(const QListWidget* list) {
  QList<bool> out;
  for (int i = 0; i < list->count(); ++i) out << (list->item(i)->checkState() == Qt::Checked);
  return out;
}

QString DateTimeText(const QDomElement& item) {
  const QString v = Value(item);
  // An empty value gives an empty text. A value that TClock cannot parse is shown as stored, cut
  // to 64 characters.
  if (v.isEmpty()) return {};
  try {
    return TClock(v).ToString();
  } catch (...) {
    return v.left(64);
  }
}

QLineEdit* ReadOnly(QLineEdit* e) {
  e->setReadOnly(true);
  return e;
}

QLineEdit* AmountEdit(const QString& name, QWidget* parent) {
  auto* e = Named(new QLineEdit(parent), name);
  e->setMaxLength(kAmountTextMax);
  // At least twelve digit widths wide, whatever the font.
  e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
  return e;
}

// A member of a structured item: the item's own (as a read decoded it), else the member's definition in the
// description's complex types (for the caption and the choices of a configuration not read from a meter).
QDomElement Member(const QDomElement& item, const QString& name) {
  QDomElement m = xml::Child(item, name);
  // A member present in the item wins; a null item returns the null member found.
  if (!m.isNull() || item.isNull()) return m;
  // Each class under CDT is searched for a definition named by the item's cdt attribute. The first
  // class that has one decides, even when that definition lacks the member.
  const QDomElement cdt = xml::Child(TDescription::Instance().Units(), QStringLiteral("CDT"));
  for (const QDomElement& cls : xml::Children(cdt)) {
    const QDomElement def = xml::Child(cls, item.attribute(QStringLiteral("cdt")));
    if (!def.isNull()) return xml::Child(def, name);
  }
  return {};
}

QString ItemCaption(const QDomElement& e) { return e.isNull() ? QString() : ElementText(e) + QLatin1Char(':'); }

// An amount edit's stored value; nullopt with the edit marked when refused.
std::optional<qint64> TakeAmount(QLineEdit* e, const TAmountCodec& codec, const QDomElement& item, QString* reason) {
  // The bounds start at the 32-bit signed range and are handed to IntegerRange with the item's
  // TYPE before the codec checks the text.
  qint64 lo = INT32_MIN, hi = INT32_MAX;
  IntegerRange(item.attribute(QStringLiteral("TYPE")), lo, hi);
  QString why;
  const std::optional<qint64> v = codec.Stored(e->text(), lo, hi, &why);
  // An empty reason clears the mark, so each call refreshes the edit's marking in both directions.
  MarkRefused(e, v ? QString() : why);
  // Only the first refusal is recorded. When several edits are checked with one reason string, the
  // message names the first refused item.
  if (!v && reason && reason->isEmpty()) *reason = ItemCaption(item) + QLatin1Char(' ') + why;
  return v;
}

std::optional<qint64> TakeInteger(QLineEdit* e, const QDomElement& item, QString* reason) {
  // A codec of scale 0, for counts and periods that are not currency amounts.
  return TakeAmount(e, TAmountCodec{0}, item, reason);
}

std::function<std::optional<QString>(TfmfSetAmount&)>& AmountAsk() {
  // A function-local static hook. When it is set, Ask hands the prepared dialog to it instead of
  // running the dialog modally.
  static std::function<std::optional<QString>(TfmfSetAmount&)> ask;
  return ask;
}

} // namespace

// Amount dialog ------------------------------------------------------------------------------------------

void TfmfSetAmount::SetAsk(TAsk ask) { AmountAsk() = std::move(ask); }

TfmfSetAmount::TfmfSetAmount(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmfSetAmount"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  laAmount = Named(new QLabel(this), QStringLiteral("laAmount"));
  edAmount = AmountEdit(QStringLiteral("edAmount"), this);
  laAmount->setBuddy(edAmount);
  row->addWidget(laAmount);
  row->addWidget(edAmount, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  btOk = buttons->button(QDialogButtonBox::Ok);
  btOk->setObjectName(QStringLiteral("btOk"));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // Ok accepts only while Check holds a parameter, so Enter on a refused amount does not close
    // the dialog.
    if (!Parameter.isEmpty()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Every keystroke re-checks, so Ok and the refusal mark always follow the text.
  connect(edAmount, &QLineEdit::textChanged, this, [this] { Check(); });
}

void TfmfSetAmount::Init(const QString& caption, const QString& label, const QString& typeName) {
  setWindowTitle(caption);
  laAmount->setText(label + QLatin1Char(':'));
  FType = typeName;
  // Runs the check at once, so Ok starts disabled when the initial text is refused.
  Check();
}

void TfmfSetAmount::Check() {
  QString reason;
  // Parameter is empty while the text is refused.
  const std::optional<QString> p = AmountParameter(edAmount->text(), FCodec, FType, &reason);
  Parameter = p.value_or(QString());
  Res.clear();
  if (p) {
    qint64 lo = 0, hi = 0;
    IntegerRange(FType, lo, hi);
    // Res is the accepted amount as the codec shows it, reached by storing the text and showing
    // the stored number again.
    Res = FCodec.Shown(QString::number(*FCodec.Stored(edAmount->text(), lo, hi, nullptr)));
  }
  MarkRefused(edAmount, p ? QString() : reason);
  btOk->setEnabled(p.has_value());
}

std::optional<QString> TfmfSetAmount::Ask(QWidget* parent, const QDomElement& method, int scale) {
  // The dialog lives on the stack for one question only. The currency scale is set before Init so
  // that the first check already uses it.
  TfmfSetAmount d(parent);
  d.SetCurrencyScale(scale);
  // The method's Value child gives the label and the TYPE that bounds the amount.
  const QDomElement value = xml::Child(method, QStringLiteral("Value"));
  d.Init(ElementText(method), ElementText(value), value.attribute(QStringLiteral("TYPE")));
  if (AmountAsk()) return AmountAsk()(d);
  // A cancelled dialog, or one that somehow closed without a parameter, gives nullopt, and the
  // caller then invokes nothing.
  if (d.exec() != QDialog::Accepted || d.Parameter.isEmpty()) return std::nullopt;
  return d.Parameter;
}

// Credit frame -------------------------------------------------------------------------------------------

TfrCredit::TfrCredit(QWidget* parent) : TfmFrame(parent) {
  // Grid columns: 0 caption, 1 control, 2 currency label. Column 3 holds the configuration list,
  // column 4 the method buttons across all rows, and column 5 takes the spare width.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  gbCredit = Named(new QGroupBox(this), QStringLiteral("gbCredit"));
  auto* grid = new QGridLayout(gbCredit);
  // Each caption is recorded by name in FLabels, so AfterLoadResource can set its text once the
  // node is known.
  auto label = [&](const QString& name) {
    auto* l = Named(new QLabel(gbCredit), name);
    FLabels.insert(name, l);
    return l;
  };
  cbCreditType = Named(new QComboBox(gbCredit), QStringLiteral("cbCreditType"));
  cbPriority = Named(new QCheckBox(gbCredit), QStringLiteral("cbPriority"));
  cbStatus = Named(new QComboBox(gbCredit), QStringLiteral("cbStatus"));
  edCurrentCreditAmount = ReadOnly(AmountEdit(QStringLiteral("edCurrentCreditAmount"), gbCredit));
  edWarningThreshold = AmountEdit(QStringLiteral("edWarningThreshold"), gbCredit);
  edCreditAvailableThreshold = AmountEdit(QStringLiteral("edCreditAvailableThreshold"), gbCredit);
  gbPreset = Named(new QGroupBox(gbCredit), QStringLiteral("gbPreset"));
  auto* preset = new QHBoxLayout(gbPreset);
  edPresetCreditAmount = AmountEdit(QStringLiteral("edPresetCreditAmount"), gbPreset);
  auto* presetCurrency = new QLabel(gbPreset);
  // Every currency label is collected so AfterLoadResource can give all of them the currency name.
  FCurrencyLabels << presetCurrency;
  preset->addWidget(edPresetCreditAmount);
  preset->addWidget(presetCurrency);
  clbCreditConfiguration = Named(new QListWidget(gbCredit), QStringLiteral("clbCreditConfiguration"));
  mePeriod = ReadOnly(Named(new QLineEdit(gbCredit), QStringLiteral("mePeriod")));
  int row = 0;
  auto add = [&](const QString& labelName, QWidget* w, bool currency) {
    QLabel* l = label(labelName);
    l->setBuddy(w);
    grid->addWidget(l, row, 0);
    grid->addWidget(w, row, 1);
    if (currency) {
      auto* c = new QLabel(gbCredit);
      FCurrencyLabels << c;
      grid->addWidget(c, row, 2);
    }
    ++row;
  };
  add(QStringLiteral("laCreditType"), cbCreditType, false);
  add(QStringLiteral("laStatus"), cbStatus, false);
  add(QStringLiteral("laCurrentCreditAmount"), edCurrentCreditAmount, true);
  add(QStringLiteral("laWarningThreshold"), edWarningThreshold, true);
  add(QStringLiteral("laCreditAvailableThreshold"), edCreditAvailableThreshold, true);
  add(QStringLiteral("laPeriod"), mePeriod, false);
  grid->addWidget(cbPriority, row++, 0, 1, 3);
  grid->addWidget(gbPreset, row++, 0, 1, 3);
  grid->addWidget(Named(new QLabel(gbCredit), QStringLiteral("laCreditConfiguration")), 0, 3);
  // This label is placed beside the grid rows, not through `add`, so it is looked up by name to be
  // recorded like the others.
  FLabels.insert(QStringLiteral("laCreditConfiguration"), gbCredit->findChild<QLabel*>(QStringLiteral("laCreditConfiguration")));
  grid->addWidget(clbCreditConfiguration, 1, 3, 4, 1);
  auto* buttons = new QVBoxLayout;
  btSetAmount = Named(new QPushButton(gbCredit), QStringLiteral("btSetAmount"));
  btUpdateAmount = Named(new QPushButton(gbCredit), QStringLiteral("btUpdateAmount"));
  btInvokeCredit = Named(new QPushButton(gbCredit), QStringLiteral("btInvokeCredit"));
  for (QPushButton* b : {btSetAmount, btUpdateAmount, btInvokeCredit}) buttons->addWidget(b);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 4, row, 1);
  grid->setColumnStretch(5, 1);
  layout->addWidget(gbCredit);

  // Qt emits activated and textEdited only for user actions, so Init's own filling never marks a
  // control as touched.
  connect(cbCreditType, &QComboBox::activated, this, [this] {
    FTouched.insert(cbCreditType);
    Changed();
  });
  for (QLineEdit* e : {edWarningThreshold, edCreditAvailableThreshold, edPresetCreditAmount}) {
    connect(e, &QLineEdit::textEdited, this, [this, e] {
      FTouched.insert(e);
      Changed();
    });
    // Leaving an accepted amount shows it as the currency shows amounts.
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      // Only a touched amount the check accepted is rewritten, in the codec's shown form.
      // Untouched or refused text stays as typed.
      if (!FTouched.contains(e) || e->property("refused").toBool()) return;
      qint64 lo = INT32_MIN, hi = INT32_MAX;
      if (auto v = FCodec.Stored(e->text(), lo, hi, nullptr)) e->setText(FCodec.Shown(QString::number(*v)));
    });
  }
  // itemChanged also fires when FillBits sets check states, so the FState test keeps a fill from
  // counting as an edit.
  connect(clbCreditConfiguration, &QListWidget::itemChanged, this, [this] {
    if (FState) return;
    FTouched.insert(clbCreditConfiguration);
    Changed();
  });
  // Invoke ignores a null element, so a credit without the method does nothing when its button is
  // clicked.
  connect(btSetAmount, &QPushButton::clicked, this, [this] { Invoke(Item("SetAmountToValue")); });
  connect(btUpdateAmount, &QPushButton::clicked, this, [this] { Invoke(Item("UpdateAmount")); });
  connect(btInvokeCredit, &QPushButton::clicked, this, [this] { Invoke(Item("InvokeCredit")); });
}

QDomElement TfrCredit::Item(const char* name) const { return xml::Child(FNode, QString::fromLatin1(name)); }

void TfrCredit::AfterLoadResource() {
  // Before Init sets a node there are no captions to take, and the method returns.
  if (FNode.isNull()) return;
  gbCredit->setTitle(ElementText(FNode));
  const std::pair<const char*, const char*> labels[] = {{"laCreditType", "CreditType"},
                                                        {"laStatus", "CreditStatus"},
                                                        {"laCurrentCreditAmount", "CurrentCreditAmount"},
                                                        {"laWarningThreshold", "WarningThreshold"},
                                                        {"laCreditAvailableThreshold", "CreditAvailableThreshold"},
                                                        {"laPeriod", "Period"},
                                                        {"laCreditConfiguration", "CreditConfiguration"}};
  for (const auto& [label, item] : labels)
    if (QLabel* l = FLabels.value(QString::fromLatin1(label))) l->setText(ItemCaption(Item(item)));
  gbPreset->setTitle(ElementText(Item("PresetCreditAmount")));
  const QDomElement priority = Item("Priority");
  // The Priority element may be absent from the description, so a fixed caption stands in.
  cbPriority->setText(priority.isNull() ? QStringLiteral("Priority") : ElementText(priority));
  btSetAmount->setText(ElementText(Item("SetAmountToValue")));
  btUpdateAmount->setText(ElementText(Item("UpdateAmount")));
  btInvokeCredit->setText(ElementText(Item("InvokeCredit")));
  for (QLabel* c : FCurrencyLabels) c->setText(FCurrencyName);
}

void TfrCredit::Init(QDomElement xNode, const QString& currencyName, int statusId, int currencyScale) {
  // FState is a counter, so a fill nested in another fill still suppresses notifications until the
  // outer one ends.
  ++FState;
  FNode = xNode;
  FCurrencyName = currencyName;
  FStatusId = statusId;
  FCodec.Scale = currencyScale;
  // Edits made on the previous node are forgotten, so Apply never writes them into this one.
  FTouched.clear();
  FillChoices(cbCreditType, Item("CreditType"));
  FillChoices(cbStatus, Item("CreditStatus"));
  edCurrentCreditAmount->setText(FCodec.Shown(Value(Item("CurrentCreditAmount"))));
  edWarningThreshold->setText(FCodec.Shown(Value(Item("WarningThreshold"))));
  edCreditAvailableThreshold->setText(FCodec.Shown(Value(Item("CreditAvailableThreshold"))));
  edPresetCreditAmount->setText(FCodec.Shown(Value(Item("PresetCreditAmount"))));
  FillBits(clbCreditConfiguration, Item("CreditConfiguration"));
  mePeriod->setText(DateTimeText(Item("Period")));
  // The priority comes from SetPriority, which Rebuild calls before Init; the check box is only a
  // display.
  cbPriority->setChecked(FPriority != 0);
  // While the account is not new, only its methods act on a credit.
  const bool open = FStatusId == 0;
  // Priority and status are always read-only on a credit.
  cbPriority->setEnabled(false);
  cbStatus->setEnabled(false);
  cbCreditType->setEnabled(open && Writable(Item("CreditType")));
  edWarningThreshold->setEnabled(open && Writable(Item("WarningThreshold")));
  edCreditAvailableThreshold->setEnabled(open && Writable(Item("CreditAvailableThreshold")));
  edPresetCreditAmount->setEnabled(open && Writable(Item("PresetCreditAmount")));
  clbCreditConfiguration->setEnabled(open && Writable(Item("CreditConfiguration")));
  // Refusal marks from the previous node's text are cleared along with that text.
  for (QLineEdit* e : {edWarningThreshold, edCreditAvailableThreshold, edPresetCreditAmount}) MarkRefused(e, {});
  AfterLoadResource();
  --FState;
}

void TfrCredit::SetPriority(int priority) {
  FPriority = priority;
  cbPriority->setChecked(priority != 0);
}

void TfrCredit::UpdateCommands(bool connected) {
  // Each method button needs a connection and the right to that method.
  btSetAmount->setEnabled(connected && MethodGranted(Item("SetAmountToValue")));
  btUpdateAmount->setEnabled(connected && MethodGranted(Item("UpdateAmount")));
  btInvokeCredit->setEnabled(connected && MethodGranted(Item("InvokeCredit")));
}

void TfrCredit::Changed() {
  // Changes during a fill are dropped, and a frame without a callback reports nothing.
  if (FState) return;
  if (FOnUpdate) FOnUpdate();
}

namespace {
// Pairs each amount edit, as a pointer to member, with its item name, so Check can walk the same
// three pairs on any frame through this->*edit.
struct TCreditAmount {
  QLineEdit* TfrCredit::*edit;
  const char* item;
};
const TCreditAmount kCreditAmounts[] = {{&TfrCredit::edWarningThreshold, "WarningThreshold"},
                                        {&TfrCredit::edCreditAvailableThreshold, "CreditAvailableThreshold"},
                                        {&TfrCredit::edPresetCreditAmount, "PresetCreditAmount"}};
} // namespace

// Every touched amount is checked, even after a refusal, so each refused edit gets its mark; the
// reason kept is the first one.
QString TfrCredit::Check() {
  QString why;
  for (const TCreditAmount& a : kCreditAmounts)
    if (FTouched.contains(this->*a.edit)) TakeAmount(this->*a.edit, FCodec, Item(a.item), &why);
  // The message is prefixed with the credit's name: "<credit> - <item caption>: <reason>".
  return why.isEmpty() ? why : ElementText(FNode) + QStringLiteral(" - ") + why;
}

bool TfrCredit::Apply(QString* reason) {
  // Every touched amount is checked before anything is taken.
  if (const QString why = Check(); !why.isEmpty()) {
    if (reason) *reason = why;
    return false;
  }
  struct Amount {
    QLineEdit* edit;
    const char* item;
  } amounts[] = {{edWarningThreshold, "WarningThreshold"},
                 {edCreditAvailableThreshold, "CreditAvailableThreshold"},
                 {edPresetCreditAmount, "PresetCreditAmount"}};
  for (const Amount& a : amounts)
    if (FTouched.contains(a.edit))
      SetNewValue(Item(a.item), QString::number(*TakeAmount(a.edit, FCodec, Item(a.item), nullptr)));
  // A touched combo box with no selection writes nothing.
  if (FTouched.contains(cbCreditType) && cbCreditType->currentIndex() >= 0)
    SetNewValue(Item("CreditType"), QString::number(cbCreditType->currentData().toInt()));
  if (FTouched.contains(clbCreditConfiguration)) {
    const QDomElement item = Item("CreditConfiguration");
    // The checked rows are merged into the stored bit string through BitsWith, not written as a
    // new value on their own.
    SetNewValue(item, BitsWith(Value(item), Checks(clbCreditConfiguration), int(Checks(clbCreditConfiguration).size()) + 3));
  }
  return true;
}

void TfrCredit::Invoke(const QDomElement& method) {
  if (method.isNull()) return;
  // The amount is asked in this credit's currency scale; a cancelled question invokes nothing.
  const std::optional<QString> param = TfmfSetAmount::Ask(this, method, FCodec.Scale);
  if (!param) return;
  QString reason;
  if (InvokeMethodItem(FHost, method, *param, &reason)) {
    // Success clears the page's refusal through FRefuse before the done message; failure hands the
    // reason to FRefuse when one is set.
    if (FRefuse) FRefuse({});
    TfmxtMeterConfig_v3::ShowPrompt(this, MethodDoneText(ElementText(method)), false);
  } else if (FRefuse) {
    FRefuse(reason);
  }
}

// Charge frame -------------------------------------------------------------------------------------------

TfrCharge::TfrCharge(QWidget* parent) : TfmFrame(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  gbCharge = Named(new QGroupBox(this), QStringLiteral("gbCharge"));
  auto* form = new QFormLayout(gbCharge);
  cbChargeType = Named(new QComboBox(gbCharge), QStringLiteral("cbChargeType"));
  meTotalAmountPaid = ReadOnly(Named(new QLineEdit(gbCharge), QStringLiteral("meTotalAmountPaid")));
  meUnitChargeActivationTime = ReadOnly(Named(new QLineEdit(gbCharge), QStringLiteral("meUnitChargeActivationTime")));
  clbChargeConfiguration = Named(new QListWidget(gbCharge), QStringLiteral("clbChargeConfiguration"));
  meLastCollectionTime = ReadOnly(Named(new QLineEdit(gbCharge), QStringLiteral("meLastCollectionTime")));
  meLastCollectionAmount = ReadOnly(Named(new QLineEdit(gbCharge), QStringLiteral("meLastCollectionAmount")));
  btActivate = Named(new QPushButton(gbCharge), QStringLiteral("btActivate"));
  const std::pair<const char*, QWidget*> rows[] = {{"laChargeType", cbChargeType},
                                                   {"laTotalAmountPaid", meTotalAmountPaid},
                                                   {"laUnitChargeActivationTime", meUnitChargeActivationTime},
                                                   {"laChargeConfiguration", clbChargeConfiguration},
                                                   {"laLastCollectionTime", meLastCollectionTime},
                                                   {"laLastCollectionAmount", meLastCollectionAmount}};
  // Each caption is recorded by name for AfterLoadResource and is the buddy of its control.
  for (const auto& [name, w] : rows) {
    auto* l = Named(new QLabel(gbCharge), QString::fromLatin1(name));
    l->setBuddy(w);
    FLabels.insert(QString::fromLatin1(name), l);
    form->addRow(l, w);
  }
  form->addRow(btActivate);
  layout->addWidget(gbCharge);
  connect(cbChargeType, &QComboBox::activated, this, [this] {
    FTouched.insert(cbChargeType);
    Changed();
  });
  connect(clbChargeConfiguration, &QListWidget::itemChanged, this, [this] {
    if (FState) return;
    FTouched.insert(clbChargeConfiguration);
    Changed();
  });
  connect(btActivate, &QPushButton::clicked, this, [this] {
    QString reason;
    const QDomElement method = xml::Child(FNode, QStringLiteral("ActivatePassiveUnitCharge"));
    // The activation is called with a fixed parameter and asks the user for nothing.
    if (InvokeMethodItem(FHost, method, QStringLiteral("0F00"), &reason)) {
      if (FRefuse) FRefuse({});
      TfmxtMeterConfig_v3::ShowPrompt(this, MethodDoneText(ElementText(method)), false);
    } else if (FRefuse) {
      FRefuse(reason);
    }
  });
}

void TfrCharge::AfterLoadResource() {
  if (FNode.isNull()) return;
  gbCharge->setTitle(ElementText(FNode));
  const std::pair<const char*, const char*> labels[] = {{"laChargeType", "ChargeType"},
                                                        {"laTotalAmountPaid", "TotalAmountPaid"},
                                                        {"laUnitChargeActivationTime", "UnitChargeActivationTime"},
                                                        {"laChargeConfiguration", "ChargeConfiguration"},
                                                        {"laLastCollectionTime", "LastCollectionTime"},
                                                        {"laLastCollectionAmount", "LastCollectionAmount"}};
  for (const auto& [label, item] : labels)
    if (QLabel* l = FLabels.value(QString::fromLatin1(label))) l->setText(ItemCaption(xml::Child(FNode, QString::fromLatin1(item))));
  btActivate->setText(ElementText(xml::Child(FNode, QStringLiteral("ActivatePassiveUnitCharge"))));
}

void TfrCharge::Init(QDomElement xNode, int statusId) {
  ++FState;
  FNode = xNode;
  FStatusId = statusId;
  FTouched.clear();
  // Items are looked up in the new node passed in, which FNode now also holds.
  auto item = [&](const char* name) { return xml::Child(xNode, QString::fromLatin1(name)); };
  FillChoices(cbChargeType, item("ChargeType"));
  meTotalAmountPaid->setText(Value(item("TotalAmountPaid")));
  meUnitChargeActivationTime->setText(DateTimeText(item("UnitChargeActivationTime")));
  FillBits(clbChargeConfiguration, item("ChargeConfiguration"));
  meLastCollectionTime->setText(DateTimeText(item("LastCollectionTime")));
  meLastCollectionAmount->setText(Value(item("LastCollectionAmount")));
  // As with credits, only charge type and configuration can be edited, and only while the status
  // position is 0.
  const bool open = FStatusId == 0;
  cbChargeType->setEnabled(open && Writable(item("ChargeType")));
  clbChargeConfiguration->setEnabled(open && Writable(item("ChargeConfiguration")));
  AfterLoadResource();
  --FState;
}

void TfrCharge::UpdateCommands(bool connected) {
  btActivate->setEnabled(connected && MethodGranted(xml::Child(FNode, QStringLiteral("ActivatePassiveUnitCharge"))));
}

void TfrCharge::Changed() {
  if (FState) return;
  if (FOnUpdate) FOnUpdate();
}

// A charge has no amounts, so nothing is checked and the result is always true.
bool TfrCharge::Apply() {
  if (FTouched.contains(cbChargeType) && cbChargeType->currentIndex() >= 0)
    SetNewValue(xml::Child(FNode, QStringLiteral("ChargeType")), QString::number(cbChargeType->currentData().toInt()));
  if (FTouched.contains(clbChargeConfiguration)) {
    const QDomElement item = xml::Child(FNode, QStringLiteral("ChargeConfiguration"));
    const QList<bool> checks = Checks(clbChargeConfiguration);
    // Unlike the credit frame, the number of checked rows is the length given to BitsWith.
    SetNewValue(item, BitsWith(Value(item), checks, int(checks.size())));
  }
  return true;
}

// The page -----------------------------------------------------------------------------------------------

TfmtCreditSystem::TfmtCreditSystem(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmtCreditSystem"));
  pcCredit = Named(new QTabWidget(this), QStringLiteral("pcCredit"));
  // The tab widget goes above the error line in the page's layout and takes the spare height.
  PageLayout()->insertWidget(PageLayout()->indexOf(FError), pcCredit, 1);

  // The account.
  auto* account = Named(new QWidget, QStringLiteral("tsAccount"));
  auto* grid = new QGridLayout(account);
  int row = 0;
  // Like the credit frame's helper, with a start column; every row here starts at column 0.
  auto add = [&](const QString& labelName, QWidget* w, bool currency, int column = 0) {
    auto* l = Named(new QLabel(account), labelName);
    l->setBuddy(w);
    FLabels.insert(labelName, l);
    grid->addWidget(l, row, column);
    grid->addWidget(w, row, column + 1);
    if (currency) {
      auto* c = new QLabel(account);
      FCurrencyLabels << c;
      grid->addWidget(c, row, column + 2);
    }
    ++row;
  };
  cbCurrencyUnit = Named(new QComboBox(account), QStringLiteral("cbCurrencyUnit"));
  meActivationTime = ReadOnly(Named(new QLineEdit(account), QStringLiteral("meActivationTime")));
  meClosureTime = ReadOnly(Named(new QLineEdit(account), QStringLiteral("meClosureTime")));
  cbStatus = Named(new QComboBox(account), QStringLiteral("cbStatus"));
  edCurrentCreditInUse = AmountEdit(QStringLiteral("edCurrentCreditInUse"), account);
  clbCurrentCreditStatus = Named(new QListWidget(account), QStringLiteral("clbCurrentCreditStatus"));
  edAvailableCredit = ReadOnly(AmountEdit(QStringLiteral("edAvailableCredit"), account));
  edAmountToClear = ReadOnly(AmountEdit(QStringLiteral("edAmountToClear"), account));
  edClearanceThreshold = AmountEdit(QStringLiteral("edClearanceThreshold"), account);
  edAggregatedDebt = ReadOnly(AmountEdit(QStringLiteral("edAggregatedDebt"), account));
  edMaxProvision = AmountEdit(QStringLiteral("edMaxProvision"), account);
  edMaxProvisionPeriod = AmountEdit(QStringLiteral("edMaxProvisionPeriod"), account);
  add(QStringLiteral("laCurrencyUnit"), cbCurrencyUnit, false);
  add(QStringLiteral("laActivationTime"), meActivationTime, false);
  add(QStringLiteral("laClosureTime"), meClosureTime, false);
  add(QStringLiteral("laStatus"), cbStatus, false);
  add(QStringLiteral("laCurrentCreditInUse"), edCurrentCreditInUse, false);
  add(QStringLiteral("laAvailableCredit"), edAvailableCredit, true);
  add(QStringLiteral("laAmountToClear"), edAmountToClear, true);
  add(QStringLiteral("laClearanceThreshold"), edClearanceThreshold, true);
  add(QStringLiteral("laAggregatedDebt"), edAggregatedDebt, true);
  add(QStringLiteral("laMaxProvision"), edMaxProvision, true);
  add(QStringLiteral("laMaxProvisionPeriod"), edMaxProvisionPeriod, false);
  // The row after the last field is kept for the command buttons, below all the fields.
  const int rows = row;
  row = 0;
  auto* statusLabel = Named(new QLabel(account), QStringLiteral("laCurrentCreditStatus"));
  FLabels.insert(statusLabel->objectName(), statusLabel);
  grid->addWidget(statusLabel, 0, 3);
  // The credit status list sits in column 3 and spans rows 1 to 6, beside the fields.
  grid->addWidget(clbCurrentCreditStatus, 1, 3, 6, 1);
  auto* commands = new QHBoxLayout;
  btActivate = Named(new QPushButton(account), QStringLiteral("btActivate"));
  btClose = Named(new QPushButton(account), QStringLiteral("btClose"));
  btReset = Named(new QPushButton(account), QStringLiteral("btReset"));
  for (QPushButton* b : {btActivate, btClose, btReset}) commands->addWidget(b);
  commands->addStretch();
  grid->addLayout(commands, rows, 0, 1, 4);
  grid->setRowStretch(rows + 1, 1);
  grid->setColumnStretch(4, 1);
  pcCredit->addTab(account, QString());

  // Credits stacked from the top, charges side by side.
  auto* credits = new QScrollArea;
  credits->setObjectName(QStringLiteral("sbCredits"));
  credits->setWidgetResizable(true);
  FCreditClient = new QWidget(credits);
  auto* stack = new QVBoxLayout(FCreditClient);
  // The layouts start with only a stretch. Credits are inserted ahead of it by position, and
  // charges just before it, so the stretch stays last.
  stack->addStretch();
  credits->setWidget(FCreditClient);
  pcCredit->addTab(credits, QString());
  auto* charges = new QScrollArea;
  charges->setObjectName(QStringLiteral("sbCharges"));
  charges->setWidgetResizable(true);
  FChargeClient = new QWidget(charges);
  auto* side = new QHBoxLayout(FChargeClient);
  side->addStretch();
  charges->setWidget(FChargeClient);
  pcCredit->addTab(charges, QString());

  // Page edits request a state update instead of notifying a callback; UpdateState then checks the
  // touched entries.
  connect(cbCurrencyUnit, &QComboBox::activated, this, [this] {
    FTouched.insert(cbCurrencyUnit);
    RequestUpdateState();
  });
  connect(cbStatus, &QComboBox::activated, this, [this] {
    FTouched.insert(cbStatus);
    RequestUpdateState();
  });
  for (QLineEdit* e : {edCurrentCreditInUse, edClearanceThreshold, edMaxProvision, edMaxProvisionPeriod})
    connect(e, &QLineEdit::textEdited, this, [this, e] {
      FTouched.insert(e);
      RequestUpdateState();
    });
  connect(clbCurrentCreditStatus, &QListWidget::itemChanged, this, [this] {
    if (FState) return;
    FTouched.insert(clbCurrentCreditStatus);
    RequestUpdateState();
  });
  // Closing and resetting ask for confirmation first; activating does not.
  connect(btActivate, &QPushButton::clicked, this, [this] { InvokeAccount("ActivateAccount", nullptr); });
  connect(btClose, &QPushButton::clicked, this, [this] { InvokeAccount("CloseAccount", "ConfirmCloseAccount"); });
  connect(btReset, &QPushButton::clicked, this, [this] { InvokeAccount("ResetAccount", "ConfirmResetAccount"); });
}

QDomElement TfmtCreditSystem::Item(const char* name) const { return xml::Child(FxAccount, QString::fromLatin1(name)); }

void TfmtCreditSystem::AfterLoadResource() {
  if (FxAccount.isNull()) return;
  pcCredit->setTabText(0, ElementText(FxAccount));
  pcCredit->setTabText(1, ElementText(FxCredit));
  pcCredit->setTabText(2, ElementText(FxCharge));
  const QDomElement currency = Item("Currency");
  const std::pair<const char*, QDomElement> labels[] = {
      {"laCurrencyUnit", Member(currency, QStringLiteral("currency_unit"))},
      {"laActivationTime", Item("AccountActivationTime")},
      {"laClosureTime", Item("AccountClosureTime")},
      {"laStatus", Member(Item("ModeAndStatus"), QStringLiteral("account_status"))},
      {"laCurrentCreditInUse", Item("CurrentCreditInUse")},
      {"laCurrentCreditStatus", Item("CurrentCreditStatus")},
      {"laAvailableCredit", Item("AvailableCredit")},
      {"laAmountToClear", Item("AmountToClear")},
      {"laClearanceThreshold", Item("ClearanceThreshold")},
      {"laAggregatedDebt", Item("AggregatedDebt")},
      {"laMaxProvision", Item("MaxProvision")},
      {"laMaxProvisionPeriod", Item("MaxProvisionPeriod")}};
  for (const auto& [label, item] : labels)
    if (QLabel* l = FLabels.value(QString::fromLatin1(label))) l->setText(ItemCaption(item));
  btActivate->setText(ElementText(Item("ActivateAccount")));
  btClose->setText(ElementText(Item("CloseAccount")));
  btReset->setText(ElementText(Item("ResetAccount")));
  for (QLabel* c : FCurrencyLabels) c->setText(FCurrencyName);
}

void TfmtCreditSystem::Rebuild() {
  // FState covers the whole rebuild, including the frames' Init calls, so no fill counts as an
  // edit or triggers a check part way through.
  ++FState;
  TakeResult();
  setWindowTitle(FCaption);
  FTouched.clear();
  FxAccount = xml::Child(FxLocale, QStringLiteral("Account"));
  FxCredit = xml::Child(FxLocale, QStringLiteral("Credit"));
  FxCharge = xml::Child(FxLocale, QStringLiteral("Charge"));
  const QDomElement currency = Item("Currency");
  bool ok = false;
  const int scale = Value(xml::Child(currency, QStringLiteral("currency_scale"))).toInt(&ok);
  // A scale that is missing, not a number or outside -9 to 9 falls back to 0: "-2" gives -2, "12"
  // gives 0.
  FCodec.Scale = ok && scale >= -9 && scale <= 9 ? scale : 0;
  // The currency name is cut to 16 characters wherever it is shown.
  FCurrencyName = Value(xml::Child(currency, QStringLiteral("currency_name"))).left(16);
  FillChoices(cbStatus, Member(Item("ModeAndStatus"), QStringLiteral("account_status")));
  // The status position: 0 for a new account (and for an account whose status was not read).
  FStatusId = std::max(0, cbStatus->currentIndex());
  FillChoices(cbCurrencyUnit, Member(currency, QStringLiteral("currency_unit")));
  meActivationTime->setText(DateTimeText(Item("AccountActivationTime")));
  meClosureTime->setText(DateTimeText(Item("AccountClosureTime")));
  edCurrentCreditInUse->setText(Value(Item("CurrentCreditInUse")));
  FillBits(clbCurrentCreditStatus, Item("CurrentCreditStatus"));
  edAvailableCredit->setText(FCodec.Shown(Value(Item("AvailableCredit"))));
  edAmountToClear->setText(FCodec.Shown(Value(Item("AmountToClear"))));
  edClearanceThreshold->setText(FCodec.Shown(Value(Item("ClearanceThreshold"))));
  edAggregatedDebt->setText(FCodec.Shown(Value(Item("AggregatedDebt"))));
  edMaxProvision->setText(FCodec.Shown(Value(Item("MaxProvision"))));
  edMaxProvisionPeriod->setText(Value(Item("MaxProvisionPeriod")));
  const bool open = FStatusId == 0;
  // Status, credit in use and credit status depend only on write access. The other editable fields
  // also need the status position to be 0.
  cbStatus->setEnabled(Writable(Item("ModeAndStatus")));
  cbCurrencyUnit->setEnabled(open && Writable(currency));
  edCurrentCreditInUse->setEnabled(Writable(Item("CurrentCreditInUse")));
  clbCurrentCreditStatus->setEnabled(Writable(Item("CurrentCreditStatus")));
  edClearanceThreshold->setEnabled(open && Writable(Item("ClearanceThreshold")));
  edMaxProvision->setEnabled(open && Writable(Item("MaxProvision")));
  edMaxProvisionPeriod->setEnabled(open && Writable(Item("MaxProvisionPeriod")));
  for (QLineEdit* e : {edCurrentCreditInUse, edClearanceThreshold, edMaxProvision, edMaxProvisionPeriod}) MarkRefused(e, {});

  // Credits: those of the reference list first, in its order, then the others.
  const QStringList refs = ReferenceListOf(Value(Item("CreditReferenceList"))).value_or(QStringList{});
  QList<QDomElement> ordered;
  QHash<QString, int> priority;
  const auto creditItems = xml::Children(FxCredit);
  // For each position r of the reference list, the credit whose SetAmountToValue method has that
  // logical name takes priority r + 1. The priority check gives each credit one position only.
  for (int r = 0; r < refs.size(); ++r)
    for (const QDomElement& c : creditItems)
      if (auto m = ItemMethodOf(xml::Child(c, QStringLiteral("SetAmountToValue")))) {
        const QStringList parts = m->Ln.split(QLatin1Char('.'));
        QString hex;
        // Each decimal part of the logical name becomes two upper-case hex digits:
        // "0.0.19.1.0.255" gives "0000130100FF", the form of the list entries.
        for (const QString& p : parts) hex += QStringLiteral("%1").arg(p.toInt(), 2, 16, QLatin1Char('0')).toUpper();
        if (hex == refs[r] && !priority.contains(c.tagName())) {
          priority.insert(c.tagName(), r + 1);
          ordered << c;
        }
      }
  // Credits the list does not name follow in document order. Their priority looks up to 0, so
  // their priority box stays unchecked.
  for (const QDomElement& c : creditItems)
    if (!priority.contains(c.tagName())) ordered << c;
  auto* stack = static_cast<QVBoxLayout*>(FCreditClient->layout());
  // One tint for each of the first four positions.
  static const QColor tints[] = {QColor(0xDC, 0xDC, 0xFF), QColor(0xFF, 0xFF, 0xDC), QColor(0xDC, 0xFF, 0xDC),
                                 QColor(0xFF, 0xDC, 0xDC)};
  // Frames report through the page's refusal line, and a success message clears it.
  auto refuse = [this](const QString& why) { ShowRefusal(why); };
  for (int i = 0; i < ordered.size(); ++i) {
    const QDomElement c = ordered[i];
    const QString name = QStringLiteral("frCredit") + c.tagName();
    // Frames are kept by object name across rebuilds and created only for a credit not seen
    // before.
    TfrCredit* frame = FCredits.value(name);
    if (!frame) {
      frame = new TfrCredit(FCreditClient);
      frame->setObjectName(name);
      // The callback also tests the page's FState, so a frame's change during the page's rebuild
      // is not acted on.
      frame->SetOnUpdate([this] {
        if (!FState) RequestUpdateState();
      });
      FCredits.insert(name, frame);
      // The tint is set only when a frame is created, by its position at that time, and it keeps
      // that tint when a later rebuild moves it.
      if (i < 4) {
        frame->setAutoFillBackground(true);
        QPalette p = frame->palette();
        p.setColor(QPalette::Window, tints[i]);
        frame->setPalette(p);
      }
    }
    // Removing and inserting moves a kept frame to position i, so the stack follows the new order.
    stack->removeWidget(frame);
    stack->insertWidget(i, frame);
    frame->SetHost(Host, refuse);
    frame->SetPriority(priority.value(c.tagName()));
    // A page this user may not change shows its credits as a locked account does.
    frame->Init(c, FCurrencyName, FEditable ? FStatusId : std::max(FStatusId, 1), FCodec.Scale);
  }
  auto* side = static_cast<QHBoxLayout*>(FChargeClient->layout());
  for (const QDomElement& c : xml::Children(FxCharge)) {
    const QString name = QStringLiteral("frCharge") + c.tagName();
    TfrCharge* frame = FCharges.value(name);
    if (!frame) {
      frame = new TfrCharge(FChargeClient);
      frame->setObjectName(name);
      frame->SetOnUpdate([this] {
        if (!FState) RequestUpdateState();
      });
      // New charge frames go just before the stretch, in document order; a kept frame keeps its
      // place.
      side->insertWidget(side->count() - 1, frame);
      FCharges.insert(name, frame);
    }
    frame->SetHost(Host, refuse);
    // As with credits, a page the user may not change passes a status position of at least 1,
    // which locks the frame.
    frame->Init(c, FEditable ? FStatusId : std::max(FStatusId, 1));
  }
  AfterLoadResource();
  --FState;
}

QString TfmtCreditSystem::Check() {
  QString reason;
  // Currency amounts pass through the codec; credit in use and the provision period are taken as
  // plain integers. All four are checked, and the first refusal's reason is returned.
  if (FTouched.contains(edClearanceThreshold)) TakeAmount(edClearanceThreshold, FCodec, Item("ClearanceThreshold"), &reason);
  if (FTouched.contains(edMaxProvision)) TakeAmount(edMaxProvision, FCodec, Item("MaxProvision"), &reason);
  if (FTouched.contains(edCurrentCreditInUse)) TakeInteger(edCurrentCreditInUse, Item("CurrentCreditInUse"), &reason);
  if (FTouched.contains(edMaxProvisionPeriod)) TakeInteger(edMaxProvisionPeriod, Item("MaxProvisionPeriod"), &reason);
  return reason;
}

void TfmtCreditSystem::UpdateState() {
  // The base class updates first, so the refusal test below can still disable the Apply action it
  // enabled.
  TfmtConfig::UpdateState();
  const bool connected = Host && Host->Manager() && Host->Manager()->Connected();
  btActivate->setEnabled(connected && FEditable && MethodGranted(Item("ActivateAccount")));
  btClose->setEnabled(connected && FEditable && MethodGranted(Item("CloseAccount")));
  btReset->setEnabled(connected && FEditable && MethodGranted(Item("ResetAccount")));
  // Frame commands need a connection and a page the user may change, like the account commands.
  for (TfrCredit* f : FCredits) f->UpdateCommands(connected && FEditable);
  for (TfrCharge* f : FCharges) f->UpdateCommands(connected && FEditable);
  // During a fill no checks run; the method returns after the command buttons.
  if (FState) return;
  // A refused entry keeps Apply disabled, with its reason on the page.
  QString refused = Check();
  for (TfrCredit* f : FCredits) {
    const QString r = f->Check();
    // The page's own refusal is shown before any frame's. Every frame is still checked so that its
    // edits are marked.
    if (refused.isEmpty()) refused = r;
  }
  ShowRefusal(refused);
  if (!refused.isEmpty()) acApply->setEnabled(false);
}

bool TfmtCreditSystem::Collect() {
  // The page and then every frame are checked in full before the first SetNewValue.
  if (const QString r = Check(); !r.isEmpty()) {
    ShowRefusal(r);
    return false;
  }
  // Every credit frame is checked before any value is taken.
  for (TfrCredit* f : FCredits)
    if (const QString r = f->Check(); !r.isEmpty()) {
      ShowRefusal(r);
      return false;
    }
  // Every touched amount passed Check just above, so each TakeAmount dereference has a value.
  if (FTouched.contains(edClearanceThreshold))
    SetNewValue(Item("ClearanceThreshold"), QString::number(*TakeAmount(edClearanceThreshold, FCodec, Item("ClearanceThreshold"), nullptr)));
  if (FTouched.contains(edMaxProvision))
    SetNewValue(Item("MaxProvision"), QString::number(*TakeAmount(edMaxProvision, FCodec, Item("MaxProvision"), nullptr)));
  if (FTouched.contains(edCurrentCreditInUse))
    SetNewValue(Item("CurrentCreditInUse"), QString::number(*TakeInteger(edCurrentCreditInUse, Item("CurrentCreditInUse"), nullptr)));
  if (FTouched.contains(edMaxProvisionPeriod))
    SetNewValue(Item("MaxProvisionPeriod"), QString::number(*TakeInteger(edMaxProvisionPeriod, Item("MaxProvisionPeriod"), nullptr)));
  // A touched combo box with no selection writes nothing.
  if (FTouched.contains(cbCurrencyUnit) && cbCurrencyUnit->currentIndex() >= 0)
    SetNewValue(xml::Child(Item("Currency"), QStringLiteral("currency_unit")), QString::number(cbCurrencyUnit->currentData().toInt()));
  if (FTouched.contains(cbStatus) && cbStatus->currentIndex() >= 0)
    SetNewValue(xml::Child(Item("ModeAndStatus"), QStringLiteral("account_status")), QString::number(cbStatus->currentData().toInt()));
  if (FTouched.contains(clbCurrentCreditStatus)) {
    const QDomElement item = Item("CurrentCreditStatus");
    SetNewValue(item, BitsWith(Value(item), Checks(clbCurrentCreditStatus), int(Checks(clbCurrentCreditStatus).size())));
  }
  // Each frame checks again in Apply; the first refusal is shown and ends the collection.
  for (TfrCredit* f : FCredits) {
    QString reason;
    if (!f->Apply(&reason)) {
      ShowRefusal(reason);
      return false;
    }
  }
  // Charge frames have nothing to refuse.
  for (TfrCharge* f : FCharges) f->Apply();
  return true;
}

void TfmtCreditSystem::InvokeAccount(const char* item, const char* confirmKey) {
  const QDomElement method = Item(item);
  if (method.isNull()) return;
  if (confirmKey) {
    // The question comes from the resource strings under the given key, with a fixed English
    // fallback.
    const QString question = GetResourceString(QString::fromLatin1(confirmKey), QStringLiteral("Confirmation"),
                                               QStringLiteral("Continue?"));
    if (!TfmxtMeterConfig_v3::ShowPrompt(this, question, true)) return;
  }
  QString reason;
  // The account methods take no parameter. The outcome message, success or reason, is kept in
  // FLastMessage as well as shown.
  if (InvokeMethodItem(Host, method, {}, &reason)) {
    ShowRefusal({});
    FLastMessage = MethodDoneText(ElementText(method));
    TfmxtMeterConfig_v3::ShowPrompt(this, FLastMessage, false);
  } else {
    FLastMessage = reason;
    ShowRefusal(reason);
  }
}

} // namespace qorv
