// The credit system page and the profile setting pages against the simulator: what the user changes is written
// and read back exactly, a refused entry is marked at its editor and sends nothing, and the methods the pages
// run (set amount, account reset, end of billing) take effect on the meter only when it accepts them.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "base/Xml.h"
#include "e2e/SimProcess.h"
#include "gui/config/ConfigWindows.h"
#include "gui/config/CreditSystemPage.h"
#include "gui/config/ProfileSettingPage.h"
#include "gui/config/MeterConfig.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "session/ConnectionSettings.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class CreditProfileTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    FDialogs = std::make_shared<SilentDialogs>();
    TfmDlmsManager::SetDialogs(FDialogs);
    ASSERT_TRUE(FSim.Start()) << FSim.Error();
    TfmMain::SetLoginHook([](AppContext& ctx, QWidget*) {
      ctx.LoginName = "tester";
      ctx.LoginID = TLoginID::liAdmin;
      return true;
    });
    TfmxtMeterConfig_v3::SetPrompt([this](QWidget*, const QString& text, bool) {
      FShown << text;
      return FAnswer;
    });
    FCtx = Context();
    FMain = std::make_unique<TfmMain>(*FCtx);
    RegisterSessionWindows(*FMain);
    RegisterConfigWindows(*FMain);
    ASSERT_TRUE(FMain->startUp()) << FPrompt->Errors.join("; ").toStdString();
  }
  void TearDown() override {
    TfmfSetAmount::SetAsk(nullptr);
    TfmWilcard::SetAsk(nullptr);
    TfmxtMeterConfig_v3::SetPrompt(nullptr);
    FMain.reset();
    TfmDlmsManager::SetDialogs(nullptr);
    GuiTest::TearDown();
  }
  TfmDlmsManager* Manager() { return SessionManager(*FMain); }
  void Connect() {
    TConnectionSettings s;
    s.Host = "127.0.0.1";
    s.TcpPort = uint16_t(FSim.Port());
    s.ClientAddress = 1;
    s.Security = TConnectionSettings::TSecurity::Low;
    s.Password = "ABC";
    QString error;
    ASSERT_TRUE(Manager()->Connect(s, &error)) << error.toStdString();
  }
  std::unique_ptr<TfmxtMeterConfig_v3> Window() {
    auto w = std::make_unique<TfmxtMeterConfig_v3>(*FCtx, Manager());
    w->show();
    QApplication::processEvents();
    return w;
  }

  static void Type(QLineEdit* e, const QString& text) {
    e->clear();
    QTest::keyClicks(e, text);
    QApplication::processEvents();
  }
  static QString ValueOf(TfmxtMeterConfig_v3& w, const QString& path) {
    return xml::Find(w.Engine().Configuration(), path, ".").attribute("Val");
  }
  // Every value and pending value below an element, by path.
  static QMap<QString, QString> Values(TfmxtMeterConfig_v3& w, const QString& path, const char* attr = "Val") {
    QMap<QString, QString> out;
    std::function<void(const QDomElement&, const QString&)> walk = [&](const QDomElement& e, const QString& at) {
      if (e.hasAttribute(attr)) out.insert(at, e.attribute(attr));
      for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) walk(c, at + "." + c.tagName());
    };
    walk(xml::Find(w.Engine().Configuration(), path, "."), path);
    return out;
  }
  static TfmtCreditSystem* CreditPage(TfmxtMeterConfig_v3& w) {
    if (!w.SelectPath("Config.CreditSystem")) return nullptr;
    QApplication::processEvents();
    return qobject_cast<TfmtCreditSystem*>(w.CurrentPage());
  }
  static TfmtcProfileSettingDlms* ProfilePage(TfmxtMeterConfig_v3& w, const QString& name) {
    if (!w.SelectPath("Config.Profiles")) return nullptr;
    QApplication::processEvents();
    auto* tabs = qobject_cast<TfmctXML*>(w.CurrentPage());
    if (!tabs) return nullptr;
    for (int i = 0; i < tabs->Tabs()->count(); ++i)
      if (auto* page = qobject_cast<TfmtcProfileSettingDlms*>(tabs->Tabs()->widget(i)); page && page->Node().tagName() == name) {
        tabs->Tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        return page;
      }
    return nullptr;
  }
  static void Choose(QComboBox* cb, const QString& text) {
    const int i = cb->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    cb->setCurrentIndex(i);
    emit cb->activated(i);
    QApplication::processEvents();
  }
  bool Write(TfmxtMeterConfig_v3& w) {
    QApplication::processEvents();
    if (!w.acWriteConfig->isEnabled()) return false;
    w.acWriteConfig->trigger();
    return w.Message().startsWith("Written");
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  QStringList FShown;
  bool FAnswer = true;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

} // namespace

const QString kCS = "Config.CreditSystem";
const QString kToken = "Config.CreditSystem.Credit.Credit_1_m_Token_credit";

// While the account is active its credits are locked; the user resets it on the meter (confirmed), reads again,
// changes the token credit's warning threshold in the currency (scale -2), writes it and finds exactly that
// change on the meter. A threshold that is no amount is refused at its editor with nothing pending.
TEST_F(CreditProfileTest, CreditSystemWritesTheChangedThresholdAfterTheAccountIsReset) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({kCS})) << w->Message().toStdString();
  EXPECT_EQ(ValueOf(*w, kCS + ".Account.ModeAndStatus.account_status"), "2");
  TfmtCreditSystem* page = CreditPage(*w);
  ASSERT_NE(page, nullptr);
  TfrCredit* token = page->Credit("Credit_1_m_Token_credit");
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(page->edAvailableCredit->text(), "1250.00") << "125000 in hundredths of the currency";
  EXPECT_EQ(token->edWarningThreshold->text(), "20.00");
  EXPECT_FALSE(token->edWarningThreshold->isEnabled()) << "an active account's credits are not edited";
  EXPECT_FALSE(page->edClearanceThreshold->isEnabled());
  EXPECT_TRUE(token->cbPriority->isChecked()) << "the token credit is on the reference list";

  // The reset is confirmed first; "No" sends nothing.
  FAnswer = false;
  page->btReset->click();
  EXPECT_EQ(FShown, QStringList{"Reset the account on the meter?"});
  FAnswer = true;
  FShown.clear();
  page->btReset->click();
  EXPECT_EQ(FShown, (QStringList{"Reset the account on the meter?", "The meter carried out \"Reset\""}))
      << FDialogs->Errors.join("; ").toStdString();

  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({kCS})) << back->Message().toStdString();
  EXPECT_EQ(ValueOf(*back, kCS + ".Account.ModeAndStatus.account_status"), "1") << "the account is new again";
  const QMap<QString, QString> before = Values(*back, kCS);
  page = CreditPage(*back);
  ASSERT_NE(page, nullptr);
  token = page->Credit("Credit_1_m_Token_credit");
  ASSERT_TRUE(token->edWarningThreshold->isEnabled());

  // An untouched page hands nothing back, though its amounts are shown scaled.
  page->Apply();
  EXPECT_TRUE(Values(*back, kCS, "NewVal").isEmpty());
  page = CreditPage(*back);
  token = page->Credit("Credit_1_m_Token_credit");
  for (const char* bad : {"12a", "", "21474836.48"}) {
    Type(token->edWarningThreshold, bad);
    EXPECT_TRUE(token->edWarningThreshold->property("refused").toBool()) << bad;
    EXPECT_FALSE(page->acApply->isEnabled()) << bad;
    page->Apply();
    EXPECT_TRUE(Values(*back, kCS, "NewVal").isEmpty()) << bad << ": nothing pending";
    EXPECT_FALSE(back->acWriteConfig->isEnabled()) << bad;
  }
  Type(token->edWarningThreshold, "25.5");
  EXPECT_FALSE(token->edWarningThreshold->property("refused").toBool());
  ASSERT_TRUE(page->acApply->isEnabled()) << page->findChild<QLabel*>("laError")->text().toStdString();
  page->acApply->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Values(*back, kCS, "NewVal"), (QMap<QString, QString>{{kToken + ".WarningThreshold", "2550"}}));
  ASSERT_TRUE(Write(*back)) << back->Message().toStdString() << " / " << FDialogs->Errors.join("; ").toStdString();

  auto again = Window();
  ASSERT_TRUE(again->ReadFromMeter({kCS})) << again->Message().toStdString();
  QMap<QString, QString> expected = before;
  expected[kToken + ".WarningThreshold"] = "2550";
  EXPECT_EQ(Values(*again, kCS), expected) << "only the threshold changed on the meter";
}

// "Set amount" asks for the amount in the currency; an entry that is no amount keeps Ok disabled, and the amount
// accepted reaches the meter as its smallest unit. Without a connection the command is not offered.
TEST_F(CreditProfileTest, SetAmountSendsTheScaledAmountAndTheMeterHoldsIt) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({kCS})) << w->Message().toStdString();
  EXPECT_EQ(ValueOf(*w, kToken + ".CurrentCreditAmount"), "120000");
  TfmtCreditSystem* page = CreditPage(*w);
  ASSERT_NE(page, nullptr);
  TfrCredit* token = page->Credit("Credit_1_m_Token_credit");
  ASSERT_NE(token, nullptr);
  ASSERT_TRUE(token->btSetAmount->isEnabled());
  EXPECT_EQ(token->btSetAmount->text(), "Set amount");

  // A method the meter refuses is not reported as done, and changes nothing.
  TfmfSetAmount::SetAsk([](TfmfSetAmount& d) -> std::optional<QString> {
    Type(d.edAmount, "1");
    return d.Parameter;
  });
  ASSERT_EQ(FSim.Control("fault action-result once 3"), "OK");
  token->btSetAmount->click();
  EXPECT_FALSE(FShown.join("; ").contains("carried out")) << FShown.join("; ").toStdString();
  EXPECT_FALSE(FDialogs->Errors.isEmpty()) << "the session manager says why";
  FDialogs->Errors.clear();
  FShown.clear();

  QStringList seen;
  TfmfSetAmount::SetAsk([&](TfmfSetAmount& d) -> std::optional<QString> {
    seen << d.windowTitle();
    Type(d.edAmount, "abc");
    EXPECT_FALSE(d.btOk->isEnabled());
    EXPECT_TRUE(d.Res.isEmpty());
    Type(d.edAmount, "1500.255");
    EXPECT_TRUE(d.btOk->isEnabled());
    EXPECT_EQ(d.Res, "1500.26");
    return d.Parameter;
  });
  token->btSetAmount->click();
  EXPECT_EQ(seen, QStringList{"Set amount"});
  EXPECT_TRUE(FShown.contains("The meter carried out \"Set amount\"")) << FShown.join("; ").toStdString();

  // A cancelled dialog sends nothing.
  TfmfSetAmount::SetAsk([](TfmfSetAmount&) -> std::optional<QString> { return std::nullopt; });
  token->btUpdateAmount->click();

  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({kCS})) << back->Message().toStdString();
  EXPECT_EQ(ValueOf(*back, kToken + ".CurrentCreditAmount"), "150026");
  EXPECT_EQ(ValueOf(*back, "Config.CreditSystem.Credit.Credit_2_m_Emergency_credit.CurrentCreditAmount"), "5000");

  Manager()->Disconnect();
  QApplication::processEvents();
  page = CreditPage(*back);
  ASSERT_NE(page, nullptr);
  page->RequestUpdateState();
  QApplication::processEvents();
  EXPECT_FALSE(page->Credit("Credit_1_m_Token_credit")->btSetAmount->isEnabled()) << "a method needs the meter";
  EXPECT_FALSE(page->btActivate->isEnabled());
}

const QString kLoad = "Config.Profiles.LoadProfileWithRecordingPeriod11";
const QString kBilling = "Config.Profiles.DataOfBillingPeriodScheme11";

// The load profile's period is chosen from the list, its depth typed, and a register added to what it captures;
// Apply warns that the profile's data will be lost (No keeps everything on the page), and the meter then holds
// exactly those three changes. A depth that is no 32-bit number is refused at its editor.
TEST_F(CreditProfileTest, ProfilePeriodDepthAndCapturesWrittenAndReadBack) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.Profiles"})) << w->Message().toStdString();
  const QMap<QString, QString> before = Values(*w, "Config.Profiles");
  TfmtcProfileSettingDlms* page = ProfilePage(*w, "LoadProfileWithRecordingPeriod11");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->cbPeriod->currentText(), "15 minutes");
  EXPECT_EQ(page->edDepth->text(), "100");
  EXPECT_EQ(page->edMaxDepth->text(), "4000");
  ASSERT_EQ(page->Captures().size(), 2);
  ASSERT_EQ(page->frTreeProfile->topLevelItemCount(), 2);
  EXPECT_TRUE(page->frTreeProfile->topLevelItem(1)->text(0).contains("1.0.1.8.0.255")) << page->frTreeProfile->topLevelItem(1)->text(0).toStdString();

  // An untouched page hands nothing back: the capture list as read is never rewritten.
  page->Apply();
  EXPECT_TRUE(Values(*w, "Config.Profiles", "NewVal").isEmpty());
  for (const char* bad : {"x", "4294967296", "-1"}) {
    Type(page->edDepth, bad);
    EXPECT_TRUE(page->edDepth->property("refused").toBool()) << bad;
    EXPECT_FALSE(page->acApply->isEnabled()) << bad;
    page->Apply();
    EXPECT_TRUE(Values(*w, "Config.Profiles", "NewVal").isEmpty()) << bad << ": nothing pending";
  }
  Type(page->edDepth, "250");
  Choose(page->cbPeriod, "30 minutes");
  EXPECT_EQ(page->edPeriodSec->text(), "1800");
  // Adding what is captured already adds nothing; another register is appended.
  auto pick = [&](const QString& ln) {
    for (int i = 0; i < page->frTreeList->topLevelItemCount(); ++i)
      if (page->frTreeList->topLevelItem(i)->data(0, Qt::UserRole).toString() == ln) {
        page->frTreeList->setCurrentItem(page->frTreeList->topLevelItem(i));
        QApplication::processEvents();
        const int a = page->cbAttr->findData(2);
        page->cbAttr->setCurrentIndex(a);
        return a >= 0;
      }
    return false;
  };
  ASSERT_TRUE(pick("1.0.1.8.0.255"));
  page->btAdd->click();
  EXPECT_EQ(page->Captures().size(), 2);
  ASSERT_TRUE(pick("1.0.2.8.0.255"));
  page->btAdd->click();
  ASSERT_EQ(page->Captures().size(), 3);
  ASSERT_TRUE(page->acApply->isEnabled()) << page->findChild<QLabel*>("laError")->text().toStdString();

  FAnswer = false;
  page->acApply->trigger();
  EXPECT_EQ(FShown, QStringList{"Attention ! The profile settings have been changed. The profile data in the meter will be lost."});
  EXPECT_TRUE(Values(*w, "Config.Profiles", "NewVal").isEmpty()) << "No applies nothing";
  EXPECT_EQ(page->edDepth->text(), "250") << "and keeps the page as edited";
  FAnswer = true;
  page->acApply->trigger();
  const QString captures = ValueOf(*w, kLoad + ".Profile") .left(4) == "0102"
                               ? "0103" + ValueOf(*w, kLoad + ".Profile").mid(4) + "020412000309060100020800FF0F02120000"
                               : QString();
  const QMap<QString, QString> pending = Values(*w, "Config.Profiles", "NewVal");
  EXPECT_EQ(pending, (QMap<QString, QString>{{kLoad + ".Period", "1800"}, {kLoad + ".Depth", "250"}, {kLoad + ".Profile", captures}}));
  ASSERT_TRUE(Write(*w)) << w->Message().toStdString() << " / " << FDialogs->Errors.join("; ").toStdString();

  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({"Config.Profiles"})) << back->Message().toStdString();
  QMap<QString, QString> expected = before;
  expected[kLoad + ".Period"] = "1800";
  expected[kLoad + ".Depth"] = "250";
  expected[kLoad + ".Profile"] = captures;
  EXPECT_EQ(Values(*back, "Config.Profiles"), expected) << "only those three changed on the meter";
}

// The billing profile's end of billing moves to the first of each month at midnight through the wildcard editor,
// a lockout under 1800 s is refused, "End of billing period" makes the meter count one more billing reset, and
// the profile's reset runs only after its confirmation.
TEST_F(CreditProfileTest, BillingScheduleAndEndOfBillingReachTheMeter) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.Profiles"})) << w->Message().toStdString();
  TfmtcProfileSettingDlms* page = ProfilePage(*w, "DataOfBillingPeriodScheme11");
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->gbPeriodWildCard->isHidden());
  EXPECT_EQ(page->edResetCounter->text(), "4");
  ASSERT_FALSE(page->btEndOfBilling->isHidden());
  page->btEndOfBilling->click();
  EXPECT_EQ(page->LastMessage(), "Command to end of billing period has been sent") << FDialogs->Errors.join("; ").toStdString();

  // Resetting the profile is confirmed; "No" sends nothing.
  ASSERT_FALSE(page->btReset->isHidden());
  FAnswer = false;
  FShown.clear();
  page->btReset->click();
  EXPECT_EQ(FShown, QStringList{"Reset the profile? The profile data in the meter will be lost."});
  EXPECT_EQ(page->LastMessage(), "Command to end of billing period has been sent") << "nothing ran";
  FAnswer = true;
  page->btReset->click();
  EXPECT_EQ(page->LastMessage(), "Command to reset the profile has been sent") << FDialogs->Errors.join("; ").toStdString();

  Type(page->edLockoutTime, "1799");
  EXPECT_TRUE(page->edLockoutTime->property("refused").toBool());
  EXPECT_FALSE(page->acApply->isEnabled());
  Type(page->edLockoutTime, "7200");
  EXPECT_FALSE(page->edLockoutTime->property("refused").toBool());

  TfmWilcard::SetAsk([](TfmWilcard& e) {
    EXPECT_FALSE(e.gbDate->isHidden());
    EXPECT_EQ(e.cbHour->currentText(), "12");
    e.cbDay->setCurrentIndex(3);  // the 1st
    e.cbHour->setCurrentIndex(1); // 0 h
    return true;
  });
  page->spPeriodWildCard->click();
  EXPECT_TRUE(page->edPeriodWildCard->text().endsWith("00:00:00")) << page->edPeriodWildCard->text().toStdString();
  ASSERT_TRUE(page->acApply->isEnabled());
  page->acApply->trigger();
  EXPECT_EQ(Values(*w, "Config.Profiles", "NewVal"),
            (QMap<QString, QString>{{kBilling + ".EndOfBilling.A4", "010102020904000000000905FFFFFF01FF"},
                                    {kBilling + ".Lockout_Time", "7200"}}));
  ASSERT_TRUE(Write(*w)) << w->Message().toStdString() << " / " << FDialogs->Errors.join("; ").toStdString();

  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({"Config.Profiles"})) << back->Message().toStdString();
  EXPECT_EQ(ValueOf(*back, kBilling + ".EndOfBilling.A4"), "010102020904000000000905FFFFFF01FF");
  EXPECT_EQ(ValueOf(*back, kBilling + ".Lockout_Time"), "7200");
  EXPECT_EQ(ValueOf(*back, kBilling + ".BillingPeriodResetCounter"), "5");
}
