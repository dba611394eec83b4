// Data, register, extended and demand register: scaling and units from the bytes a meter sends, where
// writes go, and the static scaler_unit that a read of all attributes does not ask for again.

#include <gtest/gtest.h>

#include <QLocale>

#include "FakeProtocol.h"
#include "cosem/Register.h"
#include "cosem/TimeZone.h"

using namespace qorv;
using qorv::test::FakeProtocol;

namespace {

Bytes H(const char* hex) { return ParseHex(hex); }

template <typename T>
std::shared_ptr<T> Make(int classId, const char* ln) {
  auto o = std::dynamic_pointer_cast<T>(NewDlmsObject(nullptr, classId, ln));
  EXPECT_TRUE(o) << "class " << classId << " has no typed object";
  return o;
}

struct ScalingCase {
  const char* name;
  const char* value;      // attribute 2
  const char* scalerUnit; // attribute 3; empty for none
  int scaler;
  double factor;
  int unit;
  const char* unitText;
  const char* shown; // ScaledValue as text
};

class RegisterScaling : public testing::TestWithParam<ScalingCase> {};

TEST_P(RegisterScaling, ShowsTheScaledValueInItsUnit) {
  const ScalingCase& c = GetParam();
  auto reg = Make<TobjRegister>(3, "1.0.1.8.0.255");
  reg->DlmsSetRaw(2, H(c.value));
  if (*c.scalerUnit) reg->DlmsSetRaw(3, H(c.scalerUnit));
  EXPECT_EQ(reg->Scaler(), c.scaler);
  EXPECT_DOUBLE_EQ(reg->ScalerF(), c.factor);
  EXPECT_EQ(reg->Unit(), c.unit);
  EXPECT_EQ(reg->UnitText(), QString::fromLatin1(c.unitText));
  double shown = ScaledValue(reg->Value().toDouble(), reg->Scaler());
  EXPECT_EQ(QString::number(shown, 'g', 15), QString::fromLatin1(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Registers, RegisterScaling,
    testing::Values(
        ScalingCase{"energy_centi", "060001E240", "02020FFE161E", -2, 0.01, 30, "ActiveEnergy", "1234.56"},
        ScalingCase{"kilo", "1105", "02020F03161B", 3, 1000, 27, "ActivePower", "5000"},
        ScalingCase{"no_scaler_unit", "060001E240", "", 0, 1, 0, "None", "123456"},
        ScalingCase{"small_value_exact", "1123", "02020FFE161E", -2, 0.01, 30, "ActiveEnergy", "0.35"},
        ScalingCase{"current_milli", "0600001403", "02020FFD1621", -3, 0.001, 33, "Current", "5.123"},
        ScalingCase{"voltage_deci", "12090A", "02020FFF1623", -1, 0.1, 35, "Voltage", "231.4"},
        ScalingCase{"negative_power", "05FFFFFF9C", "02020F00161B", 0, 1, 27, "ActivePower", "-100"},
        ScalingCase{"no_unit", "1003DB", "02020FFD16FF", -3, 0.001, 255, "NoUnit", "0.987"},
        // Malformed scaler_unit: not a structure, or one element only; read as no scaling.
        ScalingCase{"scaler_unit_octets", "1105", "0902FE1E", 0, 1, 0, "None", "5"},
        ScalingCase{"scaler_unit_short", "1105", "02010FFE", 0, 1, 0, "None", "5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScaledValue, DividesForNegativeScalersSoDecimalsStayExact) {
  EXPECT_DOUBLE_EQ(ScalerFactor(-2), 0.01);
  EXPECT_DOUBLE_EQ(ScalerFactor(3), 1000);
  EXPECT_DOUBLE_EQ(ScalerFactor(0), 1);
  // 35 * 0.01 is 0.35000000000000003; the shown value must be the double nearest 0.35.
  EXPECT_NE(35 * ScalerFactor(-2), 0.35);
  EXPECT_EQ(ScaledValue(35, -2), 0.35);
  EXPECT_EQ(QString::number(ScaledValue(35, -2), 'g', QLocale::FloatingPointShortest), "0.35");
  EXPECT_DOUBLE_EQ(ScaledValue(7, 2), 700);
}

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

TEST(RegisterWrites, ValueGoesToNewDataAndSetValueFillsTheLocalRecord) {
  auto reg = Make<TobjRegister>(3, "1.0.1.8.0.255");
  // Never read: no type to send, and nothing changes.
  EXPECT_EQ(ErrorOf([&] { reg->SetValue(QVariant(5)); }).GetId(), TExceptions::eUnknownDataType);
  EXPECT_FALSE(reg->GetAttributes(2)->HasNewData());
  EXPECT_FALSE(reg->Value().isValid());

  reg->DlmsSetRaw(2, H("060001E240"));
  reg->SetValue(QVariant(7));
  EXPECT_EQ(reg->Value().toString(), "123456") << "the value read stays";
  EXPECT_EQ(ToHex(reg->GetAttributes(2)->NewDataValue()->Encode()), "0600000007");

  reg->SetValue(18, QVariant(9));
  EXPECT_EQ(reg->DataType(), 18);
  EXPECT_EQ(reg->Value().toString(), "9");
}

TEST(RegisterWrites, DataValueFallsBackToTheDefaultAndWritesGoToNewData) {
  auto data = Make<TobjData>(1, "0.0.96.1.0.255");
  EXPECT_EQ(data->DataType(), 0);
  data->GetAttributes(2)->DefData = MakeValue(TDataType::visible_string, "VUX");
  EXPECT_EQ(data->Value().toString(), "VUX");
  data->SetValue(10, QVariant("ABC"));
  EXPECT_FALSE(data->GetAttributes(2)->Data);
  EXPECT_EQ(data->GetAttributes(2)->NewValue().toString(), "ABC");
  // Through the interface shared with the register.
  IobjSingleData& single = *data;
  data->DlmsSetRaw(2, H("1101"));
  single.SetValue(QVariant(2));
  EXPECT_EQ(ToHex(data->GetAttributes(2)->NewDataValue()->Encode()), "1102");
}

TEST(RegisterWrites, ExtendedRegisterValueFillsData) {
  auto ext = Make<TobjExtendedRegister>(4, "1.0.1.6.0.255");
  ext->DlmsSetRaw(2, H("0600000992"));
  ext->SetValue(QVariant(10));
  EXPECT_EQ(ext->Value().toString(), "10");
  EXPECT_EQ(ext->GetAttributes(2)->NewDataValue()->Val().toString(), "2450") << "nothing pending was changed";
}

TEST(DemandRegister, AccessorsReadTheirAttributesAndDefaultWhenEmpty) {
  SetTimeZoneInfo(std::make_shared<TQtTimeZoneInfo>(QTimeZone(7200)));
  SetClockNow(std::make_shared<TFixedClockNow>(MakeLocal(QDate(2024, 5, 1), QTime(10, 0))));
  auto dem = Make<TobjDemandRegister>(5, "1.0.1.4.0.255");
  EXPECT_EQ(dem->Status(), "00");
  EXPECT_EQ(dem->Period(), 0);
  EXPECT_EQ(dem->NumberOfPeriods(), 0);
  EXPECT_FALSE(dem->CaptuteTime().isValid());
  EXPECT_FALSE(dem->CurrentAverageValue().isValid());

  dem->DlmsSetRaw(2, H("060000044C"));
  dem->DlmsSetRaw(3, H("060000041A"));
  dem->DlmsSetRaw(4, H("02020F00161B"));
  dem->DlmsSetRaw(5, H("1105"));
  dem->DlmsSetRaw(6, H("090C07E805010309000000FF8800")); // 09:00 at UTC+2
  dem->DlmsSetRaw(8, H("0600000384"));
  dem->DlmsSetRaw(9, H("120001"));
  EXPECT_EQ(dem->CurrentAverageValue().toString(), "1100");
  EXPECT_EQ(dem->LastAverageValue().toString(), "1050");
  EXPECT_EQ(dem->Unit(), 27);
  EXPECT_EQ(dem->Status(), "05");
  EXPECT_EQ(dem->Period(), 900);
  EXPECT_EQ(dem->NumberOfPeriods(), 1);
  EXPECT_EQ(dem->CaptuteTime(), MakeLocal(QDate(2024, 5, 1), QTime(9, 0)));
  dem->DlmsSetRaw(5, H("11AB"));
  EXPECT_EQ(dem->Status(), "AB");
  // A capture time that is no date-time shows as none rather than failing.
  dem->DlmsSetRaw(7, H("1100"));
  EXPECT_FALSE(dem->StartTimeCurrent().isValid());
  SetTimeZoneInfo(nullptr);
  SetClockNow(nullptr);
}

// The scaler_unit is static: once it holds data, a read of all attributes does not ask for it again.
TEST(RegisterReadAll, StaticScalerUnitIsReadOnce) {
  TDevice device;
  auto fake = std::make_shared<FakeProtocol>();
  device.AddProtocol(fake);
  auto reg = std::dynamic_pointer_cast<TobjRegister>(NewDlmsObject(&device, 3, "1.0.1.8.0.255"));
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->AttributeList(), std::vector<int>{1}) << "a fresh object holds only attribute 1";
  for (int i : {2, 3}) reg->GetAttributes(i)->Access = 1;
  EXPECT_TRUE(reg->GetAttributes(3)->IsStatic);
  EXPECT_FALSE(reg->GetAttributes(2)->IsStatic);
  fake->Get[FakeProtocol::KeyOf(3, "1.0.1.8.0.255", 2)] = {H("060001E240")};
  fake->Get[FakeProtocol::KeyOf(3, "1.0.1.8.0.255", 3)] = {H("02020FFE161E")};
  reg->getRequest(nullptr, false, 0, {});
  reg->getRequest(nullptr, false, 0, {});
  std::vector<int> asked;
  for (const Bytes& a : fake->Apdus) asked.push_back(a.at(11));
  EXPECT_EQ(asked, (std::vector<int>{2, 3, 2}));
  EXPECT_EQ(reg->Scaler(), -2);
}

TEST(DemandRegisterReadAll, StaticAttributesAreFourEightAndNine) {
  auto dem = Make<TobjDemandRegister>(5, "1.0.1.4.0.255");
  std::vector<int> statics;
  for (int i = 2; i <= 9; ++i)
    if (dem->GetAttributes(i)->IsStatic) statics.push_back(i);
  EXPECT_EQ(statics, (std::vector<int>{4, 8, 9}));
  EXPECT_EQ(dem->AttributeIndex("number_of_periods"), 9);
}

} // namespace
