// Time-of-use classes: the structures both ways as byte vectors, names held as numbers, scripts, and the
// method requests of the calendar, script table and special days table.

#include <gtest/gtest.h>

#include <QLocale>

#include "FakeProtocol.h"
#include "cosem/Classes.h"
#include "cosem/TimeOfUse.h"
#include "cosem/TimeZone.h"

using namespace qorv;
using qorv::test::FakeProtocol;

namespace {

Bytes H(const char* hex) { return ParseHex(hex); }
std::string HexOf(const Bytes& b) { return ToHex(b, ' '); }
PVuxData V(const char* hex) { return TDlmsComplex::DecodeExact(H(hex)); }

class TimeOfUseTest : public testing::Test {
protected:
  void SetUp() override {
    EnsureDlmsClassesRegistered();
    QLocale::setDefault(QLocale::c());
    SetTimeZoneInfo(std::make_shared<TQtTimeZoneInfo>(QTimeZone(7200)));
    SetClockNow(std::make_shared<TFixedClockNow>(MakeLocal(QDate(2024, 5, 1), QTime(10, 0))));
    fake = std::make_shared<FakeProtocol>();
    device.AddProtocol(fake);
  }
  void TearDown() override {
    SetTimeZoneInfo(nullptr);
    SetClockNow(nullptr);
  }
  template <typename T>
  std::shared_ptr<T> Make(int cls, const char* ln) {
    auto o = std::dynamic_pointer_cast<T>(NewDlmsObject(&device, cls, ln));
    EXPECT_TRUE(o) << cls;
    return o;
  }
  TDevice device;
  std::shared_ptr<FakeProtocol> fake;
};

// Every structure loads from its wire bytes and writes back exactly the same bytes.
template <typename T>
std::string RoundTrip(const char* hex) {
  T t;
  t.Load(V(hex));
  return HexOf(t.Data()->Encode());
}

TEST_F(TimeOfUseTest, StructuresWriteBackTheirBytes) {
  struct Case {
    const char* what;
    std::string (*roundTrip)(const char*);
    const char* hex;
  } cases[] = {
      {"season", RoundTrip<TSeason>, "02 03 09 01 02 09 0C FF FF 05 01 FF 00 00 00 00 80 00 00 09 01 01"},
      {"week", RoundTrip<TWeekProfile>, "02 08 09 01 01 11 01 11 01 11 01 11 01 11 01 11 02 11 02"},
      {"day", RoundTrip<TDayProfile>,
       "02 02 11 01 01 01 02 03 09 04 06 00 00 FF 09 06 00 00 0A 00 64 FF 12 00 01"},
      {"day, two actions", RoundTrip<TDayProfile>,
       "02 02 11 02 01 02 02 03 09 04 00 00 00 FF 09 06 00 00 0A 00 64 FF 12 00 01"
       " 02 03 09 04 17 00 00 FF 09 06 00 00 0A 00 64 FF 12 00 02"},
      {"day, no actions", RoundTrip<TDayProfile>, "02 02 11 03 01 00"},
      {"action", RoundTrip<TDayProfileAction>, "02 03 09 04 06 00 00 FF 09 06 00 00 0A 00 64 FF 12 00 01"},
      {"special day", RoundTrip<TSpecialDay>, "02 03 12 00 01 09 05 FF FF 01 01 FF 11 01"},
      {"execution time", RoundTrip<TExecutionTime>, "02 02 09 04 0C 1E 00 00 09 05 07 E8 05 01 03"},
      {"executed script", RoundTrip<TScriptReference>, "02 02 09 06 00 00 0A 00 01 FF 12 00 03"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.roundTrip(c.hex), HexOf(H(c.hex))) << c.what;
}

TEST_F(TimeOfUseTest, FieldsOfTheStructures) {
  TSeason s;
  s.Load(V("02 03 09 01 02 09 0C FF FF 05 01 FF 00 00 00 00 80 00 00 09 01 01"));
  EXPECT_EQ(s.Name, "2");
  EXPECT_EQ(s.WeekName, "1");
  EXPECT_EQ(s.Start->Month(), 5);
  EXPECT_EQ(s.Start->Clock().Year, 0xFFFF);

  TWeekProfile w("1", 1, 1, 1, 1, 1, 2, 2);
  EXPECT_EQ(HexOf(w.Data()->Encode()), HexOf(H("02 08 09 01 01 11 01 11 01 11 01 11 01 11 01 11 02 11 02")));
  EXPECT_EQ(w.Day(6), 2);
  EXPECT_EQ(HexOf(TWeekProfile("10").Data()->Encode()),
            HexOf(H("02 08 09 01 0A 11 00 11 00 11 00 11 00 11 00 11 00 11 00")));

  TDayProfile d;
  d.Load(V("02 02 11 01 01 01 02 03 09 04 06 00 00 FF 09 06 00 00 0A 00 64 FF 12 00 01"));
  EXPECT_EQ(d.Id, 1);
  ASSERT_EQ(d.Schedule.Count(), 1);
  EXPECT_EQ(d.Schedule.Get(0)->Start->H(), 6);
  EXPECT_EQ(d.Schedule.Get(0)->ScriptLN, TObis(0, 0, 10, 0, 100, 255));
  EXPECT_EQ(d.Schedule.Get(0)->ScriptSelector, 1);

  TDayProfileAction fresh;
  EXPECT_EQ(fresh.ScriptLN, TObis(0, 0, 10, 0, 100, 255));
  EXPECT_EQ(fresh.ScriptSelector, 0);
  EXPECT_THROW(fresh.Data(), TLocalException) << "no start time: no structure is built";

  TSpecialDay sd;
  sd.Load(V("02 03 12 00 01 09 05 FF FF 01 01 FF 11 01"));
  EXPECT_EQ(sd.Index, 1);
  EXPECT_EQ(sd.Date->Month(), 1);
  EXPECT_EQ(sd.DayId, 1);
}

TEST_F(TimeOfUseTest, NamesAreNumbers) {
  struct Case {
    const char* octets;
    const char* name;
  } cases[] = {{"01", "1"}, {"0A", "10"}, {"0123", "291"}, {"", ""}, {"FF", "255"}, {"0100", "256"}};
  for (const auto& c : cases) {
    EXPECT_EQ(cosem::NameFromOctets(H(c.octets)), c.name) << c.octets;
    EXPECT_EQ(HexOf(cosem::NameToOctets(c.name)), HexOf(H(c.octets))) << c.name;
  }
  EXPECT_THROW(cosem::NameToOctets("winter"), TLocalException);
  EXPECT_THROW(cosem::NameFromOctets(H("010203040506070809")), TLocalException);
  TWeekProfile w("x");
  EXPECT_THROW(w.Data(), TLocalException);
}

TEST_F(TimeOfUseTest, WrongElementsRaiseDataErrors) {
  const char* seasons[] = {
      "02 02 09 01 02 09 0C FF FF 05 01 FF 00 00 00 00 80 00 00",          // two elements
      "02 03 09 01 02 09 03 FF FF 05 09 01 01",                             // start of three octets
      "02 03 09 01 02 06 00 00 00 01 09 01 01",                             // start not an octet-string
  };
  for (const char* hex : seasons) {
    TSeason s;
    EXPECT_THROW(s.Load(V(hex)), TLocalException) << hex;
  }
  TExecutionTime t;
  EXPECT_THROW(t.Load(V("02 02 09 05 07 E8 05 01 03 09 04 0C 1E 00 00")), TLocalException) << "date and time swapped";
}

TEST_F(TimeOfUseTest, ScriptsReadAndWriteTheirParameters) {
  auto st = Make<TobjScriptTable>(9, "0.0.10.0.100.255");
  const char* script = "02 02 12 00 01 01 01 02 05 16 01 12 00 01 09 06 00 00 60 32 00 FF 0F 02 02 01 12 00 05";
  st->GetAttributes(2)->Data = V((std::string("01 02 ") + script +
                                  " 02 02 12 00 02 01 02 02 04 16 02 12 00 46 09 06 00 00 60 03 0A FF 0F 01"
                                  " 02 05 16 01 12 00 46 09 06 00 00 60 03 0A FF 0F 04 00")
                                     .c_str());
  EXPECT_EQ(st->ScriptCount(), 2);
  TScript s = st->GetScript(0);
  EXPECT_EQ(s.ScriptIdentifier, 1);
  ASSERT_EQ(s.Actions.size(), 1u);
  const auto& a = s.Actions[0];
  EXPECT_EQ(a.ServiceId, 1);
  EXPECT_EQ(a.ClassId, 1);
  EXPECT_EQ(a.LogicalName, TObis(0, 0, 96, 50, 0, 255));
  EXPECT_EQ(a.Index, 2);
  EXPECT_EQ(a.ParameterType, 2);
  EXPECT_EQ(a.Parameter, "01120005");
  TScript s2 = st->GetScript(1);
  ASSERT_EQ(s2.Actions.size(), 2u);
  EXPECT_EQ(s2.Actions[0].ParameterType, 0) << "four elements: no parameter";
  EXPECT_EQ(s2.Actions[1].ParameterType, 0) << "null parameter";
  EXPECT_EQ(s2.Actions[1].Parameter, "");
  EXPECT_THROW(st->GetScript(2), TLocalException);

  st->SetScript(0, s);
  EXPECT_EQ(HexOf(st->GetAttributes(2)->NewDataValue()->Encode()), HexOf(H((std::string("01 01 ") + script).c_str())));
  // Every action writes its fifth element: null-data for none.
  st->SetScript(1, s2);
  EXPECT_EQ(HexOf(st->GetAttributes(2)->NewDataValue()->Encode()),
            HexOf(H((std::string("01 02 ") + script +
                     " 02 02 12 00 02 01 02 02 05 16 02 12 00 46 09 06 00 00 60 03 0A FF 0F 01 00"
                     " 02 05 16 01 12 00 46 09 06 00 00 60 03 0A FF 0F 04 00")
                        .c_str())));
  EXPECT_EQ(st->GetAttributes(2)->Data->Count(), 2) << "the value read is untouched";
  EXPECT_EQ(st->GetAttributes(2)->Data->GetList(1)->GetList(1)->GetList(0)->Count(), 4);
}

TEST_F(TimeOfUseTest, SetScriptNeedsAnArrayToAppendTo) {
  auto st = Make<TobjScriptTable>(9, "0.0.10.0.100.255");
  TScript s;
  s.ScriptIdentifier = 3;
  EXPECT_THROW(st->SetScript(1, s), TLocalException);
  EXPECT_FALSE(st->GetAttributes(2)->HasNewData());
  // A parameter text that does not fit its type changes nothing.
  st->SetScript(0, s);
  TScript bad = s;
  bad.Actions.push_back({1, 1, TObis(0, 0, 96, 50, 0, 255), 2, "not a number", 18});
  EXPECT_THROW(st->SetScript(1, bad), TLocalException);
  EXPECT_EQ(st->GetAttributes(2)->NewDataValue()->Count(), 1);
  // After a read the pending copy is appended to.
  st->GetAttributes(2)->Data = V("01 01 02 02 12 00 01 01 00");
  st->GetAttributes(2)->NewData = V("01 01 02 02 12 00 01 01 00");
  st->SetScript(1, s);
  EXPECT_EQ(st->GetAttributes(2)->NewDataValue()->Count(), 2);
  EXPECT_EQ(st->GetAttributes(2)->Data->Count(), 1);
}

TEST_F(TimeOfUseTest, MethodRequests) {
  auto st = Make<TobjScriptTable>(9, "0.0.10.0.100.255");
  auto cal = Make<TobjActivityCalendar>(20, "0.0.13.0.0.255");
  auto sdt = Make<TobjSpecialDaysTable>(11, "0.0.11.0.0.255");
  fake->Action[FakeProtocol::KeyOf(9, "0.0.10.0.100.255", 1)] = {};
  fake->Action[FakeProtocol::KeyOf(20, "0.0.13.0.0.255", 1)] = {};
  fake->Action[FakeProtocol::KeyOf(11, "0.0.11.0.0.255", 1)] = {};
  fake->Action[FakeProtocol::KeyOf(11, "0.0.11.0.0.255", 2)] = {};
  EXPECT_EQ(st->Execute(3), 0);
  EXPECT_EQ(cal->ActivatePassiveCalendar(), 0);
  TSpecialDay day;
  day.Load(V("02 03 12 00 01 09 05 FF FF 01 01 FF 11 01"));
  EXPECT_EQ(sdt->Insert(day), 0);
  EXPECT_EQ(sdt->Delete(1), 0);
  ASSERT_EQ(fake->Apdus.size(), 4u);
  EXPECT_EQ(HexOf(fake->Apdus[0]), HexOf(H("C3 01 C1 00 09 00 00 0A 00 64 FF 01 01 12 00 03")));
  EXPECT_EQ(HexOf(fake->Apdus[1]), HexOf(H("C3 01 C1 00 14 00 00 0D 00 00 FF 01 01 0F 00")));
  EXPECT_EQ(HexOf(fake->Apdus[2]),
            HexOf(H("C3 01 C1 00 0B 00 00 0B 00 00 FF 01 01 02 03 12 00 01 09 05 FF FF 01 01 FF 11 01")));
  EXPECT_EQ(HexOf(fake->Apdus[3]), HexOf(H("C3 01 C1 00 0B 00 00 0B 00 00 FF 02 01 12 00 01")));
}

TEST_F(TimeOfUseTest, PassiveCalendarWrittenFromTypedArrays) {
  auto cal = Make<TobjActivityCalendar>(20, "0.0.13.0.0.255");
  cal->GetAttributes(3)->Data = V("01 01 02 03 09 01 02 09 0C FF FF 05 01 FF 00 00 00 00 80 00 00 09 01 01");
  auto seasons = cal->SeasonProfile(false);
  ASSERT_EQ(seasons.Count(), 1);
  EXPECT_EQ(cal->SeasonProfile(true).Count(), 0);
  cal->SetSeasonProfilePassive(seasons);
  TDlmsArray<TWeekProfile> weeks;
  *weeks.Add() = TWeekProfile("1", 1, 1, 1, 1, 1, 2, 2);
  cal->SetWeekProfileTablePassive(weeks);
  cal->SetActivatePassiveCalendarTime(*TClock::CreateDateTime(2024, 6, 1, 0, 0, 0, 0));
  fake->Set[FakeProtocol::KeyOf(20, "0.0.13.0.0.255", 7)] = {};
  fake->Set[FakeProtocol::KeyOf(20, "0.0.13.0.0.255", 8)] = {};
  EXPECT_EQ(cal->setRequest(nullptr, false, 7, {}), 0);
  EXPECT_EQ(cal->setRequest(nullptr, false, 8, {}), 0);
  EXPECT_EQ(HexOf(fake->Apdus[0]),
            HexOf(H("C1 01 C1 00 14 00 00 0D 00 00 FF 07 00"
                    " 01 01 02 03 09 01 02 09 0C FF FF 05 01 FF 00 00 00 00 80 00 00 09 01 01")));
  EXPECT_EQ(HexOf(fake->Apdus[1]),
            HexOf(H("C1 01 C1 00 14 00 00 0D 00 00 FF 08 00"
                    " 01 01 02 08 09 01 01 11 01 11 01 11 01 11 01 11 01 11 02 11 02")));
  EXPECT_EQ(cal->WeekProfileTable(true).Count(), 1) << "a written value becomes the value held";
  EXPECT_EQ(cal->GetAttributes(10)->NewDataValue()->getSize(), 12);
}

TEST_F(TimeOfUseTest, SingleActionSchedule) {
  auto sas = Make<TobjSingleActionSchedule>(22, "0.0.15.0.0.255");
  sas->GetAttributes(2)->Data = V("02 02 09 06 00 00 0A 00 01 FF 12 00 03");
  sas->GetAttributes(3)->Data = V("16 01");
  sas->GetAttributes(4)->Data = V("01 01 02 02 09 04 0C 1E 00 00 09 05 07 E8 05 01 03");
  EXPECT_EQ(sas->ExecutedScript()->ScriptLN, TObis(0, 0, 10, 0, 1, 255));
  EXPECT_EQ(sas->ExecutedScript()->ScriptSelector, 3);
  EXPECT_EQ(sas->Type(), 1);
  auto times = sas->ExecutionTime();
  ASSERT_EQ(times.Count(), 1);
  EXPECT_EQ(times.Get(0)->Time->H(), 12);
  EXPECT_EQ(times.Get(0)->Date->Day(), 1);
  times.Add(); // no time and no date yet
  EXPECT_THROW(sas->SetExecutionTime(times), TLocalException);
  EXPECT_FALSE(sas->GetAttributes(4)->HasNewData()) << "nothing half-built is left pending";
}

} // namespace
