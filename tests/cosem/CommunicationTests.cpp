// Communication setup classes: the typed accessors of TCP-UDP and IPv4 setups, address text, and the
// secret attributes of the PPP and GPRS setups kept out of the XML form.

#include <gtest/gtest.h>

#include "base/Xml.h"
#include "cosem/Classes.h"
#include "cosem/Communication.h"

using namespace qorv;

namespace {

Bytes H(const char* hex) { return ParseHex(hex); }
std::string HexOf(const Bytes& b) { return ToHex(b, ' '); }
PVuxData V(const char* hex) { return TDlmsComplex::DecodeExact(H(hex)); }

template <typename T>
std::shared_ptr<T> Make(int cls, const char* ln) {
  EnsureDlmsClassesRegistered();
  return std::dynamic_pointer_cast<T>(NewDlmsObject(nullptr, cls, ln));
}

TEST(CommunicationTest, FactoryCreatesEveryCommunicationClass) {
  EnsureDlmsClassesRegistered();
  for (int cls : {19, 23, 41, 42, 43, 44, 45, 47, 91}) {
    auto o = NewDlmsObject(nullptr, cls, "0.0.25.0.0.255");
    EXPECT_EQ(o->ClassID(), cls);
    EXPECT_TRUE(std::dynamic_pointer_cast<TCosemObject>(o)) << cls;
  }
  EXPECT_TRUE(Make<TobjTcpUdpSetup>(41, "0.0.25.0.0.255"));
  EXPECT_TRUE(Make<TobjIpV4Setup>(42, "0.0.25.1.0.255"));
}

TEST(CommunicationTest, TcpUdpSetup) {
  auto t = Make<TobjTcpUdpSetup>(41, "0.0.25.0.0.255");
  EXPECT_EQ(t->TcpUdpPort(), 0);
  EXPECT_EQ(t->IpReference(), "");
  EXPECT_EQ(t->AttributeList(), std::vector<int>{1}) << "reading accessors creates no records";
  t->GetAttributes(2)->DefData = V("12 0F DB");
  t->GetAttributes(3)->Data = V("09 06 00 00 19 01 00 FF");
  t->GetAttributes(4)->Data = V("12 05 78");
  t->GetAttributes(5)->Data = V("11 02");
  t->GetAttributes(6)->Data = V("12 00 B4");
  EXPECT_EQ(t->TcpUdpPort(), 4059) << "the default when nothing was read";
  EXPECT_EQ(t->IpReference(), "0.0.25.1.0.255");
  EXPECT_EQ(t->Mss(), 1400);
  EXPECT_EQ(t->NbOfSimConn(), 2);
  EXPECT_EQ(t->InactivityTimeOut(), 180);
  t->SetTcpUdpPort(4059);
  t->SetInactivityTimeOut(180);
  EXPECT_EQ(HexOf(t->GetAttributes(2)->NewDataValue()->Encode()), "12 0F DB ");
  EXPECT_EQ(HexOf(t->GetAttributes(6)->NewDataValue()->Encode()), "12 00 B4 ");
}

TEST(CommunicationTest, IpV4Setup) {
  auto ip = Make<TobjIpV4Setup>(42, "0.0.25.1.0.255");
  ip->GetAttributes(2)->Data = V("09 06 00 00 19 06 00 FF");
  ip->GetAttributes(3)->Data = V("06 C0 A8 01 01");
  ip->GetAttributes(4)->Data = V("01 02 06 E0 00 00 01 06 E0 00 00 02");
  ip->GetAttributes(5)->Data = V("01 02 02 03 11 44 11 02 09 00 02 03 11 07 11 03 09 01 AA");
  EXPECT_EQ(ip->DlReference(), "0.0.25.6.0.255");
  EXPECT_EQ(ip->IpAddress(), 3232235777u);
  EXPECT_EQ(ip->MulticastIpAddress(), (std::vector<uint32_t>{0xE0000001, 0xE0000002}));
  auto options = ip->IpOptions();
  ASSERT_EQ(options.Count(), 2);
  EXPECT_EQ(options.Get(1)->IpOptionType, 0);
  EXPECT_EQ(options.Get(1)->IpOptionData, "");
  EXPECT_THROW(options.Data(), TLocalException) << "an unconverted option never becomes an empty element";
  ip->SetIpAddress(167772161);
  EXPECT_EQ(HexOf(ip->GetAttributes(3)->NewDataValue()->Encode()), "06 0A 00 00 01 ");
}

TEST(CommunicationTest, AddressText) {
  EXPECT_EQ(IpToText(0xC0A80101), "192.168.1.1");
  EXPECT_EQ(IpFromText("10.0.0.1"), 167772161u);
  for (const char* bad : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "a.b.c.d", "1..2.3", "-1.0.0.0", ""})
    EXPECT_THROW(IpFromText(bad), TLocalException) << bad;
}

TEST(CommunicationTest, SecretsStayOutOfTheXmlForm) {
  struct Case {
    int cls, attr;
    const char* ln;
    const char* value;
  } cases[] = {
      {44, 5, "0.0.25.3.0.255", "02 02 11 01 02 02 09 04 75 73 65 72 09 06 53 33 43 52 33 54"},
      {45, 3, "0.0.25.4.0.255", "09 06 53 33 43 52 33 54"},
  };
  for (const auto& c : cases) {
    auto o = NewDlmsObject(nullptr, c.cls, c.ln);
    o->GetAttributes(c.attr)->Access = 3;
    o->GetAttributes(c.attr)->Data = V(c.value);
    o->GetAttributes(c.attr)->DefData = V(c.value);
    o->GetAttributes(2)->Data = V("09 03 61 70 6E");
    QDomDocument doc;
    QDomElement root = doc.createElement("DevObject");
    doc.appendChild(root);
    o->SaveToXml(root);
    const QString text = doc.toString();
    EXPECT_FALSE(text.contains("S3CR3T")) << c.cls;
    EXPECT_FALSE(text.contains("53334352335")) << c.cls;
    EXPECT_TRUE(text.contains("61706E")) << "plain attributes are kept";
    // Loading a form that carries a secret does not take it in either.
    auto back = NewDlmsObject(nullptr, c.cls, c.ln);
    QDomElement attr = doc.createElement("Attribute");
    attr.setAttribute("Id", c.attr);
    attr.setAttribute("Access", 3);
    QDomElement result = doc.createElement("Result");
    QDomElement data = doc.createElement("Data");
    QDomElement value = doc.createElement("octet-string");
    value.setAttribute("Value", "533343523354");
    data.appendChild(value);
    result.appendChild(data);
    attr.appendChild(result);
    root.appendChild(attr);
    back->LoadFromXml(root);
    EXPECT_FALSE(back->GetAttributes(c.attr)->Data) << c.cls;
    EXPECT_EQ(back->GetAttributes(c.attr)->Access, 3);
  }
}

} // namespace
