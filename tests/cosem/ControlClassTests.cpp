// Limiter, disconnect control, image transfer, payment and manufacturer classes: structures as byte
// vectors, method requests, and the generic XML form of a manufacturer class.

#include <gtest/gtest.h>

#include <QLocale>

#include "FakeProtocol.h"
#include "cosem/Classes.h"
#include "cosem/DataTypes.h"
#include "cosem/Disconnect.h"
#include "cosem/ImageTransfer.h"
#include "cosem/Limiter.h"
#include "cosem/Manufacturer.h"
#include "cosem/Payment.h"

using namespace qorv;
using qorv::test::FakeProtocol;

namespace {

Bytes H(const char* hex) { return ParseHex(hex); }
std::string HexOf(const Bytes& b) { return ToHex(b, ' '); }
PVuxData V(const char* hex) { return TDlmsComplex::DecodeExact(H(hex)); }

class ControlTest : public testing::Test {
protected:
  void SetUp() override {
    EnsureDlmsClassesRegistered();
    fake = std::make_shared<FakeProtocol>();
    device.AddProtocol(fake);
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

TEST_F(ControlTest, FactoryCreatesEveryClassWithItsName) {
  struct Case {
    int cls;
    const char* name;
  } cases[] = {{6, "RegisterActivation"}, {18, "ImageTransfer"}, {70, "DisconnectControl"}, {71, "Limiter"},
               {111, "Account"},          {112, "Credit"},       {113, "Charge"},             {115, "Token"},
               {8191, "Class8191"},       {8200, "TarifingModelVUX"}, {9005, "MenuList"},       {9006, "MenuManager"},
               {7, "ProfileGeneric"},     {9, "ScriptTable"},    {11, "SpecialDaysTable"},    {20, "ActivityCalendar"},
               {22, "SingleActionSchedule"}};
  for (const auto& c : cases) {
    auto o = NewDlmsObject(nullptr, c.cls, "0.0.130.0.0.255");
    EXPECT_EQ(o->ClassID(), c.cls);
    EXPECT_TRUE(std::dynamic_pointer_cast<TCosemObject>(o)) << c.cls;
    EXPECT_EQ(ObjectTypeToName(c.cls), c.name);
    EXPECT_EQ(o->AttributeList(), std::vector<int>{1});
  }
}

TEST_F(ControlTest, LimiterStructures) {
  auto lim = Make<TobjLimiter>(71, "0.0.17.0.0.255");
  lim->GetAttributes(2)->Data = V("02 03 12 00 03 09 06 01 00 0C 07 00 FF 0F 02");
  lim->GetAttributes(4)->Data = V("06 00 03 DC 48");
  lim->GetAttributes(6)->Data = V("06 00 00 00 3C");
  lim->GetAttributes(8)->Data = V("02 03 12 00 01 09 0C 07 E8 05 01 03 00 00 00 00 FF 88 00 06 00 00 0E 10");
  lim->GetAttributes(9)->Data = V("01 02 12 00 01 12 00 02");
  lim->GetAttributes(10)->Data = V("03 00");
  lim->GetAttributes(11)->Data =
      V("02 02 02 02 09 06 00 00 0A 00 00 FF 12 00 01 02 02 09 06 00 00 0A 00 00 FF 12 00 02");
  auto mv = lim->MonitoredValue();
  EXPECT_EQ(mv->ClassId, 3);
  EXPECT_EQ(mv->LogicalName, TObis(1, 0, 12, 7, 0, 255));
  EXPECT_EQ(mv->AttributeIndex, 2);
  EXPECT_EQ(HexOf(mv->Data()->Encode()), HexOf(H("02 03 12 00 03 09 06 01 00 0C 07 00 FF 0F 02")));
  EXPECT_EQ(lim->Threshold(4)->Val().toString(), "253000");
  EXPECT_EQ(lim->MinOverThresholdDuration(), 60u);
  auto ep = lim->EmergencyProfile();
  EXPECT_EQ(ep->Id, 1);
  EXPECT_EQ(ep->Duration, 3600u);
  EXPECT_EQ(HexOf(ep->Data()->Encode()),
            HexOf(H("02 03 12 00 01 09 0C 07 E8 05 01 03 00 00 00 00 FF 88 00 06 00 00 0E 10")));
  EXPECT_EQ(lim->EmergencyProfileGroupIdList(), (std::vector<int>{1, 2}));
  EXPECT_FALSE(lim->EmergencyProfileActive());
  auto actions = lim->Actions();
  EXPECT_EQ(actions->Over.ScriptSelector, 1);
  EXPECT_EQ(actions->Under.ScriptLN, TObis(0, 0, 10, 0, 0, 255));
  lim->SetEmergencyProfileGroupIdList({5});
  EXPECT_EQ(HexOf(lim->GetAttributes(9)->NewDataValue()->Encode()), "01 01 12 00 05 ");
  lim->SetThreshold(4, V("06 00 03 D0 90"));
  EXPECT_EQ(HexOf(lim->GetAttributes(4)->NewDataValue()->Encode()), "06 00 03 D0 90 ");
  EXPECT_THROW(lim->SetThreshold(6, V("06 00 00 00 01")), TLocalException);
}

TEST_F(ControlTest, LimiterActionWithAnUnknownScriptStillWritesBothMembers) {
  auto lim = Make<TobjLimiter>(71, "0.0.17.0.0.255");
  TLimiterActions a;
  a.Load(V("02 02 02 02 09 06 00 00 0A 00 00 FF 12 00 01 02 02 09 06 00 00 0A 00 63 FF 12 00 02"));
  // Only the first script exists in the meter's object list.
  a.KeepKnown([](const TObis& ln) { return ln == TObis(0, 0, 10, 0, 0, 255); });
  lim->SetActions(a);
  fake->Set[FakeProtocol::KeyOf(71, "0.0.17.0.0.255", 11)] = {};
  EXPECT_EQ(lim->setRequest(nullptr, false, 11, {}), 0);
  EXPECT_EQ(HexOf(fake->Apdus.at(0)),
            HexOf(H("C1 01 C1 00 47 00 00 11 00 00 FF 0B 00"
                    " 02 02 02 02 09 06 00 00 0A 00 00 FF 12 00 01 02 02 09 06 00 00 00 00 00 00 12 00 00")));
  TLimiterActions none;
  EXPECT_EQ(HexOf(none.Data()->Encode()),
            HexOf(H("02 02 02 02 09 06 00 00 00 00 00 00 12 00 00 02 02 09 06 00 00 00 00 00 00 12 00 00")));
  TLimiterActions shortOne;
  EXPECT_THROW(shortOne.Load(V("02 01 02 02 09 06 00 00 0A 00 00 FF 12 00 01")), TLocalException);
}

TEST_F(ControlTest, DisconnectControl) {
  auto dc = Make<TobjDisconnectControl>(70, "0.0.96.3.10.255");
  dc->GetAttributes(2)->Data = V("03 01");
  dc->GetAttributes(3)->Data = V("16 01");
  dc->GetAttributes(4)->Data = V("16 04");
  EXPECT_TRUE(dc->OutputState());
  EXPECT_EQ(dc->ControlState(), TobjDisconnectControl::csConnected);
  EXPECT_EQ(dc->ControlMode(), 4);
  fake->Action[FakeProtocol::KeyOf(70, "0.0.96.3.10.255", 1)] = {};
  fake->Action[FakeProtocol::KeyOf(70, "0.0.96.3.10.255", 2)] = {{}, 3};
  EXPECT_EQ(dc->RemoteDisconnect(), 0);
  EXPECT_THROW(dc->RemoteReconnect(), TLocalException);
  ASSERT_TRUE(dc->GetMethods(2)->getError);
  EXPECT_EQ(HexOf(fake->Apdus.at(0)), HexOf(H("C3 01 C1 00 46 00 00 60 03 0A FF 01 01 0F 00")));
  EXPECT_EQ(HexOf(fake->Apdus.at(1)), HexOf(H("C3 01 C1 00 46 00 00 60 03 0A FF 02 01 0F 00")));
}

TEST_F(ControlTest, ImageTransferMethodParameters) {
  const char* ln = "0.0.44.0.0.255";
  auto it = Make<TobjImageTransfer>(18, ln);
  for (int m = 1; m <= 4; ++m) fake->Action[FakeProtocol::KeyOf(18, ln, m)] = {};
  EXPECT_EQ(it->ImageBlockTransfer(0, "0102"), 0);
  EXPECT_EQ(it->ImageTransferInitiate("0102", 1000), 0);
  EXPECT_EQ(it->ImageVerify(), 0);
  EXPECT_EQ(it->ImageActivate(), 0);
  ASSERT_EQ(fake->Apdus.size(), 4u);
  EXPECT_EQ(HexOf(fake->Apdus[0]),
            HexOf(H("C3 01 C1 00 12 00 00 2C 00 00 FF 02 01 02 02 06 00 00 00 00 09 02 01 02")));
  EXPECT_EQ(HexOf(it->GetMethods(1)->Data->Encode()), HexOf(H("02 02 09 02 01 02 06 00 00 03 E8")));
  EXPECT_EQ(HexOf(fake->Apdus[2]), HexOf(H("C3 01 C1 00 12 00 00 2C 00 00 FF 03 01 0F 00")));
  EXPECT_EQ(HexOf(fake->Apdus[3]), HexOf(H("C3 01 C1 00 12 00 00 2C 00 00 FF 04 01 0F 00")));
  // A block of 128 octets takes the long length form.
  it->ImageBlockTransfer(1, QString(256, QChar('A')));
  Bytes p = it->GetMethods(2)->Data->Encode();
  EXPECT_EQ(HexOf(Bytes(p.begin(), p.begin() + 10)), HexOf(H("02 02 06 00 00 00 01 09 81 80")));
  EXPECT_EQ(p.size(), 10u + 128u);
  EXPECT_THROW(it->ImageBlockTransfer(2, "0G"), TLocalException);
}

TEST_F(ControlTest, TransferImageSendsEveryBlockThenVerifies) {
  const char* ln = "0.0.44.0.0.255";
  auto it = Make<TobjImageTransfer>(18, ln);
  for (int m = 1; m <= 3; ++m) fake->Action[FakeProtocol::KeyOf(18, ln, m)] = {};
  Bytes image = H("01 02 03 04 05");
  std::vector<uint32_t> blocks;
  EXPECT_EQ(it->TransferImage("AA", image, 2, [&](uint32_t n) { blocks.push_back(n); }), 0);
  EXPECT_EQ(blocks, (std::vector<uint32_t>{0, 1, 2}));
  ASSERT_EQ(fake->Apdus.size(), 5u);
  EXPECT_EQ(HexOf(fake->Apdus[1]), HexOf(H("C3 01 C1 00 12 00 00 2C 00 00 FF 02 01 02 02 06 00 00 00 00 09 02 01 02")));
  EXPECT_EQ(HexOf(fake->Apdus[3]), HexOf(H("C3 01 C1 00 12 00 00 2C 00 00 FF 02 01 02 02 06 00 00 00 02 09 01 05")));
  EXPECT_EQ(fake->Apdus[4][11], 3);
  EXPECT_THROW(it->TransferImage("AA", image, 0), TLocalException);
  // A refused block stops the transfer with its result.
  fake->Apdus.clear();
  fake->Action[FakeProtocol::KeyOf(18, ln, 2)] = {{}, 0, FakeProtocol::Mode::Return1};
  EXPECT_EQ(it->TransferImage("AA", image, 2), 1);
  EXPECT_EQ(fake->Apdus.size(), 2u);
}

TEST_F(ControlTest, ManufacturerClassKeepsTheGenericXmlForm) {
  auto o = NewDlmsObject(nullptr, 8191, "0.0.130.0.0.255");
  o->GetAttributes(2)->Access = 3;
  o->GetAttributes(2)->Data = V("02 02 11 05 09 02 AB CD");
  o->GetAttributes(3)->Access = 1;
  o->GetAttributes(3)->DefData = V("12 00 07");
  o->GetMethods(1)->Access = 1;
  QDomDocument doc;
  QDomElement root = doc.createElement("DevObject");
  doc.appendChild(root);
  o->SaveToXml(root);
  EXPECT_EQ(root.attribute("ClassName"), "Class8191");
  auto back = NewDlmsObject(nullptr, 8191, "0.0.130.0.0.255");
  back->LoadFromXml(root);
  EXPECT_EQ(back->AttributeList(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(back->GetAttributes(2)->Access, 3);
  EXPECT_EQ(HexOf(back->GetAttributes(2)->Data->Encode()), "02 02 11 05 09 02 AB CD ");
  EXPECT_EQ(HexOf(back->GetAttributes(3)->DefData->Encode()), "12 00 07 ");
  EXPECT_EQ(back->GetMethods(1)->Access, 1);
}

} // namespace
