// The configuration window against the simulator: read the whole configuration (stored once), change the time
// zone on the clock page, see the page marked, write it, and read it back; a partial read through the read
// dialog; a value refused at its editor; files and the database as sources; writing without a connection says so.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "base/Xml.h"
#include "config/StoredConfig.h"
#include "description/PageTree.h"
#include "e2e/SimProcess.h"
#include "gui/config/CommPages.h"
#include "gui/config/ConfigWindows.h"
#include "gui/config/MeterConfig.h"
#include "gui/config/PageItems.h"
#include "gui/config/TimeVBPage.h"
#include "gui/config/ValueEditors.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "session/ConnectionSettings.h"
#include "session/DlmsSession.h"
#include "storage/DmParam.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class SilentDialogs : public IManagerDialogs {
public:
  void ShowError(QWidget*, const QString& text) override { Errors << text; }
  bool AskAbort(QWidget*, const QString& text) override {
    Errors << text;
    return true;
  }
  bool Confirm(QWidget*, const QString&) override { return true; }
  QStringList Errors;
};

class ConfigWindowTest : public GuiTest {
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
    TfmxtMeterConfig_v3::SetFileAsk(nullptr);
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
  std::unique_ptr<TfmxtMeterConfig_v3> Window() {
    auto w = std::make_unique<TfmxtMeterConfig_v3>(*FCtx, Manager());
    w->show();
    QApplication::processEvents();
    return w;
  }
  int StoredConfigs() {
    return FCtx->Param->Db().Query("select count(*) from D_DATA where DATA_TYPE=1").rows.front()[0].toInt();
  }
  static QString ValueOf(TfmxtMeterConfig_v3& w, const QString& path) {
    return xml::Find(w.Engine().Configuration(), path, ".").attribute("Val");
  }
  static TfmtTimeVBConfig* TimePage(TfmxtMeterConfig_v3& w) {
    QApplication::processEvents();
    return qobject_cast<TfmtTimeVBConfig*>(w.CurrentPage());
  }
  static QString PendingOf(TfmxtMeterConfig_v3& w, const QString& path) {
    return xml::Find(w.Engine().Configuration(), path, ".").attribute("NewVal");
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  QStringList FShown;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

} // namespace

TEST_F(ConfigWindowTest, ReadEditWriteAndReadBack) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({})) << w->Message().toStdString();
  EXPECT_EQ(w->Engine().Source, TConfigSource::Meter);
  EXPECT_EQ(w->SourceBox()->currentIndex(), int(TConfigSource::Meter));
  EXPECT_EQ(StoredConfigs(), 1) << "a whole read into an empty window is stored";
  const QString utc = ValueOf(*w, "Config.Time.UTC");
  ASSERT_FALSE(utc.isEmpty());
  EXPECT_FALSE(w->acWriteConfig->isEnabled()) << "nothing changed yet";

  // Choose another time zone on the clock page and apply.
  ASSERT_TRUE(w->SelectPath("Config.Time"));
  TfmtTimeVBConfig* page = TimePage(*w);
  ASSERT_NE(page, nullptr) << "the clock's Form selects the clock page";
  auto* zones = page->Editor()->findChild<QComboBox*>("cbTimeZones");
  ASSERT_NE(zones, nullptr);
  ASSERT_GE(zones->count(), 2);
  ASSERT_GE(zones->currentIndex(), 0) << "the zone read is shown";
  const int before = zones->currentIndex();
  QTest::keyClick(zones, before + 1 < zones->count() ? Qt::Key_Down : Qt::Key_Up);
  ASSERT_NE(zones->currentIndex(), before);
  const QString zone = zones->currentText();
  page->acApply->trigger();
  QApplication::processEvents();
  const QString next = PendingOf(*w, "Config.Time.UTC");
  EXPECT_FALSE(next.isEmpty());
  EXPECT_NE(next, utc);
  for (const char* untouched : {"Config.Time.Summer", "Config.Time.Winter", "Config.Time.Deviation", "Config.Time.Permit"})
    EXPECT_TRUE(PendingOf(*w, untouched).isEmpty()) << untouched << ": only the touched zone becomes pending";
  EXPECT_EQ(w->NodeState("Config.Time"), 3) << "the changed page is marked";
  EXPECT_EQ(w->NodeState("Config"), 2) << "the configuration holds a change among unchanged pages";
  ASSERT_TRUE(w->acWriteConfig->isEnabled());

  w->acWriteConfig->trigger();
  EXPECT_EQ(w->Message(), "Written: 1") << FDialogs->Errors.join("; ").toStdString();
  EXPECT_EQ(ValueOf(*w, "Config.Time.UTC"), next) << "the written value is the configuration's value";
  QApplication::processEvents();
  EXPECT_EQ(w->NodeState("Config.Time"), 1);
  EXPECT_FALSE(w->acWriteConfig->isEnabled());

  // A second window reads only the Time page back through the read dialog: it holds the new value and is
  // not stored.
  auto back = Window();
  TfmxtConfigCheck dialog(*back);
  QApplication::processEvents();
  EXPECT_FALSE(dialog.acRead->isEnabled()) << "nothing chosen";
  ASSERT_TRUE(dialog.Toggle("Config.Time"));
  QApplication::processEvents();
  ASSERT_TRUE(dialog.acRead->isEnabled());
  dialog.acRead->trigger();
  EXPECT_EQ(ValueOf(*back, "Config.Time.UTC"), next);
  ASSERT_TRUE(back->SelectPath("Config.Time"));
  TfmtTimeVBConfig* backPage = TimePage(*back);
  ASSERT_NE(backPage, nullptr);
  EXPECT_EQ(backPage->Editor()->findChild<QComboBox*>("cbTimeZones")->currentText(), zone);
  EXPECT_TRUE(xml::Find(back->Engine().Configuration(), "Config.Identification", ".").isNull()) << "only Time was read";
  EXPECT_EQ(StoredConfigs(), 1) << "a partial read is not stored";
}

TEST_F(ConfigWindowTest, ABadValueIsRefusedAtItsEditorAndNothingIsPending) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.Interface"})) << w->Message().toStdString();
  // The interfaces are a page of tabs, one per interface, each the page its own Form selects.
  ASSERT_TRUE(w->SelectPath("Config.Interface"));
  QApplication::processEvents();
  auto* tabs = qobject_cast<TfmctXML*>(w->CurrentPage());
  ASSERT_NE(tabs, nullptr);
  ASSERT_GE(tabs->Tabs()->count(), 2);
  EXPECT_NE(qobject_cast<TfmtConfigOpto*>(tabs->Tabs()->widget(0)), nullptr) << "the optical port has its own page";
  // The default page over the optical port's element, hosted as the window hosts its pages.
  const QDomElement optical = xml::Find(w->Engine().Configuration(), "Config.Interface.OpticalPort", ".");
  ASSERT_FALSE(optical.isNull());
  auto generic = std::make_unique<TfmvMeterConfig>();
  generic->Host = w.get();
  QObject::connect(generic.get(), &TfmtConfig::Applied, w.get(), &TfmxtMeterConfig_v3::PagesChanged);
  generic->RefreshResults(optical, optical);
  generic->show();
  QApplication::processEvents();
  TfmvMeterConfig* page = generic.get();
  ASSERT_NE(page->Items(), nullptr);
  const QString timeoutPath = "Config.Interface.OpticalPort.InactivityTimeOut";
  const QString baudPath = "Config.Interface.OpticalPort.DefaultBaud";
  TVxoObject* timeout = page->Items()->Editor("InactivityTimeOut");
  ASSERT_NE(timeout, nullptr);
  auto* edit = qobject_cast<QLineEdit*>(timeout->ValueObj());
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isEnabled());

  // A number outside its type's range is refused at its editor, with the reason; Apply is blocked and names it.
  for (const char* typed : {"70000", "65536"}) {
    SCOPED_TRACE(typed);
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    EXPECT_FALSE(page->Items()->Valid());
    ASSERT_NE(timeout->ReasonObj(), nullptr);
    EXPECT_FALSE(timeout->ReasonObj()->isHidden());
    const QString reason = timeout->ReasonObj()->text();
    EXPECT_FALSE(reason.isEmpty());
    page->acApply->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(page->ErrorLine()->isHidden());
    EXPECT_TRUE(page->ErrorLine()->text().contains(reason)) << page->ErrorLine()->text().toStdString();
    EXPECT_TRUE(PendingOf(*w, timeoutPath).isEmpty()) << "nothing pending";
    EXPECT_EQ(w->NodeState("Config.Interface"), 1);
    EXPECT_FALSE(w->acWriteConfig->isEnabled());
  }
  // Cancel drops what was typed.
  page->acRollback->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(page->ErrorLine()->isHidden());
  EXPECT_TRUE(page->Items()->Valid());
  EXPECT_EQ(qobject_cast<QLineEdit*>(page->Items()->Editor("InactivityTimeOut")->ValueObj())->text(),
            ValueOf(*w, timeoutPath));

  // An item with choices is a list; choosing another entry is the only change Apply takes.
  auto* baud = qobject_cast<QComboBox*>(page->Items()->Editor("DefaultBaud")->ValueObj());
  ASSERT_NE(baud, nullptr) << "choices are offered as a list";
  const QString before = ValueOf(*w, baudPath);
  const int at = baud->currentIndex();
  QTest::keyClick(baud, at + 1 < baud->count() ? Qt::Key_Down : Qt::Key_Up);
  ASSERT_NE(baud->currentIndex(), at);
  const QString chosen = baud->currentData().toString();
  ASSERT_FALSE(chosen.isEmpty());
  page->acApply->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(page->ErrorLine()->isHidden());
  const QString pending = PendingOf(*w, baudPath);
  EXPECT_NE(pending, before);
  EXPECT_EQ(pending, chosen) << "exactly the chosen entry is pending";
  EXPECT_TRUE(PendingOf(*w, timeoutPath).isEmpty()) << "an untouched editor gives no value";
  EXPECT_TRUE(PendingOf(*w, "Config.Interface.OpticalPort.PropBaud").isEmpty());
  EXPECT_EQ(w->NodeState("Config.Interface"), 3);
  EXPECT_TRUE(w->acWriteConfig->isEnabled());
}

TEST_F(ConfigWindowTest, FileAndDatabaseSourcesAndNoConnection) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({})) << w->Message().toStdString();
  const QString serial = ValueOf(*w, "Config.Identification.SerialNumber");
  const QString file = FDir.filePath("meter.vux");
  TfmxtMeterConfig_v3::SetFileAsk([&](QWidget*, bool save) { return save ? FDir.filePath("meter") : file; });
  QApplication::processEvents();
  w->acSaveToXML->trigger();
  EXPECT_TRUE(QFile::exists(file)) << w->Message().toStdString();

  // The window the main window opens for a file: private values cleared, everything is written from it.
  auto fromFile = std::unique_ptr<TfmxtMeterConfig_v3>(
      TfmxtMeterConfig_v3::CreateBySource(*FCtx, Manager(), TConfigSource::File));
  EXPECT_EQ(fromFile->Engine().Source, TConfigSource::File);
  EXPECT_EQ(fromFile->SourceBox()->currentIndex(), int(TConfigSource::File));
  EXPECT_EQ(fromFile->Engine().WriteMask(), 0);
  EXPECT_EQ(ValueOf(*fromFile, "Config.Time.UTC"), ValueOf(*w, "Config.Time.UTC"));
  for (const QDomElement& e : xml::Children(xml::Find(fromFile->Engine().Configuration(), "Config.Identification", ".")))
    EXPECT_FALSE(e.hasAttribute("Val")) << e.tagName().toStdString();

  // The last stored configuration of the connected meter.
  auto last = std::unique_ptr<TfmxtMeterConfig_v3>(
      TfmxtMeterConfig_v3::CreateBySource(*FCtx, Manager(), TConfigSource::DataBase));
  EXPECT_EQ(last->Engine().Source, TConfigSource::DataBase);
  EXPECT_EQ(ValueOf(*last, "Config.Time.UTC"), ValueOf(*w, "Config.Time.UTC"));
  if (!serial.isEmpty()) EXPECT_EQ(ValueOf(*last, "Config.Identification.SerialNumber"), serial) << "kept in the database";

  // Without a connection a write says so.
  Manager()->Disconnect();
  QApplication::processEvents();
  EXPECT_FALSE(fromFile->acWriteConfig->isEnabled());
  EXPECT_FALSE(fromFile->WriteConfig());
  EXPECT_EQ(fromFile->Message(), "No connection");
}

namespace {

// The optical port's page among the interface tabs, or the page of another interface by its element's name.
TfmtConfigOpto* InterfacePage(TfmxtMeterConfig_v3& w, const QString& name = "OpticalPort") {
  if (!w.SelectPath("Config.Interface")) return nullptr;
  QApplication::processEvents();
  auto* tabs = qobject_cast<TfmctXML*>(w.CurrentPage());
  if (!tabs) return nullptr;
  for (int i = 0; i < tabs->Tabs()->count(); ++i)
    if (auto* page = qobject_cast<TfmtConfigOpto*>(tabs->Tabs()->widget(i)); page && page->Node().tagName() == name) {
      tabs->Tabs()->setCurrentIndex(i);
      QApplication::processEvents();
      return page;
    }
  return nullptr;
}

// Every value of the optical port's items by name.
std::map<QString, QString> OpticalValues(TfmxtMeterConfig_v3& w) {
  std::map<QString, QString> values;
  for (const QDomElement& e : xml::Children(xml::Find(w.Engine().Configuration(), "Config.Interface.OpticalPort", ".")))
    if (e.hasAttribute("Val")) values[e.tagName()] = e.attribute("Val");
  return values;
}

} // namespace

TEST_F(ConfigWindowTest, OpticalPortSpeedAndTimeOutWrittenAndReadBack) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.Interface"})) << w->Message().toStdString();
  const std::map<QString, QString> before = OpticalValues(*w);
  ASSERT_TRUE(before.count("CommSpeed") && before.count("InactivityTimeOut"));
  TfmtConfigOpto* page = InterfacePage(*w);
  ASSERT_NE(page, nullptr) << "the optical port's Form selects its own page";
  auto* speed = page->findChild<QComboBox*>("vxoCommSpeed");
  auto* timeout = page->findChild<QLineEdit*>("vxoInactivityTimeOut");
  ASSERT_TRUE(speed && timeout);
  EXPECT_TRUE(speed->isVisible());
  EXPECT_EQ(speed->currentData().toString(), before.at("CommSpeed")) << "the speed read is shown";
  EXPECT_EQ(timeout->text(), before.at("InactivityTimeOut"));
  EXPECT_EQ(page->findChild<QLabel*>("cxoInactivityTimeOut")->text(), page->Vxo()->Editor("vxoInactivityTimeOut")->Item().Caption);

  const int at = speed->currentIndex();
  speed->setFocus();
  QTest::keyClick(speed, at + 1 < speed->count() ? Qt::Key_Down : Qt::Key_Up);
  const QString chosen = speed->currentData().toString();
  ASSERT_NE(chosen, before.at("CommSpeed"));
  const QString newTimeout = before.at("InactivityTimeOut") == "300" ? "240" : "300";
  timeout->setFocus();
  timeout->selectAll();
  QTest::keyClicks(timeout, newTimeout);
  ASSERT_TRUE(page->acApply->isEnabled());
  page->acApply->trigger();
  QApplication::processEvents();
  EXPECT_EQ(PendingOf(*w, "Config.Interface.OpticalPort.CommSpeed"), chosen);
  EXPECT_EQ(PendingOf(*w, "Config.Interface.OpticalPort.InactivityTimeOut"), newTimeout);
  ASSERT_TRUE(w->acWriteConfig->isEnabled());
  w->acWriteConfig->trigger();
  EXPECT_EQ(w->Message(), "Written: 2") << FDialogs->Errors.join("; ").toStdString();

  // Read back by another window: exactly those two values changed.
  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({"Config.Interface"})) << back->Message().toStdString();
  std::map<QString, QString> expected = before;
  expected["CommSpeed"] = chosen;
  expected["InactivityTimeOut"] = newTimeout;
  EXPECT_EQ(OpticalValues(*back), expected);
  TfmtConfigOpto* backPage = InterfacePage(*back);
  ASSERT_NE(backPage, nullptr);
  EXPECT_EQ(backPage->findChild<QComboBox*>("vxoCommSpeed")->currentData().toString(), chosen);
}

TEST_F(ConfigWindowTest, OpticalPortRefusesABadTimeOutAtItsEditorAndSendsNothing) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.Interface"})) << w->Message().toStdString();
  const std::map<QString, QString> before = OpticalValues(*w);
  TfmtConfigOpto* page = InterfacePage(*w);
  ASSERT_NE(page, nullptr);
  auto* timeout = page->findChild<QLineEdit*>("vxoInactivityTimeOut");
  auto* reason = page->findChild<QLabel*>("rxoInactivityTimeOut");
  ASSERT_TRUE(timeout && reason);
  for (const char* typed : {"70000", ""}) {
    SCOPED_TRACE(typed);
    timeout->setFocus();
    timeout->selectAll();
    if (*typed) QTest::keyClicks(timeout, typed);
    else QTest::keyClick(timeout, Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_FALSE(page->Vxo()->Valid());
    EXPECT_FALSE(reason->isHidden());
    EXPECT_FALSE(reason->text().isEmpty());
    EXPECT_FALSE(page->acApply->isEnabled()) << "Apply waits for an accepted value";
    EXPECT_TRUE(PendingOf(*w, "Config.Interface.OpticalPort.InactivityTimeOut").isEmpty());
    EXPECT_FALSE(w->acWriteConfig->isEnabled()) << "nothing to write";
  }
  // A write now sends nothing: the meter holds what it held.
  w->WriteConfig();
  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({"Config.Interface"})) << back->Message().toStdString();
  EXPECT_EQ(OpticalValues(*back), before);
}

TEST_F(ConfigWindowTest, OptoportLockCommandSentAndAnnounced) {
  QStringList informed;
  TfmtConfigOpto::SetInform([&](QWidget*, const QString& text) { informed << text; });
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.Interface"})) << w->Message().toStdString();
  EXPECT_EQ(ValueOf(*w, "Config.Interface.OpticalPort.LockingMark"), "False");
  if (TfmtConfigOpto* serial = InterfacePage(*w, "Interface1")) {
    EXPECT_TRUE(serial->LockGroup()->isHidden()) << "a port without a locking mark has no lock command";
  }
  TfmtConfigOpto* page = InterfacePage(*w);
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(page->LockGroup()->isHidden());
  ASSERT_TRUE(page->acLockOpto->isEnabled());
  EXPECT_EQ(page->acLockOpto->text(), "Send optoport lock command");
  page->acLockOpto->trigger();
  TfmtConfigOpto::SetInform(nullptr);
  EXPECT_EQ(informed, QStringList{"Optoport lock command sent"}) << FDialogs->Errors.join("; ").toStdString();
  EXPECT_TRUE(FDialogs->Errors.isEmpty());

  // The meter ran script 16: its port is locked.
  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({"Config.Interface"})) << back->Message().toStdString();
  EXPECT_EQ(ValueOf(*back, "Config.Interface.OpticalPort.LockingMark"), "True");
}
