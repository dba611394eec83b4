// The configuration window against the simulator: read the whole configuration (stored once), change the time
// zone on the clock page, see the page marked, write it, and read it back; a partial read through the read
// dialog; a value refused at its editor; files and the database as sources; writing without a connection says so;
// the tariff model page writes exactly the changed tariff and refuses an invalid calendar; a key transferred on
// the security setup page, and a key saved to a key file the connection dialog opens.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QProcess>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "base/Xml.h"
#include "config/StoredConfig.h"
#include "description/Localization.h"
#include "description/PageTree.h"
#include "e2e/SimProcess.h"
#include "gui/config/CommPages.h"
#include "gui/config/LimiterPage.h"
#include "config/Limiter.h"
#include "gui/config/ConfigWindows.h"
#include "gui/config/MeterConfig.h"
#include "gui/config/ViewMeterConfig.h"
#include "gui/config/PageItems.h"
#include "gui/config/SeasonsPage.h"
#include "gui/config/SecuritySetupPage.h"
#include "gui/config/TimeVBPage.h"
#include "gui/config/ValueEditors.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "session/ConnectForm.h"
#include "session/ConnectionSettings.h"
#include "session/DlmsSession.h"
#include "storage/DmParam.h"

using namespace qorv;
using namespace qorv::test;

namespace {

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
    TfrSecuritySetup::SetFileAsk(nullptr);
    TfmxtMeterConfig_v3::SetFileAsk(nullptr);
    TfmxtMeterConfig_v3::SetPrompt(nullptr);
    TfmtConfig::SetInform(nullptr);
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
  // A ciphered association of the simulator's client 48 (its keys belong to the AMI security setup); true when
  // the meter accepted the keys. The session ends again.
  bool Client48Connects(const Bytes& ek) {
    Manager()->Disconnect();
    TConnectionSettings s;
    s.Host = "127.0.0.1";
    s.TcpPort = uint16_t(FSim.Port());
    s.ClientAddress = 48;
    s.Security = TConnectionSettings::TSecurity::Hls5;
    s.CipherKey = ek;
    s.AuthKey = ParseHex("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF");
    const bool ok = Manager()->Connect(s);
    Manager()->Disconnect();
    return ok;
  }
  static TfmtSecuritySetup* SecurityPage(TfmxtMeterConfig_v3& w) {
    if (!w.SelectPath("Config.SecuritySetup")) return nullptr;
    QApplication::processEvents();
    return qobject_cast<TfmtSecuritySetup*>(w.CurrentPage());
  }
  static void Type(QLineEdit* e, const QString& text) {
    e->clear();
    QTest::keyClicks(e, text);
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

// The tariff model pages ---------------------------------------------------------------------------------

namespace {

// The page of the future (or current) tariff model, shown by selecting its node.
TfmtConfigSeasonsVB* SeasonsPage(TfmxtMeterConfig_v3& w, const QString& model) {
  if (!w.SelectPath("Config.TariffingModel." + model)) {
    // The models may be tabs of the TariffingModel node.
    if (!w.SelectPath("Config.TariffingModel")) return nullptr;
    QApplication::processEvents();
    auto* tabs = qobject_cast<TfmctXML*>(w.CurrentPage());
    if (!tabs) return nullptr;
    for (int i = 0; i < tabs->Tabs()->count(); ++i)
      if (auto* p = qobject_cast<TfmtConfigSeasonsVB*>(tabs->Tabs()->widget(i)))
        if (p->Node().tagName() == model) return p;
    return nullptr;
  }
  QApplication::processEvents();
  return qobject_cast<TfmtConfigSeasonsVB*>(w.CurrentPage());
}

QStringList PendingUnder(TfmxtMeterConfig_v3& w, const QString& path) {
  QStringList out;
  const QDomElement e = xml::Find(w.Engine().Configuration(), path, ".");
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
    if (c.hasAttribute("NewVal")) out << c.tagName();
  return out;
}

} // namespace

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

TEST_F(ConfigWindowTest, SeasonsPageWritesExactlyTheChangedTariff) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.TariffingModel"})) << w->Message().toStdString();
  const QString P = "Config.TariffingModel.P";
  const QString daysBefore = ValueOf(*w, P + ".DayTable"), seasonsBefore = ValueOf(*w, P + ".Seasons");
  ASSERT_FALSE(daysBefore.isEmpty());
  TfmtConfigSeasonsVB* page = SeasonsPage(*w, "P");
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->IsCurrentModel());
  ASSERT_TRUE(page->Valid()) << page->findChild<QLabel*>("laError")->text().toStdString();
  ASSERT_GE(page->Days().DaysCount(), 1);

  // Raise the tariff of the first day profile's first zone through its command.
  page->Timeline()->Select(0, 0);
  QApplication::processEvents();
  const TjTime& zone = page->Days().GetDays(0).Times(0);
  const int before = zone.Text.toInt();
  const int after = before >= 4 ? 1 : before + 1;
  ASSERT_TRUE(page->miIncTar->isEnabled());
  page->miIncTar->trigger();
  EXPECT_EQ(page->Days().GetDays(0).Times(0).Text, QString::number(after));
  QApplication::processEvents();
  ASSERT_TRUE(page->acApply->isEnabled());
  page->acApply->trigger();
  QApplication::processEvents();
  EXPECT_EQ(PendingUnder(*w, P), QStringList{"DayTable"}) << "only the day profiles were changed";
  ASSERT_TRUE(w->acWriteConfig->isEnabled());
  w->acWriteConfig->trigger();
  EXPECT_EQ(w->Message(), "Written: 1") << FDialogs->Errors.join("; ").toStdString();

  // A second window reads the model back: the first switch point carries the new tariff, nothing else moved.
  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({"Config.TariffingModel"})) << back->Message().toStdString();
  EXPECT_EQ(ValueOf(*back, P + ".Seasons"), seasonsBefore);
  TDlmsArray<TDayProfile> was(daysBefore), now(ValueOf(*back, P + ".DayTable"));
  ASSERT_EQ(now.Count(), was.Count());
  for (int d = 0; d < was.Count(); ++d) {
    ASSERT_EQ(now.Get(d)->Schedule.Count(), was.Get(d)->Schedule.Count()) << "day " << d;
    for (int a = 0; a < was.Get(d)->Schedule.Count(); ++a) {
      const auto& x = *was.Get(d)->Schedule.Get(a);
      const auto& y = *now.Get(d)->Schedule.Get(a);
      EXPECT_EQ(y.Start->Clock().Hour, x.Start->Clock().Hour);
      EXPECT_EQ(y.Start->Clock().Minute, x.Start->Clock().Minute);
      const TTariffSelector s = DecodeSelector(x.ScriptSelector);
      EXPECT_EQ(y.ScriptSelector, d == 0 && a == 0 ? EncodeSelector(after, s.Relay) : x.ScriptSelector)
          << "day " << d << " action " << a;
    }
  }
  TfmtConfigSeasonsVB* shown = SeasonsPage(*back, "P");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Days().GetDays(0).Times(0).Text, QString::number(after));
}

TEST_F(ConfigWindowTest, SeasonsPageRefusesAnInvalidCalendarWithItsReason) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.TariffingModel"})) << w->Message().toStdString();

  // The current model is shown, never edited.
  TfmtConfigSeasonsVB* current = SeasonsPage(*w, "A");
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->IsCurrentModel());
  EXPECT_FALSE(current->Timeline()->isEnabled());
  EXPECT_FALSE(current->findChild<QTableWidget*>("dgSeasons")->isEnabled());
  EXPECT_FALSE(current->acApply->isEnabled());

  TfmtConfigSeasonsVB* page = SeasonsPage(*w, "P");
  ASSERT_NE(page, nullptr);
  auto* seasons = page->findChild<QTableWidget*>("dgSeasons");
  auto* error = page->findChild<QLabel*>("laError");
  ASSERT_GE(seasons->rowCount(), 1);
  struct Case {
    int Column;
    QString Text;
    QString Reason;  // the start of the reason shown
  };
  const Case cases[] = {
      {2, "99", "Season " + seasons->item(0, 0)->text() + " names week profile 99, which does not exist"},
      {1, "31.02.2027", "Row " + seasons->item(0, 0)->text() + ": \"31.02.2027\" is not a date"},
  };
  for (const Case& c : cases) {
    const QString kept = seasons->item(0, c.Column)->text();
    seasons->item(0, c.Column)->setText(c.Text);
    QApplication::processEvents();
    EXPECT_FALSE(page->Valid()) << c.Text.toStdString();
    EXPECT_FALSE(page->acApply->isEnabled()) << c.Text.toStdString();
    EXPECT_FALSE(error->isHidden());
    EXPECT_TRUE(error->text().startsWith(c.Reason)) << error->text().toStdString();
    page->acApply->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(PendingUnder(*w, "Config.TariffingModel.P").isEmpty()) << c.Text.toStdString();
    EXPECT_FALSE(w->acWriteConfig->isEnabled());
    // Put right again, the calendar passes and the page may be applied.
    seasons->item(0, c.Column)->setText(kept);
    QApplication::processEvents();
    EXPECT_TRUE(page->Valid()) << error->text().toStdString();
    EXPECT_TRUE(page->acApply->isEnabled());
  }
}

// Activating the future model: the meter's passive calendar becomes the active one, the window shows the two
// models changed places, and the former current model is written back as the future one.
TEST_F(ConfigWindowTest, SeasonsPageActivatesTheFutureModel) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.TariffingModel"})) << w->Message().toStdString();
  const QString A = "Config.TariffingModel.A", P = "Config.TariffingModel.P";
  const QString activeName = ValueOf(*w, A + ".CalendarName"), passiveName = ValueOf(*w, P + ".CalendarName");
  ASSERT_NE(activeName, passiveName);

  TfmtConfigSeasonsVB* current = SeasonsPage(*w, "A");
  ASSERT_NE(current, nullptr);
  EXPECT_FALSE(current->acActivation->isVisible());
  TfmtConfigSeasonsVB* page = SeasonsPage(*w, "P");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->acActivation->isEnabled());
  page->acActivation->trigger();
  EXPECT_TRUE(w->Message().startsWith("The future tariff model is active")) << w->Message().toStdString();
  EXPECT_EQ(ValueOf(*w, A + ".CalendarName"), passiveName);
  EXPECT_EQ(ValueOf(*w, P + ".CalendarName"), activeName);
  EXPECT_TRUE(PendingUnder(*w, "Config.TariffingModel").isEmpty());

  // What the meter holds now, read by a second window.
  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({"Config.TariffingModel"})) << back->Message().toStdString();
  EXPECT_EQ(ValueOf(*back, A + ".CalendarName"), passiveName);
  EXPECT_EQ(ValueOf(*back, P + ".CalendarName"), activeName);
  for (const char* item : {".Seasons", ".WeekTable", ".DayTable"})
    EXPECT_EQ(ValueOf(*back, A + item), ValueOf(*w, A + item)) << item;
}

// A whole read kept as the default configuration of its meter type: another window loads it for that type with
// the pending change as its value and without the meter's own (private) parts, to be written whole. Before
// anything is kept the Default source says so.
TEST_F(ConfigWindowTest, ADefaultConfigurationIsKeptPerMeterTypeAndLoadedForIt) {
  Connect();
  auto none = Window();
  none->SourceBox()->setCurrentIndex(int(TConfigSource::Default));
  EXPECT_FALSE(none->Read());
  EXPECT_EQ(FShown.value(0), "Default configuration not saved for this meter");
  EXPECT_TRUE(none->Engine().Configuration().isNull());
  EXPECT_FALSE(none->acSaveAsDefault->isEnabled()) << "only a whole read is kept";

  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({})) << w->Message().toStdString();
  QApplication::processEvents();
  ASSERT_TRUE(w->acSaveAsDefault->isEnabled());
  const QString type = w->Engine().MeterType();
  ASSERT_FALSE(type.isEmpty());
  ASSERT_FALSE(xml::Find(w->Engine().Configuration(), "Config.Identification", ".").isNull());
  QDomElement utc = xml::Find(w->Engine().Configuration(), "Config.Time.UTC", ".");
  ASSERT_FALSE(utc.isNull());
  const QString changed = utc.attribute("Val") == "10FFC4" ? "10003C" : "10FFC4";
  utc.setAttribute("NewVal", changed);
  w->acSaveAsDefault->trigger();
  EXPECT_EQ(w->Message(), "Kept as the default configuration of " + type);

  auto d = Window();
  d->SourceBox()->setCurrentIndex(int(TConfigSource::Default));
  ASSERT_TRUE(d->Read()) << FShown.join("; ").toStdString();
  QApplication::processEvents();
  EXPECT_EQ(d->Engine().Source, TConfigSource::Default);
  EXPECT_EQ(ValueOf(*d, "Config.Time.UTC"), changed);
  EXPECT_TRUE(xml::Find(d->Engine().Configuration(), "Config.Identification", ".").isNull());
  EXPECT_EQ(d->Engine().WriteMask(), 0) << "a default is written whole";
  EXPECT_FALSE(d->acSaveAsDefault->isEnabled());
}

// A new unicast key typed on the security setup page reaches the meter wrapped under its master key: with a
// wrong KEK the meter refuses it, the window says so and the old key still opens the meter; with the right one
// the next association takes the new key and the old one is refused. No key reaches the session log.
TEST_F(ConfigWindowTest, AKeyTransferChangesTheMetersKeyOnlyUnderItsMasterKey) {
  const Bytes oldKey = ParseHex("101112131415161718191A1B1C1D1E1F");
  const QString newKey = "A0A1A2A3 A4A5A6A7 A8A9AAAB ACADAEAF";
  const Bytes newKeyBytes = ParseHex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  struct Case {
    const char* what;
    const char* kek;
    bool taken;
  } const cases[] = {
      {"a KEK the meter does not hold", "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF", false},
      {"the meter's master key", "C0C1C2C3 C4C5C6C7 C8C9CACB CCCDCECF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FDialogs->Errors.clear();
    // The refusal is ignored, as a person goes on past one refused item.
    FDialogs->Abort = false;
    Connect();
    auto w = Window();
    ASSERT_TRUE(w->ReadFromMeter({"Config.SecuritySetup"})) << w->Message().toStdString();
    TfmtSecuritySetup* page = SecurityPage(*w);
    ASSERT_NE(page, nullptr) << "the Form selects the security setup page";
    for (const char* item : {"Public", "AMI", "Admin", "Manufacture"}) {
      EXPECT_NE(page->Frame(item), nullptr) << item;
    }
    TfrSecuritySetup* ami = page->Frame("AMI");
    ASSERT_NE(ami, nullptr);
    EXPECT_EQ(ami->gbAssciationName->title(), "Security setup of AMI association");
    EXPECT_NE(ami->edKey->echoMode(), QLineEdit::Normal) << "the key edit is masked";
    EXPECT_NE(ami->edKEK->echoMode(), QLineEdit::Normal) << "the KEK edit is masked";
    EXPECT_EQ(ami->cbType->currentIndex(), 0);
    EXPECT_FALSE(ami->acKeySaveAs->isEnabled());
    Type(ami->edKey, newKey);
    Type(ami->edKEK, c.kek);
    EXPECT_TRUE(ami->acKeySaveAs->isEnabled());
    page->acApply->trigger();
    QApplication::processEvents();
    EXPECT_EQ(w->NodeState("Config.SecuritySetup"), 3);
    ASSERT_TRUE(w->acWriteConfig->isEnabled());
    w->acWriteConfig->trigger();
    QApplication::processEvents();
    const QString message = w->Message();
    if (c.taken) {
      EXPECT_EQ(message, "Written: 1") << FDialogs->Errors.join("; ").toStdString();
      EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
    } else {
      EXPECT_EQ(message, "Written: 0; not written: 1") << "the refusal is reported, nothing as written";
      ASSERT_EQ(FDialogs->Errors.size(), 1) << "the meter's refusal is shown once";
      EXPECT_TRUE(FDialogs->Errors.front().contains("OtherReason")) << FDialogs->Errors.front().toStdString();
      EXPECT_FALSE(PendingOf(*w, "Config.SecuritySetup.AMI.M2").isEmpty()) << "the refused transfer stays pending";
    }
    // Neither the key, nor the KEK, nor the wrapped transfer appears in the session log.
    // The trace writes bytes as "7E|A0|..."; without its separators a secret's digits would run together.
    QString log = Manager()->LogView()->toPlainText().toUpper();
    log.remove(' ').remove('|');
    const QString kek = QString(c.kek).remove(' ');
    const QString pending = xml::Find(w->Engine().Configuration(), "Config.SecuritySetup.AMI.M2", ".").attribute("NewVal");
    const QString sent = c.taken ? ValueOf(*w, "Config.SecuritySetup.AMI.M2") : pending;
    ASSERT_TRUE(sent.size() > 40) << "the transfer value is known: " << sent.toStdString();
    EXPECT_TRUE(log.contains("ACTION") || log.contains("64:2")) << "the log shows the exchange";
    for (const QString& secret : {QString(newKey).remove(' '), kek, sent.mid(16)})
      EXPECT_FALSE(log.contains(secret)) << "the session log shows a secret";

    EXPECT_EQ(Client48Connects(newKeyBytes), c.taken) << "the new key opens the meter only once transferred";
    EXPECT_EQ(Client48Connects(oldKey), !c.taken) << "the old key works until it is replaced";
  }
}

// Save As keeps the typed key in a key file wrapped under the key-file KEK of the settings, which the connection
// dialog's key-file reading opens to the same key; without that setting nothing is written and the user is told.
// A key made invalid afterwards disables Save As and withdraws the applied transfer.
TEST_F(ConfigWindowTest, SaveAsWritesAKeyFileTheConnectionOpensAndAnInvalidKeyWithdrawsTheTransfer) {
  QDomDocument doc;
  doc.setContent(QStringLiteral("<SecuritySetup Form=\"SecuritySetup\"><AMI OBIS=\"0,0,43,0,2,255:64\" "
                                "en=\"Security setup of AMI association\"><M2 M=\"2\" TYPE=\"array\"/></AMI></SecuritySetup>"));
  TfmtSecuritySetup page;
  page.RefreshResults(doc.documentElement(), doc.documentElement());
  page.show();
  QApplication::processEvents();
  TfrSecuritySetup* frame = page.Frame("AMI");
  ASSERT_NE(frame, nullptr);
  Type(frame->edKey, "00112233 44556677 8899AABB CCDDEEFF");
  Type(frame->edKEK, "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF");
  ASSERT_TRUE(frame->acKeySaveAs->isEnabled());
  QString proposed;
  const QString path = FDir.filePath("ami.key");
  TfrSecuritySetup::SetFileAsk([&](QWidget*, const QString& name) {
    proposed = name;
    return FDir.filePath("ami");
  });
  QSettings settings(QStringLiteral("VUX"), QStringLiteral("QORVd"));
  struct Case {
    const char* what;
    const char* fileKek; // empty: not set
  } const cases[] = {{"no key-file KEK set", ""}, {"the key-file KEK of the settings", "8899AABBCCDDEEFF0011223344556677"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FShown.clear();
    if (*c.fileKek) settings.setValue("Security/KeyFileKek", c.fileKek);
    else settings.remove("Security/KeyFileKek");
    settings.sync();
    frame->acKeySaveAs->trigger();
    if (!*c.fileKek) {
      EXPECT_FALSE(QFile::exists(path)) << "no key is written unwrapped";
      EXPECT_EQ(FShown.size(), 1) << "the user is told why";
      continue;
    }
    EXPECT_TRUE(FShown.isEmpty()) << FShown.join("; ").toStdString();
    EXPECT_EQ(proposed, "Security setup of AMI association.key") << "the group caption is proposed";
    ASSERT_TRUE(QFile::exists(path)) << "the default extension is added";
    EXPECT_EQ(ToHex(ReadKeyFile(path.toStdString(), KeyFileKek())), "00112233445566778899AABBCCDDEEFF");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("00112233")) << "the key is not in the file in the clear";
  }
  settings.remove("Security/KeyFileKek");

  // The transfer applied to the configuration is withdrawn from it when one character of the key is cleared.
  const QDomElement m2 = xml::Find(doc.documentElement(), "AMI.M2", ".");
  page.acApply->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(m2.attribute("NewVal").isEmpty()) << "applied: the transfer is pending";
  frame->edKey->setFocus();
  frame->edKey->end(false);
  QTest::keyClick(frame->edKey, Qt::Key_Backspace);
  EXPECT_FALSE(frame->acKeySaveAs->isEnabled());
  page.acApply->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(m2.hasAttribute("NewVal")) << "nothing is left to write";
}

TEST_F(ConfigWindowTest, ReportOfTheShownConfigurationAsPdfAndWordProcessorCopy) {
  auto w = Window();
  EXPECT_FALSE(w->acPDF->isEnabled()) << "nothing to report yet";
  Connect();
  ASSERT_TRUE(w->ReadFromMeter({})) << w->Message().toStdString();
  QApplication::processEvents();
  ASSERT_TRUE(w->acPrint->isEnabled());
  ASSERT_TRUE(w->acPDF->isEnabled());
  // A page of the tree reports the whole configuration it belongs to.
  ASSERT_TRUE(w->SelectPath("Config.Time"));
  EXPECT_EQ(w->PrintElement(), w->Engine().Configuration());

  for (const char* file : {"report.pdf", "report.odt"}) {
    SCOPED_TRACE(file);
    const QString path = FDir.filePath(file);
    TfmxtMeterConfig_v3::SetFileAsk([&](QWidget*, bool save) { return save ? path : QString(); });
    (QString(file).endsWith(".pdf") ? w->acPDF : w->acToWord)->trigger();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << w->Message().toStdString();
    EXPECT_TRUE(f.read(4) == (QString(file).endsWith(".pdf") ? "%PDF" : "PK\x03\x04"));
    EXPECT_TRUE(w->Message().contains(file)) << w->Message().toStdString();
  }
  // A folder that does not exist: the window says why and nothing is written.
  const QString bad = FDir.filePath("missing/report.pdf");
  EXPECT_FALSE(w->PrintConfigPDF(bad));
  EXPECT_FALSE(QFile::exists(bad));
  EXPECT_TRUE(w->Message().contains("missing")) << w->Message().toStdString();
}

TEST_F(ConfigWindowTest, BrowserOfStoredConfigurationsFindsSavesAndReportsOne) {
  Connect();
  {
    auto w = Window();
    ASSERT_TRUE(w->ReadFromMeter({})) << w->Message().toStdString();
  }
  TfmxtViewMeterConfig browser(*FCtx);
  browser.show();
  QApplication::processEvents();
  ASSERT_GT(browser.Tree()->topLevelItemCount(), 0);
  for (QAction* a : {browser.acRead, browser.acReadFromMeter, browser.acWriteConfig, browser.acOk})
    EXPECT_FALSE(a->isVisible() || a->isEnabled()) << a->objectName().toStdString();

  // The tariff page of the stored configuration, found by a part of its caption in another case.
  ASSERT_TRUE(browser.FindNext(TTreeSearch{"TARIFF MODEL", true, false, false}));
  QTreeWidgetItem* found = browser.Tree()->currentItem();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text(0), "Tariff model");
  EXPECT_FALSE(browser.FindNext(TTreeSearch{"no node has this text", true, false, false}));
  EXPECT_EQ(browser.Tree()->currentItem(), found) << "no further match keeps the selection";

  // The configuration around the selected node: saved alone, and its report.
  const QDomElement conf = browser.PrintElement();
  ASSERT_TRUE(conf.hasAttribute("MeterNUM"));
  const QString file = FDir.filePath("one.vux");
  ASSERT_TRUE(browser.SaveXMLToFile(file));
  const QDomDocument saved = LoadConfigFile(file);
  EXPECT_EQ(ConfigurationOf(saved).attribute("MeterNUM"), conf.attribute("MeterNUM"));
  EXPECT_TRUE(ConfigurationOf(saved).nextSiblingElement().isNull()) << "one configuration only";
  const QString pdf = FDir.filePath("one.pdf");
  EXPECT_TRUE(browser.PrintConfigPDF(pdf)) << browser.Message().toStdString();
  EXPECT_TRUE(QFile::exists(pdf));
  // The word-processor copy of the browser is Russian, whatever the program's language.
  const QString odt = FDir.filePath("one.odt");
  const QString language = CurrentLanguage();
  ASSERT_TRUE(browser.ExportToWord(odt)) << browser.Message().toStdString();
  EXPECT_EQ(CurrentLanguage(), language);
  if (QProcess::execute("unzip", {"-o", "-q", odt, "content.xml", "-d", FDir.path()}) == 0) {
    QFile content(FDir.filePath("content.xml"));
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(content.readAll()).contains(QString::fromUtf8("Номер счётчика")));
  }
}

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

// The limiter page edits a threshold (in the monitored value's display unit) and a minimum duration; only those
// two are written, and a second read finds exactly that change. Edits that cannot be encoded are refused at
// their editor and leave nothing pending.
TEST_F(ConfigWindowTest, LimiterPageWritesTheChangedThresholdAndDuration) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.Limiter"})) << w->Message().toStdString();
  const QString L = "Config.Limiter.limiters.Limiter2";
  auto snapshot = [](TfmxtMeterConfig_v3& win) {
    QMap<QString, QString> values;
    const QDomElement limiters = xml::Find(win.Engine().Configuration(), "Config.Limiter.limiters", ".");
    for (QDomElement l = limiters.firstChildElement(); !l.isNull(); l = l.nextSiblingElement())
      for (QDomElement a = l.firstChildElement(); !a.isNull(); a = a.nextSiblingElement())
        values.insert(l.tagName() + "." + a.tagName(), a.attribute("Val"));
    return values;
  };
  const QMap<QString, QString> before = snapshot(*w);
  ASSERT_FALSE(ValueOf(*w, L + ".A4").isEmpty());
  const std::optional<qint64> normal = ThresholdNumber(ValueOf(*w, L + ".A4"));
  ASSERT_TRUE(normal) << ValueOf(*w, L + ".A4").toStdString();

  ASSERT_TRUE(w->SelectPath("Config.Limiter"));
  QApplication::processEvents();
  auto* page = qobject_cast<TfmtLimiter*>(w->CurrentPage());
  ASSERT_NE(page, nullptr);
  TfrLimiter* frame = page->Frame("Limiter2");
  ASSERT_NE(frame, nullptr);
  // The meter's limiter 2 watches a value the list does not offer (1.0.31.7.0.255): it shows "Not used" and its
  // thresholds unscaled, as double-long-unsigned numbers.
  EXPECT_EQ(frame->cbObject->currentIndex(), 0);
  EXPECT_EQ(frame->edTresholdNormal->text(), QString::number(*normal));

  // Refused: each at its editor, Apply disabled, nothing pending.
  struct Bad {
    QLineEdit* edit;
    const char* text;
  } bad[] = {{frame->edTresholdNormal, "abc"}, {frame->edTresholdNormal, "4294967296"},
             {frame->edTresholdNormal, "-1"},  {frame->edMinimalOver, "1.5"},
             {frame->edMinimalUnder, "4294967296"}};
  for (const Bad& b : bad) {
    const QString was = b.edit->text();
    Type(b.edit, b.text);
    QApplication::processEvents();
    EXPECT_TRUE(b.edit->property("refused").toBool()) << b.text;
    EXPECT_FALSE(page->acApply->isEnabled()) << b.text;
    page->Apply();
    EXPECT_TRUE(PendingUnder(*w, L).isEmpty()) << b.text << ": nothing pending";
    EXPECT_FALSE(w->acWriteConfig->isEnabled()) << b.text;
    Type(b.edit, was);
    QApplication::processEvents();
    EXPECT_FALSE(b.edit->property("refused").toBool()) << b.text;
  }

  const qint64 shown = *normal + 7;
  Type(frame->edTresholdNormal, QString::number(shown));
  Type(frame->edMinimalOver, "95");
  QApplication::processEvents();
  ASSERT_TRUE(page->acApply->isEnabled()) << page->findChild<QLabel*>("laError")->text().toStdString();
  page->acApply->trigger();
  QApplication::processEvents();
  QStringList pending = PendingUnder(*w, L);
  pending.sort();
  EXPECT_EQ(pending, (QStringList{"A4", "A6"}));
  for (const char* other : {"Limiter1", "Limiter3", "Limiter4", "Limiter5"})
    EXPECT_TRUE(PendingUnder(*w, QString("Config.Limiter.limiters.") + other).isEmpty()) << other;
  ASSERT_TRUE(w->acWriteConfig->isEnabled());
  w->acWriteConfig->trigger();
  EXPECT_TRUE(w->Message().startsWith("Written")) << w->Message().toStdString() << " / " << FDialogs->Errors.join("; ").toStdString();

  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({"Config.Limiter"})) << back->Message().toStdString();
  QMap<QString, QString> expected = before;
  const QMap<QString, QString> now = snapshot(*back);
  EXPECT_EQ(ThresholdNumber(now.value("Limiter2.A4")), std::optional<qint64>(shown));
  EXPECT_EQ(now.value("Limiter2.A6"), "95");
  expected["Limiter2.A4"] = now.value("Limiter2.A4");
  expected["Limiter2.A6"] = "95";
  EXPECT_EQ(now, expected) << "nothing else changed on the meter";
}

// The first limiter watches a value of the list (active power, shown in kW): its threshold is typed scaled and
// written alone, although the limiter also has a manufacturer attribute and read-only attributes. "Clear"
// invokes the limiter's own method and says so; the meter starts counting its attempts again.
TEST_F(ConfigWindowTest, LimiterPageWritesAScaledThresholdAndClearsTheLimiter) {
  QStringList informed;
  TfmtConfig::SetInform([&](QWidget*, const QString& text) { informed << text; });
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.Limiter"})) << w->Message().toStdString();
  const QString L = "Config.Limiter.limiters.Limiter1";
  const QString active = ValueOf(*w, L + ".A3");
  EXPECT_EQ(ValueOf(*w, L + ".A-1"), "3");
  ASSERT_TRUE(w->SelectPath("Config.Limiter"));
  QApplication::processEvents();
  auto* page = qobject_cast<TfmtLimiter*>(w->CurrentPage());
  ASSERT_NE(page, nullptr);
  TfrLimiter* frame = page->Frame("Limiter1");
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(frame->cbObject->currentIndex(), 0) << "the monitored value is one of the list";
  EXPECT_EQ(frame->edTresholdNormal->text(), "10") << "10000 W shown in kW";

  Type(frame->edTresholdNormal, "11");
  QApplication::processEvents();
  page->acApply->trigger();
  QApplication::processEvents();
  EXPECT_EQ(PendingUnder(*w, L), QStringList{"A4"});
  w->acWriteConfig->trigger();
  EXPECT_TRUE(w->Message().startsWith("Written")) << w->Message().toStdString() << " / " << FDialogs->Errors.join("; ").toStdString();
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();

  ASSERT_TRUE(frame->acClear->isEnabled());
  EXPECT_EQ(frame->acClear->text(), "Clear");
  frame->acClear->trigger();
  TfmtConfig::SetInform(nullptr);
  EXPECT_EQ(informed, QStringList{"The meter cleared the limiter"}) << FDialogs->Errors.join("; ").toStdString();

  auto back = Window();
  ASSERT_TRUE(back->ReadFromMeter({"Config.Limiter"})) << back->Message().toStdString();
  EXPECT_EQ(ThresholdNumber(ValueOf(*back, L + ".A4")), std::optional<qint64>(11000));
  EXPECT_EQ(ValueOf(*back, L + ".A3"), active) << "the active threshold is the meter's own";
  EXPECT_EQ(ValueOf(*back, L + ".A-1"), "0") << "cleared";
}
