// Library references (uses, uses_, obis), merging, and the assembly of a working description.
#include <gtest/gtest.h>

#include "base/Xml.h"
#include "description/Description.h"
#include "description/References.h"

using namespace qorv;

namespace {

QDomElement Load(QDomDocument& doc, const char* xml) {
  doc = xml::ParseOrThrow(QByteArray(xml));
  return doc.documentElement();
}

QStringList Names(const QDomElement& e) {
  QStringList out;
  for (const QDomElement& c : xml::Children(e)) out << c.tagName();
  return out;
}

TEST(Merge, KeepsOwnAttributesAndPlacesChildrenAtTheSourcePositions) {
  QDomDocument doc;
  QDomElement r = Load(doc, R"(<r>
    <src a="s" b="s"><x v="1"/><y v="1"/><z v="1"/></src>
    <tgt a="t"><own/><y v="t" w="t"/></tgt></r>)");
  QDomElement tgt = xml::Child(r, QStringLiteral("tgt"));
  MergeElement(xml::Child(r, QStringLiteral("src")), tgt);
  EXPECT_EQ(tgt.attribute("a"), "t");
  EXPECT_EQ(tgt.attribute("b"), "s");
  EXPECT_EQ(Names(tgt), (QStringList{"x", "y", "z", "own"}));
  QDomElement y = xml::Child(tgt, QStringLiteral("y"));
  EXPECT_EQ(y.attribute("v"), "t");
  EXPECT_EQ(y.attribute("w"), "t");
}

TEST(Uses, LastListedWinsOwnAttributesWinOverAll) {
  QDomDocument doc;
  QDomElement units = Load(doc, R"(<units>
    <Dlms><Limiter vxo="group" en="Limiter" scale="1"/></Dlms>
    <Protocol><lm><Limiter1 OBIS="0-0:17.0.0*255" Cl="71" en="Limiter 1"/></lm></Protocol>
    <page><item uses="Dlms.Limiter;Protocol.lm.Limiter1" scale="7"/></page></units>)");
  QDomElement item = xml::Find(units, QStringLiteral("page.item"));
  ResolveUses(item, QStringLiteral("uses"), units);
  EXPECT_EQ(item.attribute("en"), "Limiter 1");
  EXPECT_EQ(item.attribute("vxo"), "group");
  EXPECT_EQ(item.attribute("scale"), "7");
  EXPECT_EQ(item.attribute("Cl"), "71");
}

TEST(Uses, OptionalMissingTargetChangesNothingAndMissingTargetIsWrappedOnce) {
  QDomDocument doc;
  QDomElement units = Load(doc, R"(<units><a x="1"/>
    <opt uses="Nowhere.at.all?;a"/>
    <bad uses="a;Nowhere?;Missing.el;"/>
    <outer uses="a"><inner uses="Gone"/></outer></units>)");
  QDomElement opt = xml::Child(units, QStringLiteral("opt"));
  ResolveUses(opt, QStringLiteral("uses"), units);
  EXPECT_EQ(opt.attribute("x"), "1");

  try {
    ResolveUses(xml::Child(units, QStringLiteral("bad")), QStringLiteral("uses"), units);
    FAIL() << "no error";
  } catch (const TLocalException& e) {
    EXPECT_EQ(e.Message(), "Unit:\"a;Nowhere?;Missing.el;\" Object:\"bad\" Error:Ошибочная ссылка: \"Missing.el\"");
  }
  // An error in a child carries the child's wrap only.
  try {
    ResolveUses(xml::Child(units, QStringLiteral("outer")), QStringLiteral("uses"), units);
    FAIL() << "no error";
  } catch (const TLocalException& e) {
    EXPECT_EQ(e.Message(), "Unit:\"Gone\" Object:\"inner\" Error:Ошибочная ссылка: \"Gone\"");
  }
}

TEST(Uses, ReferenceToAnAncestorIsAnErrorNotAnEndlessCopy) {
  QDomDocument doc;
  QDomElement units = Load(doc, R"(<units><g><item uses="g"/></g></units>)");
  EXPECT_THROW(ResolveUses(units, QStringLiteral("uses"), units), TLocalException);
}

TEST(Obis, InheritsTheAttributeElementAndBuildsTheCommaAddress) {
  QDomDocument doc;
  QDomElement units = Load(doc, R"(<units><Protocol><aoConnectivity>
      <GSMModule_IPv4Setup OBIS="0-0:25.1.0*255" Cl="42"><A3 A="3" TYPE="uint32" en="IP_address"/></GSMModule_IPv4Setup>
      <Bare OBIS="0-0:25.9.0*255"><A7 TYPE="x"/></Bare>
    </aoConnectivity></Protocol>
    <page><IpAddress obis="Protocol.aoConnectivity.GSMModule_IPv4Setup.A3" vxo="IP"/>
          <Other obis="Protocol.aoConnectivity.Bare.A7"/></page></units>)");
  QDomElement page = xml::Child(units, QStringLiteral("page"));
  ResolveObis(page, units);
  QDomElement ip = xml::Child(page, QStringLiteral("IpAddress"));
  EXPECT_EQ(ip.attribute("OBIS"), "0,0,25,1,0,255:42:3:uint32");
  EXPECT_EQ(ip.attribute("TYPE"), "uint32");
  EXPECT_EQ(ip.attribute("A"), "3");
  EXPECT_EQ(ip.attribute("en"), "IP_address");
  // Class and attribute default to 1.
  EXPECT_EQ(xml::Child(page, QStringLiteral("Other")).attribute("OBIS"), "0,0,25,9,0,255:1:1:x");
}

TEST(VersionMergeRule, OverwritesAttributesAndAppendsNewChildren) {
  QDomDocument doc;
  QDomElement r = Load(doc, R"(<r><part><Time en="old" k="1"><a/></Time></part>
    <v><Time en="new"><b/><a x="1"/></Time><Extra/></v></r>)");
  QDomElement part = xml::Child(r, QStringLiteral("part"));
  for (const QDomElement& c : xml::Children(xml::Child(r, QStringLiteral("v")))) VersionMerge(c, part);
  EXPECT_EQ(Names(part), (QStringList{"Time", "Extra"}));
  QDomElement time = xml::Child(part, QStringLiteral("Time"));
  EXPECT_EQ(time.attribute("en"), "new");
  EXPECT_EQ(time.attribute("k"), "1");
  EXPECT_EQ(Names(time), (QStringList{"a", "b"}));
  EXPECT_EQ(xml::Child(time, QStringLiteral("a")).attribute("x"), "1");
}

// A small description for the selection rules.
const char* kFixture = R"(<main>
  <interface/>
  <units><Protocol/><Dlms><Blk en="block"><Inner/></Blk></Dlms></units>
  <Dlms>
    <D_VuX><Config en="Configuration">
      <V_ALL><Time en="first" a="1"><t1/></Time><Page uses_="Dlms.Blk"/></V_ALL>
      <V_X><Time en="second"><t2/></Time></V_X>
      <V_Y><New vProtocol="020C"><Deep/></New><Time><Old vProtocol="0300"/></Time></V_Y>
    </Config></D_VuX>
    <D_VuXPro><Config><V_ALL><ProOnly/></V_ALL></Config></D_VuXPro>
  </Dlms></main>)";

TEST(Assembly, FamilyAndVersionTagsAreComparedWithTheirDelimiters) {
  TDescription d{QByteArray(kFixture)};
  QDomDocument a = d.GetConfig("Dlms", "ALL;VuX;", "0300", "ALL;X;", "Config");
  QDomElement main = a.documentElement();
  EXPECT_EQ(Names(main), QStringList{"Config"});
  QDomElement config = xml::Child(main, QStringLiteral("Config"));
  EXPECT_EQ(Names(config), (QStringList{"Time", "Page"}));
  QDomElement time = xml::Child(config, QStringLiteral("Time"));
  EXPECT_EQ(time.attribute("en"), "second");
  EXPECT_EQ(time.attribute("a"), "1");
  EXPECT_EQ(Names(time), (QStringList{"t1", "t2"}));
  // uses_ was resolved before the selection.
  EXPECT_FALSE(xml::Find(config, QStringLiteral("Page.Inner")).isNull());
  // "XY" is not the tag "X"; a missing section or part gives an empty main.
  EXPECT_TRUE(xml::Find(d.GetConfig("Dlms", "ALL;VuX;", "0300", "ALL;XY;", "Config").documentElement(),
                        QStringLiteral("Config.Time.t2"))
                  .isNull());
  EXPECT_FALSE(xml::HasChildren(d.GetConfig("Nope", "ALL;VuX;", "0300", "ALL;", "Config").documentElement()));
  EXPECT_FALSE(xml::HasChildren(d.GetConfig("Dlms", "ALL;VuX;", "0300", "ALL;", "Read").documentElement()));
}

TEST(Assembly, ProtocolVersionFilterWorksOnAFreshCopy) {
  TDescription d{QByteArray(kFixture)};
  auto has = [&](const char* ver, const char* path, bool ignore = false) {
    QDomDocument a = d.GetConfig("Dlms", "ALL;VuX;", QString::fromLatin1(ver), "ALL;Y;", "Config", ignore);
    return !xml::Find(a.documentElement(), QString::fromLatin1(path)).isNull();
  };
  EXPECT_TRUE(has("0210", "Config.New.Deep"));
  EXPECT_FALSE(has("0201", "Config.New"));
  EXPECT_FALSE(has("0210", "Config.Time.Old"));
  EXPECT_TRUE(has("0000", "Config.Time.Old"));
  EXPECT_TRUE(has("", "Config.Time.Old"));
  EXPECT_TRUE(has("0201", "Config.New", true));
  // An older meter's assembly does not change a newer one's.
  EXPECT_FALSE(has("0201", "Config.New"));
  EXPECT_TRUE(has("0300", "Config.Time.Old"));
  EXPECT_TRUE(has("0210", "Config.New"));
}

} // namespace
