// The clock object in fixed zones with a fixed "now" (never the machine's zone): decoding the meter's time
// into the computer's, building the value that sets the meter clock, and the deviation sign switch.

#include <gtest/gtest.h>

#include "cosem/Clock.h"
#include "cosem/ClockObject.h"
#include "cosem/TimeZone.h"

using namespace qorv;

namespace {

Bytes H(const char* hex) { return ParseHex(hex); }
QDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) { return MakeLocal(QDate(y, mo, d), QTime(h, mi, s, ms)); }

class ClockObjectTest : public testing::Test {
protected:
  void UseZone(const QTimeZone& zone, QDateTime now = At(2024, 5, 1, 10, 0, 0)) {
    SetTimeZoneInfo(std::make_shared<TQtTimeZoneInfo>(zone));
    SetClockNow(std::make_shared<TFixedClockNow>(now));
  }
  void SetUp() override {
    InvertDeviation = false;
    UseZone(QTimeZone("Europe/Berlin")); // summer time in force "now"
  }
  void TearDown() override {
    InvertDeviation = false;
    SetTimeZoneInfo(nullptr);
    SetClockNow(nullptr);
  }
  std::shared_ptr<TobjClock> NewClock() {
    auto c = std::dynamic_pointer_cast<TobjClock>(NewDlmsObject(nullptr, 8, "0.0.1.0.0.255"));
    EXPECT_TRUE(c);
    return c;
  }
  static std::string Pending(TobjClock& c) { return ToHex(c.GetAttributes(2)->NewDataValue()->Encode()); }
};

template <typename F>
TExceptionMess ErrorOf(F&& f) {
  try {
    f();
  } catch (const TLocalException& e) {
    return e.Record();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

struct DecodeCase {
  const char* name;
  const char* octets; // attribute 2 value
  bool invert;
  QDateTime expected;
  int deviation; // as held by the object
};

class ClockDecode : public ClockObjectTest, public testing::WithParamInterface<DecodeCase> {};

TEST_P(ClockDecode, MeterTimeBecomesComputerTime) {
  const DecodeCase& c = GetParam();
  InvertDeviation = c.invert;
  auto clock = NewClock();
  clock->DlmsSetRaw(2, H(c.octets));
  EXPECT_EQ(clock->DateTime(), c.expected);
  EXPECT_EQ(clock->Deviation(), c.deviation);
  // Attribute 2 keeps the value read, and a copy as the pending value.
  EXPECT_EQ(ToHex(clock->GetAttributes(2)->Data->Encode()), c.octets);
  EXPECT_NE(clock->GetAttributes(2)->Data, clock->GetAttributes(2)->NewDataValue());
}

INSTANTIATE_TEST_SUITE_P(
    Cet, ClockDecode,
    testing::Values(
        // 2024-05-01 Wednesday 13:05:09, deviation -120, summer time: the same wall clock in CEST.
        DecodeCase{"summer_same_zone", "090C07E80501030D050900FF8880", false, At(2024, 5, 1, 13, 5, 9), -120},
        // The "Triliant" meters send the opposite sign: +120 means 4 hours later here.
        DecodeCase{"summer_inverted", "090C07E80501030D050900FF8880", true, At(2024, 5, 1, 17, 5, 9), 120},
        // A meter on UTC: 11:05 UTC is 13:05 in CEST.
        DecodeCase{"meter_on_utc", "090C07E80501030B050900000000", false, At(2024, 5, 1, 13, 5, 9), 0},
        // A winter date: deviation -60 is the computer's own standard time.
        DecodeCase{"winter", "090C07E80C0101080000FFFFC400", false, At(2024, 12, 1, 8, 0, 0), -60},
        // Deviation not specified: the meter's time is taken as it is, and is never negated.
        DecodeCase{"unspecified_deviation", "090C07E80501030D050900800000", true, At(2024, 5, 1, 13, 5, 9), -32768},
        // A date only: midnight, no shift.
        DecodeCase{"date_only", "090507E8050103", false, At(2024, 5, 1, 0, 0, 0), -120},
        // Month 0: no date-time.
        DecodeCase{"month_zero", "090C07E80001030D050900FF8880", false, QDateTime(), -120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClockObjectTest, TextOfTheTimeRead) {
  auto clock = NewClock();
  clock->DlmsSetRaw(2, H("090C07E80501030D050900FF8880"));
  EXPECT_EQ(TClock(*clock->GetAttributes(2)->Data).ToString(), "01.05.2024 13:05:09");
  EXPECT_EQ(clock->DateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), "01.05.2024 13:05:09");
  // The same meter time seen from a computer on UTC+3 (no daylight saving).
  UseZone(QTimeZone(10800));
  clock->DlmsSetRaw(2, H("090C07E80501030D050900FF8880"));
  EXPECT_EQ(clock->DateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), "01.05.2024 14:05:09");
}

TEST_F(ClockObjectTest, DecodingFailuresNameTheTagOrTheCount) {
  auto clock = NewClock();
  TExceptionMess e = ErrorOf([&] { clock->DlmsSetRaw(2, H("0A0C303030303030303030303030")); });
  EXPECT_EQ(e.GetId(), TExceptions::eClockDateTypeError);
  EXPECT_EQ(e.GetCode(), "10");
  e = ErrorOf([&] { clock->DlmsSetRaw(2, H("09080102030405060708")); });
  EXPECT_EQ(e.GetId(), TExceptions::eClockSizeError);
  EXPECT_EQ(e.GetCode(), "8");
  // A month of 0xFF forms no date.
  e = ErrorOf([&] { clock->DlmsSetRaw(2, H("090C07E8FF01030D050900FF8880")); });
  EXPECT_EQ(e.GetKind(), "DataError");
  // Other attributes are plain values.
  clock->DlmsSetRaw(3, H("10FF88"));
  EXPECT_EQ(clock->GetAttributes(3)->Data->Val().toString(), "-120");
}

TEST_F(ClockObjectTest, CreationTakesTheZoneNow) {
  auto summer = NewClock();
  EXPECT_EQ(summer->ClockStatus(), 0x80);
  EXPECT_EQ(summer->Deviation(), -120);
  UseZone(QTimeZone(7200)); // fixed UTC+2, no daylight saving
  auto fixed = NewClock();
  EXPECT_EQ(fixed->ClockStatus(), 0x00);
  EXPECT_EQ(fixed->Deviation(), -120);
  UseZone(QTimeZone("Europe/Berlin"), At(2024, 12, 1, 10, 0, 0));
  auto winter = NewClock();
  EXPECT_EQ(winter->ClockStatus(), 0x00);
  EXPECT_EQ(winter->Deviation(), -60);
}

TEST_F(ClockObjectTest, SettingTheTimeBuildsTheTwelveOctets) {
  auto clock = NewClock();
  clock->SetDateTime(At(2024, 5, 1, 13, 5, 9, 500));
  EXPECT_EQ(Pending(*clock), "090C07E80501030D050932FF8880");
  EXPECT_EQ(clock->Size(), 12);
  // The day of week is worked out from the date; a DOW write does not survive the encoding.
  clock->SetDOW(7);
  EXPECT_EQ(clock->DOW(), 3);
  // Status and deviation are the object's: not recomputed for a winter date being set.
  clock->SetDateTime(At(2024, 12, 1, 8, 0, 0));
  EXPECT_EQ(Pending(*clock), "090C07E80C010708000000FF8880");
  clock->SetSummer(false);
  EXPECT_EQ(Pending(*clock), "090C07E80C010708000000FFC400");
  EXPECT_FALSE(clock->Summer());
  clock->SetSummer(true);
  EXPECT_EQ(Pending(*clock), "090C07E80C010708000000FF8880");
  clock->SetClockStatus(0x00);
  EXPECT_EQ(Pending(*clock), "090C07E80C010708000000FF8800");
}

TEST_F(ClockObjectTest, InvertedDeviationIsNegatedOnTheWireBothWays) {
  InvertDeviation = true;
  auto clock = NewClock();
  clock->SetDateTime(At(2024, 5, 1, 13, 5, 9, 500));
  EXPECT_EQ(Pending(*clock), "090C07E80501030D0509320078" "80");
  // Read and written back: the meter gets the sign it sent, not its opposite.
  clock->DlmsSetRaw(2, H("090C07E80501030D050900007880"));
  EXPECT_EQ(clock->Deviation(), -120);
  EXPECT_EQ(clock->DateTime(), At(2024, 5, 1, 13, 5, 9));
  clock->SetDateTime(clock->DateTime());
  EXPECT_EQ(Pending(*clock), "090C07E80501030D050900007880");
}

TEST_F(ClockObjectTest, ParseDateTimeIgnoresDeviation) {
  auto v = [](const char* hex) { return TDlmsComplex::NewVuxDataFromHex(QString::fromLatin1(hex)); };
  EXPECT_EQ(TobjClock::ParseDateTime(*v("090C07E80501030D050900800080")), At(2024, 5, 1, 13, 5, 9));
  EXPECT_EQ(TobjClock::ParseDateTime(*v("090507E8050103")), At(2024, 5, 1, 0, 0, 0));
  EXPECT_EQ(TobjClock::ParseDateTime(*v("09040D050900")).time(), QTime(13, 5, 9));
  EXPECT_FALSE(TobjClock::ParseDateTime(*v("090507E8000103")).isValid());
  EXPECT_EQ(ErrorOf([&] { TobjClock::ParseDateTime(*v("1100")); }).GetCode(), "17");
  EXPECT_EQ(ErrorOf([&] { TobjClock::ParseDateTime(*v("0903010203")); }).GetId(), TExceptions::eClockSizeError);
}

} // namespace
