// The time machine against qorv-meter-sim: the window and the DLMS test window's frame step the meter's clock
// over three boundaries and set it back to the real time at the end, and so do Stop, a pause, Cancel, a refused
// step and closing the window mid-run; a lost connection is reported; a zero step is refused with nothing sent.
//
// The simulator's tariff register (0.0.96.14.0.255) holds a fixed value and does not follow its clock, so the
// runs are checked by the clock values the meter reports at each step.
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "e2e/SimProcess.h"

#include "base/LoginLevel.h"
#include "cosem/ClockObject.h"
#include "cosem/DlmsObject.h"
#include "cosem/TimeZone.h"
#include "gui/Windows.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "gui/tools/DlmsTestWindow.h"
#include "gui/tools/TimeMachine.h"
#include "session/ConnectionSettings.h"

using namespace qorv;
using namespace qorv::test;

namespace {

std::string Text(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(); }

// What a run did: every setting and every reading of the clock, in order.
struct TRecorder {
  explicit TRecorder(TfmTimeMachineBase& w) {
    QObject::connect(&w, &TfmTimeMachineBase::ClockSet, &w, [this](const QDateTime& t) { Sets.push_back(Text(t)); });
    QObject::connect(&w, &TfmTimeMachineBase::ClockRead, &w, [this](const TTimeMachineReading& r) {
      Reads << r.Time;
      Tariffs << r.Tariff;
    });
    QObject::connect(&w, &TfmTimeMachineBase::RunEnded, &w, [this] { ++Ended; });
  }
  std::vector<std::string> Sets;
  QList<QDateTime> Reads;
  QStringList Tariffs;
  int Ended = 0;
};

class TimeMachineTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    FDialogs = std::make_shared<SilentDialogs>();
    TfmDlmsManager::SetDialogs(FDialogs);
    ASSERT_TRUE(FSim.Start()) << FSim.Error();
    FCtx = Context();
    FMain = std::make_unique<TfmMain>(*FCtx);
    RegisterWindows(*FMain);
    TfmMain::SetLoginHook([](AppContext& ctx, QWidget*) {
      ctx.LoginName = "tester";
      ctx.LoginID = TLoginID::liManufacturer;
      return true;
    });
    ASSERT_TRUE(FMain->startUp()) << FPrompt->Errors.join("; ").toStdString();
  }
  void TearDown() override {
    if (FMain && Manager()) Manager()->Disconnect();
    FMain.reset();
    TfmDlmsManager::SetDialogs(nullptr);
    GuiTest::TearDown();
  }

  TfmDlmsManager* Manager() { return SessionManager(*FMain); }

  // The factory client, which may write the clock.
  bool Connect() {
    TConnectionSettings s;
    s.Port = TConnectionSettings::TPort::Tcp;
    s.Host = "127.0.0.1";
    s.TcpPort = uint16_t(FSim.Port());
    s.ClientAddress = 1;
    s.Security = TConnectionSettings::TSecurity::Low;
    s.Password = "ABC";
    QString why;
    const bool ok = Manager()->Connect(s, &why);
    EXPECT_TRUE(ok) << why.toStdString() << FDialogs->Errors.join("; ").toStdString();
    FMain->UpdateState();
    return ok;
  }

  // The meter's clock as it reads now, outside the time machine.
  QDateTime MeterNow() {
    auto obj = std::dynamic_pointer_cast<TDlmsObject>(Manager()->Session().GetClock());
    auto clock = std::dynamic_pointer_cast<IobjClock>(obj);
    if (!obj || !clock || obj->getRequest(nullptr, false, 2, {}) != 0) return {};
    return clock->DateTime();
  }
  // Seconds between the meter's clock and the computer's.
  qint64 MeterOffset() {
    const QDateTime meter = MeterNow();
    EXPECT_TRUE(meter.isValid());
    return std::abs(meter.secsTo(ClockNow()->NowLocal()));
  }

  // The request frames of the exchange trace so far.
  int SentFrames() {
    QTest::qWait(50);
    return Manager()->LogView()->toPlainText().count(QStringLiteral("-->"));
  }

  static void Set(QWidget& w, const char* edit, const QString& text) {
    auto* e = w.findChild<QLineEdit*>(edit);
    ASSERT_TRUE(e) << edit;
    e->setText(text);
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

// A day far from today, so that the meter's clock is plainly away from the real time during a run.
const QDate kDay(2031, 6, 2);

} // namespace

TEST_F(TimeMachineTest, WindowStepsOverThreeBoundariesAndSetsTheClockBack) {
  ASSERT_TRUE(Connect());
  TfmtTimeMachine w(Manager());
  TRecorder rec(w);
  QTest::qWait(50);  // the window's first read
  EXPECT_NE(w.CurrentTimeText(), "____") << "the meter's time is shown at the start";
  w.findChild<QDateEdit*>("dpStart")->setDate(kDay);
  Set(w, "meStartTime", "07:00:00");
  Set(w, "meStep", "00.00 00:30");
  Set(w, "edIterCount", "3");
  Set(w, "meTime", "00:00:03");
  rec.Reads.clear();
  rec.Tariffs.clear();

  ASSERT_TRUE(w.Run()) << w.ResultText().toStdString();
  EXPECT_EQ(w.State(), TfmTimeMachineBase::TState::Running);
  EXPECT_GT(MeterOffset(), 24 * 3600) << "the meter runs on the start day";
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Ended > 0; }, 30000)) << w.ResultText().toStdString();

  // Each step found the meter past the boundary set before and went to 2 s before the next one.
  const std::vector<std::string> sets = {"2031-06-02 06:59:58", "2031-06-02 07:29:58", "2031-06-02 07:59:58",
                                         "2031-06-02 08:29:58"};
  EXPECT_EQ(rec.Sets, sets);
  for (const char* boundary : {"07:00:00", "07:30:00", "08:00:00"}) {
    const QDateTime b = MakeLocal(kDay, QTime::fromString(QString::fromLatin1(boundary), QStringLiteral("HH:mm:ss")));
    const bool seen = std::any_of(rec.Reads.begin(), rec.Reads.end(),
                                  [&](const QDateTime& t) { return t >= b && t < b.addSecs(5); });
    EXPECT_TRUE(seen) << "the meter read just after " << boundary;
  }
  for (const QString& tariff : rec.Tariffs) EXPECT_EQ(tariff, "1") << "the active tariff is read with the clock";

  EXPECT_EQ(w.State(), TfmTimeMachineBase::TState::Idle);
  EXPECT_EQ(w.Left(), 0);
  EXPECT_EQ(w.findChild<QLabel*>("laIterCountLeft")->text(), "0");
  EXPECT_EQ(w.findChild<QProgressBar*>("pbRun")->value(), 3);
  EXPECT_TRUE(w.Restored()) << w.ResultText().toStdString();
  EXPECT_TRUE(w.ResultText().contains("set back to the real time")) << w.ResultText().toStdString();
  EXPECT_LE(MeterOffset(), 3) << "the meter's clock is back at the real time";
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
}

TEST_F(TimeMachineTest, StopAndPauseMidRunSetTheClockBack) {
  ASSERT_TRUE(Connect());
  TfmtTimeMachine w(Manager());
  TRecorder rec(w);
  w.findChild<QDateEdit*>("dpStart")->setDate(kDay);
  Set(w, "meStartTime", "10:00:00");
  Set(w, "meTime", "00:00:03");  // 90 steps of 30 minutes by default

  ASSERT_TRUE(w.Run()) << w.ResultText().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Sets.size() >= 2; }, 10000));
  // A pause sets the real time; continuing sets the last step again.
  w.Pause();
  EXPECT_EQ(w.State(), TfmTimeMachineBase::TState::Paused);
  EXPECT_TRUE(w.Restored());
  EXPECT_LE(MeterOffset(), 3);
  EXPECT_EQ(w.Left(), 89);
  ASSERT_TRUE(w.Continue()) << w.ResultText().toStdString();
  const QDateTime again = MeterNow();
  EXPECT_LE(std::abs(again.secsTo(MakeLocal(kDay, QTime(10, 29, 58)))), 1) << Text(again);

  // Stop during the run: no more steps, the clock at the real time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Sets.size() >= 3; }, 10000));
  w.Stop();
  EXPECT_EQ(w.State(), TfmTimeMachineBase::TState::Idle);
  EXPECT_EQ(rec.Ended, 1);
  EXPECT_TRUE(w.Restored()) << w.ResultText().toStdString();
  EXPECT_LE(MeterOffset(), 3);
  const size_t sets = rec.Sets.size();
  QTest::qWait(3500);
  EXPECT_EQ(rec.Sets.size(), sets) << "nothing is set after Stop";
  EXPECT_LE(MeterOffset(), 3);

  // Closing the window during a run stops it the same way.
  ASSERT_TRUE(w.Run());
  EXPECT_TRUE(w.CanClose());
  EXPECT_EQ(w.State(), TfmTimeMachineBase::TState::Idle);
  EXPECT_LE(MeterOffset(), 3);
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
}

TEST_F(TimeMachineTest, TheFactoryCommandOpensTheWindowAndLeavingItEndsTheRun) {
  EXPECT_FALSE(FMain->Action("acTimeMachine")->isEnabled());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(FMain->Action("acTimeMachine")->isEnabled());
  bool opened = false, ran = false;
  int ended = 0;
  // The window runs in its own modal container: start a run in it, then leave it with Escape's Cancel.
  QTimer::singleShot(300, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* w = top->findChild<TfmtTimeMachine*>();
      auto* dialog = qobject_cast<QDialog*>(top);
      if (!w || !dialog || !top->isVisible()) continue;
      opened = true;
      QObject::connect(w, &TfmTimeMachineBase::RunEnded, [&] { ++ended; });
      w->findChild<QDateEdit*>("dpStart")->setDate(kDay);
      Set(*w, "meTime", "00:00:03");
      ran = w->Run();
      QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
      return;
    }
  });
  FMain->Action("acTimeMachine")->trigger();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ended, 1);
  EXPECT_LE(MeterOffset(), 3) << "the meter's clock is back at the real time";
}

TEST_F(TimeMachineTest, ACancelledOrRefusedStepEndsTheRunAndSetsTheClockBack) {
  ASSERT_TRUE(Connect());
  TfmtTimeMachine w(Manager());
  TRecorder rec(w);
  w.findChild<QDateEdit*>("dpStart")->setDate(kDay);
  Set(w, "meTime", "00:00:03");

  // The step's read is slow to answer and the user presses the progress window's Cancel meanwhile.
  ASSERT_TRUE(w.Run()) << w.ResultText().toStdString();
  ASSERT_EQ(FSim.Control("fault delay once 2500"), "OK");
  TfmDlmsManager* manager = Manager();
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    if (manager->Progress() && manager->Progress()->isVisible()) {
      QTest::mouseClick(manager->Progress()->CancelButton(), Qt::LeftButton);
      press.stop();
    }
  });
  press.start(100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Ended == 1; }, 15000));
  EXPECT_EQ(rec.Sets.size(), 1u) << "no step was set";
  EXPECT_TRUE(w.ResultText().startsWith("Cancelled")) << w.ResultText().toStdString();
  EXPECT_TRUE(w.Restored()) << w.ResultText().toStdString();
  EXPECT_LE(MeterOffset(), 3);

  // The meter refuses a step's setting.
  ASSERT_EQ(FSim.Control("fault clear"), "OK");
  ASSERT_TRUE(w.Run()) << w.ResultText().toStdString();
  ASSERT_EQ(FSim.Control("fault set-result once 3"), "OK");
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Ended == 2; }, 15000));
  EXPECT_EQ(rec.Sets.size(), 2u) << "only the start was set";
  EXPECT_TRUE(w.Restored()) << w.ResultText().toStdString();
  EXPECT_TRUE(w.ResultText().endsWith("The meter's clock was set back to the real time")) << w.ResultText().toStdString();
  EXPECT_LE(MeterOffset(), 3);
}

TEST_F(TimeMachineTest, ALostConnectionEndsTheRunAndSaysSo) {
  ASSERT_TRUE(Connect());
  TfmtTimeMachine w(Manager());
  TRecorder rec(w);
  w.findChild<QDateEdit*>("dpStart")->setDate(kDay);
  Set(w, "meTime", "00:00:03");
  ASSERT_TRUE(w.Run()) << w.ResultText().toStdString();
  Manager()->Disconnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Ended > 0; }, 10000));
  EXPECT_EQ(w.State(), TfmTimeMachineBase::TState::Idle);
  EXPECT_FALSE(w.Restored());
  // Nothing can reach the meter: the user is told, and that its clock was not set back.
  EXPECT_TRUE(w.ResultText().startsWith("No connection")) << w.ResultText().toStdString();
  EXPECT_TRUE(w.ResultText().contains("could not be set back")) << w.ResultText().toStdString();
}

TEST_F(TimeMachineTest, RefusedInputSendsNothingAndNoIterationsSetTheStartOnce) {
  ASSERT_TRUE(Connect());
  TfmtTimeMachine w(Manager());
  TfrTimeMachine f(Manager());
  for (TfmTimeMachineBase* form : std::initializer_list<TfmTimeMachineBase*>{&w, &f}) {
    SCOPED_TRACE(form->metaObject()->className());
    Set(*form, "meStep", "00.00 00:00");
    const int before = SentFrames();
    EXPECT_FALSE(form->Run());
    EXPECT_EQ(SentFrames(), before);
    EXPECT_EQ(form->State(), TfmTimeMachineBase::TState::Idle);
    EXPECT_EQ(form->ResultText(), "The step is zero: the clock would not move");
    // Text that is no step at all, and a zero iteration time, are refused the same way.
    Set(*form, "meStep", "00.00 00:30");
    Set(*form, "meTime", "00:00:00");
    EXPECT_FALSE(form->Run());
    EXPECT_EQ(form->ResultText(), "The iteration time is zero");
    EXPECT_EQ(SentFrames(), before);
  }
  Set(w, "meTime", "00:00:02");
  EXPECT_FALSE(w.Run());
  EXPECT_TRUE(w.ResultText().contains("longer than 2 seconds")) << w.ResultText().toStdString();
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();

  // No steps: the start is set once, and the first tick ends the run and sets the real time.
  TRecorder rec(w);
  w.findChild<QDateEdit*>("dpStart")->setDate(kDay);
  Set(w, "meStep", "00.00 00:30");
  Set(w, "meTime", "00:00:03");
  Set(w, "edIterCount", "0");
  ASSERT_TRUE(w.Run()) << w.ResultText().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Ended > 0; }, 10000));
  EXPECT_EQ(rec.Sets, std::vector<std::string>{"2031-06-01 23:59:58"});
  EXPECT_TRUE(w.Restored()) << w.ResultText().toStdString();

  Manager()->Disconnect();
  Set(w, "meTime", "00:00:12");
  EXPECT_FALSE(w.Run());
  EXPECT_EQ(w.ResultText(), "No connection");
}

TEST_F(TimeMachineTest, TheDlmsTestWindowsFrameStepsFromStartToEnd) {
  ASSERT_TRUE(Connect());
  TfmDlmsTest test(Manager(), TLoginID::liManufacturer);
  const auto items = test.Tree()->findItems(QStringLiteral("TimeMachine"), Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(items.size(), 1);
  ASSERT_TRUE(items[0]->parent());
  EXPECT_EQ(items[0]->parent()->text(0), "Test");
  test.Tree()->setCurrentItem(items[0]);
  auto* frame = test.findChild<TfrTimeMachine*>("TfrTimeMachineTimeMachine");
  ASSERT_TRUE(frame);
  // The frame keeps its own texts: the test window's texts of the same component names do not reach it.
  EXPECT_EQ(frame->findChild<QToolButton*>("Button2")->text(), "Stop");
  EXPECT_EQ(frame->findChild<QToolButton*>("buContinue")->text(), "Continue");
  TRecorder rec(*frame);

  // 07:00 to 08:30 by half hours with 2 s between the steps: Round((1.5 h + 2 s) / 30 min) = 3 steps, each set
  // half the iteration time (1 s) before its boundary.
  frame->SetRange(MakeLocal(kDay, QTime(7, 0)), MakeLocal(kDay, QTime(8, 30)));
  Set(*frame, "meStep", "00.00 00:30");
  Set(*frame, "meTime", "00:00:02");
  ASSERT_TRUE(frame->Run()) << frame->ResultText().toStdString();
  EXPECT_EQ(frame->Plan().Count, 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Ended > 0; }, 30000)) << frame->ResultText().toStdString();
  const std::vector<std::string> sets = {"2031-06-02 06:59:59", "2031-06-02 07:29:59", "2031-06-02 07:59:59",
                                         "2031-06-02 08:29:59"};
  EXPECT_EQ(rec.Sets, sets);
  EXPECT_TRUE(frame->Restored()) << frame->ResultText().toStdString();
  EXPECT_LE(MeterOffset(), 3);
  // The frame shows the meter's time with its summer flag, the clock object's form and the active tariff.
  EXPECT_TRUE(frame->CurrentTimeText().contains(QStringLiteral(" Лето="))) << frame->CurrentTimeText().toStdString();
  EXPECT_TRUE(frame->XmlText().contains("ClassID=\"8\"")) << frame->XmlText().toStdString();
  EXPECT_EQ(frame->findChild<QLabel*>("laCurrentTarif")->text(), QStringLiteral("Текущий тариф: 1"));
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();

  // A refused step pauses the frame with the clock back at the real time; "Continue" sets the last setting
  // again and takes the run up where it stopped.
  rec.Sets.clear();
  ASSERT_TRUE(frame->Run()) << frame->ResultText().toStdString();
  ASSERT_EQ(FSim.Control("fault set-result once 3"), "OK");
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Ended == 2; }, 15000));
  EXPECT_EQ(frame->State(), TfmTimeMachineBase::TState::Paused);
  EXPECT_EQ(frame->Left(), 3);
  EXPECT_TRUE(frame->Restored()) << frame->ResultText().toStdString();
  EXPECT_LE(MeterOffset(), 3);
  auto* resume = frame->findChild<QAction*>("acContinue");
  QTest::qWait(20);
  ASSERT_TRUE(resume->isEnabled());
  resume->trigger();
  EXPECT_EQ(frame->State(), TfmTimeMachineBase::TState::Running) << frame->ResultText().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Ended == 3; }, 30000)) << frame->ResultText().toStdString();
  EXPECT_EQ(frame->State(), TfmTimeMachineBase::TState::Idle);
  EXPECT_EQ(rec.Sets, sets);
  EXPECT_TRUE(frame->Restored());
  EXPECT_LE(MeterOffset(), 3);
}
