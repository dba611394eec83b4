/*
 * Drives the meter connection dialog and the session manager end to end against a simulated meter
 * process. It checks actions, status text, the exchange log, the session table and the dialogs the
 * program raises. The fixture starts the simulator, installs a recording dialog sink in place of
 * real message boxes and, through StartMain, a login hook that logs in at a chosen level before
 * the main window starts up. OpenDialog builds the connection frame inside a dialog container
 * without a modal loop, so a test fills controls by name through Fill, clicks OK and then reads
 * the frame's LastError, the container's result and the manager's state. The simulator's control
 * channel turns faults, block size and reference handling on and off, and Sessions reads the
 * session rows in insertion order so a test can follow each session's STATE through connect,
 * disconnect and failure.
 */
#include <QAction>
#include <QCheckBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "e2e/SimProcess.h"
#include "gui/session/Connect.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/RelayControl.h"
#include "gui/session/SessionWindows.h"
#include "gui/shell/Containers.h"
#include "base/Bytes.h"
#include "crypto/Crypto.h"
#include "config/Jobs.h"
#include "storage/DmCDS.h"

using namespace qorv;
using namespace qorv::test;

namespace {

// Records what the manager would have shown the user. Each call appends its text to the matching
// list, so a test can count and compare messages, and Confirm and AskAbort return whatever answer
// the test set beforehand.
class RecordingDialogs : public IManagerDialogs {
public:
  void ShowError(QWidget*, const QString& text) override { Errors << text; }
  // Returning true means Abort; the mid-read fault test sets AbortAnswer per round, and the
  // default false lets a read go on as with Ignore.
  bool AskAbort(QWidget*, const QString& text) override {
    Asked << text;
    return AbortAnswer;
  }
  // Answer defaults to true, so any confirmation, such as switching the relay, goes ahead unless a
  // test sets it false first.
  bool Confirm(QWidget*, const QString& text) override {
    Questions << text;
    return Answer;
  }
  // Nothing clears these lists by itself; tests that count entries, such as Errors.size() == 1,
  // clear them before each case or rely on the fresh fixture of each test.
  QStringList Errors, Questions, Asked;
  bool Answer = true;
  bool AbortAnswer = false;
};

// Everything the program logged to files under the data folder.
QByteArray LogFiles(const QString& dataFolder) {
  QByteArray all;
  // Walks every file below the Log folder, subfolders included, and concatenates their bytes; a
  // file that fails to open is skipped, so it counts as empty.
  QDirIterator it(dataFolder + "/Log", QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly)) all += f.readAll();
  }
  return all;
}

class ConnectTest : public GuiTest {
protected:
  // The dialog recorder is installed before any window is built, so errors raised during startUp
  // already land in FDialogs; a simulator that fails to start ends the test with its error text.
  void SetUp() override {
    GuiTest::SetUp();
    FDialogs = std::make_shared<RecordingDialogs>();
    TfmDlmsManager::SetDialogs(FDialogs);
    ASSERT_TRUE(FSim.Start()) << FSim.Error();
  }
  void TearDown() override {
    // Resets both static hooks so a later test in the same process inherits neither this test's
    // recorder nor its login level.
    TfmDlmsManager::SetDialogs(nullptr);
    TfmMain::SetLoginHook(nullptr);
    GuiTest::TearDown();
  }

  // The main window with the session windows, logged in at `level`.
  std::unique_ptr<TfmMain> StartMain(TLoginID level = TLoginID::liAdmin) {
    // The hook replaces the interactive login: it sets the name and level and reports success, so
    // startUp proceeds without a prompt.
    TfmMain::SetLoginHook([level](AppContext& ctx, QWidget*) {
      ctx.LoginName = "tester";
      ctx.LoginID = level;
      return true;
    });
    // FCtx is a fixture member, so it is destroyed after the test body's main window, which is
    // built on it.
    FCtx = Context();
    auto main = std::make_unique<TfmMain>(*FCtx);
    RegisterSessionWindows(*main);
    // EXPECT rather than ASSERT, since a googletest ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(main->startUp()) << FPrompt->Errors.join("; ").toStdString();
    return main;
  }

  // The connection dialog as acConnectDlms opens it, but shown without its own modal loop.
  // The container hands its frame back when it goes; the frame is deleted after it (and before the main
  // window, whose session manager it refers to).
  struct Dialog {
    std::unique_ptr<TfmerConnect> owner;
    std::unique_ptr<TfmcDialog> container;
    // Plain pointer to owner's frame for convenience; valid as long as the Dialog value lives.
    TfmerConnect* frame;
    // Looked up by object name after the frame is added, so it is null if the container has no
    // button named btOk.
    QPushButton* ok;
  };
  Dialog OpenDialog(TfmMain& main) {
    Dialog d;
    d.container = std::make_unique<TfmcDialog>(&main);
    // The frame is parented to the container and bound to the main window's session manager, so
    // connecting from it changes main's actions and status bar.
    d.owner = std::make_unique<TfmerConnect>(*FCtx, SessionManager(main), d.container.get());
    d.frame = d.owner.get();
    d.container->AddFrame(d.frame);
    // show() rather than exec(): the test keeps control, clicks OK itself, then reads result() or
    // isVisible() to learn whether the dialog accepted or stayed open.
    d.container->show();
    d.ok = d.container->findChild<QPushButton*>("btOk");
    return d;
  }
  // Tries a line edit of that name first, then a combo box, whose setCurrentText selects a
  // matching item when the combo is not editable. An unknown name records a failure but lets the
  // test go on. processEvents lets the frame react to the change, for example by enabling OK or
  // showing the password field.
  static void Fill(TfmerConnect& f, const QString& name, const QString& text) {
    if (auto* e = f.findChild<QLineEdit*>(name)) {
      e->setText(text);
    } else if (auto* c = f.findChild<QComboBox*>(name)) {
      c->setCurrentText(text);
    } else {
      ADD_FAILURE() << "no control " << name.toStdString();
    }
    QApplication::processEvents();
  }
  // Picks the TCP channel by its item data rather than its text, then points it at the simulator
  // on the loopback address; every TCP test starts from this.
  void FillSimulator(TfmerConnect& f, int port) {
    auto* type = f.findChild<QComboBox*>("cbChannelType");
    type->setCurrentIndex(type->findData(channel::Tcp));
    Fill(f, "edHost", "127.0.0.1");
    Fill(f, "edTcpPort", QString::number(port));
  }
  static QString Log(TfmMain& main) {
    // Processes pending events first, so the log view shows everything posted so far.
    QApplication::processEvents();
    return SessionManager(main)->LogView()->toPlainText();
  }

  // The session rows, oldest first.
  TSqlRows Sessions() {
    // The tests index rows by this select list: 0 STATE, 1 D_TYPE, 2 D_NUM, 3 D_SOFT, 4 PORT, 5
    // GPRS_PORT, 6 PASS, 7 DAT_E, 8 DEVICE_ID.
    return FCtx->Param->Db().Query(QStringLiteral(
        "select STATE, D_TYPE, D_NUM, D_SOFT, PORT, GPRS_PORT, PASS, DAT_E, DEVICE_ID from S_SESSION order by ID"));
  }

  // Started in SetUp; tests that Stop and Start it again read Port() afresh rather than reuse the
  // old value.
  TSimProcess FSim;
  std::shared_ptr<RecordingDialogs> FDialogs;
  // Set by StartMain and null before it, so OpenDialog and Sessions need StartMain to have run.
  std::unique_ptr<AppContext> FCtx;
};

} // namespace

// Checks the action states before connecting, after a TCP connection and after disconnecting; the
// status bar text is built from the meter type and number the session learnt while connecting.
TEST_F(ConnectTest, ConnectsToTheSimulatorAndDisconnects) {
  auto main = StartMain();
  main->show();
  EXPECT_TRUE(main->Action("acConnectDlms")->isEnabled());
  EXPECT_FALSE(main->Action("acDisconnect")->isEnabled());
  EXPECT_FALSE(main->Action("acRelayControl")->isEnabled());

  Dialog d = OpenDialog(*main);
  FillSimulator(*d.frame, FSim.Port());
  ASSERT_TRUE(d.ok->isEnabled());
  // The click runs the whole connect before returning, which is why the checks right after it can
  // see the finished result.
  QTest::mouseClick(d.ok, Qt::LeftButton);

  EXPECT_EQ(d.container->result(), QDialog::Accepted) << d.frame->LastError().toStdString();
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
  TfmDlmsManager* manager = SessionManager(*main);
  ASSERT_TRUE(manager->Connected());
  EXPECT_EQ(main->StatusText(), "Meter: " + manager->Session().MeterType() + " " + manager->Session().MeterNum());
  EXPECT_FALSE(manager->Session().MeterNum().isEmpty());
  EXPECT_FALSE(main->Action("acConnectDlms")->isEnabled());
  EXPECT_TRUE(main->Action("acDisconnect")->isEnabled());
  EXPECT_TRUE(main->Action("acRelayControl")->isEnabled()) << "the simulator has a disconnect control";
  EXPECT_TRUE(main->Action("acRelayControlSmall")->isEnabled());
  // The exchange is in the log: the link's opening frame and the association.
  const QString log = Log(*main);
  // Log lines show the direction and the bytes separated by bars; these checks match raw byte
  // runs, so they depend on that format.
  EXPECT_TRUE(log.contains("--> 7E|A0|")) << log.left(400).toStdString();
  EXPECT_TRUE(log.contains("|E6|E6|00|60|")) << "the association request";

  // trigger() runs the disconnect at once, so Connected() is already false on the next line.
  main->Action("acDisconnect")->trigger();
  EXPECT_FALSE(manager->Connected());
  EXPECT_EQ(main->StatusText(), "There is no active meter");
  EXPECT_TRUE(main->Action("acConnectDlms")->isEnabled());
  EXPECT_FALSE(main->Action("acRelayControl")->isEnabled());
}

// On a manufacturer login, each case makes one field wrong. The click must leave the dialog open
// with the exact reason in LastError and in the laError label, and nothing may be sent.
TEST_F(ConnectTest, InvalidInputIsRefusedWithTheReasonAndNothingIsSent) {
  auto main = StartMain(TLoginID::liManufacturer);
  QTemporaryDir keys;
  QFile bad(keys.filePath("bad.key"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // A key file whose text is not all hexadecimal digits, for the last case.
  bad.write("00 11 2G 33");
  bad.close();

  Dialog d = OpenDialog(*main);
  FillSimulator(*d.frame, FSim.Port());

  // An empty host is caught before any click: OK turns disabled. In the cases below OK stays
  // enabled and the reason appears only after clicking.
  Fill(*d.frame, "edHost", "");
  EXPECT_FALSE(d.ok->isEnabled()) << "no host: Connect stays disabled";

  struct Case {
    const char* what;
    QString host, port, auth, cipher, auth_key, address;
    QString reason;
  };
  const QString badKey = keys.filePath("bad.key");
  const Case cases[] = {
      {"port 0", "127.0.0.1", "0", "None", "", "", "16", "no TCP port given"},
      {"port above 65535", "127.0.0.1", "65536", "None", "", "", "16",
       "the TCP port '65536' is not a number from 1 to 65535"},
      {"address not a number", "127.0.0.1", "4059", "None", "", "", "1x",
       "the address '1x' is not a number from 1 to 16383 (\"$\" marks hexadecimal)"},
      {"HLS without key files", "127.0.0.1", "4059", "HLS5", "", "", "16", "Use the keys, please!"},
      {"a key file without a hexadecimal key", "127.0.0.1", "4059", "HLS5", badKey, badKey, "16",
       badKey + " does not hold hexadecimal text"},
  };
  // Every field is set in each case, so a value left over from the previous case cannot decide the
  // outcome, and OK must be enabled so the refusal comes from the check behind the click.
  for (const Case& c : cases) {
    Fill(*d.frame, "edHost", c.host);
    Fill(*d.frame, "edTcpPort", c.port);
    Fill(*d.frame, "cbAuthentification", c.auth);
    Fill(*d.frame, "meChiperKey", c.cipher);
    Fill(*d.frame, "meAuthenticationKey", c.auth_key);
    Fill(*d.frame, "edIdentAddHEX", c.address);
    ASSERT_TRUE(d.ok->isEnabled()) << c.what;
    QTest::mouseClick(d.ok, Qt::LeftButton);
    EXPECT_TRUE(d.container->isVisible()) << c.what << ": the dialog stays open";
    EXPECT_EQ(d.frame->LastError(), c.reason) << c.what;
    auto* shown = d.frame->findChild<QLabel*>("laError");
    // isVisibleTo(frame) checks that the label is shown within the frame, whether or not the
    // container is on screen.
    EXPECT_TRUE(shown->isVisibleTo(d.frame) && shown->text() == c.reason) << c.what;
  }
  EXPECT_FALSE(SessionManager(*main)->Connected());
  // An empty log shows the input is checked before any byte goes out.
  EXPECT_EQ(Log(*main), "") << "nothing was sent";
}

// Stopping the simulator leaves its port closed. Exactly one error dialog must appear with the
// same text as the frame's LastError, and afterwards the same dialog must still connect.
TEST_F(ConnectTest, AClosedPortShowsTheConnectErrorAndTheProgramStaysUsable) {
  auto main = StartMain();
  const int port = FSim.Port();
  FSim.Stop();

  Dialog d = OpenDialog(*main);
  FillSimulator(*d.frame, port);
  QTest::mouseClick(d.ok, Qt::LeftButton);
  EXPECT_TRUE(d.container->isVisible());
  ASSERT_EQ(FDialogs->Errors.size(), 1);
  EXPECT_FALSE(FDialogs->Errors.front().isEmpty());
  EXPECT_EQ(d.frame->LastError(), FDialogs->Errors.front()) << "the dialog shows the error it reported";
  EXPECT_FALSE(SessionManager(*main)->Connected());
  EXPECT_EQ(main->StatusText(), "There is no active meter");
  EXPECT_TRUE(main->Action("acConnectDlms")->isEnabled());

  // Still usable: the same dialog connects once the meter is there.
  ASSERT_TRUE(FSim.Start()) << FSim.Error();
  // Only the port is filled again; the other fields keep what FillSimulator set, so a failed
  // attempt must leave the form intact.
  Fill(*d.frame, "edTcpPort", QString::number(FSim.Port()));
  QTest::mouseClick(d.ok, Qt::LeftButton);
  EXPECT_EQ(d.container->result(), QDialog::Accepted) << d.frame->LastError().toStdString();
  EXPECT_TRUE(SessionManager(*main)->Connected());
}

// With Low authentication the typed password must be masked in its field and appear nowhere: not
// in the log view, not in the log files and not in any session row's PASS column.
TEST_F(ConnectTest, TheLowLevelPasswordNeverReachesTheLog) {
  auto main = StartMain(TLoginID::liManufacturer);
  Dialog d = OpenDialog(*main);
  FillSimulator(*d.frame, FSim.Port());
  Fill(*d.frame, "cbUser", "1");
  Fill(*d.frame, "cbAuthentification", "Low");
  auto* pass = d.frame->findChild<QLineEdit*>("dePass");
  // Checked after choosing Low, which is when the test expects the password field to be shown.
  ASSERT_TRUE(pass->isVisibleTo(d.frame));
  EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
  Fill(*d.frame, "dePass", "ABC");
  QTest::mouseClick(d.ok, Qt::LeftButton);
  ASSERT_TRUE(SessionManager(*main)->Connected()) << d.frame->LastError().toStdString();
  // Disconnecting before the log and table are read lets the session row be closed too, so the
  // PASS check covers finished rows as well.
  SessionManager(*main)->Disconnect();

  const QString log = Log(*main);
  EXPECT_FALSE(log.isEmpty());
  TSqlRows sessions = Sessions();
  ASSERT_FALSE(sessions.rows.empty());
  for (const auto& row : sessions.rows) EXPECT_TRUE(row[6].isNull()) << "no session row keeps the password";
  // The secret is searched in each spelling listed here, since the log may show bytes rather than
  // text.
  for (const char* secret : {"ABC", "41|42|43", "41 42 43", "414243"}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
    EXPECT_FALSE(LogFiles(FCtx->DataFolder).contains(secret)) << secret;
  }
}

TEST_F(ConnectTest, RelayWindowsSwitchThroughTheNamedCommands) {
  auto main = StartMain(TLoginID::liManufacturer);
  TfmDlmsManager* manager = SessionManager(*main);
  // Built before any connection, to show that Switch refuses at once and asks nothing when there
  // is no session.
  TfmtRelayControlDlms disconnector(manager);
  EXPECT_FALSE(disconnector.Switch(false));
  EXPECT_EQ(disconnector.ResultText(), "No connection");
  EXPECT_TRUE(FDialogs->Questions.isEmpty()) << "nothing to ask without a connection";

  Dialog d = OpenDialog(*main);
  FillSimulator(*d.frame, FSim.Port());
  Fill(*d.frame, "cbUser", "1");
  Fill(*d.frame, "cbAuthentification", "Low");
  Fill(*d.frame, "dePass", "ABC");
  QTest::mouseClick(d.ok, Qt::LeftButton);
  ASSERT_TRUE(manager->Connected()) << d.frame->LastError().toStdString();

  ASSERT_TRUE(disconnector.ReadState());
  EXPECT_EQ(disconnector.StateText(), "Relay state: on");
  // Declining leaves the relay state unchanged but the question is still recorded, which is why
  // Questions holds it twice after the next accepted switch.
  FDialogs->Answer = false;
  EXPECT_FALSE(disconnector.Switch(false)) << "declined: nothing is sent";
  EXPECT_EQ(disconnector.StateText(), "Relay state: on");
  FDialogs->Answer = true;
  ASSERT_TRUE(disconnector.Switch(false)) << disconnector.ResultText().toStdString();
  EXPECT_EQ(disconnector.StateText(), "Relay state: off");
  EXPECT_EQ(FDialogs->Questions, (QStringList{"Switch the relay off?", "Switch the relay off?"}));
  ASSERT_TRUE(disconnector.Switch(true)) << disconnector.ResultText().toStdString();
  EXPECT_EQ(disconnector.StateText(), "Relay state: on");

  // The small relay window switches by another command; its effect is read back through the first
  // window's ReadState, so both windows must see the same relay.
  TfmtRelayControlSmall output(manager);
  ASSERT_TRUE(output.Switch(false)) << output.ResultText().toStdString();
  EXPECT_EQ(output.ResultText(), "The relay was switched off");
  EXPECT_TRUE(disconnector.ReadState());
  EXPECT_EQ(disconnector.StateText(), "Relay state: off") << "script 1 switched the relay output off";
}

// The session record follows the connection: what the dialog chose and what the meter reported, STATE 100
// once disconnected; a registered meter becomes the session's meter; a connection that fails never marks the
// session connected, and ending it from the dialog then gives 90.
TEST_F(ConnectTest, TheSessionRecordFollowsTheConnection) {
  auto main = StartMain();
  TfmDlmsManager* manager = SessionManager(*main);
  {
    // Each dialog sits in its own block, so it is destroyed before the next one opens and before
    // main.
    Dialog d = OpenDialog(*main);
    FillSimulator(*d.frame, FSim.Port());
    QTest::mouseClick(d.ok, Qt::LeftButton);
    ASSERT_TRUE(manager->Connected()) << d.frame->LastError().toStdString();
  }
  const QString type = manager->Session().MeterType(), num = manager->Session().MeterNum(),
                soft = manager->Session().MeterSoft();
  ASSERT_FALSE(type.isEmpty());
  ASSERT_FALSE(num.isEmpty());
  // Connecting fills in the current row rather than adding one, so there is still exactly one row,
  // at STATE 10.
  TSqlRows r = Sessions();
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0].toInt(), 10);
  main->Action("acDisconnect")->trigger();

  r = Sessions();
  ASSERT_EQ(r.rows.size(), 2u) << "a new session follows the closed one";
  EXPECT_EQ(r.rows[0][0].toInt(), 100);
  EXPECT_EQ(r.rows[0][1].toString(), type);
  EXPECT_EQ(r.rows[0][2].toString(), num);
  EXPECT_EQ(r.rows[0][3].toString(), soft);
  // PORT holds the host and GPRS_PORT the TCP port on a TCP link; the serial test shows PORT
  // holding the device path instead.
  EXPECT_EQ(r.rows[0][4].toString(), "127.0.0.1");
  EXPECT_EQ(r.rows[0][5].toInt(), FSim.Port());
  EXPECT_FALSE(r.rows[0][7].isNull()) << "the end time is kept";
  EXPECT_TRUE(r.rows[0][8].isNull()) << "an unregistered meter stays unregistered";
  // The fresh row starts at STATE 1, as does the unconnected row of the failed attempt below.
  EXPECT_EQ(r.rows[1][0].toInt(), 1);

  // Registered, the meter becomes the session's and the status bar names it.
  FCtx->Param->Db().Exec(QStringLiteral("insert into D_DEVICE (ID, TYPE_ID, NAME, ACTUAL_NUM, SERIAL_NUM, DLMS, MODEE, "
                                        "PING) values (77, 4000, 'Simulated meter', '1', :num, 1, 0, 0)"),
                         {{QStringLiteral("num"), num}});
  {
    // The meter was just registered under its reported number as serial, so this connection should
    // find it, name the status bar after the device and record its ID in DEVICE_ID.
    Dialog d = OpenDialog(*main);
    // Nothing is filled here: the dialog must reopen with the last used host and port, so OK
    // reconnects as it stands.
    EXPECT_EQ(d.frame->findChild<QLineEdit*>("edTcpPort")->text(), QString::number(FSim.Port()))
        << "the dialog opens on the last used settings";
    QTest::mouseClick(d.ok, Qt::LeftButton);
    ASSERT_TRUE(manager->Connected()) << d.frame->LastError().toStdString();
  }
  EXPECT_EQ(main->StatusText(), "Meter: Simulated meter");
  main->Action("acDisconnect")->trigger();
  r = Sessions();
  ASSERT_EQ(r.rows.size(), 3u);
  // Index 1 is the session just closed; index 2 is the fresh one that follows it.
  EXPECT_EQ(r.rows[1][0].toInt(), 100);
  EXPECT_EQ(r.rows[1][8].toInt(), 77);

  // The meter gone: the connection fails, the session stays active, and ending it gives 90.
  const int port = FSim.Port();
  // With the simulator stopped this connection fails, which leaves the third row at STATE 1 with
  // no meter type.
  FSim.Stop();
  Dialog d = OpenDialog(*main);
  FillSimulator(*d.frame, port);
  QTest::mouseClick(d.ok, Qt::LeftButton);
  ASSERT_FALSE(manager->Connected());
  EXPECT_TRUE(d.container->isVisible());
  r = Sessions();
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[2][0].toInt(), 1) << "a failed connection does not mark the session connected";
  EXPECT_TRUE(r.rows[2][1].isNull());
  // buDisconnect ends the failed session from the dialog and closes it; the row goes to 90 rather
  // than the 100 a connected session gets, and a new STATE 1 row follows.
  auto* end = d.frame->findChild<QToolButton*>("buDisconnect");
  ASSERT_TRUE(end && end->isEnabled());
  QTest::mouseClick(end, Qt::LeftButton);
  EXPECT_FALSE(d.container->isVisible());
  r = Sessions();
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[2][0].toInt(), 90);
  EXPECT_TRUE(r.rows[2][1].isNull());
  EXPECT_EQ(r.rows[3][0].toInt(), 1);
}

// Over a serial line: the IEC 62056-21 opening at 300 Bd, the switch to mode E, then HDLC at the working
// speed; the user sees the meter in the status bar and reads from it.
TEST_F(ConnectTest, ConnectsOverASerialLineWithTheModeEOpening) {
  TSimProcess line;
  // Started with true, the simulator serves a pseudo-terminal line instead of a TCP port; PtyPath
  // names it for the port combo.
  ASSERT_TRUE(line.Start({}, true)) << line.Error();
  auto main = StartMain(TLoginID::liManufacturer);
  TfmDlmsManager* manager = SessionManager(*main);
  Dialog d = OpenDialog(*main);
  auto* type = d.frame->findChild<QComboBox*>("cbChannelType");
  // Choosing the mode E channel type must switch cbMode to IEC by itself, which is checked before
  // anything else is filled.
  type->setCurrentIndex(type->findData(channel::ModeE));
  QApplication::processEvents();
  EXPECT_EQ(d.frame->findChild<QComboBox*>("cbMode")->currentText(), "IEC") << "the type asks for the opening";
  Fill(*d.frame, "cbPort", QString::fromStdString(line.PtyPath()));
  // 9600 is the working speed after the opening; the simulator's state then reports which option
  // select it received.
  Fill(*d.frame, "cbBaudRate", "9600");
  Fill(*d.frame, "cbAuthentification", "None");
  ASSERT_TRUE(d.ok->isEnabled());
  QTest::mouseClick(d.ok, Qt::LeftButton);

  ASSERT_TRUE(manager->Connected()) << d.frame->LastError().toStdString();
  EXPECT_EQ(d.container->result(), QDialog::Accepted);
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
  EXPECT_EQ(main->StatusText(), "Meter: VuX 2303 ART.1503.MC.12 12345678");
  EXPECT_TRUE(manager->Session().ModeE());
  EXPECT_NE(line.Control("state").find("option=5"), std::string::npos) << "the option select asked for 9600 Bd";
  const QString log = Log(*main);
  EXPECT_TRUE(log.contains("Mode E")) << log.left(600).toStdString();
  EXPECT_TRUE(log.contains("End Mode E"));

  QString state;
  // A command after connecting shows the link works beyond the opening and the mode switch.
  ASSERT_TRUE(manager->SendCommand("GetRelayState", &state));
  EXPECT_EQ(state, "1");
  TSqlRows r = Sessions();
  ASSERT_FALSE(r.rows.empty());
  EXPECT_EQ(r.rows.back()[0].toInt(), 10);
  EXPECT_EQ(r.rows.back()[2].toString(), "12345678");
  // On a serial line the PORT column holds the device path.
  EXPECT_EQ(r.rows.back()[4].toString(), QString::fromStdString(line.PtyPath()));
  main->Action("acDisconnect")->trigger();
  EXPECT_FALSE(manager->Connected());
}

namespace {
// A key file as the dialog takes it: the key wrapped under the key-encryption key, as hexadecimal text.
QString WriteKeyFile(const QTemporaryDir& dir, const QString& name, const std::string& keyHex, const Bytes& kek) {
  QFile f(dir.filePath(name));
  // Returns an empty string when the file cannot be created.
  if (!f.open(QIODevice::WriteOnly)) return {};
  // The key bytes are wrapped by crypto::AesKeyWrap under kek and written as hexadecimal text; the
  // dialog needs the same KEK from the settings to take them.
  f.write(QByteArray::fromStdString(ToHex(crypto::AesKeyWrap(kek, ParseHex(keyHex)))));
  return f.fileName();
}
} // namespace

// Every access method the dialog offers, against the simulated meter's clients: the ones that fit connect and
// identify the meter; a wrong password or key gives one error dialog, leaves the session unconnected and keeps
// no password.
TEST_F(ConnectTest, EverySecurityChoiceConnectsAndAWrongSecretIsRefused) {
  const std::string kekHex = "000102030405060708090A0B0C0D0E0F1011121314151617";
  QSettings settings(QStringLiteral("VUX"), QStringLiteral("QORVd"));
  // The dialog reads the KEK from the application settings to take the key files; the test removes
  // it at its end.
  settings.setValue("Security/KeyFileKek", QString::fromStdString(kekHex));
  settings.sync();
  const Bytes kek = ParseHex(kekHex);
  QTemporaryDir keys;
  // ek48 is the key for client 48; given with client 32 it makes the wrong-key case.
  const QString ek = WriteKeyFile(keys, "ek.key", "000102030405060708090A0B0C0D0E0F", kek);
  const QString ek48 = WriteKeyFile(keys, "ek48.key", "101112131415161718191A1B1C1D1E1F", kek);
  const QString ak = WriteKeyFile(keys, "ak.key", "D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF", kek);

  auto main = StartMain(TLoginID::liManufacturer);
  TfmDlmsManager* manager = SessionManager(*main);
  manager->Session().CounterPauseMs = 0;
  struct Case {
    const char* what;
    QString user, auth, password;
    // Sets cbPassExact: true sends the password as typed, false lets the dialog pad it, as the
    // case names say.
    bool exact;
    QString cipher, authKey;
    const char* error; // empty: connects
  };
  const Case cases[] = {
      {"no security, public client", "16", "None", "", false, "", "", ""},
      {"low, padded to 16", "1", "Low", "ABC", false, "", "", ""},
      {"low, as typed", "3", "Low", "0000000000000000", true, "", "", ""},
      {"HLS, client 32", "32", "HLS5", "", false, ek, ak, ""},
      {"HLS, client 48", "48", "HLS5", "", false, ek48, ak, ""},
      {"wrong password", "1", "Low", "ABD", false, "", "", "wrong"},
      {"a password the meter pads, sent as typed", "1", "Low", "ABC", true, "", "", "wrong"},
      {"wrong key", "32", "HLS5", "", false, ek48, ak, "wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FDialogs->Errors.clear();
    // Counted before the case, so a failure can be shown to add no row.
    const size_t before = Sessions().rows.size();
    Dialog d = OpenDialog(*main);
    FillSimulator(*d.frame, FSim.Port());
    Fill(*d.frame, "cbUser", c.user);
    Fill(*d.frame, "cbAuthentification", c.auth);
    if (c.auth == "Low") {
      Fill(*d.frame, "dePass", c.password);
      d.frame->findChild<QCheckBox*>("cbPassExact")->setChecked(c.exact);
    }
    if (c.auth == "HLS5") {
      Fill(*d.frame, "meChiperKey", c.cipher);
      Fill(*d.frame, "meAuthenticationKey", c.authKey);
    }
    QTest::mouseClick(d.ok, Qt::LeftButton);
    // An empty error means the case must connect; the text of error is never compared, only
    // whether it is empty.
    if (!*c.error) {
      ASSERT_TRUE(manager->Connected()) << d.frame->LastError().toStdString();
      EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
      EXPECT_EQ(main->StatusText(), "Meter: VuX 2303 ART.1503.MC.12 12345678");
      // UserId must follow the chosen client, so each case also checks that the client number
      // reached the session.
      EXPECT_EQ(manager->Session().UserId(), c.user.toInt());
      EXPECT_EQ(Sessions().rows.back()[0].toInt(), 10);
      main->Action("acDisconnect")->trigger();
      EXPECT_FALSE(manager->Connected());
      continue;
    }
    EXPECT_FALSE(manager->Connected());
    ASSERT_EQ(FDialogs->Errors.size(), 1) << FDialogs->Errors.join("; ").toStdString();
    EXPECT_EQ(d.frame->LastError(), FDialogs->Errors.front());
    EXPECT_TRUE(d.container->isVisible()) << "the dialog stays open";
    EXPECT_EQ(main->StatusText(), "There is no active meter");
    TSqlRows r = Sessions();
    EXPECT_EQ(r.rows.size(), before);
    // A failed case keeps the last row at STATE 1 with no type, and no row may keep a password.
    EXPECT_EQ(r.rows.back()[0].toInt(), 1) << "the session is not marked connected";
    EXPECT_TRUE(r.rows.back()[1].isNull());
    for (const auto& row : r.rows) EXPECT_TRUE(row[6].isNull()) << "no session row keeps the password";
    // The end of the failed session (90), so that the next case starts with a fresh one.
    QTest::mouseClick(d.frame->findChild<QToolButton*>("buDisconnect"), Qt::LeftButton);
  }
  // Removes the KEK so that later tests do not read it.
  settings.remove("Security/KeyFileKek");
}

// A ciphered connection reads its client's invocation counter through the public client first, so a meter
// that refuses a counter it has seen connects again and again.
TEST_F(ConnectTest, ACipheredConnectionStartsFromTheMetersInvocationCounter) {
  QSettings settings(QStringLiteral("VUX"), QStringLiteral("QORVd"));
  // With no KEK set, the key files below are written as plain hexadecimal text rather than wrapped
  // keys.
  settings.remove("Security/KeyFileKek");
  QTemporaryDir keys;
  auto plainKey = [&](const QString& name, const char* hex) {
    QFile f(keys.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(hex);
    return f.fileName();
  };
  const QString ek = plainKey("ek.key", "000102030405060708090A0B0C0D0E0F");
  const QString ak = plainKey("ak.key", "D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF");
  // The simulator refuses reused counters on every connection, so three rounds in a row pass only
  // if each connection starts past the counter the meter has seen.
  ASSERT_EQ(FSim.Control("fault reject-replay always"), "OK");
  auto main = StartMain(TLoginID::liManufacturer);
  TfmDlmsManager* manager = SessionManager(*main);
  manager->Session().CounterPauseMs = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Dialog d = OpenDialog(*main);
    FillSimulator(*d.frame, FSim.Port());
    Fill(*d.frame, "cbUser", "32");
    Fill(*d.frame, "cbAuthentification", "HLS5");
    Fill(*d.frame, "meChiperKey", ek);
    Fill(*d.frame, "meAuthenticationKey", ak);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    ASSERT_TRUE(manager->Connected()) << d.frame->LastError().toStdString();
    EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
    main->Action("acDisconnect")->trigger();
  }
  const QString log = Log(*main);
  // Three such log lines, one per round, show the counter was read on every connection rather than
  // kept from the previous one.
  EXPECT_EQ(log.count("Invocation counter: 0.0.43.1.2.255 through the public client"), 3);
  // The counter object's logical name in a GET request of the public client.
  EXPECT_TRUE(log.contains("|00|00|2B|01|02|FF|02|")) << log.left(2000).toStdString();
}

namespace {
// A whole configuration read as the session manager runs it, in its step window.
bool ReadConfiguration(TfmDlmsManager& manager, TMeterJobs::TRead& read, QString& error) {
  // RunSteps runs the work in the manager's step window and reports a failure through error. The
  // jobs see Cancelled once the bar's state is nonzero, which is how the window's Cancel stops the
  // read, and each read step moves the bar.
  return manager.RunSteps(QStringLiteral("Read configuration"), [&](IProgressBar& bar) {
    TMeterJobs jobs(manager.Session());
    jobs.Cancelled = [&bar] { return bar.State() != 0; };
    jobs.OnReadStep = [&bar](const TProgressBar::TView& v) { bar.Step(v.Pos, v.Max, v.Text); };
    read = jobs.ReadConfig({});
  }, &error);
}
} // namespace

// A meter answer that makes no sense in the middle of a read asks Abort or Ignore once: Ignore goes on and
// marks the item; Abort stops the read and keeps nothing.
TEST_F(ConnectTest, AFaultMidReadAsksAbortOrIgnoreAndBothAnswersDoWhatTheySay) {
  // One attribute per request, so the faulty answer is one item's (a list's items that failed together are
  // read again one at a time after Ignore).
  ASSERT_EQ(FSim.Control("multiple-references off"), "OK");
  auto main = StartMain(TLoginID::liManufacturer);
  TfmDlmsManager* manager = SessionManager(*main);
  {
    Dialog d = OpenDialog(*main);
    FillSimulator(*d.frame, FSim.Port());
    Fill(*d.frame, "cbAuthentification", "None");
    QTest::mouseClick(d.ok, Qt::LeftButton);
    ASSERT_TRUE(manager->Connected()) << d.frame->LastError().toStdString();
  }
  // Ignore first, then Abort, on the same connection; the fault is armed again in each round.
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "Abort" : "Ignore");
    FDialogs->Asked.clear();
    FDialogs->Errors.clear();
    FDialogs->AbortAnswer = abort;
    ASSERT_EQ(FSim.Control("fault wrong-tag at 5"), "OK");
    TMeterJobs::TRead read;
    QString error;
    const bool ok = ReadConfiguration(*manager, read, error);
    // Exactly one question per read: the faulty item is asked about once, whatever the answer.
    ASSERT_EQ(FDialogs->Asked.size(), 1) << FDialogs->Asked.join("; ").toStdString() << " / " << error.toStdString();
    EXPECT_FALSE(FDialogs->Asked.front().isEmpty());
    if (!abort) {
      ASSERT_TRUE(ok) << error.toStdString();
      // With Ignore the read succeeds, the one failed item carries its error, and the tree is
      // marked Partial.
      ASSERT_EQ(read.Failed.size(), 1u);
      EXPECT_FALSE(read.Failed.front().Error.isEmpty());
      EXPECT_EQ(read.Tree.attribute("Partial"), "1") << "the read is marked partial";
    } else {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(error.contains("nothing was saved")) << error.toStdString();
      EXPECT_TRUE(read.Tree.isNull()) << "nothing of the read is kept";
    }
    EXPECT_TRUE(manager->Connected()) << "the session stays; the next request reconnects";
  }
  // Faults are cleared before the last request, so it checks the session rather than the fault.
  FSim.Control("fault clear");
  QString state;
  EXPECT_TRUE(manager->SendCommand("GetRelayState", &state)) << "still usable after an Abort";
  EXPECT_EQ(state, "1");
}

// The step window of a read: it shows the item and the number of each block of a long answer, closes by
// itself when the read completes, and Cancel stops a read with nothing kept.
TEST_F(ConnectTest, TheStepWindowShowsBlocksClosesAtTheEndAndCancelStopsTheRead) {
  auto main = StartMain(TLoginID::liManufacturer);
  TfmDlmsManager* manager = SessionManager(*main);
  {
    Dialog d = OpenDialog(*main);
    FillSimulator(*d.frame, FSim.Port());
    Fill(*d.frame, "cbAuthentification", "None");
    QTest::mouseClick(d.ok, Qt::LeftButton);
    ASSERT_TRUE(manager->Connected()) << d.frame->LastError().toStdString();
  }
  // A small block size splits long answers into several blocks, so the step text must show block
  // numbers.
  ASSERT_EQ(FSim.Control("block-size 16"), "OK");
  QStringList shown;
  QPointer<TfmProgressBar> seen;
  bool cancel = false;
  // Watches for the step window of each run, as the user sees it.
  QTimer watch;
  // Polls every 5 ms because the step window exists only while a read runs; each new window is
  // hooked once, tracked through a QPointer, which turns null when the window is deleted.
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    TfmProgressBar* w = manager->StepWindow();
    if (!w || w == seen) return;
    seen = w;
    QObject::connect(w, &TfmProgressBar::Refreshed, w, [&, w](const QString& text) {
      shown << text;
      // Cancel is clicked from the window's own refresh once cancel is set and the button is
      // enabled, so the read stops while it is running rather than before it starts.
      if (cancel && w->CancelButton()->isEnabled()) QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    });
  });
  watch.start();

  TMeterJobs::TRead read;
  QString error;
  ASSERT_TRUE(ReadConfiguration(*manager, read, error)) << error.toStdString();
  EXPECT_FALSE(read.Tree.isNull());
  EXPECT_EQ(manager->StepWindow(), nullptr) << "the window closed at the end";
  // Matches step text that ends in a space and a number in parentheses, such as " (3)".
  const QRegularExpression block(QStringLiteral(" \\(\\d+\\)$"));
  EXPECT_FALSE(shown.filter(block).isEmpty()) << shown.mid(0, 20).join(" | ").toStdString();

  cancel = true;
  shown.clear();
  TMeterJobs::TRead cancelled;
  EXPECT_FALSE(ReadConfiguration(*manager, cancelled, error));
  EXPECT_FALSE(shown.isEmpty());
  // Either wording of the cancel message is accepted.
  EXPECT_TRUE(error.startsWith("cancelled") || error == "Cancelled") << error.toStdString();
  EXPECT_TRUE(cancelled.Tree.isNull()) << "nothing of the read is kept";
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << "a cancel is no error: " << FDialogs->Errors.join("; ").toStdString();
  FSim.Control("block-size 0");
  QString state;
  EXPECT_TRUE(manager->SendCommand("GetRelayState", &state)) << "the session goes on after a cancel";
}
