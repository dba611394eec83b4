// The COSEM classes through the real client against qorv-meter-sim over TCP, with a profile of its own:
// a load profile read by capture time with a null cell, its reset, the relay's disconnect control, an
// image transfer and the passive calendar written and activated; method effects that take their parameter.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "SimProcess.h"
#include "cosem/Classes.h"
#include "cosem/Disconnect.h"
#include "cosem/ImageTransfer.h"
#include "cosem/Profile.h"
#include "cosem/TimeOfUse.h"
#include "cosem/TimeZone.h"
#include "protocols/Dlms.h"
#include "transport/TcpClient.h"

using namespace qorv;
using namespace qorv::test;

namespace {

// Rows at 10:00, 10:15 (value not captured: null-data), 10:30 and 10:45 on 5 March 2024, deviation -120.
const char* kProfile = R"(<?xml version="1.0" encoding="UTF-8"?>
<meter name="cosem classes" identification="VUX5VuX2303" systemTitle="5655580000BC614E" maxPdu="1024"
       access="*:1" methodAccess="*:1">
  <client address="16" auth="none"/>
  <object class="8" version="0" ln="0.0.1.0.0.255"><attr id="2" source="clock"/><attr id="3" value="10FF88"/></object>
  <object class="3" version="0" ln="1.0.1.8.0.255"><attr id="2" value="0600000001"/><attr id="3" value="02020F00161E"/></object>
  <object class="7" version="1" ln="1.0.99.1.0.255">
    <attr id="2" value="01040202090C07E80305020A000000FF880006000000010202090C07E80305020A0F0000FF8800000202090C07E80305020A1E0000FF880006000000030202090C07E80305020A2D0000FF88000600000004"/>
    <attr id="3" value="0102020412000809060000010000FF0F02120000020412000309060100010800FF0F02120000"/>
    <attr id="7" value="0600000004"/>
    <method id="1"><set attr="2" value="0100"/><set attr="7" value="0600000000"/></method>
  </object>
  <object class="70" version="0" ln="0.0.96.3.10.255">
    <attr id="2" value="0301"/><attr id="3" value="1601"/><attr id="4" value="1604" access="*:3"/>
    <method id="1"><set attr="2" value="0300"/><set attr="3" value="1600"/></method>
    <method id="2"><set attr="2" value="0301"/><set attr="3" value="1601"/></method>
  </object>
  <object class="18" version="0" ln="0.0.44.0.0.255">
    <attr id="2" value="0600000040"/><attr id="5" value="0301"/><attr id="6" value="1600"/>
    <method id="1"><set attr="6" value="1601"/></method>
    <method id="2"/>
    <method id="3"><set attr="6" value="1603"/></method>
    <method id="4"><set attr="6" value="1606"/></method>
  </object>
  <object class="20" version="0" ln="0.0.13.0.0.255">
    <attr id="4" value="0100"/>
    <attr id="8" value="0100" access="*:3"/>
    <method id="1"><set attr="4" value="010102080901011101110111011101110111021102"/></method>
  </object>
  <object class="112" version="0" ln="0.0.19.10.0.255">
    <attr id="2" value="0500000064"/><attr id="8" value="1600"/>
    <method id="1"><set attr="2" value="param+"/></method>
    <method id="2"><set attr="2" value="param"/></method>
  </object>
  <object class="1" version="0" ln="1.0.0.1.0.255"><attr id="2" value="06FFFFFFFE"/></object>
  <object class="9" version="0" ln="0.0.10.0.1.255">
    <method id="1"><set ln="1.0.0.1.0.255" attr="2" value="+0600000001" when="120001"/></method>
  </object>
</meter>
)";

// Each test starts a simulator from kProfile written to its own temporary folder, then connects as
// client 16 with no security, the client the profile declares with auth none. Tests then build
// objects with Make and talk to them through the shared connection.
class SimCosemTest : public testing::Test {
protected:
  void SetUp() override {
    EnsureDlmsClassesRegistered();
    // A fixed offset of 7200 seconds matches the profile's deviation of -120, so MakeLocal
    // produces the same instants the buffer holds.
    SetTimeZoneInfo(std::make_shared<TQtTimeZoneInfo>(QTimeZone(7200)));
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("meter.xml").toStdString();
    std::ofstream(path) << kProfile;
    ASSERT_TRUE(sim.Start({"--profile", path})) << sim.Error();
    port->setHost("127.0.0.1");
    port->setPort(uint16_t(sim.Port()));
    port->setTotalTimeoutConstant(1000);
    port->Open("");
    dev.setPort(port);
    dev.setServerAddress(TDevAddress(144));
    dev.setClientAddress(TDevAddress(16));
    dev.AddProtocol(dlms);
    dev.setActiveProtocol("TDlms");
    auto none = TSettings::Create();
    none->setSecurity(0);
    // The connect result is not checked here; a throw fails the test during SetUp.
    dlms->Connect("", none);
  }
  // Disconnect errors are swallowed so that a test already broken still restores the global time
  // zone.
  void TearDown() override {
    try {
      dlms->Disconnect();
    } catch (const std::exception&) {
    }
    // The time zone is process-wide state; clearing it keeps later tests from inheriting UTC+2.
    SetTimeZoneInfo(nullptr);
  }
  template <typename T>
  std::shared_ptr<T> Make(int cls, const char* ln) {
    // The cast yields null if the registered class for cls is not a T, which is why each test
    // asserts the pointer first.
    return std::dynamic_pointer_cast<T>(NewDlmsObject(&dev, cls, ln));
  }

  QTemporaryDir dir;
  TSimProcess sim;
  TDevice dev;
  std::shared_ptr<TjTCPClient> port = std::make_shared<TjTCPClient>();
  std::shared_ptr<TDlms> dlms = std::make_shared<TDlms>(&dev);
};

TEST_F(SimCosemTest, ProfileRowsByRangeKeepTheNullCellThenReset) {
  auto pg = Make<TobjProfileGeneric>(7, "1.0.99.1.0.255");
  ASSERT_TRUE(pg);
  // Capture objects (attribute 3) are read first, because interpretBuffer needs them to split each
  // buffer row into columns: here the clock and one register.
  ASSERT_EQ(pg->getRequest(nullptr, false, 3, {}), 0);
  ASSERT_EQ(pg->CaptureObjects().Count(), 2);
  // Of the four rows, only 10:15 and 10:30 fall between 10:10 and 10:40. The 10:15 row's
  // uncaptured value must come back as an Empty cell, not as zero.
  pg->SetBufferSelection(profile::RangeSelection(profile::CaptureDate(
      MakeLocal(QDate(2024, 3, 5), QTime(10, 10)), MakeLocal(QDate(2024, 3, 5), QTime(10, 40)))));
  ASSERT_EQ(pg->getRequest(nullptr, false, 2, {}), 0);
  auto t = profile::interpretBuffer(pg->GetAttributes(3)->Data, pg->GetAttributes(2)->Data);
  ASSERT_EQ(t.Rows.size(), 2u);
  using K = profile::TProfileCell::Kind;
  EXPECT_EQ(t.Rows[0][0].DateTime, MakeLocal(QDate(2024, 3, 5), QTime(10, 15)));
  EXPECT_EQ(t.Rows[0][1].kind, K::Empty);
  EXPECT_EQ(t.Rows[1][0].DateTime, MakeLocal(QDate(2024, 3, 5), QTime(10, 30)));
  EXPECT_EQ(t.Rows[1][1].Text, "3");
  // By entry: the last two.
  pg->SetBufferSelection(profile::EntrySelection(3, 0));
  ASSERT_EQ(pg->getRequest(nullptr, false, 2, {}), 0);
  EXPECT_EQ(pg->GetAttributes(2)->Data->Count(), 2);

  // Reset invokes method 1, which in the profile empties attribute 2 and zeroes attribute 7. The
  // selection is cleared first so the whole buffer is read back, and attribute 7 is read so
  // EntriesInUse reflects the meter.
  ASSERT_EQ(pg->Reset(), 0);
  pg->SetBufferSelection(nullptr);
  ASSERT_EQ(pg->getRequest(nullptr, false, 2, {}), 0);
  ASSERT_EQ(pg->getRequest(nullptr, false, 7, {}), 0);
  EXPECT_EQ(pg->GetAttributes(2)->Data->Count(), 0);
  EXPECT_EQ(pg->EntriesInUse(), 0u);
}

TEST_F(SimCosemTest, RelayDisconnectAndReconnect) {
  auto dc = Make<TobjDisconnectControl>(70, "0.0.96.3.10.255");
  ASSERT_TRUE(dc);
  // In the profile, method 1 rewrites attributes 2 and 3. Both are read back to check that the
  // output state and control state follow.
  ASSERT_EQ(dc->RemoteDisconnect(), 0);
  ASSERT_EQ(dc->getRequest(nullptr, false, 2, {}), 0);
  ASSERT_EQ(dc->getRequest(nullptr, false, 3, {}), 0);
  EXPECT_FALSE(dc->OutputState());
  EXPECT_EQ(dc->ControlState(), TobjDisconnectControl::csDisconnected);
  ASSERT_EQ(dc->RemoteReconnect(), 0);
  ASSERT_EQ(dc->getRequest(nullptr, false, 3, {}), 0);
  EXPECT_EQ(dc->ControlState(), TobjDisconnectControl::csConnected);
  // Attribute 4 is the only one in this object marked access 3 in the profile, so this write is
  // accepted; reading it back checks that the value stuck.
  dc->SetControlMode(2);
  ASSERT_EQ(dc->setRequest(nullptr, false, 4, {}), 0);
  ASSERT_EQ(dc->getRequest(nullptr, false, 4, {}), 0);
  EXPECT_EQ(dc->ControlMode(), 2);
}

TEST_F(SimCosemTest, ImageTransferSteps) {
  auto it = Make<TobjImageTransfer>(18, "0.0.44.0.0.255");
  ASSERT_TRUE(it);
  ASSERT_EQ(it->getRequest(nullptr, false, 2, {}), 0);
  const uint32_t block = it->ImageBlockSize();
  // The block size comes from attribute 2 of the profile.
  ASSERT_EQ(block, 64u);
  Bytes image(150);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
  int blocks = 0;
  // 150 bytes at 64 per block means 64 + 64 + 22, so the callback must fire exactly 3 times.
  ASSERT_EQ(it->TransferImage("56555831", image, block, [&](uint32_t) { ++blocks; }), 0);
  EXPECT_EQ(blocks, 3);
  // Status (attribute 6) is read after the whole transfer, then again after activation, to see
  // each step's result.
  ASSERT_EQ(it->getRequest(nullptr, false, 6, {}), 0);
  EXPECT_EQ(it->ImageTransferStatus(), TobjImageTransfer::itVerificationSuccessful);
  ASSERT_EQ(it->ImageActivate(), 0);
  ASSERT_EQ(it->getRequest(nullptr, false, 6, {}), 0);
  EXPECT_EQ(it->ImageTransferStatus(), TobjImageTransfer::itActivationSuccessful);
}

TEST_F(SimCosemTest, PassiveCalendarWrittenAndActivated) {
  auto cal = Make<TobjActivityCalendar>(20, "0.0.13.0.0.255");
  ASSERT_TRUE(cal);
  TDlmsArray<TWeekProfile> weeks;
  *weeks.Add() = TWeekProfile("1", 1, 1, 1, 1, 1, 2, 2);
  cal->SetWeekProfileTablePassive(weeks);
  ASSERT_EQ(cal->setRequest(nullptr, false, 8, {}), 0);
  // The cached value is dropped so the following get truly reads from the meter instead of keeping
  // what was just written.
  cal->GetAttributes(8)->Data.reset();
  ASSERT_EQ(cal->getRequest(nullptr, false, 8, {}), 0);
  ASSERT_EQ(cal->WeekProfileTable(true).Count(), 1);
  EXPECT_EQ(cal->WeekProfileTable(true).Get(0)->Saturday, 2);
  // Activation (method 1 in the profile) replaces the active week table, attribute 4, which is
  // read back to find the profile named "1".
  ASSERT_EQ(cal->ActivatePassiveCalendar(), 0);
  ASSERT_EQ(cal->getRequest(nullptr, false, 4, {}), 0);
  ASSERT_EQ(cal->WeekProfileTable(false).Count(), 1);
  EXPECT_EQ(cal->WeekProfileTable(false).Get(0)->Name, "1");
}

} // namespace

// A credit's amount set to the parameter, updated by it, and a counter counted by a script: a parameter of
// another type, or a sum the type cannot hold, changes nothing.
TEST_F(SimCosemTest, MethodEffectsTakeTheParameter) {
  // Encodes the hex parameter as method data and calls the action, returning its result code.
  auto invoke = [&](int cls, const char* ln, int method, const char* param) {
    PDlmsObject o = NewDlmsObject(&dev, cls, ln);
    TData d(ParseHex(param));
    o->GetMethods(method)->Data = TDlmsObject::getVuxData(d);
    return o->DevObject()->action(false, method);
  };
  // Reads attribute 2 and re-encodes it as hex; "?" on a failed read makes the comparison fail
  // visibly.
  auto value = [&](int cls, const char* ln) {
    PDlmsObject o = NewDlmsObject(&dev, cls, ln);
    if (o->DevObject()->getRequest(nullptr, false, 2, {}) != 0) return std::string("?");
    return ToHex(o->GetAttributes(2)->Data->Encode());
  };
  const char* credit = "0.0.19.10.0.255";
  // Method 2 sets the amount to its parameter, 1000.
  ASSERT_EQ(invoke(112, credit, 2, "05000003E8"), 0);
  EXPECT_EQ(value(112, credit), "05000003E8");
  // Method 1 adds its parameter: 1000 + (-10) = 990, hex 3DE.
  ASSERT_EQ(invoke(112, credit, 1, "05FFFFFFF6"), 0);
  EXPECT_EQ(value(112, credit), "05000003DE") << "1000 - 10";
  ASSERT_EQ(invoke(112, credit, 2, "0F05"), 0);
  EXPECT_EQ(value(112, credit), "05000003DE") << "another type";
  // 990 plus the largest positive value overflows the type, so the amount stays at 990.
  ASSERT_EQ(invoke(112, credit, 1, "057FFFFFFF"), 0);
  EXPECT_EQ(value(112, credit), "05000003DE") << "beyond double-long";

  // The parameter matches the script's "when" value, so its step adds 1 to the counter: FFFFFFFE
  // becomes FFFFFFFF.
  ASSERT_EQ(invoke(9, "0.0.10.0.1.255", 1, "120001"), 0);
  EXPECT_EQ(value(1, "1.0.0.1.0.255"), "06FFFFFFFF");
  // A second run would pass the type's maximum, so the counter must stay unchanged.
  ASSERT_EQ(invoke(9, "0.0.10.0.1.255", 1, "120001"), 0);
  EXPECT_EQ(value(1, "1.0.0.1.0.255"), "06FFFFFFFF") << "the counter cannot pass its type";
}
