// Library resolution, the index by logical name, assembly and pruning for a meter, on a small fixed
// description (the first embedded one, kept as test data; the full content is checked in test_content_*.cpp).
#include <gtest/gtest.h>

#include <QFile>

#include "base/Xml.h"
#include "description/Description.h"
#include "description/Flags.h"
#include "description/MeterDescription.h"

using namespace qorv;

namespace {

TMeterObject Obj(uint16_t cls, const char* ln) { return TMeterObject{cls, TObis::Create(ln), {}, {}}; }

// The objects a VuX meter without a GSM module lists (class, logical name).
TObjectListView MeterWithoutGsm() {
  return TObjectListView({Obj(15, "0.0.40.0.0.255"), Obj(19, "0.0.20.0.0.255"), Obj(8, "0.0.1.0.0.255"),
                          Obj(1, "1.0.0.2.0.255"), Obj(1, "0.0.96.1.3.255"), Obj(1, "0.0.96.1.4.255")});
}

TDescription& Starter() {
  static TDescription* d = [] {
    QFile f(QStringLiteral(QORV_DESCRIPTION_TEST_DATA "/starter_description.xml"));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("starter_description.xml is missing");
    return new TDescription(f.readAll());
  }();
  return *d;
}

class Resource : public ::testing::Test {
protected:
  void SetUp() override { SetCurrentLanguage("en"); }
  TDescription& d = Starter();
};

TEST_F(Resource, LoadsWithRootSectionsInOrder) {
  QDomElement root = d.Root();
  EXPECT_EQ(root.tagName(), "main");
  EXPECT_EQ(root.attribute("TYPE"), "VUX");
  QStringList names;
  for (const QDomElement& c : xml::Children(root)) names << c.tagName();
  EXPECT_EQ(names, (QStringList{"interface", "units", "Dlms"}));
}

TEST_F(Resource, LibraryGroupByReferenceGetsObjectsWithItsOwnParameterAndFormat) {
  QDomElement g1 = xml::Find(d.Units(), QStringLiteral("Protocol.aoAssociationSecurity1"));
  ASSERT_FALSE(g1.isNull());
  EXPECT_EQ(g1.attribute("b"), "1");
  EXPECT_EQ(g1.attribute("en"), "Association and security");
  QDomElement counter = xml::Child(g1, QStringLiteral("AMIAssociation_InvocationCounter"));
  ASSERT_FALSE(counter.isNull());
  EXPECT_EQ(xml::IndexOf(xml::Child(g1, QStringLiteral("Format"))), 0);
  EXPECT_EQ(ElementAddress(counter).ToString(), "0.1.43.1.2.255");
  EXPECT_EQ(d.ObjectCaption(counter), "AMI Association. Invocation Counter (Interface 1)");
  SetCurrentLanguage("ru");
  EXPECT_EQ(d.ObjectCaption(counter), "Ассоциация AMI. Счётчик вызовов (Интерфейс 1)");
}

TEST_F(Resource, LibraryObjectByLogicalName) {
  QDomElement clock = d.LibraryObject(TObis::Create("0.0.1.0.0.255"));
  ASSERT_FALSE(clock.isNull());
  EXPECT_EQ(clock.tagName(), "Clock");
  EXPECT_EQ(d.LibraryObject(TObis::Create("0.1.43.1.2.255")).parentNode().toElement().tagName(),
            "aoAssociationSecurity1");
  // erTotal's object has "d" without a value: skipped; erTotal8's copy is found.
  EXPECT_EQ(d.LibraryObject(TObis::Create("1.0.1.8.0.255")).parentNode().toElement().tagName(), "erTotal8");
  EXPECT_TRUE(d.LibraryObject(TObis::Create("9.9.9.9.9.9")).isNull());
}

TEST_F(Resource, AccessorsFindLibraryElements) {
  EXPECT_EQ(d.ResourceText("Units.e30").attribute("en"), "Wh");
  EXPECT_EQ(d.ComplexType("Cl111", "account_mode_and_status").attribute("TYPE"), "structure");
  EXPECT_TRUE(d.ComplexType("Cl111", "").isNull());
  EXPECT_EQ(d.Lexicon("Objects.CommSpeed").attribute("en"), "Comm speed");
  EXPECT_TRUE(d.GetResource("Nothing", d.Units()).isNull());
}

TEST_F(Resource, ConfigAssemblyHasTheTwoPagesAndTheTaggedTab) {
  QDomDocument a = d.GetConfig("Dlms", "ALL;VuX;", "0300", "ALL;", "Config");
  QDomElement config = xml::Child(a.documentElement(), QStringLiteral("Config"));
  QStringList pages;
  for (const QDomElement& c : xml::Children(config)) pages << c.tagName();
  EXPECT_EQ(pages, (QStringList{"Interface", "Time"}));
  QDomElement ip = xml::Find(config, QStringLiteral("Interface.GSM.IpAddress"));
  EXPECT_EQ(ip.attribute("OBIS"), "0,0,25,1,0,255:42:3:uint32");
  EXPECT_TRUE(xml::Find(config, QStringLiteral("Interface.G3PLC")).isNull());

  QDomDocument g3 = d.GetConfig("Dlms", "ALL;VuX;", "0210", "ALL;G3PLC;", "Config");
  QDomElement tab = xml::Find(g3.documentElement(), QStringLiteral("Config.Interface.G3PLC"));
  ASSERT_FALSE(tab.isNull());
  EXPECT_EQ(d.Text(tab), "G3-PLC Semtech");
  EXPECT_TRUE(xml::Find(d.GetConfig("Dlms", "ALL;VuX;", "0201", "ALL;G3PLC;", "Config").documentElement(),
                        QStringLiteral("Config.Interface.G3PLC"))
                  .isNull());
  // The loaded description keeps its version-tagged tab whatever was assembled.
  EXPECT_FALSE(xml::Find(d.Root(), QStringLiteral("Dlms.D_VuX.Config.V_G3PLC.Interface.G3PLC")).isNull());
}

TEST_F(Resource, ReadAssemblyResolvesTheLibraryBlock) {
  QDomDocument a = d.GetConfig("Dlms", "ALL;VuX;", "0300", "ALL;", "Read");
  QDomElement ident = xml::Find(a.documentElement(), QStringLiteral("Read.Identification"));
  ASSERT_FALSE(ident.isNull());
  EXPECT_EQ(ident.attribute("Form"), "Identification");
  EXPECT_TRUE(IsLast(ident));
  EXPECT_EQ(xml::ChildCount(ident), 3);
}

TEST_F(Resource, PruningDropsWhatTheMeterLacksAndEmptiedGroups) {
  QDomDocument a = AssembleForMeter(d, "Config", TMeterIdentity{}, MeterWithoutGsm());
  QDomElement config = xml::Child(a.documentElement(), QStringLiteral("Config"));
  EXPECT_FALSE(xml::Find(config, QStringLiteral("Interface.OpticalPort.DefaultBaud.B9600")).isNull());
  // The GSM tab had one item, whose object the meter lacks: both go.
  EXPECT_TRUE(xml::Find(config, QStringLiteral("Interface.GSM")).isNull());
  EXPECT_FALSE(xml::Find(config, QStringLiteral("Time.TimeZone")).isNull());

  // Without the clock the Time page is left without children and is removed.
  TObjectListView noClock({Obj(19, "0.0.20.0.0.255")});
  QDomDocument b = AssembleForMeter(d, "Config", TMeterIdentity{}, noClock);
  EXPECT_TRUE(xml::Find(b.documentElement(), QStringLiteral("Config.Time")).isNull());
  EXPECT_FALSE(xml::Find(b.documentElement(), QStringLiteral("Config.Interface.OpticalPort")).isNull());
}

TEST_F(Resource, MeterDescriptionBuildsEachPartOnce) {
  TMeterDescription m(d, TMeterIdentity{}, MeterWithoutGsm());
  QDomElement c1 = m.GetDlmsConfig();
  QDomElement c2 = m.GetDlmsConfig();
  EXPECT_EQ(c1, c2);
  EXPECT_FALSE(xml::Find(m.GetDlmsRead(), QStringLiteral("Read.Identification.SerialNum")).isNull());
  EXPECT_FALSE(xml::HasChildren(m.GetDlmsProtocol()));
}

TEST(Pruning, DependenceAndUnparsableAddresses) {
  QDomDocument doc = xml::ParseOrThrow(R"(<main><page>
      <A OBIS="0,0,1,0,0,255:8:2:OctetString"/>
      <needsA Dependence="A"><x/></needsA>
      <needsB Dependence="B"/>
      <broken OBIS="0,0,zz,0,0,255:8:2:U8"/>
      <gone OBIS="0,0,2,0,0,255:8:2:U8"/>
      <emptyGroup><gone2 OBIS="0,0,2,0,0,255:8:2:U8"/></emptyGroup>
      <leaf/>
    </page></main>)");
  std::vector<std::string> reported;
  PruneDescription(doc.documentElement(), TObjectListView({Obj(8, "0.0.1.0.0.255")}),
                   [&](const QDomElement& e, const std::string&) { reported.push_back(e.tagName().toStdString()); });
  QStringList names;
  for (const QDomElement& c : xml::Children(xml::Child(doc.documentElement(), QStringLiteral("page"))))
    names << c.tagName();
  EXPECT_EQ(names, (QStringList{"A", "needsA", "broken", "leaf"}));
  EXPECT_EQ(reported, std::vector<std::string>{"broken"});
}

} // namespace
