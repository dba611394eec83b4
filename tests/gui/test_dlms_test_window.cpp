// The DLMS test window against qorv-meter-sim: the association's objects browsed by class, an object read and
// written through its frame, hand-made requests answered byte for byte, bad hexadecimal refused before
// anything is sent, and the window closed to every login but the manufacturer's.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "SilentDialogs.h"
#include "e2e/SimProcess.h"

#include "base/LoginLevel.h"
#include "gui/Windows.h"
#include "gui/session/DlmsManager.h"
#include "gui/session/SessionWindows.h"
#include "gui/tools/DlmsTestWindow.h"
#include "session/ConnectionSettings.h"
#include "session/RawRequest.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class DlmsTestWindowTest : public GuiTest {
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

  // The request lines of the exchange trace ("-->" frames) so far.
  int SentFrames() {
    QCoreApplication::processEvents();
    return Manager()->LogView()->toPlainText().count(QStringLiteral("-->")); }

  // The row of attribute `index` of a frame: value text and raw bytes.
  static std::pair<QString, QString> Row(TfrObjData& frame, int index) {
    const int row = frame.RowOf(index);
    if (row < 0) return {};
    return {frame.Table()->item(row, 2)->text(), frame.Table()->item(row, 3)->text()};
  }

  static void Fill(TfmDlmsTest& w, int classId, const QString& ln, int index, const QString& parameter) {
    w.findChild<QSpinBox*>("edClassId")->setValue(classId);
    w.findChild<QLineEdit*>("edLogicalName")->setText(ln);
    w.findChild<QSpinBox*>("edIndex")->setValue(index);
    w.findChild<QLineEdit*>("Edit1")->setText(parameter);
  }

  TSimProcess FSim;
  std::shared_ptr<SilentDialogs> FDialogs;
  std::unique_ptr<AppContext> FCtx;
  std::unique_ptr<TfmMain> FMain;
};

} // namespace

TEST_F(DlmsTestWindowTest, BrowsesToTheClockAndReadsItInItsFrame) {
  ASSERT_TRUE(Connect());
  TfmDlmsTest w(Manager(), TLoginID::liManufacturer);
  // The clock sits in its class group, named with its catalogue description.
  QTreeWidgetItem* clock = nullptr;
  for (QTreeWidgetItem* item : w.Tree()->findItems(QStringLiteral("0.0.1.0.0.255"), Qt::MatchStartsWith | Qt::MatchRecursive))
    clock = item;
  ASSERT_TRUE(clock);
  ASSERT_TRUE(clock->parent());
  EXPECT_EQ(clock->parent()->text(0), "Clock (8)");
  EXPECT_GT(clock->text(0).size(), QStringLiteral("0.0.1.0.0.255").size()) << "the object's name follows its logical name";

  TfrObjData* frame = w.SelectObject(QStringLiteral("0.0.1.0.0.255"));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->objectName(), "TfrObjData0000010000FF");
  ASSERT_GE(frame->RowOf(2), 0);
  EXPECT_TRUE(Row(*frame, 2).first.isEmpty()) << "read on demand only";
  EXPECT_EQ(frame->Table()->item(frame->RowOf(2), 1)->text(), "3 R W");

  ASSERT_TRUE(frame->ReadAttribute(0)) << frame->ResultText().toStdString();
  // The raw bytes are exactly the value's encoding: the time a date-time octet string of twelve bytes, the
  // time zone the simulator's long of -120 minutes, the logical name its own six octets.
  const auto [timeText, timeRaw] = Row(*frame, 2);
  EXPECT_TRUE(timeRaw.startsWith("09 0C ")) << timeRaw.toStdString();
  EXPECT_EQ(timeRaw.split(' ').size(), 14);
  EXPECT_FALSE(timeText.isEmpty());
  EXPECT_EQ(Row(*frame, 3).second, "10 FF 88");
  EXPECT_EQ(Row(*frame, 1).second, "09 06 00 00 01 00 00 FF");

  // Another object and back: the clock's frame keeps what it read.
  ASSERT_TRUE(w.SelectObject(QStringLiteral("1.0.1.8.0.255")));
  EXPECT_NE(w.CurrentFrame(), frame);
  EXPECT_EQ(w.SelectObject(QStringLiteral("0.0.1.0.0.255")), frame);
  EXPECT_EQ(Row(*frame, 3).second, "10 FF 88");
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("; ").toStdString();
}

TEST_F(DlmsTestWindowTest, WritesAnAttributeThroughTheFrameAndReadsItBack) {
  ASSERT_TRUE(Connect());
  TfmDlmsTest w(Manager(), TLoginID::liManufacturer);
  // The optical port's locking time-out: a data object the manufacturer may write.
  TfrObjData* frame = w.SelectObject(QStringLiteral("0.0.96.52.1.255"));
  ASSERT_TRUE(frame);
  ASSERT_TRUE(frame->ReadAttribute(2)) << frame->ResultText().toStdString();
  EXPECT_EQ(Row(*frame, 2), std::make_pair(QString("1800"), QString("06 00 00 07 08")));

  ASSERT_TRUE(frame->WriteAttribute(2, QStringLiteral("06|00 00 0E 10"))) << frame->ResultText().toStdString();
  EXPECT_EQ(Row(*frame, 2), std::make_pair(QString("3600"), QString("06 00 00 0E 10")));

  // A second window reads what the meter now holds, not the first frame's copy.
  TfmDlmsTest again(Manager(), TLoginID::liManufacturer);
  TfrObjData* other = again.SelectObject(QStringLiteral("0.0.96.52.1.255"));
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->ReadAttribute(2));
  EXPECT_EQ(Row(*other, 2).second, "06 00 00 0E 10");

  // A value the meter refuses (read-only attribute 1) leaves the reason in the frame.
  EXPECT_FALSE(frame->WriteAttribute(1, QStringLiteral("09 06 00 00 60 34 01 FF")));
  EXPECT_FALSE(frame->ResultText().isEmpty());
}

TEST_F(DlmsTestWindowTest, AHandMadeGetShowsTheAnswerByteForByte) {
  ASSERT_TRUE(Connect());
  TfmDlmsTest w(Manager(), TLoginID::liManufacturer);
  // The clock's time zone: GET-Response-Normal, invoke id, success, long -120.
  Fill(w, 8, QStringLiteral("0.0.1.0.0.255"), 3, {});
  const int before = SentFrames();
  ASSERT_TRUE(w.SendRequest(TRawService::Get)) << w.ResultText().toStdString();
  EXPECT_EQ(w.AnswerText(), "C4 01 C1 00 10 FF 88");
  EXPECT_GT(SentFrames(), before) << "the request shows in the exchange trace";
  // An attribute the object does not have: the meter's data-access-result, shown as it came.
  Fill(w, 8, QStringLiteral("0.0.1.0.0.255"), 99, {});
  ASSERT_TRUE(w.SendRequest(TRawService::Get)) << w.ResultText().toStdString();
  EXPECT_TRUE(w.AnswerText().startsWith("C4 01 C1 01 ")) << w.AnswerText().toStdString();
}

TEST_F(DlmsTestWindowTest, BadInputIsRefusedAndNothingIsSent) {
  ASSERT_TRUE(Connect());
  TfmDlmsTest w(Manager(), TLoginID::liManufacturer);
  struct Case {
    TRawService Service;
    const char* Ln;
    const char* Parameter;
    const char* Reason;  // a part of the reason shown
  };
  const Case cases[] = {
      {TRawService::Set, "0.0.96.52.1.255", "06 00 00 0G 10", "\"G\""},
      {TRawService::Set, "0.0.96.52.1.255", "06 00 00 0E 1", "odd"},
      {TRawService::Action, "1.0.1.8.0.255", "0F|ZZ", "\"Z\""},
      {TRawService::Get, "0.0.1.0.0.256", "", "logical name"},
      {TRawService::Set, "0.0.96.52.1.255", "", "No value"},
  };
  const int before = SentFrames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Parameter);
    Fill(w, 3, QString::fromLatin1(c.Ln), 2, QString::fromLatin1(c.Parameter));
    EXPECT_FALSE(w.SendRequest(c.Service));
    EXPECT_TRUE(w.ResultText().contains(QString::fromLatin1(c.Reason), Qt::CaseInsensitive)) << w.ResultText().toStdString();
    EXPECT_TRUE(w.AnswerText().isEmpty());
  }
  TfrObjData* frame = w.SelectObject(QStringLiteral("0.0.96.52.1.255"));
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->WriteAttribute(2, QStringLiteral("06 00 00 0E 1X")));
  EXPECT_TRUE(frame->ResultText().contains("\"X\"")) << frame->ResultText().toStdString();
  EXPECT_EQ(SentFrames(), before) << "no frame left for any refused input";
}

TEST_F(DlmsTestWindowTest, OnlyTheManufacturerMayUseIt) {
  ASSERT_TRUE(Connect());
  FCtx->LoginID = TLoginID::liAdmin;
  FMain->UpdateState();
  EXPECT_FALSE(FMain->Action("acDlmsTest")->isEnabled());
  TfmDlmsTest w(Manager(), TLoginID::liAdmin);
  EXPECT_EQ(w.Tree()->topLevelItemCount(), 0) << "no objects shown";
  EXPECT_FALSE(w.findChild<QPushButton*>("Button2")->isEnabled());
  const int before = SentFrames();
  Fill(w, 8, QStringLiteral("0.0.1.0.0.255"), 2, {});
  EXPECT_FALSE(w.SendRequest(TRawService::Get)) << "the right is checked when the request runs, not only hidden";
  EXPECT_EQ(w.ResultText(), "Only the manufacturer may use the DLMS test");
  EXPECT_EQ(SentFrames(), before);
}
