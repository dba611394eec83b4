// The credit system page and the profile setting pages against the simulator.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "base/Xml.h"
#include "e2e/SimProcess.h"
#include "gui/config/ConfigWindows.h"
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

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  QStringList FShown;
  bool FAnswer = true;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

} // namespace

TEST_F(CreditProfileTest, Dump) {
  Connect();
  auto w = Window();
  ASSERT_TRUE(w->ReadFromMeter({"Config.CreditSystem", "Config.Profiles"})) << w->Message().toStdString();
  QFile f("/tmp/prepay/dump.xml");
  f.open(QIODevice::WriteOnly);
  f.write(xml::Write(w->Engine().Configuration()));
}
