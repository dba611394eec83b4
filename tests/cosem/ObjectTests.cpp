// The object base against FakeProtocol: exact request bytes, per-attribute errors, the all-attribute
// loops and their stop rule, the XML form and the single-value conversions.

#include <gtest/gtest.h>

#include <algorithm>

#include "FakeProtocol.h"
#include "base/Xml.h"
#include "cosem/DlmsObject.h"

using namespace qorv;
using qorv::test::FakeProtocol;
using qorv::test::Recorder;

namespace {

// Expected APDUs are written with spaces between their fields, so ParseHex has to accept them;
// both sides of each comparison go through HexOf, so a mismatch prints as readable byte pairs.
Bytes H(const char* hex) { return ParseHex(hex); }
// ToHex with a separator puts it after every byte, trailing one included, as the "06 00 00 04 D2 "
// expectation shows.
std::string HexOf(const Bytes& b) { return ToHex(b, ' '); }

// Each test gets a fresh device whose only protocol is the fake, with a recorder registered for
// callbacks and a class 3 object at 1.0.1.8.0.255 bound to that device.
class ObjectTest : public testing::Test {
protected:
  // The protocol and recorder are attached before the object is made, so every request the object
  // sends goes to the fake and every notification reaches the recorder.
  void SetUp() override {
    fake = std::make_shared<FakeProtocol>();
    device.AddProtocol(fake);
    device.AddCallBack(&recorder);
    reg = NewDlmsObject(&device, 3, "1.0.1.8.0.255");
  }
  // Members are destroyed in reverse order, so the recorder goes before the device; unregistering
  // it here keeps the device from holding a pointer to a destroyed recorder.
  void TearDown() override { device.RemoveCallBack(&recorder); }
  // Keys the canned GET reply by class, logical name and attribute; a later call for the same
  // attribute replaces the earlier entry. A nonzero result is the error code the fake returns, and
  // the mode can make it throw or return 1 or -1 instead of answering.
  void Answer(int attr, const char* hex, int result = 0, FakeProtocol::Mode mode = FakeProtocol::Mode::Answer) {
    fake->Get[FakeProtocol::KeyOf(3, "1.0.1.8.0.255", attr)] = {H(hex), result, mode};
  }
  // Same as Answer for SET requests, which carry no reply payload, only a result or mode.
  void SetAnswer(int attr, int result, FakeProtocol::Mode mode = FakeProtocol::Mode::Answer) {
    fake->Set[FakeProtocol::KeyOf(3, "1.0.1.8.0.255", attr)] = {{}, result, mode};
  }
  // The attribute ids of the recorded requests (byte 11 of a GET/SET APDU).
  std::vector<int> RequestedIds() const {
    std::vector<int> ids;
    // The id sits at index 11 because the request starts with 3 header bytes, 2 class bytes and 6
    // logical-name bytes (3+2+6). The int8_t cast turns 0xFF into -1, so ids compare with the
    // negative numbers the tests use.
    for (const Bytes& a : fake->Apdus) ids.push_back(int8_t(a.at(11))); // manufacturer ids are negative
    return ids;
  }

  TDevice device;
  std::shared_ptr<FakeProtocol> fake;
  Recorder recorder;
  std::shared_ptr<TDlmsObject> reg;
};

// A new object holds only attribute 1. Other records are created on first GetAttributes call with
// access 0, not static and no data, and the same record is returned afterwards.
TEST_F(ObjectTest, FreshObject) {
  EXPECT_EQ(reg->ClassID(), 3);
  EXPECT_EQ(reg->Obis(), TObis(1, 0, 1, 8, 0, 255));
  EXPECT_EQ(reg->AttributeList(), std::vector<int>{1});
  EXPECT_TRUE(reg->GetAttributes(1)->IsStatic);
  PAttribute a7 = reg->GetAttributes(7);
  EXPECT_EQ(a7->Access, 0);
  EXPECT_FALSE(a7->IsStatic);
  EXPECT_FALSE(a7->Data);
  EXPECT_EQ(reg->GetAttributes(7), a7) << "records stay put";
  EXPECT_EQ(reg->AttributeList(), (std::vector<int>{1, 7}));
  EXPECT_EQ(reg->AttributeIndex("logical_name"), 1);
  EXPECT_EQ(reg->AttributeIndex("scaler_unit"), 3);
  // A name the class does not know yields -1.
  EXPECT_EQ(NewDlmsObject(nullptr, 7, "1.0.99.1.0.255")->AttributeIndex("-1"), -1);
  EXPECT_EQ(NewDlmsObject(nullptr, 8, "0.0.1.0.0.255")->AttributeIndex("time"), 2);
  // The name stays empty until attribute 1 has been read; see ShortValuesAndEmptyAnswers.
  EXPECT_EQ(reg->logical_name(), "");
  // A logical name that does not parse as six numbers makes construction throw.
  EXPECT_THROW(NewDlmsObject(nullptr, 1, "1.x.0.0.0.255"), TLocalException);
}

// The fake answers with tag 06 and 000004D2, and 0x4D2 is 1234. Raw keeps the reply bytes exactly
// as they were received.
TEST_F(ObjectTest, ReadOneAttributeSendsTheExactRequest) {
  Answer(2, "06000004D2");
  EXPECT_EQ(reg->getRequest(nullptr, false, 2, {}), 0);
  ASSERT_EQ(fake->Apdus.size(), 1u);
  // The request is the header, class 0003, the six logical-name bytes, attribute 02, then 00 for
  // no selective access.
  EXPECT_EQ(HexOf(fake->Apdus[0]), HexOf(H("C001C1 0003 0100010800FF 02 00")));
  PAttribute a = reg->GetAttributes(2);
  ASSERT_TRUE(a->Data);
  EXPECT_EQ(a->Data->Val().toString(), "1234");
  EXPECT_EQ(HexOf(reg->Raw()->ToBytes()), "06 00 00 04 D2 ");
  // NewData is a copy, not the same value.
  PVuxData nd = a->NewDataValue();
  ASSERT_TRUE(nd);
  nd->SetVal(5);
  EXPECT_EQ(a->Data->Val().toString(), "1234");
}

// An empty reply leaves Data null without making the call throw.
TEST_F(ObjectTest, ShortValuesAndEmptyAnswers) {
  Answer(2, "1105");
  reg->ReadAttributes(nullptr, 2, {});
  EXPECT_EQ(reg->GetAttributes(2)->Data->Val().toString(), "5");
  Answer(3, "");
  reg->ReadAttributes(nullptr, 3, {});
  EXPECT_FALSE(reg->GetAttributes(3)->Data);
  // logical_name comes from attribute 1's octets.
  Answer(1, "09060000600100FF");
  reg->ReadAttributes(nullptr, 1, {});
  EXPECT_EQ(reg->logical_name(), "0.0.96.1.0.255");
}

// A refused read both throws and leaves a record of the error on the attribute. Result 3 maps to
// kind DataAccessError, text ReadWriteDenied and code 3.
TEST_F(ObjectTest, AnErrorStaysInTheAttribute) {
  Answer(2, "06000004D2");
  reg->ReadAttributes(nullptr, 2, {});
  // This replaces the good answer given above, so the same attribute now fails.
  Answer(2, "", 3);
  EXPECT_THROW(reg->ReadAttributes(nullptr, 2, {}), std::exception);
  PAttribute a = reg->GetAttributes(2);
  ASSERT_TRUE(a->getError);
  EXPECT_EQ(a->getError->GetKind(), "DataAccessError");
  EXPECT_EQ(a->getError->GetError(), "ReadWriteDenied");
  EXPECT_EQ(a->getError->GetCode(), "3");
  // A successful read clears it.
  Answer(2, "06000004D3");
  reg->ReadAttributes(nullptr, 2, {});
  EXPECT_FALSE(a->getError);
  // A value that does not decode is an error of the attribute as well.
  Answer(2, "1300");
  EXPECT_THROW(reg->ReadAttributes(nullptr, 2, {}), std::exception);
  ASSERT_TRUE(a->getError);
  EXPECT_EQ(a->getError->GetId(), TExceptions::eDataUnsupported);
}

// With id 0 only readable attributes are asked for, in id order. By IsReadable, modes 1, 3, 4 and
// 6 qualify, so 3 (mode 0), 4 (mode 2) and 7 (mode 5) are skipped. A denied attribute records its
// error, and the pass continues and still returns 0.
TEST_F(ObjectTest, ReadAllSkipsAndGoesOnPastErrors) {
  // 1 static and readable; 2 readable; 3 no access; 4 write only; 5 read-write but denied; 6 readable (mode 4).
  const std::pair<int, int> access[] = {{1, 1}, {2, 1}, {3, 0}, {4, 2}, {5, 3}, {6, 4}, {7, 5}};
  for (auto [i, acc] : access) reg->GetAttributes(i)->Access = uint8_t(acc);
  Answer(1, "09060100010800FF");
  Answer(2, "06000004D2");
  Answer(5, "", 3);
  Answer(6, "0FFE");
  EXPECT_EQ(reg->ReadAttributes(nullptr, 0, {}), 0);
  EXPECT_EQ(RequestedIds(), (std::vector<int>{1, 2, 5, 6}));
  EXPECT_TRUE(reg->GetAttributes(5)->getError);
  EXPECT_EQ(reg->GetAttributes(6)->Data->Val().toString(), "-2");

  // Attribute 1 now holds data and is static: not read again.
  fake->Apdus.clear();
  reg->ReadAttributes(nullptr, 0, {});
  EXPECT_EQ(RequestedIds(), (std::vector<int>{2, 5, 6}));
}

// The caller's callback only sees the pass begin and end. The device sees: the object's start,
// start/end for attribute 2, a step after that good read, start/end for the failed attribute 3
// with no step after it, then the object's end.
TEST_F(ObjectTest, ReadAllNotifiesAroundTheWholePass) {
  reg->GetAttributes(2)->Access = 1;
  reg->GetAttributes(3)->Access = 1;
  Answer(2, "06000004D2");
  Answer(3, "", 3);
  Recorder caller;
  reg->ReadAttributes(&caller, 0, {});
  EXPECT_EQ(caller.Events, (std::vector<std::string>{"start", "end"}));
  // The device sees the object's start, each request's own bracket, a step after the good read, the end.
  EXPECT_EQ(recorder.Events, (std::vector<std::string>{"start", "start", "end", "step", "start", "end", "end"}));
}

// All four attributes are readable, so the request order follows the ids.
TEST_F(ObjectTest, StopRuleOfTheAllAttributePasses) {
  for (int i = 2; i <= 5; ++i) reg->GetAttributes(i)->Access = 1;
  // A throw and a handled error (1) move on; an abort (-1) stops.
  Answer(2, "", 0, FakeProtocol::Mode::Throw);
  Answer(3, "", 0, FakeProtocol::Mode::Return1);
  Answer(4, "", 0, FakeProtocol::Mode::ReturnMinus1);
  Answer(5, "1101");
  // The -1 from attribute 4 ends the pass, so 5 is never requested and the pass itself returns -1.
  EXPECT_EQ(reg->ReadAttributes(nullptr, 0, {}), -1);
  EXPECT_EQ(RequestedIds(), (std::vector<int>{2, 3, 4}));

  // Through the request cycle: a handler that aborts turns the error into -1 and stops the pass.
  fake->Apdus.clear();
  // Only attribute 2 still throws from here on. Any abort below therefore comes from the handler
  // reacting to that throw.
  Answer(3, "1101");
  Answer(4, "1101");
  device.OnException = [](TDevice&, TMethod, const PDevObject&, const std::exception*, TExceptionAction& a) {
    a = TExceptionAction::eaAbort;
  };
  EXPECT_EQ(reg->ReadAttributes(nullptr, 0, {}), -1);
  EXPECT_EQ(RequestedIds(), (std::vector<int>{2}));
  // A handler that ignores moves on.
  fake->Apdus.clear();
  device.OnException = [](TDevice&, TMethod, const PDevObject&, const std::exception*, TExceptionAction& a) {
    a = TExceptionAction::eaIgnore;
  };
  // With the throw ignored, every attribute is requested and the expected result is 1, not 0.
  EXPECT_EQ(reg->ReadAttributes(nullptr, 0, {}), 1);
  EXPECT_EQ(RequestedIds(), (std::vector<int>{2, 3, 4, 5}));
}

// Data gives the type, so SetNewValue parses "1234" as double_long_unsigned. A successful SET
// copies the new value into Data, as a separate object.
TEST_F(ObjectTest, WriteOneSendsTheValueAndCommitsIt) {
  PAttribute a = reg->GetAttributes(2);
  a->Data = MakeValue(TDataType::double_long_unsigned, 1);
  a->SetNewValue("1234");
  SetAnswer(2, 0);
  EXPECT_EQ(reg->setRequest(nullptr, false, 2, {}), 0);
  // SET uses C1 01 C1 and the same class, name, attribute and no-selection fields as GET, followed
  // by the encoded value 06 000004D2.
  EXPECT_EQ(HexOf(fake->Apdus.at(0)), HexOf(H("C101C1 0003 0100010800FF 02 00 06000004D2")));
  EXPECT_EQ(a->Data->Val().toString(), "1234");
  EXPECT_NE(a->Data, a->NewDataValue()) << "Data is a copy of NewData";

  // Raw bytes go out as they are.
  a->NewData = H("0F05");
  reg->WriteAttributes(nullptr, 2, {});
  EXPECT_EQ(fake->Apdus.at(1).back(), 0x05);
  EXPECT_EQ(a->Data->Val().toString(), "5");

  // A refused write keeps the value and records the error.
  a->SetNewValue("9");
  SetAnswer(2, 3);
  EXPECT_THROW(reg->WriteAttributes(nullptr, 2, {}), std::exception);
  ASSERT_TRUE(a->setError);
  EXPECT_EQ(a->setError->GetKind(), "eSetResponseError");
  EXPECT_EQ(a->setError->GetError(), "ReadWriteDenied");
  EXPECT_EQ(a->setError->GetCode(), "3");
  EXPECT_FALSE(a->getError);
  EXPECT_EQ(a->Data->Val().toString(), "5");
}

// Access is not checked on write: read-only attribute 2 is sent because it has a pending value.
// Attribute 1's pending value is a clone of its data and is not sent. Attribute 3 has nothing
// pending. The denied 2 and the 1 from 4 let the pass go on. The -1 from 5 stops it, so 6 is never
// sent.
TEST_F(ObjectTest, WriteAllAttemptsEveryPendingValue) {
  reg->GetAttributes(1)->Data = MakeValue(TDataType::octet_string, "0100010800FF");
  reg->GetAttributes(1)->NewData = reg->GetAttributes(1)->Data->clone();
  reg->GetAttributes(2)->Access = 1; // read-only: still attempted
  reg->GetAttributes(2)->NewData = MakeValue(TDataType::unsigned_, 1);
  reg->GetAttributes(3)->Access = 3; // nothing pending: skipped
  reg->GetAttributes(4)->NewData = MakeValue(TDataType::unsigned_, 4);
  reg->GetAttributes(5)->NewData = MakeValue(TDataType::unsigned_, 5);
  reg->GetAttributes(6)->NewData = MakeValue(TDataType::unsigned_, 6);
  SetAnswer(2, 3);
  SetAnswer(4, 0, FakeProtocol::Mode::Return1);
  SetAnswer(5, 0, FakeProtocol::Mode::ReturnMinus1);
  SetAnswer(6, 0);
  EXPECT_EQ(reg->WriteAttributes(nullptr, 0, {}), -1);
  EXPECT_EQ(RequestedIds(), (std::vector<int>{2, 4, 5}));
  EXPECT_TRUE(reg->GetAttributes(2)->setError);
}

// A manufacturer attribute (negative id) is one attribute like any other: writing it must not turn into the
// whole-object write and send every pending value (a read leaves each attribute's value pending).
TEST_F(ObjectTest, WritingAManufacturerAttributeSendsOnlyThatAttribute) {
  // Every attribute is writable, has a pending value and has a good SET answer. So the request
  // list is the only thing that could show the extra writes.
  for (int i : {-1, 2, 3}) {
    reg->GetAttributes(i)->Access = 3;
    reg->GetAttributes(i)->NewData = MakeValue(TDataType::unsigned_, 7);
    SetAnswer(i, 0);
  }
  EXPECT_EQ(reg->setRequest(nullptr, false, -1, {}), 0);
  EXPECT_EQ(RequestedIds(), (std::vector<int>{-1}));
}

// A method with a Data value sends 01 followed by that value (integer 0 is 0F 00). A method
// without Data sends 00. A refused action throws and leaves its error on the method record.
TEST_F(ObjectTest, MethodsCarryTheirParameter) {
  reg->GetMethods(1)->Access = 1;
  // An empty entry means a successful reply with no payload.
  fake->Action[FakeProtocol::KeyOf(3, "1.0.1.8.0.255", 1)] = {};
  reg->GetMethods(1)->Data = MakeValue(TDataType::integer_, 0);
  EXPECT_EQ(reg->action(false, 1), 0);
  EXPECT_EQ(HexOf(fake->Apdus.at(0)), HexOf(H("C301C1 0003 0100010800FF 01 01 0F00")));
  reg->GetMethods(2);
  fake->Action[FakeProtocol::KeyOf(3, "1.0.1.8.0.255", 2)] = {{}, 3};
  EXPECT_THROW(reg->action(false, 2), std::exception);
  EXPECT_EQ(HexOf(fake->Apdus.at(1)), HexOf(H("C301C1 0003 0100010800FF 02 00")));
  EXPECT_TRUE(reg->GetMethods(2)->getError);
  EXPECT_EQ(reg->MethodList(), (std::vector<int>{1, 2}));
}

// The selection appears after the attribute id as 01 (present), selector 02, then the encoded
// parameter structure holding 06 00000001.
TEST_F(ObjectTest, SelectiveAccessGoesIntoTheRequest) {
  Answer(2, "0100");
  reg->GetAttributes(2)->AccessSelection =
      std::make_shared<TAccessSelection>(2, MakeList(TDataType::structure, {MakeValue(TDataType::double_long_unsigned, 1)}));
  reg->ReadAttributes(nullptr, 2, {});
  EXPECT_EQ(HexOf(fake->Apdus.at(0)), HexOf(H("C001C1 0003 0100010800FF 02 01 02 020106 00000001")));
}

// An object of a class without code of its own keeps each value as the meter sent it: shown through the
// value model where the model holds that value, never an error where it does not, and written back byte for
// byte (a re-encoding could differ, and for a foreign class nothing says the difference is harmless).
struct RawValueCase {
  // Also used as the test's name through the naming lambda at the end of INSTANTIATE_TEST_SUITE_P.
  const char* name;
  const char* raw;
  const char* text; // the value's text; nullptr where the value model has no such value
};

class GenericObjectValues : public testing::TestWithParam<RawValueCase> {};

// A separate device is used here because the object is of class 9999 rather than the fixture's
// register.
TEST_P(GenericObjectValues, ReadAsSentShownAndWrittenBackUnchanged) {
  const RawValueCase& c = GetParam();
  const char* ln = "0.128.96.1.0.255";
  TDevice device;
  auto fake = std::make_shared<FakeProtocol>();
  device.AddProtocol(fake);
  auto o = NewDlmsObject(&device, 9999, ln);
  fake->Get[FakeProtocol::KeyOf(9999, ln, 2)] = {H(c.raw)};
  // An empty SET entry makes the write-back succeed, so only its bytes are checked.
  fake->Set[FakeProtocol::KeyOf(9999, ln, 2)] = {};
  ASSERT_EQ(o->getRequest(nullptr, false, 2, {}), 0);
  PAttribute a = o->GetAttributes(2);
  // The streamed message is only built when the expectation fails, that is when getError is set,
  // so Sentence is not called on a null record.
  EXPECT_FALSE(a->getError) << a->getError->Sentence();
  ASSERT_TRUE(o->Raw());
  EXPECT_EQ(HexOf(o->Raw()->ToBytes()), HexOf(H(c.raw)));
  if (c.text) {
    ASSERT_TRUE(a->Data);
    EXPECT_EQ(a->Value().toString().toStdString(), c.text);
  } else {
    EXPECT_FALSE(a->Data);
  }
  ASSERT_EQ(o->setRequest(nullptr, false, 2, {}), 0);
  // C1 01 C1, class, logical name, attribute, no selection, then the value.
  const Bytes& set = fake->Apdus.back();
  // The value starts at offset 13: 3 header bytes, 2 class, 6 name, 1 attribute and 1 selection
  // flag.
  ASSERT_GT(set.size(), 13u);
  EXPECT_EQ(HexOf(Bytes(set.begin() + 13, set.end())), HexOf(H(c.raw)));
}

// Where the value model holds a structure, its text is the hex of the whole encoding. In
// long_length_form, 81 03 announces three bytes that would re-encode as 03 alone; checking the
// written bytes against the raw ones catches that.
INSTANTIATE_TEST_SUITE_P(
    Values, GenericObjectValues,
    testing::Values(RawValueCase{"long_unsigned", "12 00 05", "5"},
                    RawValueCase{"structure", "02 02 12 00 01 09 02 AB CD", "02021200010902ABCD"},
                    // A length in the long form where the short one would do: decodes, but re-encodes shorter.
                    RawValueCase{"long_length_form", "09 81 03 01 02 03", "010203"},
                    RawValueCase{"bcd", "0D 12", nullptr},
                    RawValueCase{"compact_array", "13 12 04 00 01 00 02", nullptr},
                    RawValueCase{"bcd_inside_a_structure", "02 02 0D 12 11 05", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A bare record has no type, so text cannot be parsed. DefData supplies both the type and the
// fallback for Value and NewValue. Once Data exists, its type wins: "300" fails for unsigned_,
// whose maximum is 255, even though the long_unsigned default could hold it.
TEST(AttributeRecord, ValuesAndNewValues) {
  TAttribute a;
  EXPECT_FALSE(a.Value().isValid());
  EXPECT_THROW(a.SetNewValue("1"), TLocalException);
  EXPECT_FALSE(a.HasNewData());
  a.DefData = MakeValue(TDataType::long_unsigned, 7);
  EXPECT_EQ(a.Value().toString(), "7");
  EXPECT_EQ(a.NewValue().toString(), "7");
  a.SetNewValue("9");
  EXPECT_EQ(a.NewValue().toString(), "9");
  // 18 is the long_unsigned tag (0x12), matching the 120FDB case in SingleValues.
  EXPECT_EQ(a.NewDataValue()->typeN(), 18);
  a.Data = MakeValue(TDataType::unsigned_, 1);
  EXPECT_EQ(a.Value().toString(), "1");
  EXPECT_THROW(a.SetNewValue("300"), TLocalException);
}

TEST(AccessModes, ByTheStandard) {
  // Readable modes are 1, 3, 4 and 6. Writable modes are 2, 3, 5 and 6, so 3 and 6 are both.
  for (int m = 0; m <= 7; ++m) {
    EXPECT_EQ(IsReadable(m), m == 1 || m == 3 || m == 4 || m == 6) << m;
    EXPECT_EQ(IsWritable(m), m == 2 || m == 3 || m == 5 || m == 6) << m;
  }
  EXPECT_TRUE(IsInvocable(2));
  EXPECT_FALSE(IsInvocable(0));
}

// ----------------------------------------------------------------------------------------- XML form

// Same names, same attribute sets (any order), same element children in order.
bool SameTree(const QDomElement& a, const QDomElement& b) {
  if (a.tagName() != b.tagName() || a.attributes().count() != b.attributes().count()) return false;
  for (int i = 0; i < a.attributes().count(); ++i) {
    QDomAttr x = a.attributes().item(i).toAttr();
    if (!b.hasAttribute(x.name()) || b.attribute(x.name()) != x.value()) return false;
  }
  QDomElement x = a.firstChildElement(), y = b.firstChildElement();
  for (; !x.isNull() && !y.isNull(); x = x.nextSiblingElement(), y = y.nextSiblingElement())
    if (!SameTree(x, y)) return false;
  return x.isNull() && y.isNull();
}

// keep receives the reparsed document; the returned element belongs to it.
QDomElement Saved(TDlmsObject& o, QDomDocument& keep) {
  // Through the writer and back, as a cache file would go.
  QDomElement root = o.GetXmlData();
  keep = xml::ParseOrThrow(xml::Write(root));
  return keep.documentElement();
}

// A record created by GetAttributes(3) is saved with Access 0. An attribute without data still
// gets an empty Result, and DefData is written as Default.
TEST(ObjectXml, SavesTheDocumentedForm) {
  auto reg = NewDlmsObject(nullptr, 3, "1.0.1.8.0.255");
  reg->SetDescription("Active energy");
  reg->GetAttributes(1)->Access = 1;
  reg->GetAttributes(2)->Access = 1;
  reg->GetAttributes(2)->Data = MakeValue(TDataType::double_long_unsigned, 1234);
  reg->GetAttributes(3)->DefData = MakeList(TDataType::structure, {MakeValue(TDataType::integer_, -2), MakeValue(TDataType::enum_, 30)});
  reg->GetMethods(1)->Access = 1;
  QDomDocument keep;
  QDomElement n = Saved(*reg, keep);
  EXPECT_EQ(n.tagName(), "DevObject");
  EXPECT_EQ(n.attribute("ClassID"), "3");
  EXPECT_EQ(n.attribute("ClassName"), "Register");
  EXPECT_EQ(n.attribute("Version"), "1");
  EXPECT_EQ(n.attribute("LogicalName"), "1.0.1.8.0.255");
  EXPECT_EQ(n.attribute("Description"), "Active energy");

  QDomDocument expected = xml::ParseOrThrow(
      "<DevObject ClassID='3' ClassName='Register' Version='1' LogicalName='1.0.1.8.0.255' Description='Active energy'>"
      "<Attribute Id='1' Access='1'><Result/></Attribute>"
      "<Attribute Id='2' Access='1'><Result><Data><double-long-unsigned Value='1234'/></Data></Result></Attribute>"
      "<Attribute Id='3' Access='0'><Result/><Default><structure Qty='2'><integer Value='-2'/><enum Value='30'/></structure></Default></Attribute>"
      "<Method Id='1' Access='1'/>"
      "</DevObject>");
  EXPECT_TRUE(SameTree(n, expected.documentElement())) << xml::Write(n).toStdString();

  // And it loads back into a fresh object.
  auto copy = NewDlmsObject(nullptr, 3, "1.0.1.8.0.255");
  copy->LoadFromXml(n);
  EXPECT_EQ(copy->AttributeList(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(copy->GetAttributes(2)->Data->Val().toString(), "1234");
  // 0F FE is integer -2 and 16 1E is enum 30, the same encodings as the SingleValues table.
  EXPECT_EQ(copy->GetAttributes(3)->DefData->Val().toString(), "02020FFE161E");
  EXPECT_EQ(copy->GetMethods(1)->Access, 1);
}

// Ids -2, -128 and 255 load with their access rights. -129 and 256 are dropped without failing the
// load, and a negative method id loads too.
TEST(ObjectXml, ManufacturerAttributesKeepTheirRightsAndBadIdsAreSkipped) {
  QDomDocument d = xml::ParseOrThrow(
      "<DevObject ClassID='7' LogicalName='0.0.99.98.0.255'>"
      "<Attribute Id='-2' Access='1'/><Attribute Id='-128' Access='3'/><Attribute Id='255' Access='1'/>"
      "<Attribute Id='-129' Access='3'/>"
      "<Attribute Id='256' Access='3'/><Method Id='-1' Access='1'/></DevObject>");
  auto o = NewDlmsObject(nullptr, 7, "0.0.99.98.0.255");
  o->LoadFromXml(d.documentElement());
  const std::vector<int> ids = o->AttributeList();
  for (int id : {-2, -128, 255}) {
    ASSERT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  }
  for (int id : {-129, 256}) {
    EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << "attribute " << id << " is not taken";
  }
  EXPECT_EQ(o->GetAttributes(-2)->Access, 1);
  EXPECT_EQ(o->GetAttributes(-128)->Access, 3);
  EXPECT_EQ(o->GetMethods(-1)->Access, 1);
}

// An attribute with an error saves the error under Result, named by its kind, and no Data. A kind
// like "SingleReadResponse(5)" is written as the tag SingleReadResponse_5_.
TEST(ObjectXml, ErrorsAreWrittenAndNotReadBack) {
  auto reg = NewDlmsObject(nullptr, 3, "1.0.1.8.0.255");
  PAttribute a = reg->GetAttributes(2);
  a->Data = MakeValue(TDataType::double_long_unsigned, 1);
  a->getError = TExceptionMess("DataAccessError", "ReadWriteDenied", "3");
  reg->GetAttributes(3)->getError = TExceptionMess("SingleReadResponse(5)", "", "5");
  QDomDocument keep;
  QDomElement n = Saved(*reg, keep);
  // Attributes are saved in id order, so the second element is attribute 2 and the last is
  // attribute 3.
  QDomElement r2 = n.firstChildElement("Attribute").nextSiblingElement().firstChildElement("Result");
  EXPECT_TRUE(r2.firstChildElement("Data").isNull());
  QDomElement err = r2.firstChildElement("DataAccessError");
  ASSERT_FALSE(err.isNull());
  EXPECT_EQ(err.attribute("Value"), "ReadWriteDenied");
  EXPECT_EQ(err.attribute("Code"), "3");
  EXPECT_FALSE(n.lastChildElement("Attribute").firstChildElement("Result").firstChildElement("SingleReadResponse_5_").isNull());

  // Loading leaves Data as it is.
  auto other = NewDlmsObject(nullptr, 3, "1.0.1.8.0.255");
  other->GetAttributes(2)->Data = MakeValue(TDataType::unsigned_, 9);
  // Errors are not read back, and the Data element is absent, so the loaded value of 9 survives.
  other->LoadFromXml(n);
  EXPECT_EQ(other->GetAttributes(2)->Data->Val().toString(), "9");
  EXPECT_FALSE(other->GetAttributes(2)->getError);
}

TEST(ObjectXml, SecretsNeverReachTheXml) {
  // Each pair is a class and the attribute of it that must stay out of the XML. Access is still
  // saved and loaded for it, only the value is withheld.
  const std::pair<int, int> secrets[] = {{15, 7}, {44, 5}, {45, 3}};
  for (auto [cls, attr] : secrets) {
    auto o = NewDlmsObject(nullptr, cls, "0.0.40.0.0.255");
    o->GetAttributes(attr)->Access = 3;
    o->GetAttributes(attr)->Data = MakeValue(TDataType::octet_string, "3132333435");
    o->GetAttributes(attr)->DefData = MakeValue(TDataType::octet_string, "3132333435");
    QByteArray text = xml::Write(o->GetXmlData());
    EXPECT_FALSE(text.contains("3132333435")) << cls;
    EXPECT_TRUE(text.contains("Access=\"3\"")) << cls;
    // A file that carries one is not loaded into the object either.
    auto other = NewDlmsObject(nullptr, cls, "0.0.40.0.0.255");
    other->FromXml(QStringLiteral("<DevObject><Attribute Id='%1' Access='3'><Result><Data><octet-string Value='AA'/></Data></Result></Attribute></DevObject>").arg(attr));
    EXPECT_FALSE(other->GetAttributes(attr)->Data) << cls;
    EXPECT_EQ(other->GetAttributes(attr)->Access, 3);
  }
}

// A missing Id loads as -1 and a non-numeric Access as 0. An unknown value tag leaves the old
// Data. An empty Data element clears it. Id 70000 is rejected and unknown elements are skipped. A
// DOCTYPE that declares an entity makes FromXml throw.
TEST(ObjectXml, LoadIsDefensive) {
  auto o = NewDlmsObject(nullptr, 1, "0.0.96.1.0.255");
  o->GetAttributes(2)->Data = MakeValue(TDataType::unsigned_, 1);
  o->FromXml(
      "<DevObject>"
      "<Attribute><Result/></Attribute>"                                                        // Id -1
      "<Attribute Id='2' Access='x'><Result><Data><bogus Value='1'/></Data></Result></Attribute>" // bad value kept out
      "<Attribute Id='3' Access='1'><Result><Data/></Result></Attribute>"                        // empty Data clears
      "<Attribute Id='70000' Access='1'/>"                                                      // not an id
      "<Other/>"
      "</DevObject>");
  EXPECT_EQ(o->AttributeList(), (std::vector<int>{-1, 1, 2, 3}));
  EXPECT_EQ(o->GetAttributes(2)->Access, 0);
  EXPECT_EQ(o->GetAttributes(2)->Data->Val().toString(), "1");
  EXPECT_FALSE(o->GetAttributes(3)->Data);
  EXPECT_THROW(o->FromXml("<!DOCTYPE x [<!ENTITY a 'b'>]><DevObject/>"), TLocalException);
}

// ------------------------------------------------------------------------------ single-value helpers

TEST(SingleValues, ConvertSimpleTags) {
  struct Case {
    int dt;
    QVariant value;
    const char* hex;
  };
  const Case cases[] = {
      {3, true, "03FF"},           {3, false, "0300"},          {5, -1, "05FFFFFFFF"},
      {6, 1234, "06000004D2"},     {9, "0102", "09020102"},     {10, "AB", "0A024142"},
      {15, -2, "0FFE"},            {16, -2, "10FFFE"},          {17, 200, "11C8"},
      {18, 4059, "120FDB"},        {20, -1, "14FFFFFFFFFFFFFFFF"}, {21, 1, "150000000000000001"},
      {22, 30, "161E"},
  };
  for (const Case& c : cases) {
    PData d = TDlmsObject::setSingleData(c.value, c.dt);
    EXPECT_EQ(ToHex(d->ToBytes()), c.hex) << c.dt;
    // Decoding starts again at the tag byte.
    d->setPosition(0);
    int dt = -1;
    QVariant back = TDlmsObject::getSingleData2(*d, dt);
    EXPECT_EQ(dt, c.dt);
    EXPECT_EQ(back.toString(), c.value.toString()) << c.dt;
  }
  // A long octet string uses the long length form.
  Bytes big(200, 0xAB);
  PData d = TDlmsObject::setSingleData(QString::fromStdString(ToHex(big)), 9);
  EXPECT_EQ(ToHex(d->getArray(0, 3)), "0981C8");
}

// setSingleData rejects these tags with eTypeNotSupported, the tag as the code and a "Type:(n) not
// supported" text. getSingleData1 rejects its own, different set with eUnknownDataType.
TEST(SingleValues, RefuseOtherTags) {
  for (int dt : {0, 1, 2, 4, 12, 19, 23, 24, 25, 26, 27}) {
    try {
      TDlmsObject::setSingleData(1, dt);
      ADD_FAILURE() << dt;
    } catch (const TLocalException& e) {
      EXPECT_EQ(e.Id(), TExceptions::eTypeNotSupported) << dt;
      EXPECT_EQ(e.Code(), std::to_string(dt));
      EXPECT_NE(e.Record().GetError().find("Type:(" + std::to_string(dt) + ") not supported"), std::string::npos);
    }
  }
  for (int dt : {7, 8, 11, 13, 14, 28, 255}) {
    TData d(Bytes{0});
    try {
      TDlmsObject::getSingleData1(d, dt);
      ADD_FAILURE() << dt;
    } catch (const TLocalException& e) {
      EXPECT_EQ(e.Id(), TExceptions::eUnknownDataType) << dt;
    }
  }
}

// Six octets become dotted decimal, whether they come as data or as hex text.
TEST(SingleValues, LogicalNameHelpers) {
  TData d(Bytes{0, 0, 0x60, 1, 0, 0xFF});
  EXPECT_EQ(TDlmsObject::getObisFromData(d), "0.0.96.1.0.255");
  EXPECT_EQ(TDlmsObject::getObisFromHex("0000010000FF"), "0.0.1.0.0.255");
}

// Known classes map to names, some unknown ids to their number or "Class" plus the number, and
// others such as 2, 130 and 65535 to an empty string.
TEST(ClassNames, Table) {
  const std::pair<int, const char*> cases[] = {
      {0, "None"}, {1, "Data"}, {3, "Register"}, {7, "ProfileGeneric"}, {15, "AssociationLogicalName"},
      {19, "IecLoaclPortSetup"}, {44, "PPPSetup"}, {45, "GPRSModemSetup"}, {128, "LoRaWAN"}, {126, "126"},
      {8191, "Class8191"}, {8200, "TarifingModelVUX"}, {9005, "MenuList"}, {9006, "MenuManager"}, {2, ""},
      {130, ""}, {65535, ""}};
  for (const auto& [id, name] : cases) EXPECT_EQ(ObjectTypeToName(id), name) << id;
}

} // namespace
