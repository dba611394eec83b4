// What the value editors show, accept and refuse, without widgets.

#include <gtest/gtest.h>

#include <QDomDocument>

#include "base/Xml.h"
#include "config/ValueEditors.h"
#include "description/Description.h"
#include "description/Localization.h"

namespace qorv {
namespace {

// Parses the text and keeps a copy of each document in a static list. A parse failure is only
// recorded by EXPECT_TRUE, so the test goes on with whatever element the empty document yields.
QDomElement Element(const QString& xmlText) {
  static std::vector<QDomDocument> keep;  // elements stay valid for the whole test program
  QDomDocument doc;
  EXPECT_TRUE(doc.setContent(xmlText));
  keep.push_back(doc);
  return doc.documentElement();
}

// Touches TDescription::Instance() before building the item and resets the language to English on
// every call. Captions and refusal reasons therefore come out in English unless a test changes the
// language after building its item.
TVxoItem Item(const QString& xmlText) {
  TDescription::Instance();
  SetCurrentLanguage(QStringLiteral("en"));
  return VxoItemOf(Element(xmlText), 0);
}

// The kind comes first from the vxo attribute, then from TYPE, then from the data type after the
// last colon of OBIS. A vxo value with no editor of its own, such as "custom", wins over a usable
// OBIS type and yields None.
TEST(VxoKinds, ChosenByVxoThenTypeThenAddress) {
  struct Case {
    const char* xml;
    TVxoKind kind;
  };
  const Case cases[] = {
      {R"x(<a vxo="vxoGroup"/>)x", TVxoKind::Group},
      {R"x(<a vxo="vxoHex" TYPE="uint8"/>)x", TVxoKind::Hex},
      {R"x(<a vxo="vxoVers"/>)x", TVxoKind::Vers},
      {R"x(<a vxo="IP" TYPE="uint32"/>)x", TVxoKind::IP},
      {R"x(<a TYPE="uint16[2]"/>)x", TVxoKind::Numeric},
      {R"x(<a TYPE="bool"/>)x", TVxoKind::Boolean},
      {R"x(<a OBIS="0,0,20,0,0,255:19:3:enum"><b TYPE="0"/><c TYPE="1"/></a>)x", TVxoKind::Enum},
      {R"x(<a OBIS="0,0,22,0,0,255:23:5:long_unsigned"/>)x", TVxoKind::Numeric},
      {R"x(<a OBIS="0,0,20,0,0,255:19:6:octet-string"/>)x", TVxoKind::OctetString},
      {R"x(<a OBIS="0,0,96,52,0,255:1:2:boolean"/>)x", TVxoKind::Boolean},
      // Types without an editor name of their own still get one by their data type.
      {R"x(<a OBIS="0,0,1,0,0,255:8:3:long"/>)x", TVxoKind::Numeric},
      {R"x(<a OBIS="0,0,96,1,0,255:1:2:visible-string"/>)x", TVxoKind::String},
      // A page's own kind gets no editor here; neither does an element without any type.
      {R"x(<a vxo="custom" OBIS="0,0,1,0,0,255:8:3:long"/>)x", TVxoKind::None},
      {R"x(<a/>)x", TVxoKind::None},
  };
  // Printing the row's XML on failure shows which case broke, since all cases share one EXPECT.
  for (const Case& c : cases) EXPECT_EQ(Item(QString::fromUtf8(c.xml)).Kind, c.kind) << c.xml;
}

// The binding, skipping and naming rules are read straight from element attributes, with no
// TVxoItem built.
TEST(VxoKinds, BindingSkippingAndNames) {
  // Despite its name, this is the parent <p>; the A="2" sits on its child.
  const QDomElement withA = Element(R"x(<p><x-y OBIS="0,0,1,0,0,255:8:2" A="2" access="3"/></p>)x");
  const QDomElement child = withA.firstChildElement();
  // A child that carries A and no library reference binds to its parent element.
  EXPECT_EQ(VxoBoundNode(child), withA);
  // The editor name is "vxo" followed by the tag with '-' replaced by '_', so "x-y" gives
  // "vxox_y".
  EXPECT_EQ(VxoEditorName(child), QStringLiteral("vxox_y"));
  // An item whose address came with a library reference holds its value itself.
  for (const char* reference : {R"x(uses="Protocol.g.o")x", R"x(obis="Protocol.g.o.A3")x"}) {
    // The same array item is tried once with a uses= reference and once with an obis= reference;
    // in both cases it stays bound to itself.
    const QDomElement page = Element(QStringLiteral(R"x(<p><i OBIS="0,0,25,3,0,255:44:3:array" A="3" %1/></p>)x")
                                         .arg(QLatin1String(reference)));
    EXPECT_EQ(VxoBoundNode(page.firstChildElement()), page.firstChildElement()) << reference;
  }
  // The child has an explicit access="3", so it gets an editor.
  EXPECT_TRUE(VxoHasEditor(child));
  // An OBIS element with no access attribute gets no editor, even though the same absence counts
  // as writable below.
  EXPECT_FALSE(VxoHasEditor(Element(R"x(<a OBIS="0,0,1,0,0,255:8:2"/>)x")));
  EXPECT_FALSE(VxoHasEditor(Element(R"x(<a OBIS="0,0,1,0,0,255:8:2" access="0"/>)x")));
  // Read-only access 1 still gets an editor, unlike access 0.
  EXPECT_TRUE(VxoHasEditor(Element(R"x(<a OBIS="0,0,1,0,0,255:8:2" access="1"/>)x")));
  // Writable access modes are 2, 3, 5 and 6; no access attribute counts as 3.
  for (auto [access, writable] : {std::pair{"1", false}, {"2", true}, {"3", true}, {"4", false}, {"5", true}, {"6", true}})
    EXPECT_EQ(VxoAccessWritable(Element(QStringLiteral("<a access=\"%1\"/>").arg(QLatin1String(access)))), writable) << access;
  // An element with no access attribute at all is treated as access 3 and is therefore writable.
  EXPECT_TRUE(VxoAccessWritable(Element("<a/>")));
}

// One row for VxoParse: the element's XML, the text as typed, and whether it is accepted.
struct ParseCase {
  const char* xml;
  const char* text;
  bool ok;
  const char* value;  // stored value when accepted, or a piece of the reason when refused
};

// The fixture is shared by the Numbers and Texts instantiations below.
class VxoParseTable : public ::testing::TestWithParam<ParseCase> {};

// An accepted input must carry an empty reason, and a refused one must carry an empty value.
// Refusals are matched by substring, so the rest of the wording can change without breaking the
// table.
TEST_P(VxoParseTable, AcceptsOrRefusesWithReason) {
  const ParseCase& c = GetParam();
  const TVxoItem item = Item(QString::fromUtf8(c.xml));
  const TVxoInput in = VxoParse(item, QString::fromUtf8(c.text));
  // The reason is printed on failure, so a wrong Ok shows why the input was judged that way.
  EXPECT_EQ(in.Ok, c.ok) << c.xml << " / " << c.text << " : " << in.Reason.toStdString();
  if (c.ok) {
    EXPECT_EQ(in.Value, QString::fromUtf8(c.value));
    EXPECT_TRUE(in.Reason.isEmpty());
  } else {
    EXPECT_TRUE(in.Value.isEmpty());
    EXPECT_TRUE(in.Reason.contains(QString::fromUtf8(c.value))) << in.Reason.toStdString();
  }
}

// Range checks come from the valid JSON, then from the type's own range. For scaled items the
// typed number is divided by scale and rounded. For example, "230.5" with scale 0.001 stores
// 230500, and "230,0004" takes the comma as a decimal point, giving 230000.4 and storing 230000. A
// long_unsigned limit of 65535 is reported in the shown unit as 65.535.
INSTANTIATE_TEST_SUITE_P(
    Numbers, VxoParseTable,
    ::testing::Values(
        ParseCase{R"x(<a TYPE="uint16" valid='{"min":1,"max":10}'/>)x", "5", true, "5"},
        ParseCase{R"x(<a TYPE="uint16" valid='{"min":1,"max":10}'/>)x", "0", false, "from 1 to 10"},
        ParseCase{R"x(<a TYPE="uint16" valid='{"min":1,"max":10}'/>)x", "11", false, "from 1 to 10"},
        ParseCase{R"x(<a TYPE="uint16" valid='{"min":1,"max":10}'/>)x", "x", false, "whole number"},
        ParseCase{R"x(<a TYPE="uint16" valid='{"min":1,"max":10}'/>)x", "", false, "Enter a value"},
        // min == max and malformed JSON mean no check of its own; the type's range still holds.
        ParseCase{R"x(<a TYPE="uint16" valid='{"min":3,"max":3}'/>)x", "7", true, "7"},
        ParseCase{R"x(<a TYPE="uint16" valid='{min'/>)x", "65535", true, "65535"},
        ParseCase{R"x(<a TYPE="uint16"/>)x", "65536", false, "from 0 to 65535"},
        ParseCase{R"x(<a TYPE="uint8"/>)x", "-1", false, "from 0 to 255"},
        ParseCase{R"x(<a OBIS="0,0,22,0,0,255:23:3:unsigned"/>)x", "256", false, "from 0 to 255"},
        ParseCase{R"x(<a OBIS="0,0,1,0,0,255:8:3:long"/>)x", "-32768", true, "-32768"},
        ParseCase{R"x(<a OBIS="0,0,1,0,0,255:8:3:long"/>)x", "-32769", false, "from -32768 to 32767"},
        ParseCase{R"x(<a OBIS="0,0,1,0,0,255:1:2:long64_unsigned"/>)x", "18446744073709551615", true, "18446744073709551615"},
        ParseCase{R"x(<a OBIS="0,0,1,0,0,255:1:2:long64_unsigned"/>)x", "18446744073709551616", false, "from 0 to"},
        ParseCase{R"x(<a TYPE="uint16"/>)x", "1.5", false, "whole number"},
        // Scaled items: typed in the unit shown, stored in the meter's unit, rounded.
        ParseCase{R"x(<a OBIS="1,0,12,7,0,255:1:2:double_long_unsigned" scale="0.001"/>)x", "230.5", true, "230500"},
        ParseCase{R"x(<a OBIS="1,0,12,7,0,255:1:2:double_long_unsigned" scale="0.001"/>)x", "230,0004", true, "230000"},
        ParseCase{R"x(<a OBIS="1,0,12,7,0,255:1:2:long_unsigned" scale="0.001"/>)x", "65.536", false, "from 0 to 65.535"},
        ParseCase{R"x(<a OBIS="1,0,12,7,0,255:1:2:long_unsigned" scale="0.001"/>)x", "1e3", false, "Enter a number"},
        // A register value is kept in its display unit; the writer applies the meter's scaler.
        ParseCase{R"x(<a OBIS="1,0,1,8,0,255:3:2:double_long_unsigned" ValUnit="kWh"/>)x", "12.75", true, "12.75"}));

// Hex "0A" stores 10, and vxoVers swaps the byte pairs, so "0304" stores "0403". The octet-string
// "AB" stores the hex of each character, "4142". An IP in a uint32 stores 192·2^24 + 168·2^16 +
// 1·256 + 1 = 3232235777, while in an octet-string it stores hex "0A000001". An IP in an array is
// kept as typed, including the trailing comma.
INSTANTIATE_TEST_SUITE_P(
    Texts, VxoParseTable,
    ::testing::Values(
        ParseCase{R"x(<a vxo="vxoHex" TYPE="uint8"/>)x", "0A", true, "10"},
        ParseCase{R"x(<a vxo="vxoHex" TYPE="uint8"/>)x", "1FF", false, "from 0 to 255"},
        ParseCase{R"x(<a vxo="vxoHex" TYPE="uint8"/>)x", "G1", false, "hexadecimal"},
        ParseCase{R"x(<a vxo="vxoVers"/>)x", "0304", true, "0403"},
        ParseCase{R"x(<a vxo="vxoVers"/>)x", "030", false, "even number"},
        ParseCase{R"x(<a vxo="vxoString" OBIS="0,0,96,1,0,255:1:2:octet_string"/>)x", "AB", true, "4142"},
        ParseCase{R"x(<a vxo="vxoString" OBIS="0,0,96,1,0,255:1:2:octet_string"/>)x", "Ж", true, "C6"},
        ParseCase{R"x(<a vxo="vxoString" OBIS="0,0,96,1,0,255:1:2:octet_string"/>)x", "€丁", false, "cannot store"},
        ParseCase{R"x(<a vxo="vxoString" TextSize="4" OBIS="0,0,96,1,0,255:1:2:visible-string"/>)x", "abcd", true, "abcd"},
        ParseCase{R"x(<a vxo="vxoString" TextSize="4" OBIS="0,0,96,1,0,255:1:2:visible-string"/>)x", "abcde", false, "At most 4"},
        ParseCase{R"x(<a OBIS="0,0,20,0,0,255:19:6:octet-string"/>)x", "00 1a", true, "001A"},
        ParseCase{R"x(<a OBIS="0,0,20,0,0,255:19:6:octet-string"/>)x", "0x1A", false, "hexadecimal"},
        ParseCase{R"x(<a OBIS="0,0,40,0,2,255:15:7:octet-string(2)"/>)x", "010203", false, "At most 4"},
        ParseCase{R"x(<a vxo="IP" TYPE="uint32"/>)x", "192.168.1.1", true, "3232235777"},
        ParseCase{R"x(<a vxo="IP" TYPE="uint32"/>)x", "192.168.1.256", false, "0 to 255"},
        ParseCase{R"x(<a vxo="IP" TYPE="uint32"/>)x", "192.168.1", false, "0 to 255"},
        ParseCase{R"x(<a vxo="IP" OBIS="0,0,25,1,0,255:42:3:octet-string"/>)x", "10.0.0.1", true, "0A000001"},
        ParseCase{R"x(<a vxo="IP" TYPE="array"/>)x", "192,168,1,1,", true, "192,168,1,1,"},
        ParseCase{R"x(<a vxo="IP" TYPE="array"/>)x", "192,168,1,300,", false, "0 to 255"},
        ParseCase{R"x(<a vxo="bool"/>)x", "true", true, "True"},
        ParseCase{R"x(<a vxo="bool"/>)x", "false", true, "False"},
        ParseCase{R"x(<a OBIS="0,0,20,0,0,255:19:3:enum"><b TYPE="0"/><c TYPE="5"/></a>)x", "5", true, "5"},
        ParseCase{R"x(<a OBIS="0,0,20,0,0,255:19:3:enum"><b TYPE="0"/><c TYPE="5"/></a>)x", "3", false, "list"},
        ParseCase{R"x(<a/>)x", "1", false, "cannot be edited"}));

// VxoShow runs the other way, from stored value to editor text. Stored octets "41420043" show only
// "AB", because the text stops at the 00 byte. Bool accepts both "True" and "0", and an absent
// value shows as empty text.
TEST(VxoShow, StoredValuesAsEditorsShowThem) {
  struct Case {
    const char* xml;
    std::optional<QString> stored;
    const char* shown;
  };
  const Case cases[] = {
      {R"x(<a vxo="IP" TYPE="uint32"/>)x", QStringLiteral("3232235777"), "192.168.1.1"},
      {R"x(<a vxo="IP" OBIS="0,0,25,1,0,255:42:3:octet-string"/>)x", QStringLiteral("0A000001"), "10.0.0.1"},
      {R"x(<a vxo="vxoVers"/>)x", QStringLiteral("0102"), "0201"},
      {R"x(<a vxo="vxoVers"/>)x", QStringLiteral("0300"), "0003"},
      {R"x(<a vxo="vxoHex" TYPE="uint8"/>)x", QStringLiteral("10"), "0A"},
      {R"x(<a vxo="vxoString" OBIS="0,0,96,1,0,255:1:2:octet_string"/>)x", QStringLiteral("41420043"), "AB"},
      {R"x(<a vxo="bool"/>)x", QStringLiteral("True"), "true"},
      {R"x(<a vxo="bool"/>)x", QStringLiteral("0"), "false"},
      {R"x(<a OBIS="1,0,12,7,0,255:1:2:double_long_unsigned" scale="0.001"/>)x", QStringLiteral("230500"), "230.5"},
      {R"x(<a OBIS="0,0,20,0,0,255:19:3:enum"><b TYPE="0" en="300"/><c TYPE="5" en="9600"/></a>)x", QStringLiteral("5"), "9600"},
      {R"x(<a TYPE="uint16"/>)x", std::nullopt, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(VxoShow(Item(QString::fromUtf8(c.xml)), c.stored), QString::fromUtf8(c.shown)) << c.xml;
}

// The caption is the en text with the unit in parentheses. A choice's key is its position unless
// TYPE gives one, so z holds "7" rather than "2". An access of 1 leaves the item disabled.
TEST(VxoItem, CaptionsUnitsChoicesAndSecrets) {
  TVxoItem n = Item(R"x(<a TYPE="uint16" en="Limit" ValUnit="kW"/>)x");
  EXPECT_EQ(n.Caption, QStringLiteral("Limit (kW)"));
  TVxoItem e = Item(R"x(<a vxo="enum" en="Mode"><x en="Off"/><y en="On"/><z TYPE="7" en="Auto"/></a>)x");
  ASSERT_EQ(e.Choices.size(), 3u);
  EXPECT_EQ(e.Choices[1], std::make_pair(QStringLiteral("1"), QStringLiteral("On")));  // position without TYPE
  EXPECT_EQ(e.Choices[2].first, QStringLiteral("7"));
  // A value that matches no choice gives -1, unlike an absent value.
  EXPECT_EQ(VxoChoiceIndex(e, std::nullopt), 0);  // an absent value counts as 0
  EXPECT_EQ(VxoChoiceIndex(e, QStringLiteral("9")), -1);
  EXPECT_TRUE(Item(R"x(<a OBIS="0,0,40,0,2,255:15:7:octet-string(16)" TextSize="16" secret="1"/>)x").Secret);
  // MaxLength is taken from the length in parentheses after octet-string.
  EXPECT_EQ(Item(R"x(<a OBIS="0,0,40,0,2,255:15:7:octet-string(16)"/>)x").MaxLength, 16);
  EXPECT_FALSE(Item(R"x(<a access="1" TYPE="uint8"/>)x").Enabled);
}

// The item is built once, in English; only the reason follows each later language change.
TEST(VxoParse, ReasonsInEveryLanguage) {
  const TVxoItem item = Item(R"x(<a TYPE="uint8"/>)x");
  QStringList reasons;
  for (const char* lang : {"en", "ru", "ua", "pl"}) {
    SetCurrentLanguage(QString::fromLatin1(lang));
    const TVxoInput in = VxoParse(item, QStringLiteral("300"));
    EXPECT_FALSE(in.Ok);
    EXPECT_TRUE(in.Reason.contains(QStringLiteral("255"))) << lang;
    reasons << in.Reason;
  }
  // Restores English for anything run afterwards that does not set the language itself.
  SetCurrentLanguage(QStringLiteral("en"));
  reasons.removeDuplicates();
  // Four distinct texts show that no language fell back to another's wording.
  EXPECT_EQ(reasons.size(), 4) << reasons.join(QLatin1Char('|')).toStdString();
}

TEST(VxoParse, OutsideInputIsBounded) {
  const TVxoItem item = Item(R"x(<a vxo="vxoString" OBIS="0,0,96,1,0,255:1:2:visible-string"/>)x");
  // Text longer than kVxoMaxText is refused even for a visible-string with no TextSize, while 100
  // characters pass.
  EXPECT_FALSE(VxoParse(item, QString(kVxoMaxText + 1, QLatin1Char('a'))).Ok);
  EXPECT_TRUE(VxoParse(item, QString(100, QLatin1Char('a'))).Ok);
}

} // namespace
} // namespace qorv
