// Display menus and formats: entries decoded and written back with their own addresses, the lock walk on
// delete (which always ends), lock masks, menu names, time-outs, format codes, the names of available objects
// and the object tree's filters.

#include <gtest/gtest.h>

#include <QDomDocument>

#include "base/Xml.h"
#include "config/MenuConfig.h"

using namespace qorv;

namespace {

TObjectParams Entry(const char* ln, int attr = 2, int format = 0) {
  TObjectParams p;
  p.Ln = QString::fromLatin1(ln);
  p.Attribute = attr;
  p.FormatId = format;
  return p;
}

QStringList Lns(const TMenuEntries& m) {
  QStringList out;
  for (const TObjectParams& e : m.Items) out << e.Ln;
  return out;
}

// The simulator's first menu: five entries, the last with format 4, no scripts.
const char* kMenu0 =
    "01050202020309060100010800FF110211000202090600000000000011000202020309060100010801FF1102110102020906000000000000"
    "11000202020309060100010802FF110211020202090600000000000011000202020309060100020800FF1102110302020906000000000000"
    "11000202020309060000010000FF11021104020209060000000000001100";

} // namespace

// kMenu0 opens with 01 05, an array of five entries; each entry is a structure of two members: a
// structure of logical name, attribute and format, then a structure of script logical name and
// selector. Writing the decoded list must give back every byte.
TEST(MenuConfig, EntriesDecodeAndEncodeWithTheirOwnAddresses) {
  const auto entries = MenuEntriesOf(QString::fromLatin1(kMenu0));
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 5);
  EXPECT_EQ((*entries)[0].Ln, "0100010800FF");
  EXPECT_EQ((*entries)[4].Ln, "0000010000FF");
  EXPECT_EQ((*entries)[4].FormatId, 4);
  EXPECT_EQ((*entries)[4].ScriptId, 0);
  EXPECT_EQ(MenuEntriesText(*entries).toStdString(), kMenu0) << "written back exactly as read";

  // An entry whose object the meter's list lacks keeps its logical name; a script keeps its table and selector.
  QList<TObjectParams> e{Entry("0100630100FF", 2, 3), Entry("00008000FFFF", 6)};
  // With selector 6 the script's logical name is written as read, so the first entry ends 0906
  // 00000A0081FF 1106.
  e[0].ScriptId = 6;
  e[0].ScriptLogicalName = "00000A0081FF";
  e[1].ScriptId = 0;
  e[1].ScriptLogicalName = "00000A0081FF";  // without a selector the script is the empty one
  // The second entry's address 00008000FFFF is written as is, and its format 0 gives 1100.
  const QString text = MenuEntriesText(e);
  EXPECT_EQ(text.toStdString(),
            "01020202020309060100630100FF110211030202090600000A0081FF1106"
            "0202020309060000" "8000FFFF110611000202090600000000000011" "00");
  const auto again = MenuEntriesOf(text);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)[0].Ln, "0100630100FF");
  EXPECT_EQ((*again)[0].ScriptLogicalName, "00000A0081FF");
  // A zero selector writes the all-zero script name, so the name given before encoding is not read
  // back.
  EXPECT_EQ((*again)[1].ScriptLogicalName, "000000000000");

  // What is not such an array is refused whole; an empty text is an empty menu.
  for (const char* bad : {"0101", "01010203", "0201020102", "zz", "0102020202020309060100", "1100"})
    EXPECT_FALSE(MenuEntriesOf(QString::fromLatin1(bad)).has_value()) << bad;
  // An empty text decodes to an empty list rather than a refusal, so dereferencing the optional is
  // sound here.
  EXPECT_EQ(MenuEntriesOf("")->size(), 0);
  // Two more hex digits than kMenuStoredMax are refused on length alone.
  EXPECT_FALSE(MenuEntriesOf(QString(kMenuStoredMax + 2, QLatin1Char('0'))).has_value());
}

TEST(MenuConfig, DeleteWalksLockedEntriesBackAndAlwaysEnds) {
  struct Case {
    const char* name;
    QStringList before;
    QList<int> locked;  // positions locked (at their own place)
    int del;
    QStringList after;
    bool deleted;
  } cases[] = {
      // The locked second entry goes back to position 1: the former third entry comes first.
      {"locked moves back", {"E0", "L1", "E2"}, {1}, 0, {"E2", "L1"}, true},
      // Locked at 2 in a list that shrinks to two: the last position stands for it, and the walk ends.
      {"lock beyond the list", {"E0", "E1", "L2"}, {2}, 0, {"E1", "L2"}, true},
      {"two locked", {"E0", "L1", "L2", "E3", "E4"}, {1, 2}, 0, {"E3", "L1", "L2", "E4"}, true},
      {"after the locked one", {"E0", "L1", "E2", "E3"}, {1}, 2, {"E0", "L1", "E3"}, true},
      {"locked is kept", {"E0", "L1", "E2"}, {1}, 1, {"E0", "L1", "E2"}, false},
      {"out of range", {"E0"}, {}, 3, {"E0"}, false},
  };
  // In the first case, deleting E0 moves L1 to position 0; the walk moves it back to its lock
  // position 1, so E2 comes first. In the second, position 2 no longer exists after the delete,
  // and the last position stands in for it.
  for (const Case& c : cases) {
    TMenuEntries m;
    // The names are markers that tell entries apart in Lns; they are not real logical names.
    for (const QString& n : c.before) m.Add(Entry(n.toLatin1().constData()));
    // A null reason pointer is passed where the test needs no refusal text.
    for (int i : c.locked) ASSERT_TRUE(m.SetLock(i, true, nullptr));
    EXPECT_EQ(m.Delete(c.del), c.deleted) << c.name;
    EXPECT_EQ(Lns(m), c.after) << c.name;
  }
  // Delete all removes locked entries too.
  TMenuEntries m;
  m.Add(Entry("E0"));
  m.Add(Entry("L1"));
  m.SetLock(1, true, nullptr);
  // DeleteAll also removes entries that Delete keeps because they are locked.
  m.DeleteAll();
  EXPECT_TRUE(m.Items.isEmpty());
}

TEST(MenuConfig, LockMaskMoveFormatAndScript) {
  TMenuEntries m;
  for (const char* n : {"A", "B", "C"}) m.Add(Entry(n));
  m.SetLock(0, true, nullptr);
  m.SetLock(2, true, nullptr);
  // Entries 0 and 2 are locked, so bits 0 and 2 are set: 1 + 4 = 5.
  EXPECT_EQ(LockMask(m.Items), 5u);
  QList<TObjectParams> read = m.Items;
  for (auto& e : read) e.Lock = false;
  // ApplyLockMask sets Lock from each bit and LockIndex to the entry's own position, so the read
  // copy regains both.
  ApplyLockMask(read, 5);
  EXPECT_TRUE(read[0].Lock && !read[1].Lock && read[2].Lock);
  EXPECT_EQ(read[2].LockIndex, 2);

  EXPECT_TRUE(m.Move(2, 0));
  EXPECT_EQ(Lns(m), (QStringList{"C", "A", "B"}));
  // With three entries, target position 3 is out of range and the move is refused.
  EXPECT_FALSE(m.Move(0, 3));
  EXPECT_TRUE(m.SetFormat(1, 4));
  EXPECT_EQ(m.Items[1].FormatId, 4);
  // SetScript stores the logical name in upper case.
  EXPECT_TRUE(m.SetScript(1, 6, "00000a0081ff"));
  EXPECT_EQ(m.Items[1].ScriptLogicalName, "00000A0081FF");
  // As with decoding, a zero selector replaces the given script name with zeros.
  EXPECT_TRUE(m.SetScript(1, 0, "00000A0081FF"));
  EXPECT_EQ(m.Items[1].ScriptLogicalName, "000000000000");

  // The mask has 32 bits: an entry beyond them cannot be locked, and says why.
  TMenuEntries big;
  // There are 33 entries, one more than the mask has bits, so position 32 has no bit.
  for (int i = 0; i < 33; ++i) big.Add(Entry("0100010800FF"));
  QString reason;
  EXPECT_TRUE(big.SetLock(31, true, &reason));
  EXPECT_FALSE(big.SetLock(32, true, &reason));
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_FALSE(big.Items[32].Lock);
  // Only entry 31 was locked: 1 << 31 = 2147483648.
  EXPECT_EQ(LockMask(big.Items), quint64(1) << 31);
}

TEST(MenuConfig, NamesAndTimeouts) {
  QString reason;
  // The name is padded with zero bytes to ten bytes: three characters give 414243 and fourteen
  // zeros.
  EXPECT_EQ(MenuNameValue("ABC", &reason), std::optional<QString>("41424300000000000000"));
  EXPECT_EQ(MenuNameOf("41424300000000000000"), "ABC");
  // Reading stops at the first zero byte, so DEF after the zeros is not part of the name.
  EXPECT_EQ(MenuNameOf("4155544F000044454600"), "AUTO") << "read up to the first zero";
  // Each Cyrillic letter takes one byte, so four letters fill four of the ten bytes.
  EXPECT_EQ(MenuNameValue(QString::fromUtf8("Меню"), &reason), std::optional<QString>("CCE5EDFE000000000000"));
  EXPECT_EQ(MenuNameOf("CCE5EDFE000000000000"), QString::fromUtf8("Меню"));
  EXPECT_EQ(MenuNameValue("", &reason), std::optional<QString>("00000000000000000000"));
  // The first text has eleven characters, one more than the ten bytes allow; the second holds a
  // character that the one-byte encoding cannot hold.
  for (const QString& bad : {QStringLiteral("ELEVENCHARS"), QString::fromUtf8("€uro✓")}) {
    reason.clear();
    EXPECT_FALSE(MenuNameValue(bad, &reason).has_value()) << bad.toStdString();
    EXPECT_FALSE(reason.isEmpty());
  }
  // Blanks around the number are trimmed. The accepted range ends at 255, and a number too large
  // for an integer is refused rather than wrapped.
  EXPECT_EQ(TimeoutValue(" 30 ", &reason), std::optional<QString>("30"));
  EXPECT_EQ(TimeoutValue("255", &reason), std::optional<QString>("255"));
  for (const char* bad : {"256", "-1", "1.5", "", "abc", "99999999999999"}) {
    reason.clear();
    EXPECT_FALSE(TimeoutValue(bad, &reason).has_value()) << bad;
    EXPECT_FALSE(reason.isEmpty()) << bad;
  }
}

TEST(MenuConfig, DisplayFormatsCodesAndFields) {
  // The code's high byte is the alignment, and its low byte holds the integer digits in the high
  // nibble and the fraction digits in the low one: 0x62 gives 6 and 2. Code() packs them back into
  // 0x0062 = 98.
  const TDisplayFormat f = TDisplayFormat::FromCode(0x0062, -3, 30);
  EXPECT_EQ(f.Align, 0);
  EXPECT_EQ(f.Integer, 6);
  EXPECT_EQ(f.Fraction, 2);
  EXPECT_EQ(f.Code(), 98);
  const TDisplayFormat energy = TDisplayFormat::FromCode(0x0053, 0, 30);
  EXPECT_EQ(energy.Integer, 5);
  EXPECT_EQ(energy.Fraction, 3);
  // 0xFF21 has a high byte of 0xFF, so the alignment is 255.
  EXPECT_EQ(TDisplayFormat::FromCode(0xFF21, 0, 0).Align, 255);

  // The text is an array of four structures of three members: 12 and the code as a long-unsigned,
  // 0F and the scaler, 11 and the unit. The second entry is 0062, FF (-1) and 23 (35).
  const QString stored = "010402031200530F00111E02031200620FFF112302031200330FFD112102031200530F00111B";
  const auto formats = DisplayFormatsOf(stored);
  ASSERT_TRUE(formats.has_value());
  ASSERT_EQ(formats->size(), 4);
  EXPECT_EQ((*formats)[1], (TDisplayFormat{0, 6, 2, -1, 35}));
  EXPECT_EQ(DisplayFormatsText(*formats), stored);
  // A structure of two members lacks the unit and is refused.
  EXPECT_FALSE(DisplayFormatsOf("0101020212005311").has_value());
  // The scaler here is tagged 11 instead of 0F.
  EXPECT_FALSE(DisplayFormatsOf("01010203120053110011").has_value()) << "scaler must be an integer";

  struct Field {
    const char* field;
    const char* text;
    std::optional<int> value;
  } fields[] = {{"scaler", "-128", -128}, {"scaler", "128", {}}, {"format1", "15", 15}, {"format1", "16", {}},
                {"format2", "-1", {}},    {"unit", "255", 255},  {"unit", "256", {}},   {"align", "x", {}}};
  for (const Field& c : fields) {
    QString reason;
    EXPECT_EQ(FormatField(c.field, c.text, &reason), c.value) << c.field << " " << c.text;
    EXPECT_EQ(reason.isEmpty(), c.value.has_value()) << c.field << " " << c.text;
  }
  // lcd:0x31 is the code of 3 integer digits and 1 fraction digit; the caption's unit is the text
  // passed in.
  EXPECT_EQ(FormatCaption("FORMAT VOLTAGE(0x0031)", TDisplayFormat{0, 3, 1, -1, 35}, "V"),
            "FORMAT VOLTAGE(0x0031) (lcd:0x31, scaler:-1, unit:V)");
  // The six hex bytes are shown as A-B:C.D.E*F in decimal, and the attribute follows in brackets.
  EXPECT_EQ(UnknownEntryCaption("0100630100FF", 2, "Unknown"), "(1-0:99.1.0*255)[2] Unknown");
}

TEST(MenuConfig, AvailableObjectsAreNamedForTheFilters) {
  struct Case {
    const char* ln;
    const char* cls;
    int attr;
    const char* name;
  } cases[] = {
      {"0100010800FF", "Register", 2, "_O0100010800FF_Register_2_D8_"},
      {"0000800000FF", "MenuList", 6, "_O0000800000FF_MenuList_6_man_"},
      {"0100600100FF", "Data", 2, "_O0100600100FF_Data_2_"},   // group C 96: no D mark
      {"0000010000FF", "Data", 2, "_O0000010000FF_Data_2_"},
      {"0100010680FF", "Register", 2, "_O0100010680FF_Register_2_D6_man_"},
  };
  for (const Case& c : cases) EXPECT_EQ(EnergyListName(c.ln, c.cls, c.attr), c.name) << c.ln;

  QDomDocument doc;
  doc.setContent(QStringLiteral(
      "<r><EnergyList/><List><filterClass><Credit><A3 A=\"3\" en=\"current_credit_amount\"/></Credit></filterClass></List></r>"));
  QDomElement energy = xml::Child(doc.documentElement(), "EnergyList");
  const QDomElement list = xml::Child(doc.documentElement(), "List");
  // The duplicate logical name, the clock and the object with only attribute 1 add no node. The
  // credit object takes its text from the A3 child of Credit under filterClass.
  const QList<TMenuObject> objects{{3, "0100010800FF", {1, 2, 3}, "Active energy"},
                                   {3, "0100010800FF", {1, 2, 3}, "Duplicate"},
                                   {8, "0000010000FF", {1, 2}, "Clock"},
                                   {1, "0000600100FF", {1}, "No value attribute"},
                                   {9005, "0000800000FF", {1, 2, 6}, "Menu"},
                                   {112, "0000130A00FF", {1, 2, 3}, "Credit"}};
  // The set of names already built is shared by both builds.
  QSet<QString> seen;
  BuildEnergyList(energy, objects, list, seen);
  QStringList names;
  for (const QDomElement& e : xml::Children(energy)) names << e.tagName();
  EXPECT_EQ(names, (QStringList{"_O0100010800FF_Register_2_D8_", "_O0000800000FF_MenuList_6_man_",
                                "_O0000130A00FF_Credit_3_"}));
  const QDomElement reg = xml::ChildAt(energy, 0);
  // OBIS is written as the six decimal groups separated by commas, ending in a colon.
  EXPECT_EQ(reg.attribute("OBIS"), "1,0,1,8,0,255:");
  EXPECT_EQ(reg.attribute("A"), "2");
  // The text starts with C.D.E in brackets; the trailing blank stands where an attribute text
  // would go.
  EXPECT_EQ(reg.attribute("en"), "(1.8.0) Active energy ");
  EXPECT_EQ(xml::ChildAt(energy, 2).attribute("en"), "(19.10.0) Credit current_credit_amount");
  // A second build adds nothing already there.
  BuildEnergyList(energy, objects, list, seen);
  EXPECT_EQ(xml::ChildCount(energy), 3);
}

TEST(MenuConfig, FiltersNeedEveryGroup) {
  TxFilters f;
  // An empty filter set passes every name.
  EXPECT_TRUE(f.Check("_O0100010800FF_Register_2_D8_")) << "no filter passes everything";
  f.Add("Class", "_Register_;");
  f.Add("Electricity", "_D6_;");
  // A group with no tokens does not block anything, as the first check below shows.
  f.Add("Empty", "");
  EXPECT_TRUE(f.Check("_O0100010600FF_Register_2_D6_"));
  // The Electricity group needs _D6_, and this name has _D8_.
  EXPECT_FALSE(f.Check("_O0100010800FF_Register_2_D8_"));
  EXPECT_FALSE(f.Check("_O0100010600FF_ExtendedRegister_2_D6_")) << "_Register_ is not part of _ExtendedRegister_";
  f.Clear();
  // Tokens in one group are alternatives: either class passes.
  f.Add("Class", "_Data_;_Register_;");
  EXPECT_TRUE(f.Check("_O0000600100FF_Data_2_"));
  EXPECT_TRUE(f.Check("_O0100010800FF_Register_2_D8_"));
}
