/*
 * Steps a connected meter's clock through a planned series of settings. The base class holds the
 * run's state (Idle, Running, Paused) and does every clock read and write as one job of the
 * session manager. Run builds a plan through the form's MakePlan, writes its first moment and
 * starts tiStep. Each tick goes StepTick, DoStep (read the meter's time, compute the next target)
 * and SetStep (write it); the frame writes at once, the window after tiWrite's short pause.
 * FExchanging marks a job in progress, and a tick or Stop that arrives meanwhile leaves
 * FStepPending or FStopPending for AfterExchange to settle. Halt ends or pauses stepping and, when
 * leaving Running, writes the computer's time back.
 */
#include "gui/tools/TimeMachine.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QDateEdit>
#include <QDomDocument>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Errors.h"
#include "cosem/ClockObject.h"
#include "cosem/DlmsObject.h"
#include "cosem/TimeZone.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/WindowTexts.h"

namespace qorv {

namespace {

// The register of the active energy tariff, shown beside the clock when the meter has it.
constexpr const char* kTariffRegister = "0.0.96.14.0.255";
// The clock attributes the frame reads besides the time, in this order.
constexpr int kFrameAttributes[] = {3, 4, 7, 8, 9};
// The short pause of the window between a step's read and its setting.
constexpr int kWriteDelayMs = 200;

// Sets the object name from a Latin-1 string and hands back the same pointer, so a widget is
// created, named and stored in one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The width is the advance of "00.00 00:00" (the step's mask, the longest here) plus 24 pixels, so
// every masked edit gets the same width; the window's iteration count edit copies it from meStep.
QLineEdit* MaskedEdit(QWidget* parent, const char* name, const QString& mask, const QString& text) {
  auto* e = Named(new QLineEdit(parent), name);
  e->setInputMask(mask);
  e->setText(text);
  e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00.00 00:00")) + 24);
  return e;
}

// setDefaultAction ties the button's text, enabled state and click to the action, so enabling or
// renaming the action is all UpdateState and AfterLoadResource need to do.
QToolButton* ActionButton(QWidget* parent, const char* name, QAction* action) {
  auto* b = Named(new QToolButton(parent), name);
  b->setDefaultAction(action);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setMinimumWidth(80);
  return b;
}

// The form used for the current-time label, both for a reading and for a time the window has just
// sent.
QString DateTimeText(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

} // namespace

// ---- The run ---------------------------------------------------------------------------------------------

TfmTimeMachineBase::TfmTimeMachineBase(TfmDlmsManager* manager, bool frame, QWidget* parent)
    : TfmFrame(parent), FManager(manager), FFrame(frame) {
  // The base builds only the controls both forms share; each subclass places them in its own
  // layout.
  laStart = Named(new QLabel(QStringLiteral("Starting date and time"), this), "laStart");
  dpStart = Named(new QDateEdit(this), "dpStart");
  dpStart->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  dpStart->setCalendarPopup(true);
  dpStart->setAccessibleName(QStringLiteral("Start date"));
  // The start date defaults to the computer's today; the window replaces it with the meter's date
  // once the first read succeeds.
  dpStart->setDate(ClockNow()->NowLocal().date());
  laStart->setBuddy(dpStart);
  meStartTime = MaskedEdit(this, "meStartTime", QStringLiteral("99:99:99"), QStringLiteral("00:00:00"));
  meStartTime->setAccessibleName(QStringLiteral("Start time"));
  laStep = Named(new QLabel(QStringLiteral("Step"), this), "laStep");
  // The step is "months.days hours:minutes"; the default moves the clock 30 minutes per step.
  meStep = MaskedEdit(this, "meStep", QStringLiteral("99.99 99:99"), QStringLiteral("00.00 00:30"));
  meStep->setAccessibleName(QStringLiteral("Step"));
  laStep->setBuddy(meStep);
  Label1 = Named(new QLabel(QStringLiteral("MM.dd hh:mm"), this), "Label1");
  laTime = Named(new QLabel(QStringLiteral("Iteration time"), this), "laTime");
  // Default iteration time: 12 seconds between steps.
  meTime = MaskedEdit(this, "meTime", QStringLiteral("99:99:99"), QStringLiteral("00:00:12"));
  meTime->setAccessibleName(QStringLiteral("Iteration time"));
  laTime->setBuddy(meTime);
  cbSummer = Named(new QCheckBox(QStringLiteral("Summer"), this), "cbSummer");
  cbMeterWeek = Named(new QComboBox(this), "cbMeterWeek");
  // Items "1" to "7" with no selection, disabled: a display of the meter's day of week, which
  // ShowReading maps to indexes 0 to 6.
  for (int d = 1; d <= 7; ++d) cbMeterWeek->addItem(QString::number(d));
  cbMeterWeek->setCurrentIndex(-1);
  cbMeterWeek->setEnabled(false);
  cbMeterWeek->setAccessibleName(QStringLiteral("Meter's day of week"));
  laCurTime = Named(new QLabel(QStringLiteral("____"), this), "laCurTime");
  laCurTime->setTextFormat(Qt::PlainText);
  pbRun = Named(new QProgressBar(this), "pbRun");
  // A range of 0 to 1 at value 0 shows an empty bar until ShowLeft sets the plan's range.
  pbRun->setRange(0, 1);
  pbRun->setValue(0);
  laResult = Named(new QLabel(this), "laResult");
  laResult->setTextFormat(Qt::PlainText);
  laResult->setWordWrap(true);
  acRun = Named(new QAction(QStringLiteral("Run"), this), "acRun");
  Button1 = ActionButton(this, "Button1", acRun);
  connect(acRun, &QAction::triggered, this, [this] { Run(); });

  // No interval here: Run sets it from plan.IntervalMs before the first start.
  tiStep = Named(new QTimer(this), "tiStep");
  connect(tiStep, &QTimer::timeout, this, [this] { StepTick(); });
  // Ticks every second, but each subclass decides what a tick does (the window refreshes its
  // state, the frame reads the clock while running).
  tiGetTime = Named(new QTimer(this), "tiGetTime");
  tiGetTime->setInterval(1000);
  tiWrite = Named(new QTimer(this), "tiWrite");
  tiWrite->setSingleShot(true);
  tiWrite->setInterval(kWriteDelayMs);
  // The run may have been stopped or paused during the pause, so the write goes out only while
  // still Running.
  connect(tiWrite, &QTimer::timeout, this, [this] {
    if (FState == TState::Running) SetStep(FPendingTarget);
  });
}

// Stopping the timers here means no tick reaches a half-destroyed form; no clock write is made
// from the destructor.
TfmTimeMachineBase::~TfmTimeMachineBase() {
  // Nothing more is sent from here: the window's close and CanClose have ended the run.
  tiStep->stop();
  tiWrite->stop();
  tiGetTime->stop();
}

// A null manager counts as not connected, so every caller can use this as its only guard.
bool TfmTimeMachineBase::IsConnected() const { return FManager && FManager->Connected(); }

QString TfmTimeMachineBase::ResultText() const { return laResult->text(); }
QString TfmTimeMachineBase::CurrentTimeText() const { return laCurTime->text(); }

// A failure is shown in red; an empty style sheet gives the label its normal colour back.
void TfmTimeMachineBase::ShowResult(const QString& text, bool failed) {
  laResult->setText(text);
  laResult->setStyleSheet(failed ? QStringLiteral("color: #b00020;") : QString());
}

// fromString with "HH:mm:ss" rejects what the mask lets through but is no time, e.g. "25:00:00",
// and the invalid result becomes BadStart in MakePlan.
QDateTime TfmTimeMachineBase::StartMoment() const {
  const QTime t = QTime::fromString(meStartTime->text(), QStringLiteral("HH:mm:ss"));
  if (!t.isValid()) return {};
  return MakeLocal(dpStart->date(), t);
}

// Each plan problem maps to a localized text (the frame keeps the given one); None gives an empty
// string, and the last return covers a value outside the enum.
QString TfmTimeMachineBase::ProblemText(TTimeMachineProblem p) const {
  switch (p) {
  case TTimeMachineProblem::None: return {};
  case TTimeMachineProblem::BadStep:
    return Text("msBadStep", "The step must be \"MM.dd hh:mm\": months, days, hours below 24, minutes below 60");
  case TTimeMachineProblem::ZeroStep: return Text("msZeroStep", "The step is zero: the clock would not move");
  case TTimeMachineProblem::BadCount:
    return Text("msBadCount", "The iterations amount must be a whole number from 0 to %1").arg(kMaxTimeMachineSteps);
  case TTimeMachineProblem::BadIterationTime:
    return Text("msBadTime", "The iteration time must be \"hh:mm:ss\", 24 hours at most");
  case TTimeMachineProblem::ZeroIterationTime: return Text("msZeroTime", "The iteration time is zero");
  case TTimeMachineProblem::ShortIterationTime:
    return Text("msShortTime", "The iteration time must be longer than 2 seconds: the meter would not reach the step");
  case TTimeMachineProblem::BadStart: return Text("msBadStart", "The date or time of day is not valid");
  case TTimeMachineProblem::EndBeforeStart: return Text("msEndBeforeStart", "The end is before the start");
  case TTimeMachineProblem::TooManySteps:
    return Text("msTooManySteps", "More than %1 steps: take a longer step").arg(kMaxTimeMachineSteps);
  }
  return {};
}

// Refuses without running the job when another job is in progress or there is no connection,
// giving the reason in why. FExchanging stays true for the whole manager job, and the state is
// refreshed before and after it, so the Run button is disabled meanwhile and ticks and actions
// arriving in between wait or are skipped.
bool TfmTimeMachineBase::Exchange(const QString& title, const std::function<void()>& job, QString& why, bool quiet) {
  if (FExchanging) {
    why = Text("msBusy", "The meter's clock is being read or set");
    return false;
  }
  if (!IsConnected()) {
    why = Text("msNoConnection", "No connection");
    return false;
  }
  FExchanging = true;
  RequestUpdateState();
  const bool ok = FManager->Run(title, job, &why, quiet);
  FExchanging = false;
  RequestUpdateState();
  return ok;
}

// The form flag and manager are copied into locals that the job lambda captures by reference; the
// job reports a failure by throwing, and its result comes back as Exchange's return value and why.
bool TfmTimeMachineBase::Read(TTimeMachineReading& r, bool quiet, QString& why) {
  const std::string notRead = Text("msNotRead", "The meter's clock could not be read").toStdString();
  const bool frame = FFrame;
  TfmDlmsManager* manager = FManager;
  const bool ok = Exchange(Text("msReading", "Reading the meter's clock"), [&] {
    auto obj = std::dynamic_pointer_cast<TDlmsObject>(manager->Session().GetClock());
    auto clock = std::dynamic_pointer_cast<IobjClock>(obj);
    // Both views of one object are needed: TDlmsObject for the request, IobjClock for the decoded
    // time fields.
    if (!obj || !clock) throw TLocalException::Plain("the meter has no clock object 0.0.1.0.0.255");
    const int rc = obj->getRequest(nullptr, false, 2, {});
    PAttribute a = obj->GetAttributes(2);
    // A non-zero result or an error on attribute 2 fails the read, with the attribute's own
    // message preferred to the general one.
    if (rc != 0 || a->getError) throw TLocalException::Plain(a->getError ? a->getError->Mess() : notRead);
    // A request that succeeds but gives no valid date and time also counts as a failed read.
    if (!clock->DateTime().isValid()) throw TLocalException::Plain(notRead);
    r.Time = clock->DateTime();
    r.Summer = clock->Summer();
    r.Status = clock->ClockStatus();
    r.DOW = clock->DOW();
    // Only the frame reads the extra attributes and serializes the whole object; their individual
    // results are ignored, and the XML (indented by 2) goes to Memo1.
    if (frame) {
      // The attributes the object list gives as readable; one that fails stays out of the form.
      const std::vector<int> listed = obj->AttributeList();
      for (int index : kFrameAttributes)
        if (std::find(listed.begin(), listed.end(), index) != listed.end() && IsReadable(obj->GetAttributes(index)->Access))
          obj->getRequest(nullptr, false, index, {});
      QDomDocument doc;
      QDomElement node = doc.createElement(QStringLiteral("Object"));
      doc.appendChild(node);
      obj->SaveToXml(node);
      r.Xml = doc.toString(2);
    }
    // The tariff is optional: a missing register, a class other than 1, an unreadable value or a
    // failed request leaves r.Tariff empty without failing the read.
    const auto& objects = manager->Session().AssociationObjects();
    const auto found = objects.find(kTariffRegister);
    auto tariff = found == objects.end() ? nullptr : std::dynamic_pointer_cast<TDlmsObject>(found->second);
    if (tariff && tariff->ClassID() == 1 && IsReadable(tariff->GetAttributes(2)->Access)) {
      PAttribute t = tariff->GetAttributes(2);
      if (tariff->getRequest(nullptr, false, 2, {}) == 0 && !t->getError && t->Data) r.Tariff = t->Value().toString();
    }
  }, why, quiet);
  // Only a successful read reaches the form and the ClockRead signal; callers show why on failure.
  if (ok) {
    ShowReading(r);
    emit ClockRead(r);
  }
  return ok;
}

// Always runs non-quiet. The adjust callback runs before SetDateTime, so the summer flag is in the
// clock object when the time is set, and the status byte is taken afterwards as it goes out.
bool TfmTimeMachineBase::Write(const QDateTime& t, const std::function<void(IobjClock&)>& adjust, QString& why) {
  const std::string notSet = Text("msNotSet", "The meter refused the new time").toStdString();
  TfmDlmsManager* manager = FManager;
  uint8_t status = 0;
  QDateTime sent;
  const bool ok = Exchange(Text("msSetting", "Setting the meter's clock"), [&] {
    auto obj = std::dynamic_pointer_cast<TDlmsObject>(manager->Session().GetClock());
    auto clock = std::dynamic_pointer_cast<IobjClock>(obj);
    if (!obj || !clock) throw TLocalException::Plain("the meter has no clock object 0.0.1.0.0.255");
    if (adjust) adjust(*clock);
    // An invalid time stands for the computer's time when the request leaves.
    sent = t.isValid() ? t : ClockNow()->NowLocal();
    clock->SetDateTime(sent);
    status = clock->ClockStatus();
    const int rc = obj->setRequest(nullptr, false, 2, {});
    PAttribute a = obj->GetAttributes(2);
    if (rc != 0 || a->setError) throw TLocalException::Plain(a->setError ? a->setError->Mess() : notSet);
  }, why, false);
  if (ok) {
    // Bit 0x80 of the status byte sent becomes FLastSummer, the flag Continue sends again; note
    // that Restore's write also updates it.
    FLastSummer = (status & 0x80) != 0;
    // The window shows the time just sent; the frame keeps showing only what it reads.
    if (!FFrame) laCurTime->setText(DateTimeText(sent));  // the frame shows what it reads
  }
  return ok;
}

// Returns false silently while a job is in progress; otherwise a failed read shows its reason.
// AfterExchange then settles a stop or step that arrived during the read.
bool TfmTimeMachineBase::ReadClock(bool quiet) {
  if (FExchanging) return false;
  TTimeMachineReading r;
  QString why;
  const bool ok = Read(r, quiet, why);
  if (!ok) ShowResult(why, true);
  AfterExchange();
  return ok;
}

// A pending stop comes before anything else; a failure ends the run only when failRun is set and
// the run is Running, otherwise it is just shown.
void TfmTimeMachineBase::ReadTick(bool failRun) {
  if (FExchanging || !IsConnected()) return;
  TTimeMachineReading r;
  QString why;
  const bool ok = Read(r, true, why);
  if (!ok && FStopPending) {
    AfterExchange();
    return;
  }
  if (!ok && failRun && FState == TState::Running) {
    Fail(why);
    return;
  }
  if (!ok) ShowResult(why, true);
  AfterExchange();
}

// Input is checked before the connection, so a bad entry shows its own reason even offline. Timers
// and pending flags are cleared before the new plan is taken, which is how a run in progress
// starts over.
bool TfmTimeMachineBase::Run() {
  if (FExchanging) return false;
  TTimeMachinePlan plan;
  if (const auto problem = MakePlan(plan); problem != TTimeMachineProblem::None) {
    ShowResult(ProblemText(problem), true);
    return false;
  }
  if (!IsConnected()) {
    ShowResult(Text("msNoConnection", "No connection"), true);
    return false;
  }
  tiStep->stop();
  tiWrite->stop();
  FStepPending = FStopPending = false;
  FPlan = plan;
  // The start setting is not counted: with Count 3, Run writes the first moment and three ticks
  // write three steps (FLeft 3, 2, 1, 0); the fourth tick ends the run.
  FLeft = plan.Count;
  FState = TState::Running;
  FRestored = false;
  ShowLeft();
  RunStateChanged();
  ShowResult(Text("msRunning", "Running"), false);
  const bool summer = cbSummer->isChecked();
  QString why;
  const bool ok = Write(plan.First, [summer](IobjClock& c) { c.SetSummer(summer); }, why);
  // A stop that came in during the write wins: AfterExchange halts, which writes the computer's
  // time back.
  if (FStopPending) {
    AfterExchange();
    return false;
  }
  if (FState != TState::Running) return false;
  if (!ok) {
    Fail(why);
    return false;
  }
  FLastSet = plan.First;
  emit ClockSet(plan.First);
  // tiStep repeats, so steps follow every IntervalMs until Halt stops it.
  tiStep->setInterval(int(plan.IntervalMs));
  tiStep->start();
  RunStateChanged();
  RequestUpdateState();
  AfterExchange();
  return true;
}

// A tick that lands in a job or in the window's write pause is not lost but merged into
// FStepPending; several such ticks give one step.
void TfmTimeMachineBase::StepTick() {
  if (FState != TState::Running) return;
  if (FExchanging || tiWrite->isActive()) {
    FStepPending = true;  // the step follows the exchange going on
    return;
  }
  DoStep();
}

// FLeft reaching 0 ends the run only on the tick after the last setting, so the last step is held
// for a full interval before the clock is set back.
void TfmTimeMachineBase::DoStep() {
  if (FLeft <= 0) {
    Halt(TState::Idle, Text("msDone", "The run is over"), false);
    return;
  }
  TTimeMachineReading r;
  QString why;
  const bool ok = Read(r, false, why);
  if (FStopPending) {
    AfterExchange();
    return;
  }
  if (FState != TState::Running) return;
  if (!ok) {
    Fail(why);
    return;
  }
  // The target comes from the meter's time as just read, not from FLastSet.
  const QDateTime target = FPlan.Next(r.Time);
  FStepSummer = r.Summer;
  // The frame writes at once; the window keeps the target and writes after kWriteDelayMs through
  // tiWrite, whose handler checks the state again.
  if (FFrame) {
    SetStep(target);
    return;
  }
  FPendingTarget = target;
  tiWrite->start();
}

void TfmTimeMachineBase::SetStep(const QDateTime& target) {
  QString why;
  // The summer flag as just read. The time goes out as the computer's local time, so its deviation is the
  // computer's for that flag: the meter's own deviation with the computer's wall time would move the meter
  // by the difference of the two zones.
  const bool summer = FStepSummer;
  const bool ok = Write(target, [summer](IobjClock& c) { c.SetSummer(summer); }, why);
  if (FStopPending) {
    AfterExchange();
    return;
  }
  if (FState != TState::Running) return;
  if (!ok) {
    Fail(why);
    return;
  }
  // Only a successful write counts as a step: FLastSet, the countdown, the progress and ClockSet
  // all follow it.
  FLastSet = target;
  --FLeft;
  ShowLeft();
  emit ClockSet(target);
  AfterExchange();
}

// A pending stop outranks a pending step and clears it through Halt. The step is queued with a
// zero delay instead of called here, so the call that has just finished its job returns first.
void TfmTimeMachineBase::AfterExchange() {
  if (FStopPending) {
    FStopPending = false;
    if (FState == TState::Running) Halt(TState::Idle, Text("msStopped", "Stopped"), false);
    return;
  }
  if (FStepPending) {
    FStepPending = false;
    if (FState == TState::Running) QTimer::singleShot(0, this, [this] { StepTick(); });
  }
}

void TfmTimeMachineBase::Fail(const QString& why) {
  // The frame pauses, so that "Continue" can take the run up again; the window's run ends.
  Halt(FFrame ? TState::Paused : TState::Idle, why.isEmpty() ? Text("msNotSet", "The meter refused the new time") : why,
       true);
}

// The summer flag comes from the computer's time zone at this moment, and the invalid QDateTime
// makes Write send the computer's time. Without a connection Write is never called and why stays
// empty, so the note says "No connection"; FRestored records the outcome for Halt and Restored().
void TfmTimeMachineBase::Restore(QString& note) {
  FRestored = false;
  QString why;
  const bool summer = TimeZoneInfo()->IsDaylight(ClockNow()->NowLocal());
  if (IsConnected() && Write(QDateTime(), [summer](IobjClock& c) { c.SetSummer(summer); }, why)) {
    FRestored = true;
    note = Text("msRestored", "The meter's clock was set back to the real time");
    return;
  }
  if (why.isEmpty()) why = Text("msNoConnection", "No connection");
  note = Text("msNotRestored", "The meter's clock could not be set back to the real time: %1").arg(why);
}

// Timers stop first so no tick starts a step during Restore's write. The clock is written back
// only when leaving Running; halting from Paused does not write again. The result is red when the
// halt is a failure or the restore did not succeed, and RunEnded follows a move to Idle or a
// failure.
void TfmTimeMachineBase::Halt(TState next, const QString& why, bool failed) {
  tiStep->stop();
  tiWrite->stop();
  FStepPending = false;
  const TState was = FState;
  FState = next;
  QString text = why;
  if (was == TState::Running) {
    QString note;
    Restore(note);
    text = text.isEmpty() ? note : text + QLatin1Char('\n') + note;
  }
  ShowResult(text, failed || (was == TState::Running && !FRestored));
  RunStateChanged();
  RequestUpdateState();
  if (next == TState::Idle || failed) emit RunEnded();
}

// During a job Stop only leaves FStopPending; the code after the job halts. From Paused the clock
// was already set back by the pause, so the state changes without writing.
void TfmTimeMachineBase::Stop() {
  if (FState == TState::Idle) return;
  if (FExchanging) {
    FStopPending = true;  // the exchange going on ends first
    return;
  }
  if (FState == TState::Paused) {
    FState = TState::Idle;
    ShowResult(Text("msStopped", "Stopped"), false);
    RunStateChanged();
    RequestUpdateState();
    emit RunEnded();
    return;
  }
  Halt(TState::Idle, Text("msStopped", "Stopped"), false);
}

// Unlike Stop, a pause asked for during a job is dropped, not queued.
void TfmTimeMachineBase::Pause() {
  if (FState != TState::Running || FExchanging) return;
  Halt(TState::Paused, Text("msPaused", "Paused"), false);
}

// Writes FLastSet again with the flag of the last successful write; FLeft and tiStep's interval
// are kept from the paused run, so stepping goes on where it left off.
bool TfmTimeMachineBase::Continue() {
  if (FState != TState::Paused || FExchanging) return false;
  if (!IsConnected()) {
    ShowResult(Text("msNoConnection", "No connection"), true);
    return false;
  }
  FState = TState::Running;
  FRestored = false;
  const bool summer = FLastSummer;
  QString why;
  const bool ok = Write(FLastSet, [summer](IobjClock& c) { c.SetSummer(summer); }, why);
  if (FStopPending) {
    AfterExchange();
    return false;
  }
  if (FState != TState::Running) return false;
  if (!ok) {
    Fail(why);
    return false;
  }
  ShowResult(Text("msRunning", "Running"), false);
  tiStep->start();
  RunStateChanged();
  RequestUpdateState();
  AfterExchange();
  return true;
}

// A close during a job is refused; otherwise Stop sets the clock back before the form goes.
bool TfmTimeMachineBase::CanClose() {
  if (FExchanging) return false;
  Stop();
  return true;
}

// The step and iteration time are fixed while running; the start fields stay editable because they
// are only used by Run.
void TfmTimeMachineBase::UpdateState() {
  const bool connected = IsConnected();
  acRun->setEnabled(connected && !FExchanging);
  meStep->setReadOnly(FState == TState::Running);
  meTime->setReadOnly(FState == TState::Running);
}

bool TfmTimeMachineBase::eventFilter(QObject* watched, QEvent* e) {
  // The window that holds the form closes: the run ends and the clock goes back to the computer's time. A
  // minimized window (a spontaneous hide) keeps running.
  if (watched == FWatched && FState != TState::Idle &&
      (e->type() == QEvent::Close || (e->type() == QEvent::Hide && !e->spontaneous()))) {
    // During a job a close is ignored, so the window stays open; a non-spontaneous hide cannot be
    // refused and leaves a stop pending instead.
    if (FExchanging) {
      if (e->type() == QEvent::Close) {
        e->ignore();
        return true;
      }
      FStopPending = true;
    } else {
      Stop();
    }
  }
  return TfmFrame::eventFilter(watched, e);
}

// Watches the top-level window that holds the form and moves the filter when the form ends up in
// another one. When the form is its own window it is not filtered; CanClose handles its close.
// FWatched is a QPointer, so a window destroyed meanwhile reads as null.
void TfmTimeMachineBase::showEvent(QShowEvent* e) {
  TfmFrame::showEvent(e);
  QWidget* top = window();
  if (top != this && top != FWatched) {
    if (FWatched) FWatched->removeEventFilter(this);
    FWatched = top;
    top->installEventFilter(this);
  }
}

// ---- The window ------------------------------------------------------------------------------------------

TfmtTimeMachine::TfmtTimeMachine(TfmDlmsManager* manager, QWidget* parent) : TfmTimeMachineBase(manager, false, parent) {
  setObjectName(QStringLiteral("fmtTimeMachine"));
  setWindowTitle(QStringLiteral("Time Machine"));
  // SetFixedSize(true) keeps the window at the size its layout gives.
  SetFixedSize(true);
  laIterCount = Named(new QLabel(QStringLiteral("Iterations amount"), this), "laIterCount");
  // Defaults to 90 iterations; at most 6 digits, while PlanWindowRun checks the limit.
  edIterCount = Named(new QLineEdit(QStringLiteral("90"), this), "edIterCount");
  edIterCount->setMaxLength(6);
  edIterCount->setMaximumWidth(meStep->maximumWidth());
  edIterCount->setAccessibleName(QStringLiteral("Iterations amount"));
  laIterCount->setBuddy(edIterCount);
  laIterCountLeft = Named(new QLabel(this), "laIterCountLeft");
  laTarif = Named(new QLabel(this), "laTarif");
  laTarif->setTextFormat(Qt::PlainText);
  auto* acNow = Named(new QAction(QStringLiteral("Now"), this), "acNow");
  buNow = ActionButton(this, "buNow", acNow);
  connect(acNow, &QAction::triggered, this, [this] { Now(); });
  acStop = Named(new QAction(QStringLiteral("Stop"), this), "acStop");
  acPause = Named(new QAction(QStringLiteral("Pause"), this), "acPause");
  Button2 = ActionButton(this, "Button2", acStop);
  Button3 = ActionButton(this, "Button3", acPause);
  connect(acStop, &QAction::triggered, this, [this] { Stop(); });
  // One action serves both ways by state; AfterLoadResource keeps its caption in step.
  connect(acPause, &QAction::triggered, this, [this] {
    if (State() == TState::Running)
      Pause();
    else
      Continue();
  });

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(laStart, 0, 0);
  grid->addWidget(dpStart, 0, 1);
  grid->addWidget(meStartTime, 0, 2);
  grid->addWidget(buNow, 0, 3);
  grid->addWidget(laStep, 1, 0);
  grid->addWidget(meStep, 1, 1);
  grid->addWidget(Label1, 1, 2, 1, 2);
  grid->addWidget(laIterCount, 2, 0);
  grid->addWidget(edIterCount, 2, 1);
  grid->addWidget(laIterCountLeft, 2, 2, 1, 2);
  grid->addWidget(laTime, 3, 0);
  grid->addWidget(meTime, 3, 1);
  grid->addWidget(cbSummer, 4, 0);
  grid->addWidget(cbMeterWeek, 4, 1);
  grid->addWidget(laCurTime, 5, 0, 1, 2);
  grid->addWidget(laTarif, 5, 2, 1, 2);
  layout->addLayout(grid);
  layout->addWidget(pbRun);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button3);
  buttons->addStretch();
  layout->addLayout(buttons);
  layout->addWidget(laResult);

  // In the window the one-second tick only refreshes the enabled states, e.g. after the connection
  // drops.
  connect(tiGetTime, &QTimer::timeout, this, [this] { RequestUpdateState(); });
  tiGetTime->start();
  // Every 7 seconds a quiet read refreshes the time and tariff; a failure is shown but never ends
  // the run.
  tiTarif = Named(new QTimer(this), "tiTarif");
  tiTarif->setInterval(7000);
  connect(tiTarif, &QTimer::timeout, this, [this] { ReadTick(false); });
  tiTarif->start();
  // The meter's time, and its date as the start, once the window is up.
  QTimer::singleShot(0, this, [this] {
    // The start date is taken from the meter only when that first read succeeds.
    if (IsConnected() && ReadClock(true)) dpStart->setDate(FMeterDate);
  });
  RequestUpdateState();
}

// Looks the text up under this window's class and the component name, with def as the fallback.
QString TfmtTimeMachine::Text(const char* component, const char* def) const {
  return WindowText(QStringLiteral("TfmtTimeMachine"), QString::fromLatin1(component), QString::fromUtf8(def));
}

// An invalid start is refused before planning; PlanWindowRun checks the step, count and iteration
// time.
TTimeMachineProblem TfmtTimeMachine::MakePlan(TTimeMachinePlan& plan) const {
  const QDateTime start = StartMoment();
  if (!start.isValid()) return TTimeMachineProblem::BadStart;
  return PlanWindowRun(start, meStep->text(), edIterCount->text(), meTime->text(), plan);
}

// A read that is not quiet, so a failure goes through the manager's own reporting; on success the
// meter's date and time become the start.
bool TfmtTimeMachine::Now() {
  if (!ReadClock(false)) return false;
  dpStart->setDate(FMeterDate);
  meStartTime->setText(FMeterTime.toString(QStringLiteral("HH:mm:ss")));
  return true;
}

// Day of week 1 to 7 selects index 0 to 6, e.g. 3 selects item "3" at index 2; any other value
// clears the selection. The summer box follows the meter, so the next Run sends the meter's own
// flag.
void TfmtTimeMachine::ShowReading(const TTimeMachineReading& r) {
  laCurTime->setText(DateTimeText(r.Time));
  cbSummer->setChecked(r.Summer);
  cbMeterWeek->setCurrentIndex(r.DOW >= 1 && r.DOW <= 7 ? r.DOW - 1 : -1);
  FMeterDate = r.Time.date();
  FMeterTime = r.Time.time();
  FTariff = r.Tariff;
  laTarif->setText(r.Tariff.isEmpty() ? QString() : Text("msTariff", "Current tariff: %1").arg(r.Tariff));
}

// std::max keeps the range non-empty when Count is 0. With Count 90 and 30 left the bar shows 60
// of 90.
void TfmtTimeMachine::ShowLeft() {
  laIterCountLeft->setText(QString::number(Left()));
  pbRun->setRange(0, std::max(1, Plan().Count));
  pbRun->setValue(Plan().Count - Left());
}

void TfmtTimeMachine::RunStateChanged() {
  // The reads keep going while the run steps.
  if (State() == TState::Running && !tiTarif->isActive()) tiTarif->start();
  AfterLoadResource();
}

// Shows "Pause" only while running; in Idle it shows "Continue", but UpdateState disables the
// action there.
void TfmtTimeMachine::AfterLoadResource() {
  acPause->setText(State() == TState::Running ? Text("msPause", "Pause") : Text("msContinue", "Continue"));
}

void TfmtTimeMachine::UpdateState() {
  TfmTimeMachineBase::UpdateState();
  const bool running = State() == TState::Running;
  // Narrows the base rule: Run is also disabled while a run is going on.
  acRun->setEnabled(acRun->isEnabled() && !running);
  acStop->setEnabled(State() != TState::Idle);
  acPause->setEnabled(State() != TState::Idle);
  buNow->setEnabled(IsConnected() && !running);
  AfterLoadResource();
}

// ---- The frame -------------------------------------------------------------------------------------------

TfrTimeMachine::TfrTimeMachine(TfmDlmsManager* manager, QWidget* parent) : TfmTimeMachineBase(manager, true, parent) {
  // The frame keeps the given texts; only the end fields, the tariff label, the XML view and the
  // Continue button are its own.
  setObjectName(QStringLiteral("frTimeMachine"));
  laEnd = Named(new QLabel(QStringLiteral("End"), this), "laEnd");
  dpEnd = Named(new QDateEdit(this), "dpEnd");
  dpEnd->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  dpEnd->setCalendarPopup(true);
  dpEnd->setAccessibleName(QStringLiteral("End date"));
  dpEnd->setDate(ClockNow()->NowLocal().date());
  laEnd->setBuddy(dpEnd);
  meEnd = MaskedEdit(this, "meEnd", QStringLiteral("99:99:99"), QStringLiteral("00:00:00"));
  meEnd->setAccessibleName(QStringLiteral("End time"));
  laCurrentTarif = Named(new QLabel(QStringLiteral("Текущий тариф"), this), "laCurrentTarif");
  laCurrentTarif->setTextFormat(Qt::PlainText);
  acStopFrame = Named(new QAction(QStringLiteral("Stop"), this), "acStop");
  acContinue = Named(new QAction(QStringLiteral("Continue"), this), "acContinue");
  Button2 = ActionButton(this, "Button2", acStopFrame);
  buContinue = ActionButton(this, "buContinue", acContinue);
  // The frame's Stop button pauses: the clock is set back, but the steps left are kept for
  // Continue.
  connect(acStopFrame, &QAction::triggered, this, [this] { Pause(); });
  connect(acContinue, &QAction::triggered, this, [this] { Continue(); });
  Memo1 = Named(new QPlainTextEdit(this), "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setAccessibleName(QStringLiteral("Clock object"));

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(laStart, 0, 0);
  grid->addWidget(dpStart, 0, 1);
  grid->addWidget(meStartTime, 0, 2);
  grid->addWidget(laEnd, 1, 0);
  grid->addWidget(dpEnd, 1, 1);
  grid->addWidget(meEnd, 1, 2);
  grid->addWidget(laStep, 2, 0);
  grid->addWidget(meStep, 2, 1);
  grid->addWidget(Label1, 2, 2);
  grid->addWidget(laTime, 3, 0);
  grid->addWidget(meTime, 3, 1);
  grid->addWidget(cbSummer, 4, 0);
  grid->addWidget(cbMeterWeek, 4, 1);
  grid->addWidget(laCurTime, 5, 0, 1, 2);
  grid->addWidget(laCurrentTarif, 5, 2);
  grid->setColumnStretch(3, 1);
  layout->addLayout(grid);
  layout->addWidget(pbRun);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addWidget(buContinue);
  buttons->addStretch();
  layout->addLayout(buttons);
  layout->addWidget(laResult);
  // Stretch factor 1 gives the XML view the height left over.
  layout->addWidget(Memo1, 1);

  // While running, the meter's time is read every second; a read that fails ends the run.
  connect(tiGetTime, &QTimer::timeout, this, [this] {
    if (State() == TState::Running) ReadTick(true);
  });
  RequestUpdateState();
}

// Only fills the controls; nothing is checked until Run builds the plan.
void TfrTimeMachine::SetRange(const QDateTime& start, const QDateTime& end) {
  dpStart->setDate(start.date());
  meStartTime->setText(start.time().toString(QStringLiteral("HH:mm:ss")));
  dpEnd->setDate(end.date());
  meEnd->setText(end.time().toString(QStringLiteral("HH:mm:ss")));
}

// The clock object as last serialized by a read.
QString TfrTimeMachine::XmlText() const { return Memo1->toPlainText(); }

// Both times of day must parse; PlanFrameRun checks the step, the iteration time and the range.
TTimeMachineProblem TfrTimeMachine::MakePlan(TTimeMachinePlan& plan) const {
  const QDateTime start = StartMoment();
  const QTime end = QTime::fromString(meEnd->text(), QStringLiteral("HH:mm:ss"));
  if (!start.isValid() || !end.isValid()) return TTimeMachineProblem::BadStart;
  return PlanFrameRun(start, MakeLocal(dpEnd->date(), end), meStep->text(), meTime->text(), plan);
}

void TfrTimeMachine::ShowReading(const TTimeMachineReading& r) {
  // The summer text depends on the status byte being exactly 0x80.
  laCurTime->setText(QStringLiteral("%1 Лето=%2").arg(DateTimeText(r.Time), r.Status == 0x80 ? QStringLiteral("True") : QStringLiteral("False")));
  cbMeterWeek->setCurrentIndex(r.DOW >= 1 && r.DOW <= 7 ? r.DOW - 1 : -1);
  laCurrentTarif->setText(r.Tariff.isEmpty() ? QStringLiteral("Текущий тариф") : QStringLiteral("Текущий тариф: %1").arg(r.Tariff));
  // An empty XML keeps the previous text in the view.
  if (!r.Xml.isEmpty()) Memo1->setPlainText(r.Xml);
}

// Same progress rule as the window, without a count label.
void TfrTimeMachine::ShowLeft() {
  pbRun->setRange(0, std::max(1, Plan().Count));
  pbRun->setValue(Plan().Count - Left());
}

// In the frame the one-second read runs only while Running and stops on any other state.
void TfrTimeMachine::RunStateChanged() {
  if (State() == TState::Running) {
    if (!tiGetTime->isActive()) tiGetTime->start();
  } else {
    tiGetTime->stop();
  }
}

void TfrTimeMachine::UpdateState() {
  TfmTimeMachineBase::UpdateState();
  // Stop (which pauses) only while running; Continue only when paused and connected.
  acStopFrame->setEnabled(State() == TState::Running);
  acContinue->setEnabled(State() == TState::Paused && IsConnected());
}

// Only the class name "TfrTimeMachine" gives a frame; any other name gives null. The frame is
// created with parent, so Qt's ownership follows the parent.
TfmFrame* CreateElementFrame(const QString& className, TfmDlmsManager* manager, QWidget* parent) {
  if (className == QLatin1String("TfrTimeMachine")) return new TfrTimeMachine(manager, parent);
  return nullptr;
}

} // namespace qorv
