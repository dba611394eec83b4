// The GSM 4G and G3-PLC pages against the simulator: the values read are shown where they belong (the modem's
// status from its own attributes, the access point split into its parts with the password masked); a channel's
// mode, server address and the access point changed, written and read back as exactly those changes; an
// address octet above 255 and an access point part with a comma refused at their fields with nothing sent; the
// auto-join setting and the PAN identifier written and read back; the modem commands.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "base/Xml.h"
#include "config/Gsm4gPlc.h"
#include "e2e/SimProcess.h"
#include "gui/config/ConfigWindows.h"
#include "gui/config/Gsm4gPages.h"
#include "gui/config/MeterConfig.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "session/ConnectionSettings.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class ModemPagesTest : public GuiTest {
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
    TfmxtMeterConfig_v3::SetPrompt([](QWidget*, const QString&, bool) { return true; });
    TfmtConfigModem::SetInform([this](QWidget*, const QString& text) { FInformed << text; });
    FCtx = Context();
    FMain = std::make_unique<TfmMain>(*FCtx);
    RegisterSessionWindows(*FMain);
    RegisterConfigWindows(*FMain);
    ASSERT_TRUE(FMain->startUp()) << FPrompt->Errors.join("; ").toStdString();
  }
  void TearDown() override {
    TfmtConfigModem::SetInform(nullptr);
    TfmxtMeterConfig_v3::SetPrompt(nullptr);
    FMain.reset();
    TfmDlmsManager::SetDialogs(nullptr);
    GuiTest::TearDown();
  }

  TfmDlmsManager* Manager() { return SessionManager(*FMain); }
  // The simulator's writing client.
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
  std::unique_ptr<TfmxtMeterConfig_v3> ReadInterfaces() {
    auto w = std::make_unique<TfmxtMeterConfig_v3>(*FCtx, Manager());
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->ReadFromMeter({"Config.Interface"})) << w->Message().toStdString();
    return w;
  }
  // The interface tab of that element, made current.
  template <class Page>
  static Page* Tab(TfmxtMeterConfig_v3& w, const QString& name) {
    if (!w.SelectPath("Config.Interface")) return nullptr;
    QApplication::processEvents();
    auto* tabs = qobject_cast<TfmctXML*>(w.CurrentPage());
    if (!tabs) return nullptr;
    for (int i = 0; i < tabs->Tabs()->count(); ++i)
      if (auto* page = qobject_cast<Page*>(tabs->Tabs()->widget(i)); page && page->Node().tagName() == name) {
        tabs->Tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        return page;
      }
    return nullptr;
  }
  // Every value below a page's element, by path below it.
  static std::map<QString, QString> Values(TfmxtMeterConfig_v3& w, const QString& page) {
    std::map<QString, QString> values;
    std::function<void(const QDomElement&, const QString&)> walk = [&](const QDomElement& e, const QString& path) {
      for (const QDomElement& c : xml::Children(e)) {
        const QString p = path.isEmpty() ? c.tagName() : path + "." + c.tagName();
        if (c.hasAttribute("Val")) values[p] = c.attribute("Val");
        walk(c, p);
      }
    };
    walk(xml::Find(w.Engine().Configuration(), "Config.Interface." + page, "."), {});
    return values;
  }
  static std::vector<QString> Pending(TfmxtMeterConfig_v3& w, const QString& page) {
    std::vector<QString> pending;
    std::function<void(const QDomElement&, const QString&)> walk = [&](const QDomElement& e, const QString& path) {
      for (const QDomElement& c : xml::Children(e)) {
        const QString p = path.isEmpty() ? c.tagName() : path + "." + c.tagName();
        if (c.hasAttribute("NewVal")) pending.push_back(p + "=" + c.attribute("NewVal"));
        walk(c, p);
      }
    };
    walk(xml::Find(w.Engine().Configuration(), "Config.Interface." + page, "."), {});
    return pending;
  }
  static void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    if (text.isEmpty()) QTest::keyClick(e, Qt::Key_Delete);
    else QTest::keyClicks(e, text);
    QApplication::processEvents();
  }
  static void TypeIp(TfrIP* f, const QStringList& parts) {
    QLineEdit* const fields[] = {f->edA, f->edB, f->edC, f->edD};
    for (int i = 0; i < 4; ++i) Type(fields[i], parts[i]);
  }
  // Nothing the page shows holds the text: not an unmasked edit, a label, a tool tip or what is read aloud.
  static void ExpectNowhereInTheClear(QWidget* page, const QString& secret) {
    for (QWidget* w : page->findChildren<QWidget*>()) {
      const QString where = w->objectName();
      EXPECT_FALSE(w->toolTip().contains(secret)) << where.toStdString();
      EXPECT_FALSE(w->accessibleName().contains(secret)) << where.toStdString();
      EXPECT_FALSE(w->accessibleDescription().contains(secret)) << where.toStdString();
      if (auto* e = qobject_cast<QLineEdit*>(w); e && e->echoMode() == QLineEdit::Normal)
        EXPECT_FALSE(e->text().contains(secret)) << where.toStdString();
      if (auto* l = qobject_cast<QLabel*>(w)) EXPECT_FALSE(l->text().contains(secret)) << where.toStdString();
    }
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  QStringList FInformed;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

QString ApnHex(const char* text) {
  return QString::fromLatin1(QByteArray(text).toHex().toUpper()).leftJustified(2 * kApnOctets, QLatin1Char('0'));
}

} // namespace

TEST_F(ModemPagesTest, Gsm4gShowsWhatTheMeterHoldsWithThePasswordMasked) {
  Connect();
  auto w = ReadInterfaces();
  auto* page = Tab<TfmtConfigGSM4G>(*w, "GSM4G");
  ASSERT_NE(page, nullptr) << "the GSM4G Form selects the 4G page";

  // The modem's status comes from its own attributes, not from the operator's name.
  struct Shown {
    const char* control;
    const char* text;
  } shown[] = {{"leOperator", "VUX Mobile"}, {"leState", "1"}, {"leStateCs", "0"}, {"leStatePs", "3"},
               {"leStateCellInfo", "21"},    {"leAPN", "internet"}, {"leLogin", "vux"}};
  for (const Shown& s : shown) {
    auto* e = page->findChild<QLineEdit*>(s.control);
    ASSERT_NE(e, nullptr) << s.control;
    EXPECT_EQ(e->text(), s.text) << s.control;
  }
  for (const auto& [name, address] : {std::pair{"frIPv4", "10.0.0.10"}, {"frSubnetMask", "255.255.255.0"},
                                      {"frGateway", "10.0.0.1"}, {"frSDNS", "8.8.4.4"}}) {
    auto* f = page->findChild<TfrIP*>(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->GetIp(), address) << name;
  }
  auto* dhcp = page->findChild<QCheckBox*>("cbUseDHCP");
  ASSERT_NE(dhcp, nullptr);
  EXPECT_TRUE(dhcp->isChecked());
  auto* speed = page->findChild<QComboBox*>("cbCommunicationSpeed");
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->currentText(), "9600");
  EXPECT_EQ(page->findChild<QLabel*>("laCommunicationSpeed")->text(), "Modem configuration - Communication speed");

  // The password is there, masked; nothing on the page shows it.
  auto* password = page->findChild<QLineEdit*>("lePassword");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(password->text(), "s3cret");
  ExpectNowhereInTheClear(page, "s3cret");
  ExpectNowhereInTheClear(page, ApnHex("internet,vux,s3cret"));
  auto* pin = page->findChild<QLineEdit*>("lePIN");
  if (pin) EXPECT_EQ(pin->echoMode(), QLineEdit::Password) << "the PIN is a secret too";

  // Channel 1 is a TCP server (no server address); channels 2 and 3 are disabled: only their mode is shown.
  TfrGSM4Chan* one = page->Channel(1);
  TfrGSM4Chan* two = page->Channel(2);
  ASSERT_TRUE(one && two);
  ASSERT_TRUE(one->cbPortMode && one->lePort && one->frServerIp && two->cbPortMode && two->lePort && two->leMSS &&
              two->meTimeOut && two->frServerIp);
  EXPECT_EQ(page->findChild<QGroupBox*>("gbChan2")->title(), "Chanel 2");
  EXPECT_EQ(one->Mode(), 0);
  EXPECT_EQ(one->cbPortMode->currentText(), "TCP server");
  EXPECT_TRUE(one->lePort->isVisible());
  EXPECT_EQ(one->lePort->text(), "4059");
  EXPECT_FALSE(one->frServerIp->isVisible());
  EXPECT_EQ(two->Mode(), 3);
  EXPECT_TRUE(two->cbPortMode->isVisible());
  for (QWidget* hidden : {static_cast<QWidget*>(two->lePort), static_cast<QWidget*>(two->leMSS),
                          static_cast<QWidget*>(two->meTimeOut), static_cast<QWidget*>(two->frServerIp)})
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  // A client shows the server address; a server does not.
  two->cbPortMode->setCurrentIndex(two->cbPortMode->findData("2"));
  EXPECT_TRUE(two->frServerIp->isVisible());
  EXPECT_TRUE(two->lePort->isVisible());
  EXPECT_EQ(two->frServerIp->GetIp(), "10.0.0.3");
  two->cbPortMode->setCurrentIndex(two->cbPortMode->findData("0"));
  EXPECT_FALSE(two->frServerIp->isVisible());
}

TEST_F(ModemPagesTest, Gsm4gWritesTheChangedChannelAndAccessPointAndReadsThemBack) {
  Connect();
  auto w = ReadInterfaces();
  const std::map<QString, QString> before = Values(*w, "GSM4G");
  ASSERT_EQ(before.at("chan2.PortMode"), "3");
  ASSERT_EQ(before.at("ip.APN"), ApnHex("internet,vux,s3cret"));
  auto* page = Tab<TfmtConfigGSM4G>(*w, "GSM4G");
  ASSERT_NE(page, nullptr);

  // Channel 2 becomes a TCP client of 192.168.1.77; the access point name changes, user and password stay.
  TfrGSM4Chan* two = page->Channel(2);
  two->cbPortMode->setFocus();
  QTest::keyClick(two->cbPortMode, Qt::Key_Up, Qt::NoModifier);  // from "Disabled" to "UDP client"
  QTest::keyClick(two->cbPortMode, Qt::Key_Up, Qt::NoModifier);  // to "TCP client"
  QApplication::processEvents();
  ASSERT_EQ(two->Mode(), 1);
  ASSERT_TRUE(two->frServerIp->isVisible());
  TypeIp(two->frServerIp, {"192", "168", "1", "77"});
  Type(page->findChild<QLineEdit*>("leAPN"), "m2m.example");
  ASSERT_TRUE(page->acApply->isEnabled()) << page->ErrorLine()->text().toStdString();
  page->acApply->trigger();
  QApplication::processEvents();
  const QString server = QString::number(192u << 24 | 168u << 16 | 1u << 8 | 77u);
  const QString apn = ApnHex("m2m.example,vux,s3cret");
  EXPECT_EQ(Pending(*w, "GSM4G"), (std::vector<QString>{"chan2.ServerIP=" + server, "chan2.PortMode=1", "ip.APN=" + apn}))
      << "only what was changed is pending";
  EXPECT_EQ(w->NodeState("Config.Interface"), 3);

  ASSERT_TRUE(w->acWriteConfig->isEnabled());
  w->acWriteConfig->trigger();
  EXPECT_EQ(w->Message(), "Written: 3") << FDialogs->Errors.join("; ").toStdString();
  // The access point's password went to the meter, never into the exchange log.
  EXPECT_FALSE(Manager()->LogView()->toPlainText().contains("s3cret"));
  EXPECT_FALSE(Manager()->LogView()->toPlainText().contains(QStringLiteral("733363726574"), Qt::CaseInsensitive));

  // Another window reads the interfaces back: exactly those three values changed.
  auto back = ReadInterfaces();
  std::map<QString, QString> expected = before;
  expected["chan2.PortMode"] = "1";
  expected["chan2.ServerIP"] = server;
  expected["ip.APN"] = apn;
  EXPECT_EQ(Values(*back, "GSM4G"), expected);
  auto* again = Tab<TfmtConfigGSM4G>(*back, "GSM4G");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Channel(2)->cbPortMode->currentText(), "TCP client");
  EXPECT_EQ(again->Channel(2)->frServerIp->GetIp(), "192.168.1.77");
  EXPECT_EQ(again->findChild<QLineEdit*>("leAPN")->text(), "m2m.example");
  EXPECT_EQ(again->findChild<QLineEdit*>("lePassword")->text(), "s3cret");
}

TEST_F(ModemPagesTest, Gsm4gRefusesABadAddressOrAccessPointAtItsFieldAndSendsNothing) {
  Connect();
  auto w = ReadInterfaces();
  const std::map<QString, QString> before = Values(*w, "GSM4G");
  auto* page = Tab<TfmtConfigGSM4G>(*w, "GSM4G");
  ASSERT_NE(page, nullptr);
  auto* gateway = page->findChild<TfrIP*>("frGateway");
  auto* gatewayReason = page->findChild<QLabel*>("rxGateway");
  auto* apn = page->findChild<QLineEdit*>("leAPN");
  auto* apnReason = page->findChild<QLabel*>("rxAPN");
  ASSERT_TRUE(gateway && gatewayReason && apn && apnReason);

  struct Case {
    const char* what;
    std::function<void()> type, undo;
    QLabel* reason;
  } cases[] = {
      {"octet 256", [&] { Type(gateway->edD, "256"); }, [&] { Type(gateway->edD, "1"); }, gatewayReason},
      {"empty field", [&] { Type(gateway->edB, ""); }, [&] { Type(gateway->edB, "0"); }, gatewayReason},
      {"comma in the name", [&] { Type(apn, "a,b"); }, [&] { Type(apn, "internet"); }, apnReason},
      {"too long", [&] { Type(apn, QString(40, 'x')); }, [&] { Type(apn, "internet"); }, apnReason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.type();
    EXPECT_FALSE(c.reason->isHidden());
    EXPECT_FALSE(c.reason->text().isEmpty());
    EXPECT_FALSE(page->acApply->isEnabled()) << "Apply waits for an accepted value";
    page->Apply();  // as if Apply were pressed anyway
    EXPECT_FALSE(page->ErrorLine()->isHidden()) << "the refusal is named";
    EXPECT_TRUE(Pending(*w, "GSM4G").empty());
    EXPECT_FALSE(w->acWriteConfig->isEnabled()) << "nothing to write";
    c.undo();
    EXPECT_TRUE(c.reason->isHidden());
  }
  // A write now sends nothing: the meter holds what it held.
  w->WriteConfig();
  auto back = ReadInterfaces();
  EXPECT_EQ(Values(*back, "GSM4G"), before);
}

TEST_F(ModemPagesTest, G3PlcAutoJoinAndPanIdWrittenAndReadBackAndABadNumberRefused) {
  Connect();
  auto w = ReadInterfaces();
  const std::map<QString, QString> before = Values(*w, "G3PLC");
  auto* page = Tab<TfmtG3PLC>(*w, "G3PLC");
  ASSERT_NE(page, nullptr) << "the G3PLC Form selects the G3-PLC page";
  struct Shown {
    const char* control;
    const char* text;
  } shown[] = {{"leAttempts", "3"},     {"leFixedDelay", "1000"},  {"leRandomDelaySlot", "5"},
               {"leRandomDelayWindow", "10"}, {"lePanId", "781D"}, {"leNetworkLevel", "2"},
               {"lePLCmodemstatus", "1"}, {"lePLClastRequestLQI", "180"}};
  for (const Shown& s : shown) {
    auto* e = page->findChild<QLineEdit*>(s.control);
    ASSERT_NE(e, nullptr) << s.control;
    EXPECT_EQ(e->text(), s.text) << s.control;
  }
  EXPECT_EQ(page->findChild<QGroupBox*>("gbAutojoinSetting")->title(), "PLC autojoin setting");
  EXPECT_EQ(page->findChild<QLabel*>("laFixedDelay")->text(), "Fixed delay, s");
  ASSERT_NE(page->findChild<QCheckBox*>("cbSTM"), nullptr);
  EXPECT_FALSE(page->findChild<QCheckBox*>("cbSTM")->isChecked());
  EXPECT_EQ(page->findChild<QLineEdit*>("lePSK"), nullptr) << "the key is write-only: the meter gave no value";

  // A number that does not fit its octet is refused at the group.
  auto* attempts = page->findChild<QLineEdit*>("leAttempts");
  auto* reason = page->findChild<QLabel*>("rxAutojoinSetting");
  ASSERT_NE(reason, nullptr);
  Type(attempts, "300");
  EXPECT_FALSE(reason->isHidden());
  EXPECT_TRUE(reason->text().startsWith("Attempts: ")) << reason->text().toStdString();
  EXPECT_FALSE(page->acApply->isEnabled());
  EXPECT_TRUE(Pending(*w, "G3PLC").empty());
  Type(attempts, "3");

  Type(page->findChild<QLineEdit*>("leFixedDelay"), "1200");
  Type(page->findChild<QLineEdit*>("lePanId"), "1A2B");
  Type(page->findChild<QLineEdit*>("leNetworkLevel"), "3");
  ASSERT_TRUE(page->acApply->isEnabled()) << page->ErrorLine()->text().toStdString();
  page->acApply->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Pending(*w, "G3PLC"), (std::vector<QString>{"mac_PAN_id=6699", "PLCnetworklevel=3", "PLCautojoinsetting=03B004050A"}));
  w->acWriteConfig->trigger();
  EXPECT_EQ(w->Message(), "Written: 3") << FDialogs->Errors.join("; ").toStdString();

  auto back = ReadInterfaces();
  std::map<QString, QString> expected = before;
  expected["mac_PAN_id"] = "6699";
  expected["PLCautojoinsetting"] = "03B004050A";
  expected["PLCnetworklevel"] = "3";
  EXPECT_EQ(Values(*back, "G3PLC"), expected);
  auto* again = Tab<TfmtG3PLC>(*back, "G3PLC");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->findChild<QLineEdit*>("leFixedDelay")->text(), "1200");
  EXPECT_EQ(again->findChild<QLineEdit*>("lePanId")->text(), "1A2B");
}

TEST_F(ModemPagesTest, ModemCommandsReachTheMeterAndSayWhatHappened) {
  Connect();
  auto w = ReadInterfaces();
  auto* g3 = Tab<TfmtG3PLC>(*w, "G3PLC");
  ASSERT_NE(g3, nullptr);
  ASSERT_TRUE(g3->acReboot->isEnabled());
  g3->acReboot->trigger();
  auto* gsm = Tab<TfmtConfigGSM4G>(*w, "GSM4G");
  ASSERT_NE(gsm, nullptr);
  ASSERT_TRUE(gsm->acReset->isVisible());
  EXPECT_EQ(gsm->acReset->text(), "Restart modem");
  ASSERT_TRUE(gsm->acReset->isEnabled())
      << "access " << xml::Find(w->Engine().Configuration(), "Config.Interface.GSM4G.ip.Reset", ".").attribute("access").toStdString();
  gsm->acReset->trigger();
  EXPECT_EQ(FInformed, (QStringList{"Reboot command sent to the PLC modem", "The modem was restarted"}))
      << FDialogs->Errors.join("; ").toStdString();
  EXPECT_TRUE(FDialogs->Errors.isEmpty());
}

// The address editor on its own: a full field hands the typing on, the arrows and backspace move between the
// fields, and filling it from a value raises no change.
TEST_F(GuiTest, AddressEditorMovesBetweenItsFields) {
  TfrIP ip;
  int changes = 0;
  QObject::connect(&ip, &TfrIP::Changed, [&] { ++changes; });
  ip.show();
  ip.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&ip));
  ip.SetIp("10.1.2.3");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(ip.GetIp(), "10.1.2.3");
  ip.SetIp("7.8");
  EXPECT_EQ(ip.GetIp(), "7.8.2.3") << "as many fields as parts";

  ip.edA->setFocus();
  ip.edA->selectAll();
  QTest::keyClicks(ip.edA, "192");
  EXPECT_TRUE(ip.edB == QApplication::focusWidget()) << "three digits fill a field";
  EXPECT_EQ(changes, 3);
  ip.edB->clear();
  QTest::keyClick(ip.edB, Qt::Key_Backspace);
  EXPECT_TRUE(ip.edA == QApplication::focusWidget()) << "backspace in an empty field goes back";
  ip.edA->end(false);
  QTest::keyClick(ip.edA, Qt::Key_Right);
  EXPECT_TRUE(ip.edB == QApplication::focusWidget());
  QTest::keyClick(ip.edB, Qt::Key_Left);
  EXPECT_TRUE(ip.edA == QApplication::focusWidget());
  QTest::keyClicks(ip.edA, "x");
  EXPECT_EQ(ip.edA->text(), "192") << "digits only";
}
