// The clock window and the time page's model against qorv-meter-sim: the meter's clock set from the window
// and read back, the daylight-saving rule changed through the model and read back, and the main window's
// command that opens the window.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "e2e/SimProcess.h"

#include "base/LoginLevel.h"
#include "config/TimeSettings.h"
#include "cosem/Clock.h"
#include "cosem/DlmsObject.h"
#include "cosem/TimeZone.h"
#include "gui/Windows.h"
#include "gui/config/TimeVBPage.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "gui/tools/ClockWindow.h"
#include "session/ConnectionSettings.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class ClockWindowTest : public GuiTest {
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

  // Clock attribute `attr` as the meter holds it, as the hex of its value (octets only for an octet string).
  QString Read(int attr) {
    auto clock = std::dynamic_pointer_cast<TDlmsObject>(Manager()->Session().GetClock());
    if (!clock) {
      ADD_FAILURE() << "no clock object";
      return {};
    }
    EXPECT_EQ(clock->getRequest(nullptr, false, attr, {}), 0);
    PAttribute a = clock->GetAttributes(attr);
    EXPECT_FALSE(a->getError.has_value());
    if (!a->Data) return {};
    if (a->Data->typeN() == int(TDataType::octet_string)) return QString::fromStdString(TClock(*a->Data).ToHex());
    return a->Data->Val().toString();
  }
  void WriteDate(int attr, const QString& hex) {
    auto clock = std::dynamic_pointer_cast<TDlmsObject>(Manager()->Session().GetClock());
    ASSERT_TRUE(clock);
    clock->GetAttributes(attr)->NewData = TClock(hex).Data();
    EXPECT_EQ(clock->setRequest(nullptr, false, attr, {}), 0);
    EXPECT_FALSE(clock->GetAttributes(attr)->setError.has_value());
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

} // namespace

TEST_F(ClockWindowTest, TheCommandNeedsAConnectedMeterWithAClock) {
  EXPECT_FALSE(FMain->Action("acClock")->isEnabled());
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(FMain->Action("acClock")->isEnabled()) << "the simulator has the clock 0.0.1.0.0.255";
  Manager()->Disconnect();
  FMain->UpdateState();
  EXPECT_FALSE(FMain->Action("acClock")->isEnabled());
}

TEST_F(ClockWindowTest, SetsTheMeterClockAndReadsItBack) {
  ASSERT_TRUE(Connect());
  TfmtClock w(Manager(), TLoginID::liManufacturer);
  auto* follow = w.findChild<QCheckBox*>("cbSinhronize");
  ASSERT_TRUE(follow);
  follow->setChecked(false);  // the time below stays as given
  const QList<QDateTime> times = {MakeLocal(QDate(2031, 3, 4), QTime(5, 6, 7)),
                                  MakeLocal(QDate(2029, 12, 31), QTime(23, 59, 30))};
  for (const QDateTime& given : times) {
    SCOPED_TRACE(given.toString(Qt::ISODate).toStdString());
    w.SetChosenTime(given);
    ASSERT_TRUE(w.SetClock()) << w.ResultText().toStdString();
    ASSERT_TRUE(w.GetClock()) << w.ResultText().toStdString();
    const qint64 off = given.secsTo(w.MeterTime());
    EXPECT_GE(off, 0) << w.MeterTime().toString(Qt::ISODate).toStdString();
    EXPECT_LE(off, 1) << w.MeterTime().toString(Qt::ISODate).toStdString();
    EXPECT_LE(std::abs(w.DeltaTimeMs()), 1000);
    EXPECT_EQ(w.findChild<QLabel*>("laSign")->text(), w.DeltaTimeMs() > 0 ? "+" : "-");
  }
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
}

TEST_F(ClockWindowTest, WithoutAConnectionNothingIsSent) {
  TfmtClock w(Manager(), TLoginID::liAdmin);
  EXPECT_FALSE(w.GetClock());
  EXPECT_FALSE(w.SetClock());
  EXPECT_EQ(w.ResultText(), "No connection");
  EXPECT_FALSE(w.findChild<QCheckBox*>("cbSinhronize")->isVisibleTo(&w)) << "following the computer is a factory tool";
  EXPECT_TRUE(w.findChild<QCheckBox*>("cbSinhronize")->isChecked());
}

TEST_F(ClockWindowTest, DaylightSavingRuleChangedThroughThePageModel) {
  ASSERT_TRUE(Connect());
  auto values = [&] {
    TTimeVBValues v;
    bool ok = false;
    v.Utc = Read(3).toInt(&ok);
    v.Summer = Read(5);
    v.Winter = Read(6);
    v.Deviation = Read(7).toInt();
    v.Permit = Read(8).compare("True", Qt::CaseInsensitive) == 0;
    return v;
  };
  const std::vector<TTimeZoneChoice> zones = {{"(GMT) Dublin", 0}, {"(GMT+02:00) Bucharest", 120}};

  TTimeVBModel m;
  TTimeVBControls c = m.Load(zones, values(), false);
  EXPECT_EQ(c.Zone, 1) << "the simulator's zone is UTC+2";
  ASSERT_EQ(c.Method, TDstMethod::Standard);

  // Last Sunday of March at 02:00 and last Sunday of October at 03:00.
  c = m.ChangeMethod(c, TDstMethod::Programs);
  c.MethodTouched = true;
  c.Summer.Hour = 2;
  c.Winter.Hour = 3;
  c.SummerTouched = c.WinterTouched = true;
  const auto out = m.Collect(c, QDate(2026, 5, 1));
  ASSERT_TRUE(out.Check.Valid);
  ASSERT_TRUE(out.Summer && out.Winter);
  EXPECT_EQ(*out.Summer, "FFFF03FE07020000008000FF");
  WriteDate(5, *out.Summer);
  WriteDate(6, *out.Winter);

  const TTimeVBValues back = values();
  EXPECT_EQ(back.Summer, out.Summer);
  EXPECT_EQ(back.Winter, out.Winter);
  TTimeVBModel again;
  const TTimeVBControls shown = again.Load(zones, back, false);
  EXPECT_EQ(shown.Method, TDstMethod::Programs);
  EXPECT_EQ(shown.Summer.Hour, 2);
  EXPECT_EQ(shown.Winter.Hour, 3);
  EXPECT_EQ(shown.Winter.Month, 9);
}

TEST(TimeVBPageTest, ThePageShowsTheModelAndMarksConflicts) {
  App();
  TTimeVBModel model;
  TTimeVBValues v;
  v.Utc = -120;
  v.Summer = QStringLiteral("FFFF03FE0703000000FF8880");
  v.Winter = QStringLiteral("FFFF0AFE0704000000FF8880");
  v.Deviation = 60;
  v.Permit = true;
  const TTimeVBControls shown = model.Load({{"(GMT) Dublin", 0}, {"(GMT+02:00) Bucharest", 120}}, v, false);
  TfmtConfigTimeVB2 page;
  page.SetModel(&model, shown);
  page.SetModel(&model, shown);
  auto* zones = page.findChild<QComboBox*>("cbTimeZones");
  ASSERT_TRUE(zones);
  EXPECT_EQ(zones->count(), 2) << "each zone once after loading again";
  EXPECT_EQ(zones->currentIndex(), 1);
  EXPECT_FALSE(page.findChild<QGroupBox*>("gbSettingS")->isEnabled()) << "the standard rule fixes the dates";
  EXPECT_FALSE(page.Collect(QDate(2026, 5, 1)).Summer.has_value()) << "nothing touched, nothing collected";

  page.findChild<QRadioButton*>("rbPrograms")->click();
  EXPECT_TRUE(page.findChild<QGroupBox*>("gbSettingS")->isEnabled());
  // 31 March 2024 was a Sunday, not a Monday.
  auto* year = page.findChild<QLineEdit*>("edYearS");
  auto* day = page.findChild<QComboBox*>("cbDayS");
  auto* weekday = page.findChild<QComboBox*>("cbWeekDayS");
  day->setCurrentIndex(DayCodeToPos(31));
  weekday->setCurrentIndex(1);
  year->selectAll();
  QTest::keyClicks(year, "2024");  // typing touches the summer group: all its lists are taken
  auto out = page.Collect(QDate(2026, 5, 1));
  EXPECT_FALSE(out.Check.Valid);
  EXPECT_EQ(year->toolTip(), "conflicting data!");
  EXPECT_EQ(out.Permit, true);
  weekday->setCurrentIndex(7);
  out = page.Collect(QDate(2026, 5, 1));
  EXPECT_TRUE(out.Check.Valid);
  EXPECT_EQ(out.Summer, "07E8031F07030000008000FF");
  EXPECT_TRUE(year->toolTip().isEmpty());
}
