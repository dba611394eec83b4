/*
 * Builds and drives the limiter page: TfmtLimiter keeps one TfrLimiter frame per child of the
 * locale's "limiters" node, keyed by "frLimiter" plus the item's tag, reused across rebuilds and
 * hidden when no longer listed. Each frame's Init reads the limiter's child items, fills the
 * monitored-value list and shows the stored values. User edits mark the frame touched and ask the
 * page for a state update. UpdateState and Collect run Check on every visible frame, and only when
 * none refuses does Apply turn the edits into pending values. The FState counters keep changes
 * made by code from being reported as user changes.
 */
#include "gui/config/LimiterPage.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "base/Xml.h"
#include "description/Address.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "description/Values.h"
#include "gui/config/MethodItems.h"
#include "gui/session/DlmsManager.h"
#include "session/DlmsSession.h"

namespace qorv {

namespace {

// Names the widget and returns the same pointer, so creating, naming and assigning fit in one
// expression; the names are what findChild later matches.
template <class W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

const QString kRefused = QStringLiteral("refused");

// The edit takes at most kLimiterTextMax characters and is at least as wide as twelve '0' digits
// in its font.
QLineEdit* NumberEdit(const QString& name, QWidget* parent) {
  auto* e = Named(new QLineEdit(parent), name);
  e->setMaxLength(kLimiterTextMax);
  e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
  return e;
}


// The label text for an item: its localized text plus a colon, or empty when the limiter node
// lacks that item, which leaves the label blank.
QString ItemCaption(const QDomElement& e) { return e.isNull() ? QString() : ElementText(e) + QLatin1Char(':'); }

// True only for an existing item with a non-empty current value; Init hides the emergency
// threshold otherwise.
bool HasValue(const QDomElement& e) { return !e.isNull() && CurrentValue(e).has_value() && !CurrentValue(e)->isEmpty(); }

} // namespace

// The frame ------------------------------------------------------------------------------------------------

TfrLimiter::TfrLimiter(QWidget* parent) : TfmFrame(parent) {
  setWindowTitle(QStringLiteral("Limiter"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = Named(new QGroupBox(this), QStringLiteral("gbLimiter"));
  auto* grid = new QGridLayout(box);
  laObject = Named(new QLabel(QStringLiteral("Monitored value:"), box), QStringLiteral("laObject"));
  cbObject = Named(new QComboBox(box), QStringLiteral("cbObject"));
  laObject->setBuddy(cbObject);
  grid->addWidget(laObject, 0, 0);
  grid->addWidget(cbObject, 0, 1, 1, 2, Qt::AlignLeft);

  gbTresholds = Named(new QGroupBox(QStringLiteral("Tresholds"), box), QStringLiteral("gbTresholds"));
  auto* tg = new QGridLayout(gbTresholds);
  laTresholdActive = Named(new QLabel(gbTresholds), QStringLiteral("laTresholdActive"));
  edTresholdActive = NumberEdit(QStringLiteral("edTresholdActive"), gbTresholds);
  // The active threshold is display only: it is never added to FTouched, so Check and Apply never
  // read it.
  edTresholdActive->setReadOnly(true);
  laTresholdNormal = Named(new QLabel(gbTresholds), QStringLiteral("laTresholdNormal"));
  edTresholdNormal = NumberEdit(QStringLiteral("edTresholdNormal"), gbTresholds);
  laTresholdEmergency = Named(new QLabel(gbTresholds), QStringLiteral("laTresholdEmergency"));
  edTresholdEmergency = NumberEdit(QStringLiteral("edTresholdEmergency"), gbTresholds);
  int row = 0;
  // Each label becomes its edit's buddy; the label takes column 0 and the edit column 1 of the
  // next row.
  for (auto [la, ed] : {std::pair{laTresholdActive, edTresholdActive}, std::pair{laTresholdNormal, edTresholdNormal},
                        std::pair{laTresholdEmergency, edTresholdEmergency}}) {
    la->setBuddy(ed);
    tg->addWidget(la, row, 0);
    tg->addWidget(ed, row++, 1);
  }
  grMinimal = Named(new QGroupBox(QStringLiteral("Minimal duration"), box), QStringLiteral("grMinimal"));
  auto* mg = new QGridLayout(grMinimal);
  laMinimalOver = Named(new QLabel(grMinimal), QStringLiteral("laMinimalOver"));
  edMinimalOver = NumberEdit(QStringLiteral("edMinimalOver"), grMinimal);
  laMinimalUnder = Named(new QLabel(grMinimal), QStringLiteral("laMinimalUnder"));
  edMinimalUnder = NumberEdit(QStringLiteral("edMinimalUnder"), grMinimal);
  laCount = Named(new QLabel(grMinimal), QStringLiteral("laCount"));
  edCount = NumberEdit(QStringLiteral("edCount"), grMinimal);
  row = 0;
  for (auto [la, ed] : {std::pair{laMinimalOver, edMinimalOver}, std::pair{laMinimalUnder, edMinimalUnder},
                        std::pair{laCount, edCount}}) {
    la->setBuddy(ed);
    mg->addWidget(la, row, 0);
    mg->addWidget(ed, row++, 1);
  }
  // Thresholds span columns 0 and 1 of row 1 and the durations sit in column 2; the stretch on
  // column 3 keeps everything packed to the left.
  grid->addWidget(gbTresholds, 1, 0, 1, 2);
  grid->addWidget(grMinimal, 1, 2);
  acClear = Named(new QAction(QStringLiteral("Clear"), this), QStringLiteral("acClear"));
  // Starts disabled; Init enables it only when the limiter can actually be cleared.
  acClear->setEnabled(false);
  auto* clear = Named(new QToolButton(box), QStringLiteral("buClear"));
  clear->setDefaultAction(acClear);
  grid->addWidget(clear, 0, 2, Qt::AlignRight);
  // The frame only reports the logical name; the page sends the method. An empty FLn (no class 71
  // address) reports nothing.
  connect(acClear, &QAction::triggered, this, [this] {
    if (FOnClear && !FLn.isEmpty()) FOnClear(FLn);
  });
  grid->setColumnStretch(3, 1);
  layout->addWidget(box);

  // Maps the chosen combo row back to its FTargets entry; the Null choice leaves FTarget at -1.
  // Example: with rows Null (0) and A (1), choosing row 1 selects the entry whose Index is 1, and
  // its Scale then governs the thresholds.
  connect(cbObject, &QComboBox::activated, this, [this](int index) {
    if (FState) return;
    FObjectTouched = true;
    FTarget = -1;
    for (int i = 0; i < FTargets.size(); ++i)
      if (FTargets[i].Index == index && !FTargets[i].Choice.IsNull()) FTarget = i;
    Changed();
  });
  // Only the writable edits are tracked; FTouched limits Check and Apply to what the user actually
  // changed.
  for (QLineEdit* e : {edTresholdNormal, edTresholdEmergency, edMinimalOver, edMinimalUnder, edCount})
    connect(e, &QLineEdit::textEdited, this, [this, e] {
      FTouched.insert(e);
      Changed();
    });
}

// Init calls this last, after FNode, the items and FTargets are set; before the first Init FNode
// is null and nothing is relabelled.
void TfrLimiter::AfterLoadResource() {
  // The labels are the items' captions, not window texts.
  if (FNode.isNull()) return;
  // The limiter's own caption (its usual target) names the frame; the shared limiter text only without one.
  const QString own = FNode.attribute(QLatin1String(LanguageCode(CurrentLanguageIndex())));
  if (auto* box = findChild<QGroupBox*>(QStringLiteral("gbLimiter")))
    box->setTitle(own.isEmpty() ? ElementText(FNode) : own);
  laTresholdActive->setText(ItemCaption(FTresholdActive));
  laTresholdNormal->setText(ItemCaption(FTresholdNormal));
  laTresholdEmergency->setText(ItemCaption(FTresholdEmergency));
  laMinimalOver->setText(ItemCaption(FMinimaOver));
  laMinimalUnder->setText(ItemCaption(FMinimaUnder));
  laCount->setText(ItemCaption(FCount));
  // The method item M-1, when present, gives the Clear action its localized text.
  const QDomElement clear = xml::Child(FNode, QStringLiteral("M-1"));
  if (!clear.isNull()) acClear->setText(ElementText(clear));
  // The list's texts follow the language too.
  for (int i = 0; i < FTargets.size() && i < cbObject->count(); ++i)
    cbObject->setItemText(FTargets[i].Index, ElementText(xml::Child(FObjects, FTargets[i].Choice.Name)));
}

void TfrLimiter::Init(QDomElement xNode, QDomElement xObjects, const TObjects& meterObjects) {
  // Raised for the whole load so that filling the controls never calls FOnUpdate; it must stay
  // paired with the decrement at the end.
  ++FState;
  FNode = xNode;
  FObjects = xObjects;
  // A missing child yields a null element, which every later use treats as an absent item.
  auto item = [&](const char* name) { return xml::Child(xNode, QString::fromLatin1(name)); };
  FMonitoredValue = item("A2");
  FTresholdActive = item("A3");
  FTresholdNormal = item("A4");
  FTresholdEmergency = item("A5");
  FMinimaOver = item("A6");
  FMinimaUnder = item("A7");
  FActions = item("A11");
  FCount = item("A-1");
  FLn.clear();
  try {
    // Only an address of class 71 gives a logical name; another class or an address that throws
    // leaves FLn empty and Clear disabled.
    const TItemAddress a = ElementAddress(xNode);
    if (a.Class_id == 71) FLn = QString::fromStdString(a.ToString());
  } catch (const std::exception&) {
    // an item without a usable address cannot be cleared
  }
  // Offered when the description grants the method and the connected meter lists this limiter.
  const QDomElement clear = item("M-1");
  acClear->setVisible(!clear.isNull());
  // Enabling needs M-1 with access "1", a logical name, a known meter list and class 71 for that
  // name in it; without a connection (meterObjects nullopt) Clear stays visible but disabled.
  acClear->setEnabled(!clear.isNull() && clear.attribute(QStringLiteral("access")) == QLatin1String("1") &&
                      !FLn.isEmpty() && meterObjects && meterObjects->value(FLn) == 71);

  // A reload starts with nothing touched, so nothing from a previous load becomes pending.
  FObjectTouched = false;
  FTouched.clear();
  // The choices: Null always, the others when the meter lists their object.
  cbObject->clear();
  FTargets.clear();
  FTarget = -1;
  const QList<TLimiterChoice> choices = LimiterChoices(xObjects);
  // Without a meter list every choice is added; with one, a non-null choice whose logical name the
  // meter lacks is skipped. Each entry records its combo row and the meter's class id for it, 0
  // when the list is absent or lacks the name.
  for (const TLimiterChoice& c : choices) {
    const bool known = !meterObjects || meterObjects->contains(c.Ln);
    if (!c.IsNull() && !known) continue;
    QDomElement e = xml::Child(xObjects, c.Name);
    cbObject->addItem(ElementText(e));
    const int classId = meterObjects ? meterObjects->value(c.Ln) : 0;
    FTargets << TTarget{c, cbObject->count() - 1, classId};
  }
  cbObject->setCurrentIndex(0);

  // The monitored value selects its target; a value the list does not offer shows Null.
  FStoredMonitored = MonitoredValueOf(CurrentValue(FMonitoredValue).value_or(QString())).value_or(TMonitoredValue{});
  for (int i = 0; i < FTargets.size(); ++i)
    if (FTargets[i].Choice.Ln == FStoredMonitored.Ln && !FTargets[i].Choice.IsNull()) {
      FTarget = i;
      // Without the meter's list the stored class stands.
      if (!meterObjects) FTargets[i].ClassId = FStoredMonitored.ClassId;
    }
  if (FTarget >= 0) cbObject->setCurrentIndex(FTargets[FTarget].Index);

  // Thresholds are shown scaled by the selected target's Scale, 1.0 when no target is selected.
  const double scale = Scale();
  edTresholdActive->setText(ThresholdShown(CurrentValue(FTresholdActive).value_or(QString()), scale));
  edTresholdNormal->setText(ThresholdShown(CurrentValue(FTresholdNormal).value_or(QString()), scale));
  edTresholdEmergency->setText(ThresholdShown(CurrentValue(FTresholdEmergency).value_or(QString()), scale));
  const bool emergency = HasValue(FTresholdEmergency);
  laTresholdEmergency->setVisible(emergency);
  edTresholdEmergency->setVisible(emergency);
  edMinimalOver->setText(CurrentValue(FMinimaOver).value_or(QString()));
  edMinimalUnder->setText(CurrentValue(FMinimaUnder).value_or(QString()));
  // The count is shown only when A-1 exists with an access other than empty or "0".
  const bool count = !FCount.isNull() && !FCount.attribute(QStringLiteral("access")).isEmpty() &&
                     FCount.attribute(QStringLiteral("access")) != QLatin1String("0");
  laCount->setVisible(count);
  edCount->setVisible(count);
  edCount->setText(CurrentValue(FCount).value_or(QString()));
  // The actions are kept only with scripts the meter lists.
  FKeptActions = ActionsOf(CurrentValue(FActions).value_or(QString()));
  if (FKeptActions && meterObjects)
    for (TLimiterAction* a : {&FKeptActions->Over, &FKeptActions->Under})
      if (!a->ScriptLn.isEmpty() && !meterObjects->contains(a->ScriptLn)) *a = TLimiterAction{};
  AfterLoadResource();
  // Clears any refusal mark left from a previous load.
  for (QLineEdit* e : {edTresholdNormal, edTresholdEmergency, edMinimalOver, edMinimalUnder, edCount}) MarkRefused(e, {});
  --FState;
}

// Points into FTargets, so it is valid only until the next Init clears that list.
const TfrLimiter::TTarget* TfrLimiter::Target() const { return FTarget >= 0 ? &FTargets[FTarget] : nullptr; }

double TfrLimiter::Scale() const { return Target() ? Target()->Choice.Scale : 1.0; }

void TfrLimiter::Changed() {
  if (FState) return;
  if (FOnUpdate) FOnUpdate();
}

// Rewrites the edit even though the method is const: when the target has a fixed Default, e.g.
// Default "0" and typed "5", the edit becomes "0" and "0" is encoded. Without a target, type code
// 6 and scale 1.0 are used.
std::optional<QString> TfrLimiter::Threshold(QLineEdit* e, QString* reason) const {
  const TTarget* t = Target();
  // A fixed threshold of the monitored value replaces what was typed.
  if (t && !t->Choice.Default.isEmpty() && e->text() != t->Choice.Default) e->setText(t->Choice.Default);
  return ThresholdValue(e->text(), t ? t->Choice.TypeCode : 6, t ? t->Choice.Scale : 1.0, reason);
}

QString TfrLimiter::Check() {
  QString first;
  // Marks or unmarks the edit and remembers the first refusal as "caption reason", naming the item
  // that belongs to the edit.
  auto note = [&](QLineEdit* e, bool ok, const QString& reason) {
    MarkRefused(e, ok ? QString() : reason);
    if (!ok && first.isEmpty()) first = ItemCaption(e == edTresholdNormal        ? FTresholdNormal
                                                    : e == edTresholdEmergency ? FTresholdEmergency
                                                    : e == edMinimalOver       ? FMinimaOver
                                                    : e == edMinimalUnder      ? FMinimaUnder
                                                                               : FCount) +
                                         QLatin1Char(' ') + reason;
  };
  // Only what would be written is checked: what the user changed, and the thresholds of a new monitored value.
  auto touched = [&](QLineEdit* e) { return FTouched.contains(e) || (FObjectTouched && (e == edTresholdNormal || e == edTresholdEmergency)); };
  ++FState;
  QString reason;
  // The normal threshold is checked only when its item exists; the emergency one only while Init
  // left its edit visible.
  if (!FTresholdNormal.isNull() && touched(edTresholdNormal))
    note(edTresholdNormal, Threshold(edTresholdNormal, &reason).has_value(), reason);
  if (edTresholdEmergency->isVisibleTo(this) && touched(edTresholdEmergency))
    note(edTresholdEmergency, Threshold(edTresholdEmergency, &reason).has_value(), reason);
  for (QLineEdit* e : {edMinimalOver, edMinimalUnder})
    if (touched(e)) note(e, SecondsValue(e->text(), &reason).has_value(), reason);
  if (edCount->isVisibleTo(this) && touched(edCount)) {
    bool ok = false;
    const int n = edCount->text().trimmed().toInt(&ok);
    // The count must be a whole number from 0 to 255: "abc" fails toInt and "256" is out of range,
    // both refused with the reason "0..255".
    note(edCount, ok && n >= 0 && n <= 255, QStringLiteral("0..255"));
  }
  --FState;
  return first;
}

bool TfrLimiter::Apply(QString* reason) {
  // Apply reruns Check, so nothing is written while any touched edit is refused; with nothing
  // touched it writes nothing and still returns true.
  const QString refused = Check();
  if (!refused.isEmpty()) {
    if (reason) *reason = refused;
    return false;
  }
  ++FState;
  const TTarget* t = Target();
  // A new monitored value sets the whole limiter anew: its thresholds (in the new value's type) and its actions.
  if (FObjectTouched && !FMonitoredValue.isNull()) {
    TMonitoredValue m;
    // The new value is written as the target's class, logical name and attribute 2; the Null
    // choice writes a default TMonitoredValue.
    if (t) m = TMonitoredValue{t->ClassId, t->Choice.Ln, 2};
    SetNewValue(FMonitoredValue, MonitoredValueText(m));
    if (FKeptActions && !FActions.isNull()) SetNewValue(FActions, ActionsText(*FKeptActions));
  }
  // After a new monitored value both thresholds are rewritten whether edited or not, since they
  // are encoded in the new value's type; durations and count are written only when edited.
  auto touched = [&](QLineEdit* e) { return FObjectTouched || FTouched.contains(e); };
  if (!FTresholdNormal.isNull() && touched(edTresholdNormal)) SetNewValue(FTresholdNormal, Threshold(edTresholdNormal, nullptr));
  if (!FTresholdEmergency.isNull() && edTresholdEmergency->isVisibleTo(this) && touched(edTresholdEmergency))
    SetNewValue(FTresholdEmergency, Threshold(edTresholdEmergency, nullptr));
  if (!FMinimaOver.isNull() && FTouched.contains(edMinimalOver))
    SetNewValue(FMinimaOver, SecondsValue(edMinimalOver->text(), nullptr));
  if (!FMinimaUnder.isNull() && FTouched.contains(edMinimalUnder))
    SetNewValue(FMinimaUnder, SecondsValue(edMinimalUnder->text(), nullptr));
  if (!FCount.isNull() && edCount->isVisibleTo(this) && FTouched.contains(edCount))
    SetNewValue(FCount, QString::number(edCount->text().trimmed().toInt()));
  --FState;
  return true;
}

// The page -------------------------------------------------------------------------------------------------

TfmtLimiter::TfmtLimiter(QWidget* parent) : TfmtConfig(parent) {
  setObjectName(QStringLiteral("TfmtLimiter"));
  sbLimits = AddScrollArea(QStringLiteral("sbLimits"));
  FClient = new QWidget(sbLimits);
  auto* stack = new QVBoxLayout(FClient);
  // The stretch stays the last item; Rebuild inserts each frame before it, so the frames stack at
  // the top of the box.
  stack->addStretch();
  sbLimits->setWidget(FClient);
}

bool TfmtLimiter::eventFilter(QObject* o, QEvent* e) {
  // The wheel anywhere on the page scrolls the box (the edits and lists do not take it).
  if (e->type() == QEvent::Wheel) {
    // Installed on every child widget of each frame; returning true keeps edits and combo boxes
    // from using the wheel. One notch of 120 moves the bar 120 units.
    auto* w = static_cast<QWheelEvent*>(e);
    QScrollBar* bar = sbLimits->verticalScrollBar();
    bar->setValue(bar->value() - w->angleDelta().y());
    return true;
  }
  return TfmtConfig::eventFilter(o, e);
}

void TfmtLimiter::Rebuild() {
  // Raised so that frames calling back during Init do not request a state update.
  ++FState;
  TakeResult();
  setWindowTitle(FCaption);
  TfrLimiter::TObjects objects;
  // The meter's objects are known only while the host's manager is connected; otherwise objects
  // stays nullopt, every choice is offered and Clear stays disabled. Entries without an object are
  // skipped.
  if (Host && Host->Manager() && Host->Manager()->Connected()) {
    QHash<QString, int> known;
    for (const auto& [ln, obj] : Host->Manager()->Session().AssociationObjects())
      if (obj) known.insert(QString::fromStdString(ln), obj->ClassID());
    objects = known;
  }
  auto* stack = static_cast<QVBoxLayout*>(FClient->layout());
  const QDomElement xObjects = xml::Child(FxLocale, QStringLiteral("objects"));
  QSet<TfrLimiter*> shown;
  for (const QDomElement& item : xml::Children(xml::Child(FxLocale, QStringLiteral("limiters")))) {
    const QString name = QStringLiteral("frLimiter") + item.tagName();
    TfrLimiter* frame = FLimiters.value(name);
    // A frame is created once per item name, with its callbacks and the wheel filter; later
    // rebuilds reuse it and only run Init again.
    if (!frame) {
      frame = new TfrLimiter(FClient);
      frame->setObjectName(name);
      frame->SetOnUpdate([this] {
        if (!FState) RequestUpdateState();
      });
      frame->SetOnClear([this](const QString& ln) { Clear(ln); });
      for (QWidget* w : frame->findChildren<QWidget*>()) w->installEventFilter(this);
      stack->insertWidget(stack->count() - 1, frame);
      FLimiters.insert(name, frame);
    }
    frame->Init(item, xObjects, objects);
    frame->setEnabled(FEditable);
    frame->show();
    shown << frame;
  }
  // Frames whose item is gone are hidden, not deleted; Check and Collect skip them through
  // isVisibleTo.
  for (TfrLimiter* f : FLimiters)
    if (!shown.contains(f)) f->hide();
  --FState;
}

void TfmtLimiter::UpdateState() {
  TfmtConfig::UpdateState();
  // During a rebuild the base state is updated but no frame is checked.
  if (FState) return;
  // A refused edit keeps Apply disabled, with its reason on the page.
  QString refused;
  // Every visible frame is checked, so each refused edit is marked, but only the first reason is
  // shown.
  for (TfrLimiter* f : FLimiters)
    if (f->isVisibleTo(this)) {
      const QString r = f->Check();
      if (refused.isEmpty()) refused = r;
    }
  ShowRefusal(refused);
  if (!refused.isEmpty()) acApply->setEnabled(false);
}

bool TfmtLimiter::Collect() {
  // Every frame is checked before any is applied: a refused edit leaves nothing pending anywhere.
  for (TfrLimiter* f : FLimiters)
    if (f->isVisibleTo(this))
      if (const QString r = f->Check(); !r.isEmpty()) {
        ShowRefusal(r);
        return false;
      }
  // A frame's Apply reruns its Check; a refusal here stops the loop, and frames before it keep
  // what they already set.
  for (TfrLimiter* f : FLimiters) {
    if (!f->isVisibleTo(this)) continue;
    QString reason;
    if (!f->Apply(&reason)) {
      ShowRefusal(reason);
      return false;
    }
  }
  return true;
}

void TfmtLimiter::Clear(const QString& ln) {
  // The previous refusal is cleared first so a success leaves no stale reason shown.
  ShowRefusal({});
  QString reason;
  // A refusal or a lost link is reported by the session manager; nothing is sent for a limiter the meter lacks.
  if (!InvokeObjectMethod(Host, TItemMethod{71, ln, -1}, windowTitle(), {}, &reason)) {
    ShowRefusal(reason);
    return;
  }
  // Confirms only after the call succeeded; the text comes from the resource string with an
  // English default.
  Inform(GetResourceString(QStringLiteral("LimiterCleared"), QStringLiteral("mttInformation"), QStringLiteral("The meter cleared the limiter")));
}

} // namespace qorv
