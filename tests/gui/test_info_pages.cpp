// The information pages against the simulator: the meter's information page after a read shows the meter's
// identification and its state tree as the meter has it, and the tree follows the meter's status after the
// next read; its commands clear the alarm register and the sensors' events and say so only when the meter
// took them; a stored reading shows the same page; the configuration's node shows the general page.
#include <QAction>
#include <QLineEdit>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "base/Xml.h"
#include "cosem/DlmsObject.h"
#include "cosem/Vux.h"
#include "e2e/SimProcess.h"
#include "gui/config/ConfigWindows.h"
#include "gui/config/InfoPages.h"
#include "gui/config/MeterConfig.h"
#include "gui/meterdata/ReadMeterData.h"
#include "gui/meterdata/ViewMeterData.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "session/ConnectionSettings.h"
#include "session/DlmsSession.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class InfoPagesTest : public GuiTest {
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
      return true;
    });
    FCtx = Context();
    FMain = std::make_unique<TfmMain>(*FCtx);
    RegisterSessionWindows(*FMain);
    RegisterConfigWindows(*FMain);
    ASSERT_TRUE(FMain->startUp()) << FPrompt->Errors.join("; ").toStdString();
  }
  void TearDown() override {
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
    // The simulator's writing client.
    s.ClientAddress = 1;
    s.Security = TConnectionSettings::TSecurity::Low;
    s.Password = "ABC";
    QString error;
    ASSERT_TRUE(Manager()->Connect(s, &error)) << error.toStdString();
  }
  // Reads the meter's information in the read window and gives its page.
  TfmtMeterInfoVB* ReadInfo(TfmxtReadMeterData& w) {
    if (!w.SetChecked("Read.MeterInfo", true)) return nullptr;
    QString error;
    if (!w.Read(&error)) {
      ADD_FAILURE() << error.toStdString();
      return nullptr;
    }
    w.Select("Read.MeterInfo");
    QApplication::processEvents();
    return w.findChild<TfmtMeterInfoVB*>();
  }
  // An attribute 2 of a class-1 object as the meter holds it now.
  QString MeterValue(const char* ln) {
    auto o = Manager()->Session().MeterObject(1, ln);
    if (o->getRequest(nullptr, false, 2, {}) != 0 || !o->GetAttributes(2)->Data) return "(unread)";
    return o->GetAttributes(2)->Data->Val().toString();
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  QStringList FShown;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

} // namespace

TEST_F(InfoPagesTest, MeterInformationShowsTheMetersValuesAndFollowsItsState) {
  Connect();
  TfmxtReadMeterData w(*FCtx, Manager());
  w.show();
  TfmtMeterInfoVB* page = ReadInfo(w);
  ASSERT_NE(page, nullptr) << "the information's Form selects its page in the read window";
  EXPECT_TRUE(page->isVisible());

  // The identification as the simulator has it: octet strings as characters, the protocol version as a number.
  EXPECT_EQ(page->Shown("ActualNum"), "12345678");
  EXPECT_EQ(page->Shown("SoftInfo"), "EM 5.1.2");
  EXPECT_EQ(page->Shown("ActiveFirmwareVersion"), "EM 5.1.2");
  EXPECT_EQ(page->Shown("MeterType"), "VuX 2303 ART.1503.MC.12");
  EXPECT_EQ(page->Shown("Protocol"), "3.00");
  EXPECT_EQ(page->Shown("SoftCS"), "5A3C");
  EXPECT_TRUE(page->acToExcel->isVisible());

  // The alarm register holds bits 0 and 13: their texts stand under the register's text.
  QStringList tree = page->StateTexts();
  int alarm = int(tree.indexOf("Alarm register 1"));
  ASSERT_GE(alarm, 0) << tree.join("\n").toStdString();
  EXPECT_EQ(tree.mid(alarm + 1, 2), (QStringList{"  Clock invalid", "  Fraud attempt"})) << tree.join("\n").toStdString();
  EXPECT_TRUE(tree.filter("Temperature: ").size() == 1) << tree.join("\n").toStdString();
  EXPECT_TRUE(page->StateTree()->topLevelItem(0) != nullptr);

  // The meter's status changes (bit 1, "Replace battery"): the next read shows it in place of the others.
  ASSERT_EQ(FSim.Control("value 0.0.97.98.0.255 2 0600000002"), "OK");
  ASSERT_NE(ReadInfo(w), nullptr);
  tree = page->StateTexts();
  alarm = int(tree.indexOf("Alarm register 1"));
  ASSERT_GE(alarm, 0) << tree.join("\n").toStdString();
  EXPECT_EQ(tree.value(alarm + 1), "  Replace battery");
  EXPECT_FALSE(tree.contains("  Fraud attempt"));

  // The page's spreadsheet holds the values and the tree.
  QTemporaryDir dir;
  EXPECT_TRUE(page->ExportToExcel(dir.filePath("info.xlsx")));
  EXPECT_GT(QFileInfo(dir.filePath("info.xlsx")).size(), 0);

  // Clearing the alarm register: the register becomes 0, the descriptor all ones, the confirmation is shown,
  // and the next read has no alarm left.
  ASSERT_TRUE(page->acClearAlarmRegister1->isVisible());
  ASSERT_TRUE(page->acClearAlarmRegister1->isEnabled()) << "the manufacturer's client may write the register";
  EXPECT_EQ(page->acClearAlarmRegister1->text(), "Clear alarm register 1") << "the caption the description gives";
  page->acClearAlarmRegister1->trigger();
  EXPECT_EQ(FShown, QStringList{"The alarm register has been cleared"});
  EXPECT_EQ(MeterValue("0.0.97.98.0.255"), "0");
  EXPECT_EQ(MeterValue("0.0.97.98.20.255"), "4294967295");
  ASSERT_NE(ReadInfo(w), nullptr);
  EXPECT_FALSE(page->StateTexts().contains("Alarm register 1")) << page->StateTexts().join("\n").toStdString();

  // A refused write stops the clearing and shows no confirmation (the session manager reports the error).
  FShown.clear();
  ASSERT_EQ(FSim.Control("value 0.0.97.98.0.255 2 0600002001"), "OK");
  ASSERT_EQ(FSim.Control("value 0.0.97.98.20.255 2 0600000000"), "OK");
  ASSERT_EQ(FSim.Control("fault set-result always 3"), "OK");
  EXPECT_FALSE(page->ClearAlarmRegister());
  ASSERT_EQ(FSim.Control("clear"), "OK");
  EXPECT_TRUE(FShown.isEmpty()) << FShown.join("; ").toStdString();
  EXPECT_FALSE(FDialogs->Errors.isEmpty());
  EXPECT_EQ(MeterValue("0.0.97.98.20.255"), "0") << "the descriptor is not written after a refused clear";

  // The sensors' commands set their objects and then say so.
  ASSERT_TRUE(page->acClearMagnet->isVisible());
  ASSERT_TRUE(page->acClearADI0->isVisible());
  page->acClearMagnet->trigger();
  page->acClearADI0->trigger();
  EXPECT_EQ(FShown, (QStringList{"Command to clean the Magnetic Field sensor has been sent",
                                 "Command to reset the radio wave influance has been sent"}));
  EXPECT_EQ(MeterValue("0.0.128.0.1.255"), "1");
  EXPECT_EQ(MeterValue("0.0.128.0.2.255"), "1");
  EXPECT_FALSE(page->acRelayOn->isVisible());
  EXPECT_FALSE(page->acRelayOff->isVisible());

  // Without a connection the commands are disabled, send nothing and claim nothing.
  Manager()->Disconnect();
  QApplication::processEvents();
  FShown.clear();
  QTest::qWait(50);
  EXPECT_FALSE(page->acClearMagnet->isEnabled());
  EXPECT_FALSE(page->acClearAlarmRegister1->isEnabled());
  EXPECT_FALSE(page->ClearMagnet());
  EXPECT_FALSE(page->ClearAlarmRegister());
  EXPECT_TRUE(FShown.isEmpty());

  // The reading kept in a file shows the same page in the stored readings' window.
  ASSERT_TRUE(w.SaveToFile(dir.filePath("reading.vxq")));
  TfmxtViewMeterData viewer(*FCtx);
  viewer.show();
  QString error;
  ASSERT_TRUE(viewer.LoadFromFile(dir.filePath("reading.vxq"), &error)) << error.toStdString();
  ASSERT_GE(viewer.ReadingCount(), 1);
  viewer.Select(0, "Read.MeterInfo");
  QApplication::processEvents();
  auto* stored = viewer.findChild<TfmtMeterInfoVB*>();
  ASSERT_NE(stored, nullptr) << viewer.ReadingName(0).toStdString() << " " << viewer.tvList->topLevelItem(0)->childCount() << " "
                             << viewer.tvList->topLevelItem(0)->child(0)->text(0).toStdString();
  EXPECT_EQ(stored->Shown("ActualNum"), "12345678");
  EXPECT_EQ(stored->StateTexts().join("\n").toStdString(), page->StateTexts().join("\n").toStdString()) << "the tree as read";
  EXPECT_FALSE(stored->acClearMagnet->isEnabled()) << "a stored reading sends nothing";
}

TEST_F(InfoPagesTest, ConfigurationNodeShowsTheGeneralPage) {
  Connect();
  auto w = std::make_unique<TfmxtMeterConfig_v3>(*FCtx, Manager());
  w->show();
  QApplication::processEvents();
  ASSERT_TRUE(w->ReadFromMeter({"Config.Time"})) << w->Message().toStdString();
  // The configuration part's node (Form "General") shows the computer's system information.
  ASSERT_TRUE(w->SelectPath("Config"));
  QApplication::processEvents();
  auto* general = qobject_cast<TfmtMeterGeneral*>(w->CurrentPage());
  ASSERT_NE(general, nullptr) << (w->CurrentPage() ? w->CurrentPage()->metaObject()->className() : "no page");
  EXPECT_EQ(general->Shown("Computer"), QSysInfo::machineHostName());
  EXPECT_FALSE(general->Shown("User").isEmpty());
  EXPECT_TRUE(general->Shown("TotalMemory").endsWith(QString::fromUtf8(" Мбайт"))) << general->Shown("TotalMemory").toStdString();
  EXPECT_TRUE(general->Shown("MemoryLoad").endsWith("%"));
  // A page of the configuration keeps its own Form's page.
  ASSERT_TRUE(w->SelectPath("Config.Time"));
  QApplication::processEvents();
  EXPECT_EQ(qobject_cast<TfmtMeterGeneral*>(w->CurrentPage()), nullptr);

  // The information's Form selects its page in the configuration window too.
  QDomDocument d;
  QDomElement e = d.createElement("MeterInfo");
  e.setAttribute("Form", "meterinfovb");
  std::unique_ptr<TfmtMeter> page(CreatePageFor(*FCtx, e, nullptr));
  EXPECT_NE(qobject_cast<TfmtMeterInfoVB*>(page.get()), nullptr);
}
