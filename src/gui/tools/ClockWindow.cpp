/*
 * Builds and runs the clock window, with the chosen date and time in "Current settings", a
 * read-only "Meter settings" group, and actions that read and set the meter's clock over the
 * manager's session. While cbSinhronize is ticked and no read is running, the one-second timer
 * copies the computer's time into the chosen fields and calls Refresh. Refresh reads the meter
 * when the hidden cbMeterSinhronize is ticked, and otherwise moves the meter fields on by the
 * stored difference. GetClock stores that difference (FDeltaTimeMs) and how long the read took
 * (FDeltaChannelMs). SetClock sends the chosen time plus that duration, then ticks
 * cbMeterSinhronize two seconds later so the next Refresh reads the meter again.
 */
#include "gui/tools/ClockWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "base/LoginLevel.h"
#include "config/TimeSettings.h"
#include "cosem/ClockObject.h"
#include "cosem/TimeZone.h"
#include "gui/session/DlmsManager.h"
#include "gui/shell/WindowTexts.h"

namespace qorv {

namespace {

// The component's text from the TfmtClock window texts, or def when there is none; the component
// name is taken as Latin-1 and the default as UTF-8.
QString Text(const char* component, const char* def) {
  return WindowText(QStringLiteral("TfmtClock"), QString::fromLatin1(component), QString::fromUtf8(def));
}

// The days of the week, Monday first, by their text names in the window's texts.
const char* const kWeekdays[][2] = {{"wdMonday", "Mo"}, {"wdTuesday", "Tu"}, {"wdWednesday", "We"}, {"wdThursday", "Th"},
                                    {"wdFriday", "Fr"},  {"wdSaturday", "Sa"}, {"wdSunday", "Su"}};

// Sets the object name and returns the same widget, so a widget can be created and named in one
// expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The seven entries follow kWeekdays, so index 0 is Monday; callers turn a day number 1..7 into an
// index by subtracting one.
QComboBox* WeekList(QWidget* parent, const char* name) {
  auto* c = Named(new QComboBox(parent), name);
  for (const auto& d : kWeekdays) c->addItem(Text(d[0], d[1]));
  c->setAccessibleName(QStringLiteral("Day of week"));
  return c;
}

// The time is shown to the second; milliseconds are cut off separately by WholeSeconds.
QTimeEdit* TimeEdit(QWidget* parent, const char* name) {
  auto* t = Named(new QTimeEdit(parent), name);
  t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return t;
}

// The day comes first in the display format, and a calendar pops up; dtpMeter turns the popup off
// again.
QDateEdit* DateEdit(QWidget* parent, const char* name) {
  auto* d = Named(new QDateEdit(parent), name);
  d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  d->setCalendarPopup(true);
  return d;
}

// The seconds of a time of day, without milliseconds.
QTime WholeSeconds(const QTime& t) { return QTime(t.hour(), t.minute(), t.second()); }

} // namespace

TfmtClock::TfmtClock(TfmDlmsManager* manager, TLoginID login, QWidget* parent) : TfmFrame(parent), FManager(manager) {
  setObjectName(QStringLiteral("fmtClock"));
  setWindowTitle(QStringLiteral("Date and Time settings"));
  SetFixedSize(true);
  // Only the manufacturer login gets the synchronization box, the weekday list and the Read
  // action.
  const bool factory = login == TLoginID::liManufacturer;

  auto* layout = new QVBoxLayout(this);
  gbNowClock = Named(new QGroupBox(QStringLiteral("Current settings"), this), "gbNowClock");
  auto* now = new QGridLayout(gbNowClock);
  dtpNow = DateEdit(gbNowClock, "dtpNow");
  dtpNow->setAccessibleName(QStringLiteral("Date"));
  meTime = TimeEdit(gbNowClock, "meTime");
  meTime->setAccessibleName(QStringLiteral("Time"));
  cbWeek = WeekList(gbNowClock, "cbWeek");
  cbSinhronize = Named(new QCheckBox(QStringLiteral("Synchronization"), gbNowClock), "cbSinhronize");
  // Ticked at the start, so the chosen fields follow the computer's clock and UpdateState makes
  // them read-only.
  cbSinhronize->setChecked(true);
  cbSummer = Named(new QCheckBox(QStringLiteral("Summer time"), gbNowClock), "cbSummer");
  now->addWidget(dtpNow, 0, 0);
  now->addWidget(meTime, 0, 1);
  now->addWidget(cbWeek, 0, 2);
  now->addWidget(cbSinhronize, 1, 0);
  now->addWidget(cbSummer, 1, 1, 1, 2);
  layout->addWidget(gbNowClock);

  gbMeter = Named(new QGroupBox(QStringLiteral("Meter settings"), this), "gbMeter");
  auto* meter = new QGridLayout(gbMeter);
  dtpMeter = DateEdit(gbMeter, "dtpMeter");
  dtpMeter->setReadOnly(true);
  dtpMeter->setCalendarPopup(false);
  dtpMeter->setAccessibleName(QStringLiteral("Meter date"));
  meMeterTime = TimeEdit(gbMeter, "meMeterTime");
  meMeterTime->setReadOnly(true);
  meMeterTime->setAccessibleName(QStringLiteral("Meter time"));
  cbMeterWeek = WeekList(gbMeter, "cbMeterWeek");
  cbMeterWeek->setEnabled(false);
  laMeterSummer = Named(new QLabel(QStringLiteral("Summer time"), gbMeter), "laMeterSummer");
  laMeterWinter = Named(new QLabel(QStringLiteral("Winter time"), gbMeter), "laMeterWinter");
  laMeterSummer->setVisible(false);
  laMeterWinter->setVisible(false);
  laDiff = Named(new QLabel(QStringLiteral("Difference"), gbMeter), "laDiff");
  laSign = Named(new QLabel(QStringLiteral("-"), gbMeter), "laSign");
  meDiff = Named(new QLineEdit(QStringLiteral("00:00:00"), gbMeter), "meDiff");
  meDiff->setReadOnly(true);
  meDiff->setAccessibleName(QStringLiteral("Difference"));
  laDiff->setBuddy(meDiff);
  cbMeterSinhronize = Named(new QCheckBox(gbMeter), "cbMeterSinhronize");
  cbMeterSinhronize->setChecked(true);  // the first tick reads the meter
  cbMeterSinhronize->setVisible(false);
  // Until the meter's clock is read its fields show nothing rather than a date of their own.
  dtpMeter->setMinimumDate(QDate(2000, 1, 1));
  // QDateEdit shows the special text only while its value equals the minimum, which is why the
  // value is then set to that minimum; GetClock clears both texts after the first good read.
  dtpMeter->setSpecialValueText(QStringLiteral("--.--.----"));
  dtpMeter->setDate(dtpMeter->minimumDate());
  meMeterTime->setSpecialValueText(QStringLiteral("--:--:--"));
  meMeterTime->setTime(meMeterTime->minimumTime());
  // An index of -1 leaves no day selected until the meter reports one.
  cbMeterWeek->setCurrentIndex(-1);
  meDiff->clear();
  meter->addWidget(dtpMeter, 0, 0);
  meter->addWidget(meMeterTime, 0, 1);
  meter->addWidget(cbMeterWeek, 0, 2);
  auto* zone = new QHBoxLayout;
  zone->addWidget(laMeterSummer);
  zone->addWidget(laMeterWinter);
  zone->addStretch();
  meter->addLayout(zone, 1, 0);
  auto* diff = new QHBoxLayout;
  diff->addWidget(laDiff);
  diff->addWidget(laSign);
  diff->addWidget(meDiff);
  meter->addLayout(diff, 1, 1, 1, 2);
  layout->addWidget(gbMeter);

  laResult = Named(new QLabel(this), "laResult");
  laResult->setTextFormat(Qt::PlainText);
  laResult->setWordWrap(true);
  layout->addWidget(laResult);

  acSetClock = Named(new QAction(QStringLiteral("Synchronization"), this), "acSetClock");
  acGetClock = Named(new QAction(QStringLiteral("Read"), this), "acGetClock");
  connect(acSetClock, &QAction::triggered, this, [this] { SetClock(); });
  connect(acGetClock, &QAction::triggered, this, [this] { GetClock(); });

  // Following the computer's clock and reading on demand are factory tools; others set the clock as shown.
  cbSinhronize->setVisible(factory);
  cbSinhronize->setEnabled(factory);
  cbWeek->setVisible(factory);
  cbWeek->setEnabled(factory);
  // UpdateState enables acGetClock only while it is visible, so for other logins it stays off even
  // when connected.
  acGetClock->setVisible(factory);
  acGetClock->setEnabled(factory);

  // The summer box starts from the time zone's daylight rule for the current local time.
  const QDateTime local = ClockNow()->NowLocal();
  cbSummer->setChecked(TimeZoneInfo()->IsDaylight(local));
  SetChosenTime(local);
  connect(dtpNow, &QDateEdit::dateChanged, this, [this] { ShowWeekday(); });
  // Toggling synchronization only changes read-only state, which UpdateState applies.
  connect(cbSinhronize, &QCheckBox::toggled, this, [this] { RequestUpdateState(); });

  tiNow = Named(new QTimer(this), "tiNow");
  tiNow->setInterval(1000);
  connect(tiNow, &QTimer::timeout, this, [this] { NowTimer(); });
  tiNow->start();
  RequestUpdateState();
}

QList<QAction*> TfmtClock::ToolActions() const { return {acSetClock, acGetClock}; }

// Setting needs only a connection; reading also needs the factory-only action to be visible.
void TfmtClock::UpdateState() {
  const bool connected = FManager && FManager->Connected();
  acSetClock->setEnabled(connected);
  acGetClock->setEnabled(connected && acGetClock->isVisible());
  // A time the user types stays while the window does not follow the computer's clock.
  dtpNow->setReadOnly(cbSinhronize->isChecked());
  meTime->setReadOnly(cbSinhronize->isChecked());
}

// The two edits are combined into one local date and time through MakeLocal.
QDateTime TfmtClock::ChosenTime() const { return MakeLocal(dtpNow->date(), meTime->time()); }

void TfmtClock::SetChosenTime(const QDateTime& t) {
  dtpNow->setDate(t.date());
  // Milliseconds are dropped so the difference worked out in GetClock is a whole number of seconds
  // on the computer's side.
  meTime->setTime(WholeSeconds(t.time()));
  ShowWeekday();
}

QDateTime TfmtClock::MeterTime() const { return MakeLocal(dtpMeter->date(), meMeterTime->time()); }

QString TfmtClock::ResultText() const { return laResult->text(); }

// QDate::dayOfWeek gives 1 for Monday up to 7 for Sunday, matching kWeekdays after subtracting
// one.
void TfmtClock::ShowWeekday() { cbWeek->setCurrentIndex(dtpNow->date().dayOfWeek() - 1); }

void TfmtClock::ShowResult(const QString& text, bool failed) {
  laResult->setText(text);
  laResult->setStyleSheet(failed ? QStringLiteral("color: #b00020;") : QString());
}

// Each second, unless the user is giving a time or a read is waiting for the meter.
void TfmtClock::NowTimer() {
  if (!cbSinhronize->isChecked() || FReading) return;
  SetChosenTime(ClockNow()->NowLocal());
  Refresh();
}

// On the first tick after construction or after a set, the meter is read; after that only the
// estimate is moved on.
void TfmtClock::Refresh() {
  if (cbMeterSinhronize->isChecked()) {
    // Unticked before reading, so a failed read is not retried every second; only SetClock ticks
    // it again.
    cbMeterSinhronize->setChecked(false);
    GetClock();
  }
  if (!FMeterKnown) return;
  // For example, if the meter read 12:00:05 while the chosen time was 12:00:00, the delta is 5000
  // ms, and at 12:00:10 the meter fields show 12:00:15.
  const QDateTime estimate = ChosenTime().addMSecs(FDeltaTimeMs);
  dtpMeter->setDate(estimate.date());
  meMeterTime->setTime(WholeSeconds(estimate.time()));
}

bool TfmtClock::GetClock() {
  // Does nothing and returns false without a connection or while a read is already running.
  if (!FManager || !FManager->Connected() || FReading) return false;
  FReading = true;  // the timer does not tick into a read that is waiting for the meter
  QDateTime meter;
  bool summer = false;
  int dow = 0;
  qint64 started = 0, finished = 0;
  QString why;
  const std::string notRead = Text("msNotRead", "The meter's clock could not be read").toStdString();
  const bool done = FManager->Run(Text("msReading", "Reading the meter's clock"), [&] {
    auto obj = std::dynamic_pointer_cast<TDlmsObject>(FManager->Session().GetClock());
    if (!obj) throw TLocalException::Plain("the meter has no clock object");
    // The two timestamps bracket only the get request, so their difference is one round trip,
    // which SetClock adds to the time it sends.
    started = ClockNow()->NowLocal().toMSecsSinceEpoch();
    const int rc = obj->getRequest(nullptr, false, 2, {});
    finished = ClockNow()->NowLocal().toMSecsSinceEpoch();
    PAttribute a = obj->GetAttributes(2);
    // Attribute 2 is the one requested; a nonzero return or a get error on it makes the body
    // throw, and the message reaches why.
    if (rc != 0 || a->getError) throw TLocalException::Plain(a->getError ? a->getError->Mess() : notRead);
    auto clock = std::dynamic_pointer_cast<IobjClock>(obj);
    if (!clock) throw TLocalException::Plain("the object 0.0.1.0.0.255 is not a clock");
    meter = clock->DateTime();
    summer = clock->Summer();
    dow = clock->DOW();
  }, &why);
  FReading = false;
  // A read that ran but produced no valid time also counts as a failure.
  if (!done || !meter.isValid()) {
    ShowResult(why.isEmpty() ? Text("msNotRead", "The meter's clock could not be read") : why, true);
    RequestUpdateState();
    return false;
  }
  FDeltaChannelMs = finished - started;
  // The first good read swaps the placeholder texts for real values; from then on Refresh shows an
  // estimate.
  if (!FMeterKnown) {
    FMeterKnown = true;
    dtpMeter->setSpecialValueText({});
    meMeterTime->setSpecialValueText({});
  }
  dtpMeter->setDate(meter.date());
  meMeterTime->setTime(WholeSeconds(meter.time()));
  laMeterSummer->setVisible(summer);
  laMeterWinter->setVisible(!summer);
  // A day number outside 1..7 shows no day instead of a wrong one.
  cbMeterWeek->setCurrentIndex(dow >= 1 && dow <= 7 ? dow - 1 : -1);
  // The meter's time minus the chosen time, to the second; for example, a meter at 11:59:58
  // against 12:00:00 gives -2000 ms, and SpanText then yields the span and its sign.
  FDeltaTimeMs = ChosenTime().msecsTo(MakeLocal(meter.date(), WholeSeconds(meter.time())));
  QString sign;
  meDiff->setText(SpanText(FDeltaTimeMs, &sign));
  laSign->setText(sign);
  ShowResult({}, false);
  RequestUpdateState();
  return true;
}

bool TfmtClock::SetClock() {
  bool done = false;
  if (!FManager || !FManager->Connected()) {
    ShowResult(Text("msNoConnection", "No connection"), true);
  } else {
    // The last read's duration stands for the time the request takes to reach the meter.
    const QDateTime sent = ChosenTime().addMSecs(FDeltaChannelMs);
    const bool summer = cbSummer->isChecked();
    QString why;
    const std::string notSet = Text("msNotSet", "The meter refused the new time").toStdString();
    done = FManager->Run(Text("msSetting", "Setting the meter's clock"), [&] {
      auto obj = std::dynamic_pointer_cast<TDlmsObject>(FManager->Session().GetClock());
      auto clock = std::dynamic_pointer_cast<IobjClock>(obj);
      if (!obj || !clock) throw TLocalException::Plain("the meter has no clock object");
      // The summer flag is set on the clock object before the time, and both go in the same set
      // request of attribute 2.
      clock->SetSummer(summer);
      clock->SetDateTime(sent);
      const int rc = obj->setRequest(nullptr, false, 2, {});
      PAttribute a = obj->GetAttributes(2);
      if (rc != 0 || a->setError) throw TLocalException::Plain(a->setError ? a->setError->Mess() : notSet);
    }, &why);
    // On failure the reason from Run is shown in red.
    ShowResult(done ? Text("msSet", "The meter's clock was set") : why, !done);
  }
  // Read back once the meter has taken the new time.
  QTimer::singleShot(2000, this, [this] {
    cbMeterSinhronize->setChecked(true);
    Refresh();
  });
  RequestUpdateState();
  return done;
}

} // namespace qorv
