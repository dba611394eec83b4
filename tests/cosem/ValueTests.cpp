// The value model: A-XDR vectors both ways, length forms and bounds, the text form and the type names.

#include <gtest/gtest.h>

#include "base/Errors.h"
#include "cosem/DataTypes.h"
#include "cosem/DlmsArray.h"
#include "cosem/Vux.h"

using namespace qorv;

namespace {

std::string Rep(const std::string& hexByte, int n) {
  std::string s;
  s.reserve(hexByte.size() * size_t(n));
  for (int i = 0; i < n; ++i) s += hexByte;
  return s;
}

std::string EncodeHex(const PVuxData& v) { return ToHex(v->Encode()); }

PVuxData FromHex(const std::string& hex) { return TDlmsComplex::NewVuxDataFromHex(QString::fromStdString(hex)); }

// Runs f and returns the error it raised (kind, id, code); fails the test when nothing is raised.
template <typename F>
TExceptionMess ErrorOf(F&& f) {
  try {
    f();
  } catch (const TLocalException& e) {
    return e.Record();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

struct Vector {
  const char* name;
  TDataType tag;
  std::string text; // the value's text form (canonical)
  std::string hex;  // complete encoding
};

class Codec : public testing::TestWithParam<Vector> {};

TEST_P(Codec, EncodesAndDecodesTheSameBytes) {
  const Vector& v = GetParam();
  PVuxData value = MakeValue(v.tag, QString::fromStdString(v.text));
  EXPECT_EQ(EncodeHex(value), v.hex);
  PVuxData back = FromHex(v.hex);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->typeN(), int(v.tag));
  EXPECT_EQ(back->Val().toString().toStdString(), v.text);
  EXPECT_TRUE(back->Equals(*value));
}

std::string Octets(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += ToHex(Bytes{uint8_t(i)});
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Codec,
    testing::Values(
        Vector{"boolean_true", TDataType::boolean_, "True", "0301"},
        Vector{"boolean_false", TDataType::boolean_, "False", "0300"},
        Vector{"bits_10110", TDataType::bit_string, "10110", "0405B0"},
        Vector{"bits_8_ones", TDataType::bit_string, "11111111", "0408FF"},
        Vector{"bits_empty", TDataType::bit_string, "", "0400"},
        Vector{"bits_128", TDataType::bit_string, Rep("1", 128), "048180" + Rep("FF", 16)},
        Vector{"double_long", TDataType::double_long, "-1", "05FFFFFFFF"},
        Vector{"double_long_unsigned", TDataType::double_long_unsigned, "1234", "06000004D2"},
        Vector{"octets_empty", TDataType::octet_string, "", "0900"},
        Vector{"octets_3", TDataType::octet_string, "010203", "0903010203"},
        Vector{"octets_12", TDataType::octet_string, Octets(12), "090C" + Octets(12)},
        Vector{"octets_127", TDataType::octet_string, Octets(127), "097F" + Octets(127)},
        Vector{"octets_128", TDataType::octet_string, Octets(128), "098180" + Octets(128)},
        Vector{"octets_200", TDataType::octet_string, Octets(200), "0981C8" + Octets(200)},
        Vector{"octets_256", TDataType::octet_string, Octets(256), "09820100" + Octets(256)},
        Vector{"visible", TDataType::visible_string, "ABC", "0A03414243"},
        Vector{"visible_300", TDataType::visible_string, Rep("A", 300), "0A82012C" + Rep("41", 300)},
        Vector{"utf8", TDataType::utf8_string, "AB", "0C024142"},
        Vector{"integer", TDataType::integer_, "-2", "0FFE"},
        Vector{"long", TDataType::long_, "-2", "10FFFE"},
        Vector{"unsigned", TDataType::unsigned_, "200", "11C8"},
        Vector{"long_unsigned", TDataType::long_unsigned, "4059", "120FDB"},
        Vector{"long64", TDataType::long64, "-1", "14FFFFFFFFFFFFFFFF"},
        Vector{"long64_unsigned", TDataType::long64_unsigned, "1", "150000000000000001"},
        Vector{"long64_unsigned_max", TDataType::long64_unsigned, "18446744073709551615", "15FFFFFFFFFFFFFFFF"},
        Vector{"enum", TDataType::enum_, "30", "161E"},
        Vector{"float32", TDataType::float32, "1.5", "173FC00000"},
        Vector{"float32_tenth", TDataType::float32, "0.1", "173DCCCCCD"},
        Vector{"float64", TDataType::float64, "1.5", "183FF8000000000000"},
        Vector{"date_time", TDataType::date_time, "07E80501030D050932FF8880", "1907E80501030D050932FF8880"},
        Vector{"date", TDataType::date_, "07E8050103", "1A07E8050103"},
        Vector{"time", TDataType::time_, "0D050932", "1B0D050932"}),
    [](const testing::TestParamInfo<Vector>& i) { return std::string(i.param.name); });

TEST(Codec, NullAndDecodedBooleans) {
  EXPECT_EQ(EncodeHex(MakeValue(TDataType::null_data)), "00");
  EXPECT_FALSE(FromHex("00")->Val().isValid());
  // Any non-zero byte reads as true; the encoder always writes 01.
  PVuxData b = FromHex("0305");
  EXPECT_EQ(b->Val().toString(), "True");
  EXPECT_EQ(EncodeHex(b), "0301");
}

TEST(Codec, BitStringBytesAreReadMostSignificantFirst) {
  EXPECT_EQ(FromHex("040AFFC0")->Val().toString(), "1111111111");
  EXPECT_EQ(FromHex("040C8010")->Val().toString(), "100000000001");
}

TEST(Codec, StructureAndListCounts) {
  PVuxData su = MakeList(TDataType::structure,
                         {MakeValue(TDataType::integer_, -2), MakeValue(TDataType::enum_, 30)});
  EXPECT_EQ(EncodeHex(su), "02020FFE161E");
  EXPECT_EQ(su->Val().toString(), "02020FFE161E");

  // Count forms: one byte below 128, then 0x81, 0x82, 0x83 with big-endian bytes.
  const std::pair<int, std::string> counts[] = {{127, "7F"},   {128, "8180"},   {200, "81C8"},
                                                {255, "81FF"}, {256, "820100"}, {65536, "83010000"}};
  for (const auto& [n, head] : counts) {
    std::vector<PVuxData> items;
    for (int i = 0; i < n; ++i) items.push_back(MakeValue(TDataType::unsigned_, i % 256));
    PVuxData a = MakeList(TDataType::array_, std::move(items));
    std::string hex = EncodeHex(a);
    EXPECT_EQ(hex.substr(0, 2 + head.size()), "01" + head) << n;
    PVuxData back = FromHex(hex);
    ASSERT_EQ(back->Count(), n);
    EXPECT_EQ(back->GetList(n - 1)->Val().toString().toInt(), (n - 1) % 256);
    EXPECT_TRUE(back->Equals(*a));
  }
}

TEST(Codec, NullDataStaysInItsList) {
  PVuxData v = FromHex("0203110100" "1102");
  ASSERT_EQ(v->Count(), 3);
  EXPECT_EQ(v->GetList(0)->Val().toString(), "1");
  EXPECT_EQ(v->GetList(1)->typeN(), 0);
  EXPECT_EQ(v->GetList(2)->Val().toString(), "2");
  EXPECT_EQ(EncodeHex(v), "02031101001102");
  // A longer declared length form is accepted; the encoder writes the shortest.
  EXPECT_EQ(EncodeHex(FromHex("0981020102")), "09020102");
}

TEST(Codec, NestingIsBoundedAt64Lists) {
  EXPECT_EQ(FromHex(Rep("0101", 64) + "00")->Count(), 1);
  TExceptionMess e = ErrorOf([&] { FromHex(Rep("0101", 65) + "00"); });
  EXPECT_EQ(e.GetKind(), "DataError");
  EXPECT_EQ(e.GetId(), TExceptions::eMaxSize);
}

TEST(Codec, UnsupportedTagsFailWithTheTagAsCode) {
  const std::pair<std::string, std::string> cases[] = {
      {"1300", "19"}, {"0700", "7"}, {"1C00", "28"}, {"0201" "0800", "8"}, {"FF", "255"}};
  for (const auto& [hex, code] : cases) {
    TExceptionMess e = ErrorOf([&] { FromHex(hex); });
    EXPECT_EQ(e.GetKind(), "DataError") << hex;
    EXPECT_EQ(e.GetId(), TExceptions::eDataUnsupported) << hex;
    EXPECT_EQ(e.GetCode(), code) << hex;
  }
}

TEST(Codec, MalformedOrShortDataIsAParserError) {
  const char* cases[] = {
      "0981",              // long form with its byte missing
      "098000",            // 0x80 is no length
      "0185000000000000",  // more than four length bytes
      "0181FF00",          // 255 elements declared, one byte left
      "0184FFFFFFFF00",    // a count far beyond the data
      "0984FFFFFFFF",      // a length beyond INT32
      "09050102",          // octets run short
      "0409FF",            // 9 bits need two bytes
      "06000004",          // number cut short
      "1907E80501",        // date-time cut short
      "0A0241",            // visible-string cut short
      "020211",            // element body missing
      "0900FF",            // trailing byte after a complete value
  };
  for (const char* hex : cases) {
    TExceptionMess e = ErrorOf([&] { FromHex(hex); });
    EXPECT_EQ(e.GetKind(), "DataParserError") << hex;
    EXPECT_EQ(e.GetId(), TExceptions::eGetPosition) << hex;
  }
}

TEST(Codec, DecodingFromAStreamLeavesPaddingUnread) {
  TData d(Bytes{0x06, 0x00, 0x00, 0x04, 0xD2, 0x00, 0x00, 0x00});
  PVuxData v = TDlmsComplex::Decode(d);
  EXPECT_EQ(v->Val().toString(), "1234");
  EXPECT_EQ(d.getPosition(), 5);
}

TEST(TextForm, HexKinds) {
  PVuxData o = MakeValue(TDataType::octet_string, "01|02|03");
  EXPECT_EQ(o->Val().toString(), "010203");
  EXPECT_EQ(o->getSize(), 3);
  o->SetVal("0a0b");
  EXPECT_EQ(o->Val().toString(), "0A0B");
  EXPECT_EQ(o->ToHex(), "09020A0B");
  for (const char* bad : {"0A0", "0G", "XY"}) {
    EXPECT_EQ(ErrorOf([&] { o->SetVal(bad); }).GetId(), TExceptions::eDataUnsupported) << bad;
    EXPECT_EQ(o->Val().toString(), "0A0B") << "unchanged after " << bad;
  }
  // Fixed-size kinds take exactly their octets.
  PVuxData dt = MakeValue(TDataType::date_time);
  TExceptionMess e = ErrorOf([&] { dt->SetVal("07E80501"); });
  EXPECT_EQ(e.GetCode(), "25");
  EXPECT_EQ(ErrorOf([&] { dt->Encode(); }).GetId(), TExceptions::eDataUnsupported);
  uint8_t rec[6] = {};
  EXPECT_EQ(MakeValue(TDataType::octet_string, "0000600100FF0102")->ToRecord(rec), 6u);
  EXPECT_EQ(Bytes(rec, rec + 6), (Bytes{0, 0, 0x60, 1, 0, 0xFF}));
}

TEST(TextForm, NumbersAreRangeChecked) {
  struct Case {
    TDataType tag;
    QVariant in;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {TDataType::unsigned_, "255", true, "255"},
      {TDataType::unsigned_, "256", false, ""},
      {TDataType::unsigned_, "-1", false, ""},
      {TDataType::integer_, "-128", true, "-128"},
      {TDataType::integer_, "128", false, ""},
      {TDataType::long_unsigned, 65535, true, "65535"},
      {TDataType::long_unsigned, 65536, false, ""},
      {TDataType::double_long, " +42 ", true, "42"},
      {TDataType::double_long, "2147483648", false, ""},
      {TDataType::double_long_unsigned, 3.0, true, "3"},
      {TDataType::double_long_unsigned, 3.5, false, ""},
      {TDataType::double_long_unsigned, "12abc", false, ""},
      {TDataType::long64, "-9223372036854775808", true, "-9223372036854775808"},
      {TDataType::long64_unsigned, "18446744073709551616", false, ""},
      {TDataType::enum_, "x", false, ""},
      {TDataType::float64, "2,5", true, "2.5"},
      {TDataType::float32, "1e39", false, ""},
      // The largest float's own text reads back (as a double it is a little above the float).
      {TDataType::float32, "-3.4028235e+38", true, "-3.4028235e+38"},
      {TDataType::float32, "3.4028236e+38", false, ""},
      {TDataType::boolean_, "TRUE", true, "True"},
      {TDataType::boolean_, "false", true, "False"},
      {TDataType::boolean_, "2", true, "True"},
      {TDataType::boolean_, "0", true, "False"},
      {TDataType::boolean_, "yes", false, ""},
      {TDataType::bit_string, "1012", false, ""},
  };
  for (const Case& c : cases) {
    PVuxData v = MakeValue(c.tag);
    QString before = v->Val().toString();
    if (c.ok) {
      v->SetVal(c.in);
      EXPECT_EQ(v->Val().toString().toStdString(), c.text) << c.in.toString().toStdString();
    } else {
      TExceptionMess e = ErrorOf([&] { v->SetVal(c.in); });
      EXPECT_EQ(e.GetId(), TExceptions::eDataUnsupported) << c.in.toString().toStdString();
      EXPECT_EQ(v->Val().toString(), before) << "unchanged after " << c.in.toString().toStdString();
    }
  }
}

TEST(TextForm, EightBitTextIsWindows1251) {
  PVuxData v = MakeValue(TDataType::visible_string, QString::fromUtf8("Счётчик"));
  EXPECT_EQ(v->ToHex(), "0A07D1F7B8F2F7E8EA");
  EXPECT_EQ(FromHex("0A07D1F7B8F2F7E8EA")->Val().toString(), QString::fromUtf8("Счётчик"));
  // A character the code page cannot hold is an error, not a silent "?".
  EXPECT_EQ(ErrorOf([&] { v->SetVal(QString::fromUtf8("zażółć")); }).GetId(), TExceptions::eDataUnsupported);
  // Octets given as bytes are kept as they are.
  v->SetVal(QByteArray("\x00\x98\x41", 3));
  EXPECT_EQ(v->ToHex(), "0A03009841");
}

TEST(TextForm, ListsTakeACompleteEncoding) {
  PVuxData l = MakeValue(TDataType::array_);
  l->SetVal("");
  EXPECT_EQ(l->Count(), 0);
  l->SetVal("02020FFE161E");
  EXPECT_EQ(l->typeN(), 2);
  EXPECT_EQ(l->Count(), 2);
  EXPECT_EQ(l->ToHex(), "");
  // A scalar encoding is refused and leaves the list alone.
  EXPECT_EQ(ErrorOf([&] { l->SetVal("0903010203"); }).GetId(), TExceptions::eDataUnsupported);
  EXPECT_EQ(l->Val().toString(), "02020FFE161E");

  EXPECT_EQ(TDlmsComplex::NewVuxDataStat(QString()), nullptr);
  EXPECT_EQ(TDlmsComplex::NewVuxDataFromHex(""), nullptr);
  EXPECT_EQ(TDlmsComplex::NewVuxDataStat(QStringLiteral("0903010203"))->Val().toString(), "010203");
}

TEST(Values, CloneIsDeep) {
  PVuxData a = FromHex("020209020102" "1101");
  PVuxData b = a->clone();
  b->GetList(0)->SetVal("FF");
  EXPECT_EQ(a->GetList(0)->Val().toString(), "0102");
  EXPECT_FALSE(a->Equals(*b));
}

TEST(TypeNames, ToName) {
  const std::pair<int, const char*> cases[] = {
      {0, "null-data"},  {1, "array"},           {2, "structure"}, {3, "boolean"},   {4, "bit-string"},
      {6, "double-long-unsigned"}, {7, "r07"},   {11, "r0B"},      {12, "utf8-string"}, {16, "long"},
      {17, "unsigned"},  {19, "compact-array"},  {21, "long64-unsigned"}, {22, "enum"}, {25, "date-time"},
      {26, "date"},      {27, "time"},           {28, ""}};
  for (const auto& [tag, name] : cases) EXPECT_EQ(DataTypeToName(tag), name) << tag;
}

TEST(TypeNames, FromDescriptionNames) {
  const std::pair<const char*, int> cases[] = {
      {"octet_string[6]", 9}, {"OCTET_STRING(6)", 9}, {"octetstring", 9}, {"octet-string", 9},
      {"uint32", 6},          {"u32", 6},             {"Long", 16},       {"uint16", 18},
      {"u16", 18},            {"longunsigned", 18},   {"long_unsigned", 18}, {"LONG-UNSIGNED", 18},
      {"u8", 17},             {"int8", 15},           {"date", 26},       {"date-time", 25},
      {"time", 27},           {"array", 1},           {"null-data", 0},   {"enum", 22},
      {"visiblestring", 10},  {"uint8", -1},          {"int32", -1},      {"bool", -1},
      {"", -1},               {"r07", 7}};
  for (const auto& [name, tag] : cases) EXPECT_EQ(DataTypeFromName(name), tag) << name;
  EXPECT_EQ(ErrorOf([] { TDlmsComplex::NewVuxDataStat(DataTypeFromName("r07")); }).GetCode(), "7");
}

TEST(TypeNames, Units) {
  const std::pair<int, const char*> cases[] = {
      {0, "None"},        {13, "Volume"},          {14, "CorrectedVolume"}, {16, "CorrectedVolume"},
      {17, "VolumeFlux"}, {18, "CorrectedVolumeF"}, {19, "Volume"},          {27, "ActivePower"},
      {30, "ActiveEnergy"}, {35, "Voltage"},       {42, "MagneticFeldStrength"}, {51, "Conductance"},
      {52, ""},           {253, ""},               {254, "OtherUnit"},      {255, "NoUnit"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(UnitName(code), name) << code;
}

// A typed view item: {unsigned id, octet-string name}.
struct TPair final : TStruct {
  int Id = 0;
  QString Name;
  void Load(const PVuxData& d) override {
    Id = d->GetList(0)->Val().toInt();
    Name = d->GetList(1)->Val().toString();
  }
  PVuxData Data() const override {
    return MakeList(TDataType::structure, {MakeValue(TDataType::unsigned_, Id), MakeValue(TDataType::octet_string, Name)});
  }
};

TEST(DlmsArray, LoadsItemsAndBuildsTheArrayBack) {
  const QString hex = "0102" "02021101090101" "0202110209020203";
  TDlmsArray<TPair> a(hex);
  ASSERT_EQ(a.Count(), 2);
  EXPECT_EQ(a.Get(1)->Id, 2);
  EXPECT_EQ(a.Get(1)->Name, "0203");
  auto added = a.Add();
  added->Id = 7;
  EXPECT_EQ(a.Count(), 3);
  a.Del(0);
  EXPECT_EQ(ToHex(a.Data()->Encode()), "0102" "0202110209020203" "020211070900");
}

} // namespace
