// The credit system's money amounts, bit lists, reference list and method parameters; the profile page's
// capture lists, period and depth checks and the end-of-billing schedule's execution times.

#include <gtest/gtest.h>

#include <QDomDocument>

#include "config/CreditSystem.h"
#include "config/ProfileSettings.h"

using namespace qorv;

TEST(CreditSystem, AmountsShowAndStoreWithTheCurrencyScale) {
  struct Shown {
    int scale;
    const char* stored;
    const char* shown;
  } shown[] = {{-2, "12345", "123.45"}, {-2, "5", "0.05"},   {-2, "-5", "-0.05"}, {-2, "-12345", "-123.45"},
               {0, "5", "5"},           {1, "3", "30"},      {1, "0", "0"},       {-3, "1000", "1.000"},
               {-2, "abc", "abc"},      {-2, "", ""}};
  for (const Shown& c : shown)
    EXPECT_EQ(TAmountCodec{c.scale}.Shown(c.stored), c.shown) << c.scale << " " << c.stored;

  struct Stored {
    int scale;
    const char* text;
    std::optional<qint64> stored;
  } stored[] = {
      {-2, "10", 1000},         {-2, "0.29", 29},   {-2, "0.295", 30},  {-2, "-0.295", -30}, {-2, "123.45", 12345},
      {0, "7", 7},              {1, "40", 4},       {1, "45", 5},       {-2, ".5", 50},      {-2, "12a", std::nullopt},
      {-2, "", std::nullopt},   {-2, ".", std::nullopt}, {-2, "1e3", std::nullopt},
      {-2, "21474836.47", 2147483647}, {-2, "21474836.48", std::nullopt},  // beyond double-long once scaled
  };
  for (const Stored& c : stored) {
    QString reason;
    EXPECT_EQ(TAmountCodec{c.scale}.Stored(c.text, INT32_MIN, INT32_MAX, &reason), c.stored) << c.scale << " " << c.text;
    if (!c.stored) EXPECT_FALSE(reason.isEmpty()) << c.text;
  }
}

TEST(CreditSystem, MethodParametersAreEncodedInTheirTypeOrRefused) {
  struct Case {
    const char* text;
    const char* type;
    const char* hex;  // nullptr: refused
  } cases[] = {
      {"1.5", "double-long", "0500000096"},
      {"-1", "double-long", "05FFFFFF9C"},
      {"abc", "double-long", nullptr},
      {"0.01", "integer", "0F01"},
      {"1.27", "integer", "0F7F"},
      {"1.28", "integer", nullptr},   // 128 does not fit an integer
      {"1", "visible-string", nullptr},
  };
  for (const Case& c : cases) {
    QString reason;
    const auto hex = AmountParameter(c.text, TAmountCodec{-2}, c.type, &reason);
    if (c.hex) EXPECT_EQ(hex.value_or("refused: " + reason), c.hex) << c.text;
    else EXPECT_FALSE(hex) << c.text;
  }
}

TEST(CreditSystem, BitListsKeepWhatTheyDoNotShow) {
  EXPECT_EQ(BitsOf("10100000", 5), (QList<bool>{true, false, true, false, false}));
  EXPECT_EQ(BitsOf("1", 3), (QList<bool>{true, false, false}));
  // Nothing read: the checks padded to the length asked.
  EXPECT_EQ(BitsWith("", {true, false, false, true, false}, 8), "10010000");
  // A read value keeps its length and the bits beyond the list.
  EXPECT_EQ(BitsWith("000001111111", {true, false, false, false, false}, 8), "100001111111");
  EXPECT_EQ(BitsWith("10", {false, true, true}, 8), "011");
}

TEST(CreditSystem, ReferenceListAndMethodAddresses) {
  EXPECT_EQ(ReferenceListOf("010209060000130A01FF09060000130A00FF"),
            (QStringList{"0000130A01FF", "0000130A00FF"}));
  EXPECT_EQ(ReferenceListOf(""), QStringList{});
  EXPECT_FALSE(ReferenceListOf("010209060000130A01FF"));  // one element missing
  EXPECT_FALSE(ReferenceListOf("0102090500130A01FF0906"));
  EXPECT_FALSE(ReferenceListOf("zz"));

  QDomDocument d;
  d.setContent(QStringLiteral(
      "<C><Credit OBIS=\"0-0:19.10.1*255\" Cl=\"112\"><SetAmountToValue M=\"2\" access=\"1\"/></Credit>"
      "<P><Reset OBIS=\"1,0,99,1,0,255:7:1:Action\"/></P><X><M M=\"1\"/></X><Y OBIS=\"0-0:19.0.0*255\" Cl=\"111\">"
      "<Bad M=\"x\"/></Y></C>"));
  const QDomElement root = d.documentElement();
  const auto credit = ItemMethodOf(root.firstChildElement("Credit").firstChildElement());
  ASSERT_TRUE(credit);
  EXPECT_EQ(credit->ClassId, 112);
  EXPECT_EQ(credit->Ln, "0.0.19.10.1.255");
  EXPECT_EQ(credit->Method, 2);
  EXPECT_TRUE(MethodGranted(root.firstChildElement("Credit").firstChildElement()));
  const auto reset = ItemMethodOf(root.firstChildElement("P").firstChildElement());
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->ClassId, 7);
  EXPECT_EQ(reset->Ln, "1.0.99.1.0.255");
  EXPECT_EQ(reset->Method, 1);
  EXPECT_FALSE(MethodGranted(root.firstChildElement("P").firstChildElement()));
  EXPECT_FALSE(ItemMethodOf(root.firstChildElement("X").firstChildElement())) << "no address above it";
  EXPECT_FALSE(ItemMethodOf(root.firstChildElement("Y").firstChildElement())) << "no method number";
}

TEST(ProfileSettings, CaptureListsKeepWhatTheyCannotDecode) {
  const QString reg = "020412000309060100010800FF0F02120000";
  ASSERT_EQ(CaptureObjectsText({{3, "1.0.1.8.0.255", 2, 0, {}}}), "0101" + reg);
  // A data index of 5 and an element of another shape come back exactly as read.
  const QString odd = "0202120003090401000108";
  const QString read = "0103" + reg + "020412000809060000010000FF0F02120005" + odd;
  const auto list = CaptureObjectsOf(read);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3);
  EXPECT_EQ((*list)[1].ClassId, 8);
  EXPECT_EQ((*list)[1].Ln, "0.0.1.0.0.255");
  EXPECT_EQ((*list)[1].DataIndex, 5);
  EXPECT_FALSE((*list)[2].Decoded());
  EXPECT_EQ(CaptureObjectsText(*list), read);

  QList<TCaptureObj> edited = *list;
  EXPECT_FALSE(AddCapture(edited, {3, "1.0.1.8.0.255", 2, 0, {}})) << "listed already";
  EXPECT_TRUE(AddCapture(edited, {3, "1.0.1.8.0.255", 3, 0, {}})) << "another attribute";
  EXPECT_TRUE(AddCapture(edited, {1, "0.0.0.0.0.0", 2, 0, {}}));
  EXPECT_TRUE(AddCapture(edited, {1, "0.0.0.0.0.0", 2, 0, {}})) << "an empty column may repeat";
  EXPECT_FALSE(AddCapture(edited, {1, "1.2.3", 2, 0, {}}));
  EXPECT_EQ(CaptureObjectsOf(CaptureObjectsText(edited))->size(), 6);

  for (const char* bad : {"", "02", "0102" "020412000309060100010800FF0F02120000", "zz"})
    EXPECT_FALSE(CaptureObjectsOf(bad)) << bad;
}

TEST(ProfileSettings, PeriodDepthAndLockout) {
  const QList<quint32> periods{0, 60, 120, 300, 600, 900, 1200, 1800, 3600, 86400};
  EXPECT_EQ(PeriodChoice(periods, 900), 5);
  EXPECT_EQ(PeriodChoice(periods, 1000), -1);
  QString reason;
  EXPECT_EQ(Uint32Of("4294967295", &reason), 4294967295u);
  for (const char* bad : {"x", "4294967296", "-1", "", "1.5", "+5"}) {
    EXPECT_FALSE(Uint32Of(bad, &reason)) << bad;
    EXPECT_EQ(reason, "0..4294967295");
  }
  EXPECT_FALSE(LockoutValid("1799"));
  EXPECT_TRUE(LockoutValid("1800"));
  EXPECT_FALSE(LockoutValid("x"));
}

TEST(ProfileSettings, ScheduleExecutionTimesAndWildcards) {
  const QString read = "0101020209040C0000000905FFFFFFFFFF";
  const auto times = ExecutionTimesOf(read);
  ASSERT_TRUE(times);
  ASSERT_EQ(times->size(), 1);
  EXPECT_EQ((*times)[0].Time.Hour, 12);
  EXPECT_EQ((*times)[0].Date.DayOfMonth, 0xFF);
  EXPECT_EQ(ExecutionTimesText(*times), read);
  EXPECT_EQ(ExecutionTimeText((*times)[0]), "* *.*.* 12:00:00");
  QList<TScheduleTime> first = *times;
  first[0].Date.DayOfMonth = 1;
  first[0].Time.Hour = 0;
  EXPECT_EQ(ExecutionTimesText(first), "010102020904000000000905FFFFFF01FF");
  EXPECT_FALSE(ExecutionTimesOf("0101020209040C000000"));

  const int positions[] = {0, 1, 2, 3, 33};
  const int codes[] = {0xFF, 0xFD, 0xFE, 1, 31};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(DayCode(positions[i]), codes[i]);
    EXPECT_EQ(DayPosition(codes[i]), positions[i]);
  }
  EXPECT_EQ(PartCode("x", 0, 59, 0xFF), 0xFF);
  EXPECT_EQ(PartCode("60", 0, 59, 0xFF), 0xFF);
  EXPECT_EQ(PartCode("30", 0, 59, 0xFF), 30);
}
