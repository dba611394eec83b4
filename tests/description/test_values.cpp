// Value attributes, writability, path helpers and the shared value registry.
#include <gtest/gtest.h>

#include "base/Xml.h"
#include "description/Registry.h"
#include "description/Values.h"

using namespace qorv;

namespace {

QDomElement Load(QDomDocument& doc, const char* xml) {
  doc = xml::ParseOrThrow(QByteArray(xml));
  return doc.documentElement();
}

TEST(ValueRules, NewValueAgainstVal) {
  QDomDocument doc;
  QDomElement e = Load(doc, R"(<i Val="5"/>)");
  EXPECT_EQ(CurrentValue(e), "5");
  SetNewValue(e, QStringLiteral("7"));
  EXPECT_TRUE(IsChanged(e));
  EXPECT_EQ(CurrentValue(e), "7");
  SetNewValue(e, QStringLiteral("5"));  // the old value back cancels the change
  EXPECT_FALSE(e.hasAttribute("NewVal"));
  EXPECT_FALSE(IsChanged(e));
  SetNewValue(e, QStringLiteral("9"));
  SetValue(e, QStringLiteral("9"));
  EXPECT_EQ(e.attribute("Val"), "9");
  EXPECT_FALSE(e.hasAttribute("NewVal"));
  ClearValue(e);
  EXPECT_EQ(CurrentValue(e), std::nullopt);
  // Unknown value, then a new one: changed.
  SetNewValue(e, QStringLiteral("1"));
  EXPECT_TRUE(IsChanged(e));
}

TEST(ValueRules, RolledBackPairIsUnchangedAndSubtreeSeesDescendants) {
  QDomDocument doc;
  QDomElement r = Load(doc, R"(<r><a Val="5" NewVal="5"/><b><c Val="1" NewVal="2"/></b></r>)");
  EXPECT_FALSE(IsChanged(xml::Child(r, QStringLiteral("a"))));
  EXPECT_FALSE(IsChanged(r));
  EXPECT_TRUE(IsChangedInSubtree(r));
  EXPECT_FALSE(IsChangedInSubtree(xml::Child(r, QStringLiteral("a"))));
  EXPECT_EQ(StateIndex(r), 100);
}

TEST(ValueRules, TransferCommitsPendingValuesAndCreatesMissingChildren) {
  QDomDocument doc;
  QDomElement r = Load(doc, R"(<r><d Val="1"><x Val="1" NewVal="2"/><y Val="3"/></d>
    <s NewVal="8"><z NewVal="4"/></s></r>)");
  QDomElement d = xml::Child(r, QStringLiteral("d"));
  TransferAttr(d, d, QStringLiteral("NewVal"), QStringLiteral("Val"), true);
  EXPECT_EQ(d.attribute("Val"), "1");  // no NewVal on the root: kept
  EXPECT_EQ(xml::Child(d, QStringLiteral("x")).attribute("Val"), "2");
  EXPECT_EQ(xml::Child(d, QStringLiteral("y")).attribute("Val"), "3");

  TransferAttr(d, xml::Child(r, QStringLiteral("s")), QStringLiteral("NewVal"), QStringLiteral("NewVal"), false);
  EXPECT_EQ(d.attribute("NewVal"), "8");
  EXPECT_EQ(xml::Child(d, QStringLiteral("z")).attribute("NewVal"), "4");
  // Without the flag, absent values remove; from nothing, the whole destination is cleared.
  TransferAttr(d, QDomElement(), QStringLiteral("NewVal"), QStringLiteral("Val"), false);
  EXPECT_FALSE(d.hasAttribute("Val"));
  EXPECT_FALSE(xml::Child(d, QStringLiteral("x")).hasAttribute("Val"));
}

struct WriteCase {
  const char* xml;
  bool hideError;
  const char* level;
  bool writable;
};

class Writability : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Writability, Rules) {
  QDomDocument doc;
  QDomElement e = Load(doc, GetParam().xml);
  TWriteContext ctx{GetParam().hideError, QString::fromLatin1(GetParam().level)};
  EXPECT_EQ(IsWrite(e, ctx), GetParam().writable);
}

INSTANTIATE_TEST_SUITE_P(Table, Writability,
                         ::testing::Values(WriteCase{R"(<i Val="1"/>)", false, "2", true},
                                           WriteCase{R"(<i Val="1" WriteIfChange="1"/>)", false, "2", false},
                                           WriteCase{R"(<i Val="1" NewVal="2" WriteIfChange="1"/>)", false, "2", true},
                                           WriteCase{R"(<i Val="1" WriteIfChange="0"/>)", false, "2", true},
                                           WriteCase{R"(<i Attr="[xaLast,xaReadOnly]"/>)", false, "2", false},
                                           WriteCase{R"(<i Error="Read error"/>)", false, "2", false},
                                           WriteCase{R"(<i Error="Read error"/>)", true, "2", true},
                                           WriteCase{R"(<i WriteGroup="[03,04]"/>)", false, "2", false},
                                           WriteCase{R"(<i WriteGroup="02"/>)", false, "2", true},
                                           WriteCase{R"(<i WriteGroup="1,2"/>)", false, "3", false},
                                           WriteCase{R"(<i WriteGroup="16, 48"/>)", false, "48", true}));

TEST(Paths, FindChildGetNodeFindExRename) {
  QDomDocument doc;
  QDomElement r = Load(doc, R"(<r><plain><a/><b/><c/></plain><ids><a ID="1"/><b ID="2"/></ids><empty/></r>)");
  EXPECT_EQ(TxNode::FindChild(xml::Child(r, "plain"), "ID", "2"), 2);
  EXPECT_EQ(TxNode::FindChild(xml::Child(r, "ids"), "ID", "2"), 1);
  EXPECT_EQ(TxNode::FindChild(xml::Child(r, "ids"), "ID", "7"), -1);

  QDomElement empty = xml::Child(r, "empty");
  EXPECT_TRUE(TxNode::FindEx(empty, "x.y.z").isNull());
  QDomElement z = TxNode::GetNode(empty, "x.y.z");
  EXPECT_EQ(z.tagName(), "z");
  EXPECT_EQ(TxNode::FindEx(empty, "x/y/z"), z);
  EXPECT_EQ(TxNode::FindEx(z, "@"), z.parentNode().toElement());
  EXPECT_EQ(TxNode::FindEx(r, ".a"), xml::Child(xml::Child(r, "plain"), "a"));
  // A name that cannot be an element name is encoded, never created as is.
  EXPECT_EQ(TxNode::GetNode(empty, "bad name").tagName(), "bad_name");

  QDomElement plain = xml::Child(r, "plain");
  plain.setAttribute("k", "v");
  QDomElement renamed = TxNode::Rename(plain, "renamed");
  EXPECT_EQ(renamed.attribute("k"), "v");
  EXPECT_EQ(xml::ChildCount(renamed), 3);
  EXPECT_TRUE(xml::Child(r, "plain").isNull());
  EXPECT_EQ(TxNode::Rename(r, "other"), r);  // no parent: unchanged
  EXPECT_EQ(r.tagName(), "r");
}

TEST(Paths, CompareNodeMatchesByNameAndAttributesInAnyOrder) {
  QDomDocument d1, d2, d3;
  QDomElement a = Load(d1, R"(<r x="1" y="2"><p v="1"/><q/></r>)");
  QDomElement b = Load(d2, R"(<r y="2" x="1"><q/><p v="1"/></r>)");
  QDomElement c = Load(d3, R"(<r y="2" x="1"><q/><p v="2"/></r>)");
  EXPECT_TRUE(TxNode::CompareNode(a, b));
  EXPECT_FALSE(TxNode::CompareNode(a, c));
  EXPECT_TRUE(TxNode::CompareNodeAttr(a, c));
}

class Page : public IxObjectUpdate {
public:
  void UpdateFrom(const QDomElement& node) override {
    ++refreshes;
    last = node;
  }
  int refreshes = 0;
  QDomElement last;
};

TEST(Registry, ApplyingOnePageRefreshesTheOtherUntilItLeaves) {
  QDomDocument doc;
  QDomElement r = Load(doc, R"(<r>
    <p1><UTC OBIS="0,0,1,0,0,255:8:3:Long" TYPE="Long" Val="120"/></p1>
    <p2><TZ OBIS="0,0,1,0,0,255:8:3:Long" TYPE="Long" Val="120"/></p2>
    <p3><TZ OBIS="0,0,1,0,0,255:8:3:Long" TYPE="long" Val="120"/><NoObis/></p3></r>)");
  TxObjectRegistry reg;
  Page page1, page2, page3;
  QDomElement e1 = xml::Find(r, "p1.UTC"), e2 = xml::Find(r, "p2.TZ"), e3 = xml::Find(r, "p3.TZ");
  ASSERT_NE(reg.UpdateObject(&page1, e1), nullptr);
  reg.UpdateObject(&page2, e2);
  reg.UpdateObject(&page3, e3);
  EXPECT_EQ(reg.UpdateObject(&page3, xml::Find(r, "p3.NoObis")), nullptr);

  SetNewValue(e1, QStringLiteral("180"));
  reg.ApplyObject(&page1);
  EXPECT_EQ(e2.attribute("NewVal"), "180");
  EXPECT_EQ(page2.refreshes, 1);
  EXPECT_EQ(page2.last, e2);
  // "long" is another key than "Long".
  EXPECT_FALSE(e3.hasAttribute("NewVal"));
  EXPECT_EQ(page3.refreshes, 0);
  EXPECT_EQ(page1.refreshes, 0);

  reg.LeaveObject(&page2);
  SetNewValue(e1, QStringLiteral("240"));
  reg.ApplyObject(&page1);
  EXPECT_EQ(e2.attribute("NewVal"), "180");
  EXPECT_EQ(page2.refreshes, 1);
}

} // namespace
