// The reading and writing passes over description elements against an in-memory meter: cycles and masks,
// periods of profile reads and the rows their buffers become, register scaling both ways, padding, empty
// values, rights, aborts, "Object" packing and complex data types.
#include <gtest/gtest.h>

#include <map>

#include "../cosem/FakeProtocol.h"
#include "base/Bytes.h"
#include "base/Xml.h"
#include "config/DlmsPasses.h"
#include "cosem/Classes.h"
#include "cosem/TimeZone.h"
#include "description/MeterDescription.h"
#include "description/Values.h"

using namespace qorv;
using qorv::test::FakeProtocol;

namespace {

class FakePassMeter : public IPassMeter {
public:
  FakePassMeter() {
    EnsureDlmsClassesRegistered();
    proto = std::make_shared<FakeProtocol>();
    device.AddProtocol(proto);
    // The user answers every request error with Ignore unless a test says otherwise.
    device.OnException = [](TDevice&, TMethod, const PDevObject&, const std::exception*, TExceptionAction& a) {
      a = TExceptionAction::eaIgnore;
    };
  }
  PDlmsObject Add(int cls, const std::string& ln, std::map<int, int> access, std::map<int, int> methods = {}) {
    PDlmsObject o = NewDlmsObject(&device, cls, ln);
    for (auto [i, a] : access) o->GetAttributes(i)->Access = uint8_t(a);
    for (auto [i, a] : methods) o->GetMethods(i)->Access = uint8_t(a);
    objects[{cls, ln}] = o;
    return o;
  }
  void Answer(int cls, const std::string& ln, int attr, const char* hex) {
    proto->Get[FakeProtocol::KeyOf(cls, ln, attr)] = {ParseHex(hex)};
  }
  void AcceptSet(int cls, const std::string& ln, int attr) { proto->Set[FakeProtocol::KeyOf(cls, ln, attr)] = {}; }

  PDlmsObject FindObject(uint16_t classId, const TObis& ln) override {
    auto it = objects.find({classId, ln.ToString()});
    return it == objects.end() ? nullptr : it->second;
  }
  TExceptionAction ExceptionAction() override { return device.ExceptionAction(); }
  void SetExceptionAction(TExceptionAction a) override { device.setExceptionAction(a); }
  void Log(const std::string& line) override { log.push_back(line); }
  QString AccessLevel() override { return level; }
  bool Alive() override { return alive; }

  TDevice device;
  std::shared_ptr<FakeProtocol> proto;
  std::map<std::pair<int, std::string>, PDlmsObject> objects;
  std::vector<std::string> log;
  QString level = QStringLiteral("16");
  bool alive = true;
};

QDomDocument Doc(const char* text) { return xml::ParseOrThrow(QByteArray(text)); }

std::vector<std::string> Lines(const std::vector<std::string>& log, const char* prefix) {
  std::vector<std::string> out;
  for (const auto& l : log)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// The last SET request's value bytes (after the attribute descriptor and the no-selection byte).
Bytes LastSetValue(const FakeProtocol& p) {
  for (auto it = p.Apdus.rbegin(); it != p.Apdus.rend(); ++it)
    if (!it->empty() && (*it)[0] == 0xC1) return Bytes(it->begin() + 13, it->end());
  return {};
}

int ReadTree(TDlmsPasses& passes, QDomElement root, int mask) {
  TProgressBar bar;
  return passes.RunReadTh(root, mask, bar);
}

class Passes : public testing::Test {
protected:
  FakePassMeter meter;
  TDlmsPasses passes{meter};
};

} // namespace

TEST_F(Passes, CyclesAreReadInUnsignedOrderAndCounted) {
  for (const char* ln : {"0.0.96.1.0.255", "0.0.96.1.1.255", "0.0.96.1.2.255"}) {
    meter.Add(1, ln, {{1, 1}, {2, 1}});
    meter.Answer(1, ln, 2, "1200 2A");
  }
  QDomDocument d = Doc(R"x(<C><A OBIS="0,0,96,1,0,255:1:2:long_unsigned" Cycle="2"/>
    <B OBIS="0,0,96,1,1,255:1:2:long_unsigned" Cycle="0"/><N OBIS="0,0,96,1,2,255:1:2:long_unsigned"/></C>)x");
  TProgressBar bar;
  ASSERT_EQ(passes.RunReadTh(d.documentElement(), 0, bar), 1) << passes.LastError();
  EXPECT_EQ(Lines(meter.log, "Read:"),
            (std::vector<std::string>{"Read: 0.0.96.1.1.255:1:2", "Read: 0.0.96.1.0.255:1:2", "Read: 0.0.96.1.2.255:1:2"}));
  EXPECT_EQ(bar.Latest().Max, 3);
  EXPECT_EQ(xml::Child(d.documentElement(), "A").attribute("Val"), "42");
  EXPECT_EQ(xml::Child(d.documentElement(), "A").attribute("raw"), "12002A");
  EXPECT_EQ(xml::Child(d.documentElement(), "A").attribute("access"), "1");
}

TEST_F(Passes, AnElementAtTheMaskIsSkippedWithItsChildren) {
  meter.Add(1, "0.0.96.1.0.255", {{2, 1}});
  meter.Answer(1, "0.0.96.1.0.255", 2, "120001");
  QDomDocument d = Doc(R"x(<C><G StateIndex="1"><A OBIS="0,0,96,1,0,255:1:2:long_unsigned" StateIndex="3"/></G>
    <H StateIndex="2"><B OBIS="0,0,96,1,0,255:1:2:long_unsigned"/><R Attr="[xaDisable]" OBIS="0,0,96,1,0,255:1:2:u16"/>
    <Result OBIS="0,0,96,1,0,255:1:2:u16"/></H></C>)x");
  ASSERT_EQ(ReadTree(passes, d.documentElement(), 1), 1);
  EXPECT_EQ(Lines(meter.log, "Read:").size(), 1u);
  EXPECT_FALSE(xml::Find(d.documentElement(), "G/A").hasAttribute("Val"));
  EXPECT_EQ(xml::Find(d.documentElement(), "H/B").attribute("Val"), "1");
}

TEST_F(Passes, AnUnreadableAttributeClearsTheValueAndAFailedOneKeepsNone) {
  meter.Add(1, "0.0.96.1.0.255", {{2, 0}});
  meter.Add(1, "0.0.96.1.1.255", {{2, 1}}); // no answer in the table: the meter refuses it
  QDomDocument d = Doc(R"x(<C><A OBIS="0,0,96,1,0,255:1:2:u16" Val="7"/><B OBIS="0,0,96,1,1,255:1:2:u16"/>
    <Gone OBIS="0,0,96,1,9,255:1:2:u16" Val="5"/></C>)x");
  ASSERT_EQ(ReadTree(passes, d.documentElement(), 0), 1);
  EXPECT_FALSE(xml::Child(d.documentElement(), "A").hasAttribute("Val"));
  EXPECT_EQ(xml::Child(d.documentElement(), "A").attribute("access"), "0");
  EXPECT_FALSE(xml::Child(d.documentElement(), "B").hasAttribute("Val"));
  EXPECT_TRUE(xml::Child(d.documentElement(), "B").hasAttribute("Error"));
  EXPECT_EQ(xml::Child(d.documentElement(), "Gone").attribute("Val"), "5") << "an object the meter lacks is left alone";
}

TEST_F(Passes, RegisterValuesAreScaledAndShownInTheirUnit) {
  meter.Add(3, "1.0.1.8.0.255", {{1, 1}, {2, 1}, {3, 1}});
  meter.Answer(3, "1.0.1.8.0.255", 1, "0906 0100010800FF");
  meter.Answer(3, "1.0.1.8.0.255", 2, "06 0001E240");
  meter.Answer(3, "1.0.1.8.0.255", 3, "0202 0FFE 161E");
  QDomDocument d = Doc(R"x(<C><E OBIS="1,0,1,8,0,255:3:2:double_long_unsigned"/></C>)x");
  ASSERT_EQ(ReadTree(passes, d.documentElement(), 0), 1);
  QDomElement e = xml::Child(d.documentElement(), "E");
  EXPECT_EQ(e.attribute("Val"), "1.23456") << "123456 x 10^-2 Wh shown in kWh";
  EXPECT_EQ(e.attribute("ValUnit"), "kWh");
  EXPECT_EQ(e.attribute("raw"), "060001E240");

  // Written back: divided by the scaler, times 1000 for the kWh display, rounded.
  meter.Add(3, "1.0.1.8.0.255", {{1, 1}, {2, 3}, {3, 1}}); // a fresh object: the scaler is read first
  meter.AcceptSet(3, "1.0.1.8.0.255", 2);
  SetNewValue(e, QStringLiteral("1.5"));
  TjProgress progress;
  ASSERT_EQ(passes.RunWriteTh(d.documentElement(), 0, progress), 1) << passes.LastError();
  EXPECT_EQ(ToHex(LastSetValue(*meter.proto)), "06000249F0");
  EXPECT_EQ(e.attribute("Val"), "1.5");
  EXPECT_FALSE(e.hasAttribute("NewVal"));
}

TEST_F(Passes, ProfilePeriodsSelectByCaptureTimeAndAllReadsEverything) {
  meter.Add(7, "1.0.99.1.0.255", {{2, 1}, {3, 1}});
  meter.Answer(7, "1.0.99.1.0.255", 3, "0101 0204 120008 0906 0000010000FF 0F02 120000");
  meter.Answer(7, "1.0.99.1.0.255", 2, "0100");
  auto selectionFlag = [&] {
    const Bytes& apdu = meter.proto->Apdus.back();
    return std::make_pair(int(apdu.at(12)), apdu.size() > 13 ? int(apdu.at(13)) : -1);
  };
  QDomDocument all = Doc(R"x(<C><P For="All"><B OBIS="1,0,99,1,0,255:7:2:array"/></P></C>)x");
  ASSERT_EQ(ReadTree(passes, all.documentElement(), 0), 1);
  EXPECT_EQ(selectionFlag().first, 0);
  EXPECT_TRUE(passes.HP.All);
  QDomDocument period = Doc(R"x(<C><P For="VBDay=01.01.2024..02.01.2024;"><B OBIS="1,0,99,1,0,255:7:2:array"/></P></C>)x");
  ASSERT_EQ(ReadTree(passes, period.documentElement(), 0), 1);
  EXPECT_EQ(selectionFlag(), std::make_pair(1, 1)) << "range selection by capture time";
  EXPECT_FALSE(passes.HP.All);
  EXPECT_EQ(passes.HP.Dat_E.date(), QDate(2024, 1, 2));
  // The "to" date of the range is the day after the period's last day: 2024-01-03 00:00.
  const Bytes& apdu = meter.proto->Apdus.back();
  const std::string hex = ToHex(apdu);
  EXPECT_NE(hex.find("07E8010303"), std::string::npos) << hex;
  EXPECT_NE(hex.find("07E8010101"), std::string::npos) << hex;
}

TEST_F(Passes, WritingSendsNothingForAnEmptyValueAndPadsVisibleStrings) {
  meter.Add(1, "0.0.96.1.0.255", {{2, 3}});
  meter.AcceptSet(1, "0.0.96.1.0.255", 2);
  QDomDocument d = Doc(R"x(<C><Empty OBIS="0,0,96,1,0,255:1:2:VisibleString(8)" Val=""/>
    <Name OBIS="0,0,96,1,0,255:1:2:VisibleString(8)" Val="old" NewVal="AB"><Sub NewVal="s"/></Name></C>)x");
  TjProgress progress;
  ASSERT_EQ(passes.RunWriteTh(d.documentElement(), 0, progress), 1) << passes.LastError();
  EXPECT_EQ(Lines(meter.log, "Write:").size(), 1u);
  EXPECT_EQ(ToHex(LastSetValue(*meter.proto)), "0A084142000000000000");
  QDomElement name = xml::Child(d.documentElement(), "Name");
  EXPECT_EQ(name.attribute("Val"), "AB");
  EXPECT_EQ(name.attribute("rev"), "1");
  EXPECT_EQ(name.attribute("raw"), "0A084142000000000000");
  EXPECT_EQ(xml::Child(name, "Sub").attribute("Val"), "s") << "pending values of descendants are committed too";
}

TEST_F(Passes, RightsAndMasksDecideWhatIsWritten) {
  meter.Add(8, "0.0.1.0.0.255", {{3, 3}});
  meter.AcceptSet(8, "0.0.1.0.0.255", 3);
  struct Case {
    const char* name;
    const char* xml;
    int mask;
    QString level;
    size_t writes;
  } cases[] = {
      {"writable", R"x(<C><Z OBIS="0,0,1,0,0,255:8:3:Long" Val="60"/></C>)x", 0, "16", 1},
      {"unchanged under mask 1", R"x(<C StateIndex="3"><Z OBIS="0,0,1,0,0,255:8:3:Long" Val="60" StateIndex="3"/></C>)x", 1, "16", 0},
      {"changed under mask 1", R"x(<C StateIndex="3"><Z OBIS="0,0,1,0,0,255:8:3:Long" Val="60" NewVal="120" StateIndex="3"/></C>)x", 1, "16", 1},
      {"read-only flag", R"x(<C><Z OBIS="0,0,1,0,0,255:8:3:Long" Val="60" Attr="[xaReadOnly]"/></C>)x", 0, "16", 0},
      {"write group without the level", R"x(<C><Z OBIS="0,0,1,0,0,255:8:3:Long" Val="60" WriteGroup="1,2"/></C>)x", 0, "3", 0},
      {"write group with the level", R"x(<C><Z OBIS="0,0,1,0,0,255:8:3:Long" Val="60" WriteGroup="1,2"/></C>)x", 0, "2", 1},
  };
  for (const Case& c : cases) {
    meter.log.clear();
    meter.level = c.level;
    QDomDocument d = Doc(c.xml);
    TjProgress progress;
    passes.RunWriteTh(d.documentElement(), c.mask, progress);
    EXPECT_EQ(Lines(meter.log, "Write:").size(), c.writes) << c.name;
  }
}

TEST_F(Passes, AbortStopsThePassAtTheNextElement) {
  for (const char* ln : {"0.0.96.1.0.255", "0.0.96.1.1.255"}) meter.Add(1, ln, {{2, 1}});
  meter.device.OnException = [](TDevice&, TMethod, const PDevObject&, const std::exception*, TExceptionAction& a) {
    a = TExceptionAction::eaAbort;
  };
  QDomDocument d = Doc(R"x(<C><A OBIS="0,0,96,1,0,255:1:2:u16"/><B OBIS="0,0,96,1,1,255:1:2:u16"/></C>)x");
  EXPECT_EQ(ReadTree(passes, d.documentElement(), 0), 2);
  EXPECT_EQ(Lines(meter.log, "Read:").size(), 1u);
  EXPECT_EQ(meter.device.ExceptionAction(), TExceptionAction::eaDefault) << "reset after the pass";
}

TEST_F(Passes, AMeterThatStopsAnsweringFailsThePass) {
  meter.Add(1, "0.0.96.1.0.255", {{2, 1}});
  meter.Answer(1, "0.0.96.1.0.255", 2, "120001");
  meter.alive = false;
  QDomDocument d = Doc(R"x(<C><A OBIS="0,0,96,1,0,255:1:2:u16"/></C>)x");
  EXPECT_EQ(ReadTree(passes, d.documentElement(), 0), 2);
  EXPECT_FALSE(passes.LastError().empty());
}

TEST(ObjectPacking, UnpacksAndPacksFieldsByTheirTypes) {
  QDomDocument d = Doc(R"x(<O TYPE="Object"><a TYPE="byte(2)"/><b TYPE="byte(-2)"/><c TYPE="OctetString(1)"/></O>)x");
  QDomElement o = d.documentElement();
  UnpackObject(o, QStringLiteral("0102030441"));
  EXPECT_EQ(xml::Child(o, "a").attribute("Val"), "513");
  EXPECT_EQ(xml::Child(o, "b").attribute("Val"), "772");
  EXPECT_EQ(xml::Child(o, "c").attribute("Val"), "A");
  EXPECT_EQ(PackObject(o), "0102030441");
  EXPECT_THROW(UnpackObject(o, QStringLiteral("01020304")), TLocalException);
  // A number from a file that its field cannot hold is refused, not cut to the field's bytes.
  const struct {
    const char* a;
    const char* packed; // nullptr: refused
  } numbers[] = {{"65535", "FFFF030441"}, {"0", "0000030441"},  {"65536", nullptr},
                 {"65793", nullptr},      {"-1", nullptr},      {"0x10", nullptr}};
  for (const auto& n : numbers) {
    xml::Child(o, "a").setAttribute("Val", n.a);
    if (n.packed) {
      EXPECT_EQ(PackObject(o), n.packed) << n.a;
    } else {
      EXPECT_THROW(PackObject(o), TLocalException) << n.a;
    }
  }
}

TEST_F(Passes, ComplexTypesDecodeIntoMembersAndNeverWriteWithHoles) {
  meter.Add(111, "0.0.19.0.0.255", {{2, 3}});
  meter.Answer(111, "0.0.19.0.0.255", 2, "0202 1601 1602");
  meter.AcceptSet(111, "0.0.19.0.0.255", 2);
  QDomDocument d = Doc(R"x(<C><Account OBIS="0,0,19,0,0,255:111:0:structure"><A2 cdt="account_mode_and_status"/></Account></C>)x");
  ASSERT_EQ(ReadTree(passes, d.documentElement(), 0), 1);
  QDomElement a2 = xml::Find(d.documentElement(), "Account/A2");
  EXPECT_EQ(xml::Child(a2, "payment_mode").attribute("Val"), "1");
  EXPECT_EQ(xml::Child(a2, "account_status").attribute("Val"), "2");

  SetNewValue(xml::Child(a2, "payment_mode"), QStringLiteral("2"));
  TjProgress progress;
  ASSERT_EQ(passes.RunWriteTh(d.documentElement(), 0, progress), 1) << passes.LastError();
  EXPECT_EQ(ToHex(LastSetValue(*meter.proto)), "020216021602");

  // A member without a value: the whole value is refused and nothing is sent.
  const size_t before = meter.proto->Apdus.size();
  ClearValue(xml::Child(a2, "account_status"));
  SetNewValue(xml::Child(a2, "payment_mode"), QStringLiteral("1"));
  TjProgress again;
  EXPECT_EQ(passes.RunWriteTh(d.documentElement(), 0, again), 2);
  EXPECT_EQ(meter.proto->Apdus.size(), before);
}

// The description names a payment object's items ("AvailableCredit" with A="5", "SetAmountToValue" with M="2"):
// they are read, their methods' access taken, and only the changed one written.
TEST_F(Passes, NamedItemsOfAPaymentObjectAreReadAndWrittenByTheirIndex) {
  meter.Add(112, "0.0.19.10.0.255", {{2, 3}, {5, 3}}, {{2, 1}});
  meter.Answer(112, "0.0.19.10.0.255", 2, "050001D4C0");
  meter.Answer(112, "0.0.19.10.0.255", 5, "05000007D0");
  meter.AcceptSet(112, "0.0.19.10.0.255", 5);
  QDomDocument d = Doc(R"x(<C><Credit OBIS="0-0:19.10.0*255" Cl="112"><CurrentCreditAmount A="2" TYPE="double_long"/>
    <WarningThreshold A="5" TYPE="double_long"/><SetAmountToValue M="2"><Value TYPE="double-long"/></SetAmountToValue>
    <Other/></Credit></C>)x");
  ASSERT_EQ(ReadTree(passes, d.documentElement(), 0), 1) << passes.LastError();
  const QDomElement credit = xml::Child(d.documentElement(), "Credit");
  EXPECT_EQ(xml::Child(credit, "CurrentCreditAmount").attribute("Val"), "120000");
  EXPECT_EQ(xml::Child(credit, "WarningThreshold").attribute("Val"), "2000");
  EXPECT_EQ(xml::Child(credit, "SetAmountToValue").attribute("access"), "1");
  EXPECT_FALSE(xml::Child(credit, "Other").hasAttribute("Val"));

  SetNewValue(xml::Child(credit, "WarningThreshold"), QStringLiteral("1000"));
  const size_t before = meter.proto->Apdus.size();
  TjProgress progress;
  ASSERT_EQ(passes.RunWriteTh(d.documentElement(), 0, progress), 1) << passes.LastError();
  EXPECT_EQ(ToHex(LastSetValue(*meter.proto)), "05000003E8");
  EXPECT_EQ(meter.proto->Apdus.size(), before + 1) << "only the changed item is written";
}

TEST_F(Passes, SetActionDisablesAMethod) {
  PDlmsObject o = meter.Add(70, "0.0.96.3.10.255", {}, {{1, 1}});
  passes.SetAction(QStringLiteral("0,0,96,3,10,255:70:1:enum"));
  EXPECT_EQ(o->GetMethods(1)->Access, 0);
}

TEST(Pruning, AnObjectTheMeterLacksDisappearsWithTheGroupItEmptied) {
  QDomDocument d = Doc(R"x(<main><Time><Clock OBIS="0,0,1,0,0,255:8:2:OctetString"/></Time>
    <Gsm><Ip OBIS="0,0,25,1,0,255:42:3:uint32"/></Gsm></main>)x");
  TObjectListView objects;
  TMeterObject clock;
  clock.ClassId = 8;
  clock.Ln = TObis(0, 0, 1, 0, 0, 255);
  objects.Add(clock);
  PruneDescription(d.documentElement(), objects);
  EXPECT_FALSE(xml::Find(d.documentElement(), "Time/Clock").isNull());
  EXPECT_TRUE(xml::Find(d.documentElement(), "Gsm").isNull());
}

TEST_F(Passes, ManufacturerAttributesOfASetupObjectAreReadAsValues) {
  // The 4G channel's server address (attribute -2) and port mode (-1): values, not method rights.
  meter.Add(41, "0.1.25.0.0.255", {{-2, 3}, {-1, 3}, {2, 3}});
  meter.Answer(41, "0.1.25.0.0.255", -2, "060A000002");
  meter.Answer(41, "0.1.25.0.0.255", -1, "1602");
  QDomDocument d = Doc(R"x(<C><ServerIP OBIS="0,1,25,0,0,255:41:-2:U32"/><PortMode OBIS="0,1,25,0,0,255:41:-1:enum"/></C>)x");
  ASSERT_EQ(ReadTree(passes, d.documentElement(), 0), 1) << passes.LastError();
  EXPECT_EQ(xml::Child(d.documentElement(), "ServerIP").attribute("Val"), "167772162");
  EXPECT_EQ(xml::Child(d.documentElement(), "ServerIP").attribute("access"), "3");
  EXPECT_EQ(xml::Child(d.documentElement(), "PortMode").attribute("Val"), "2");
}

TEST_F(Passes, ADataObjectsOwnAttributesAreReadAndWrittenWhereTheItemNamesThem) {
  // The 4G modem's data objects: the access point in attribute 2, the PIN in 3, the states in 3 to 6.
  meter.Add(1, "0.1.25.4.0.255", {{2, 3}, {3, 3}});
  meter.Add(1, "0.1.25.6.0.255", {{2, 1}, {3, 1}, {6, 1}});
  meter.Add(1, "0.1.2.0.0.255", {{2, 3}}, {{-1, 1}});  // the object list names method 255 as -1
  meter.Answer(1, "0.1.25.4.0.255", 2, "0903616263");
  meter.Answer(1, "0.1.25.4.0.255", 3, "1204D2");
  meter.Answer(1, "0.1.25.6.0.255", 2, "0A024F50");
  meter.Answer(1, "0.1.25.6.0.255", 3, "1601");
  meter.Answer(1, "0.1.25.6.0.255", 6, "1115");
  QDomDocument d = Doc(R"x(<C><APN OBIS="0,1,25,4,0,255:1:2:OctetString"/><PIN OBIS="0,1,25,4,0,255:1:3:U16"/>
    <Operator OBIS="0,1,25,6,0,255:1:2:VisibleString"/><State OBIS="0,1,25,6,0,255:1:3:enum"/>
    <StateCellInfo OBIS="0,1,25,6,0,255:1:6:U8"/><Reset OBIS="0,1,2,0,0,255:1:255:M"/></C>)x");
  ASSERT_EQ(ReadTree(passes, d.documentElement(), 0), 1) << passes.LastError();
  const QDomElement c = d.documentElement();
  EXPECT_EQ(xml::Child(c, "APN").attribute("Val"), "616263");
  EXPECT_EQ(xml::Child(c, "PIN").attribute("Val"), "1234") << "the PIN, not the access point";
  EXPECT_EQ(xml::Child(c, "Operator").attribute("Val"), "OP");
  EXPECT_EQ(xml::Child(c, "State").attribute("Val"), "1") << "the state, not the operator's name";
  EXPECT_EQ(xml::Child(c, "StateCellInfo").attribute("Val"), "21");
  EXPECT_EQ(xml::Child(c, "Reset").attribute("access"), "1") << "a command item reads its method's access";
  EXPECT_FALSE(xml::Child(c, "Reset").hasAttribute("Val"));

  // Writing the PIN sets attribute 3 and leaves the access point alone.
  meter.AcceptSet(1, "0.1.25.4.0.255", 3);
  QDomElement pin = xml::Child(c, "PIN");
  pin.setAttribute("NewVal", "4321");
  QDomDocument w = Doc("<C/>");
  w.documentElement().appendChild(w.importNode(pin, true));
  TjProgress progress;
  ASSERT_EQ(passes.RunWriteTh(w.documentElement(), 1, progress), 1) << passes.LastError();
  EXPECT_EQ(Lines(meter.log, "Write:"), std::vector<std::string>{"Write: 0.1.25.4.0.255:1:3"});
  EXPECT_EQ(ToHex(LastSetValue(*meter.proto)), "1210E1");

  // A library data object whose class template leaves its value a structure is written as the plain type its
  // item names.
  meter.Add(1, "0.0.29.129.1.255", {{2, 3}});
  meter.AcceptSet(1, "0.0.29.129.1.255", 2);
  QDomDocument level = Doc(R"x(<C><PLCnetworklevel OBIS="0-0:29.129.1*255" Cl="1" A="2" TYPE="unsigned" uses="x" Val="2"
    NewVal="3"><A2 A="2" TYPE="structure"/></PLCnetworklevel></C>)x");
  ASSERT_EQ(passes.RunWriteTh(level.documentElement(), 1, progress), 1) << passes.LastError();
  EXPECT_EQ(ToHex(LastSetValue(*meter.proto)), "1103");
  EXPECT_EQ(xml::Child(level.documentElement(), "PLCnetworklevel").attribute("Val"), "3");
}

// ------------------------------------------------------------------------------------------ profile rows

namespace {

// Meters stamp their rows in their own zone; the pass runs in the same fixed UTC+2 zone (deviation -120).
class ProfileRows : public Passes {
protected:
  void SetUp() override { SetTimeZoneInfo(std::make_shared<TQtTimeZoneInfo>(QTimeZone(7200))); }
  void TearDown() override { SetTimeZoneInfo(nullptr); }

  // The capture object structure of a column.
  static std::string Column(int cls, const char* lnHex, int attr) {
    char b[64];
    std::snprintf(b, sizeof b, "0204 12%04X 0906 %s 0F%02X 120000 ", cls, lnHex, attr);
    return b;
  }
  // A date-time cell of 2024-05-dd hh:mm in the meter's zone.
  static std::string At(int month, int day, int weekday, int hour, int minute) {
    char b[64];
    std::snprintf(b, sizeof b, "090C 07E8%02X%02X%02X %02X%02X0000 FF88 00 ", month, day, weekday, hour, minute);
    return b;
  }
  QDomElement ReadOne(const char* profileXml) {
    doc = Doc(profileXml);
    EXPECT_EQ(ReadTree(passes, doc.documentElement(), 0), 1) << passes.LastError();
    return xml::Find(doc.documentElement(), "P/B");
  }
  static std::vector<QDomElement> Rows(const QDomElement& b) {
    std::vector<QDomElement> out;
    for (QDomElement r = b.firstChildElement("Result"); !r.isNull(); r = r.nextSiblingElement("Result")) out.push_back(r);
    return out;
  }
  QDomDocument doc;
};

const char* kClock = "0000010000FF";

} // namespace

TEST_F(ProfileRows, ABufferBecomesTheRowsOfThePeriodWithRegisterValuesInTheirUnits) {
  const std::string ln = "1.0.99.1.0.255";
  meter.Add(7, ln, {{2, 1}, {3, 1}});
  meter.Answer(7, ln, 3, ("0103 " + Column(8, kClock, 2) + Column(3, "0100010800FF", 2) + Column(5, "0100010400FF", 2)).c_str());
  meter.Add(3, "1.0.1.8.0.255", {{2, 1}, {3, 1}});
  meter.Answer(3, "1.0.1.8.0.255", 3, "0202 0FFE 161E"); // 10^-2 Wh
  meter.Add(5, "1.0.1.4.0.255", {{2, 1}, {4, 1}});
  meter.Answer(5, "1.0.1.4.0.255", 4, "0202 0FFF 161B"); // 10^-1 W
  // The meter answers with its rows around the range's edges: the last quarter before the first day and
  // the midnight after the last day, which the range's inclusive end takes in.
  meter.Answer(7, ln, 2, ("0104 "
                          "0203 " + At(4, 30, 2, 23, 45) + "06 0001D4AA 05 00002AF8 "
                          "0203 " + At(5, 1, 3, 0, 0) + "06 0001D4C0 05 00002AF8 "
                          "0203 " + At(5, 2, 4, 23, 45) + "06 0001D4F2 00 "
                          "0203 " + At(5, 3, 5, 0, 0) + "06 0001D524 05 00002EE0").c_str());
  QDomElement b = ReadOne(R"x(<C><P For="VBDay=01.05.2024..02.05.2024;"><B OBIS="1,0,99,1,0,255:7:2:array"/></P></C>)x");

  // By capture time over the profile's clock column, from the first day to the day after the last.
  EXPECT_EQ(ToHex(meter.proto->Apdus.back(), ' '),
            ToHex(ParseHex("C0 01 C1 00 07 01 00 63 01 00 FF 02 01 01 02 04 " + Column(8, kClock, 2) +
                           At(5, 1, 3, 0, 0) + At(5, 3, 5, 0, 0) + "01 00"), ' '));
  EXPECT_FALSE(b.hasAttribute("Error")) << b.attribute("Error").toStdString();
  EXPECT_EQ(b.attribute("Val"), "2");
  auto rows = Rows(b);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].attribute("le"), "Attr.capture_time");
  EXPECT_EQ(rows[0].attribute("Val"), "01/05/2024 00:00:00");
  EXPECT_EQ(rows[1].attribute("Val"), "02/05/2024 23:45:00");
  QDomElement energy = xml::Child(rows[0], "F0100010800FF_1");
  EXPECT_EQ(energy.attribute("Val"), "1.2") << "120000 x 10^-2 Wh in kWh";
  EXPECT_EQ(energy.attribute("ValUnit"), "kWh");
  EXPECT_EQ(energy.attribute("en"), "Active energy import (+A)");
  EXPECT_EQ(energy.attribute("ru"), "Активная энергия, импорт (+A)");
  EXPECT_EQ(xml::Child(rows[0], "F0100010400FF_2").attribute("Val"), "1.1") << "11000 x 10^-1 W in kW";
  EXPECT_EQ(xml::Child(rows[0], "F0100010400FF_2").attribute("ValUnit"), "kW");
  EXPECT_EQ(xml::Child(rows[1], "F0100010800FF_1").attribute("Val"), "1.2005");
  QDomElement empty = xml::Child(rows[1], "F0100010400FF_2");
  ASSERT_FALSE(empty.isNull()) << "a null cell keeps its column";
  EXPECT_EQ(empty.attribute("Val", "<none>"), "");
  EXPECT_FALSE(empty.hasAttribute("ValUnit"));
  EXPECT_FALSE(meter.FindObject(7, TObis::Create(ln))->GetAttributes(2)->AccessSelection)
      << "the selection ends with the read";

  // Read again: the rows are replaced, not added to.
  ASSERT_EQ(ReadTree(passes, doc.documentElement(), 0), 1);
  EXPECT_EQ(Rows(b).size(), 2u);
}

TEST_F(ProfileRows, EventLogRowsCarryTheEventTextInEveryLanguage) {
  const std::string ln = "0.0.99.98.0.255";
  meter.Add(7, ln, {{2, 1}, {3, 1}});
  meter.Answer(7, ln, 3, ("0102 " + Column(8, kClock, 2) + Column(1, "0000600B00FF", 2)).c_str());
  meter.Answer(7, ln, 2, ("0103 0202 " + At(3, 4, 1, 8, 0) + "1101 0202 " + At(3, 5, 2, 7, 45) +
                          "1111 0202 " + At(3, 6, 3, 9, 0) + "11FA").c_str());
  QDomElement b = ReadOne(R"x(<C><P For="All"><B OBIS="0,0,99,98,0,255:7:2:array"/></P></C>)x");
  EXPECT_EQ(meter.proto->Apdus.back().back(), 0x00) << "everything: no selection";
  auto rows = Rows(b);
  ASSERT_EQ(rows.size(), 3u);
  struct Expected {
    const char* time;
    const char* code;
    const char* en;
    const char* ru;
  } expected[] = {
      {"04/03/2024 08:00:00", "1", "Power down", "Отключение питания"},
      {"05/03/2024 07:45:00", "17", "Firmware ready for activation", "ПО готово к активации"},
      // A code the table lacks keeps the column's own caption.
      {"06/03/2024 09:00:00", "250", "Event object - standard event log", "Код события - стандартный журнал"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].attribute("Val"), expected[i].time);
    QDomElement cell = xml::Child(rows[i], "F0000600B00FF_1");
    EXPECT_EQ(cell.attribute("Val"), expected[i].code);
    EXPECT_EQ(cell.attribute("en"), expected[i].en);
    EXPECT_EQ(cell.attribute("ru"), QString::fromUtf8(expected[i].ru));
  }
}

TEST_F(ProfileRows, AProfileWithoutAClockColumnIsReadByEntry) {
  const std::string ln = "1.0.96.129.0.255";
  meter.Add(7, ln, {{2, 1}, {3, 1}});
  meter.Answer(7, ln, 3, ("0101 " + Column(3, "0100010800FF", 3)).c_str());
  meter.Answer(7, ln, 2, "0101 0201 0202 0FFE 161E");
  QDomElement b = ReadOne(R"x(<C><P For="VBDay=01.05.2024..02.05.2024;"><B OBIS="1,0,96,129,0,255:7:2:array"/></P></C>)x");
  EXPECT_EQ(ToHex(meter.proto->Apdus.back(), ' '),
            ToHex(ParseHex("C0 01 C1 00 07 01 00 60 81 00 FF 02 01 02 02 04 06 00 00 00 01 06 00 00 00 00 12 00 01 12 00 00"), ' '))
      << "entries from the first to the last, every column";
  auto rows = Rows(b);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].attribute("le"), "Entry");
  EXPECT_EQ(rows[0].attribute("Val"), "1");
  EXPECT_EQ(xml::Child(rows[0], "F0100010800FF_0").attribute("Val"), "02020FFE161E");
}

// A buffer that cannot become rows leaves its element with the reason, and the pass goes on.
TEST_F(ProfileRows, ABufferThatCannotBecomeRowsIsAnErrorOfItsElementOnly) {
  const std::string ln = "1.0.99.1.0.255";
  const std::string energyColumns = "0102 " + Column(8, kClock, 2) + Column(3, "0100010800FF", 2);
  struct Case {
    const char* what;
    std::string captures;  // empty: the meter refuses them
    bool energyListed, scalerGiven;
    std::string buffer;
    const char* error;     // part of the element's error
    bool bufferAsked;
  } cases[] = {
      {"capture objects refused", "", true, true, "0100", "capture objects", false},
      {"register column missing from the object list", energyColumns, false, true, "0100",
       "Unknown object Cl:\"3\" ln:\"1.0.1.8.0.255\"", false},
      {"scaler refused", energyColumns, true, false, "0100", "1.0.1.8.0.255", false},
      {"entry longer than the columns", energyColumns, true, true, "0101 0203 " + At(5, 1, 3, 0, 0) + "06 00000001 00",
       "DataError", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePassMeter m;
    TDlmsPasses p{m};
    m.Add(7, ln, {{2, 1}, {3, 1}});
    if (!c.captures.empty()) m.Answer(7, ln, 3, c.captures.c_str());
    m.Answer(7, ln, 2, c.buffer.c_str());
    if (c.energyListed) m.Add(3, "1.0.1.8.0.255", {{2, 1}, {3, 1}});
    if (c.scalerGiven) m.Answer(3, "1.0.1.8.0.255", 3, "0202 0FFE 161E");
    m.Add(1, "0.0.96.1.0.255", {{2, 1}});
    m.Answer(1, "0.0.96.1.0.255", 2, "120007");
    QDomDocument d = Doc(R"x(<C><P For="VBDay=01.05.2024..02.05.2024;"><B OBIS="1,0,99,1,0,255:7:2:array"/>
      <N OBIS="0,0,96,1,0,255:1:2:u16"/></P></C>)x");
    TProgressBar bar;
    ASSERT_EQ(p.RunReadTh(d.documentElement(), 0, bar), 1) << p.LastError();
    QDomElement b = xml::Find(d.documentElement(), "P/B");
    EXPECT_TRUE(b.attribute("Error").contains(c.error)) << b.attribute("Error").toStdString();
    EXPECT_TRUE(b.firstChildElement("Result").isNull());
    EXPECT_EQ(Lines(m.log, "Read: 1.0.99.1.0.255:7:2").size(), c.bufferAsked ? 1u : 0u);
    EXPECT_EQ(xml::Find(d.documentElement(), "P/N").attribute("Val"), "7") << "the pass went on";
  }
}

TEST_F(Passes, ExtendedAndDemandRegistersShowTheirValuesScaledInTheirUnits) {
  struct Case {
    int cls;
    const char* ln;
    std::map<int, const char*> answers;
    const char* child;
    const char* value;
    const char* unit;
  } cases[] = {
      // maximum demand 5194.0 W: 51940 x 10^-1 W in kW
      {4, "1.0.1.6.1.255", {{2, "06 0000CAE4"}, {3, "0202 0FFF 161B"}}, "A2", "5.194", "kW"},
      // average power now and in the last period, 0.1 W
      {5, "1.0.1.4.0.255", {{2, "05 00002AF8"}, {3, "05 000029CC"}, {4, "0202 0FFF 161B"}}, "A2", "1.1", "kW"},
      {5, "1.0.1.4.0.255", {{2, "05 00002AF8"}, {3, "05 000029CC"}, {4, "0202 0FFF 161B"}}, "A3", "1.07", "kW"},
      {5, "1.0.31.4.0.255", {{2, "05 000012CE"}, {3, "05 000011DE"}, {4, "0202 0FFD 1621"}}, "A2", "4.814", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ln) + " " + c.child);
    FakePassMeter m;
    TDlmsPasses p{m};
    std::map<int, int> access;
    for (const auto& [attr, hex] : c.answers) {
      access[attr] = 1;
      m.Answer(c.cls, c.ln, attr, hex);
    }
    m.Add(c.cls, c.ln, access);
    const std::string address = std::string(c.ln) + ":" + std::to_string(c.cls) + ":2:double_long";
    QDomDocument d = Doc(("<C><R OBIS=\"" + QString::fromStdString(address).replace('.', ',') + "\"/></C>").toUtf8().constData());
    ASSERT_EQ(ReadTree(p, d.documentElement(), 0), 1) << p.LastError();
    QDomElement value = xml::Find(d.documentElement(), QStringLiteral("R/") + c.child);
    EXPECT_EQ(value.attribute("Val"), c.value);
    EXPECT_EQ(value.attribute("ValUnit"), c.unit) << "the unit is shown with the value";
  }
}
