/*
 * Converts the limiter's structured attributes between value trees and plain fields, and sets its
 * thresholds and emergency group list as pending values. Each Load reads members by position with
 * Field, and each Data builds the structure in the same order, so a value that is loaded and
 * written back keeps its layout.
 */
#include "cosem/Limiter.h"

namespace qorv {

using namespace cosem;

void TMonitoredValue::Load(const PVuxData& d) {
  ClassId = int(UIntOf(Field(d, 0, 3)));
  LogicalName = ObisOf(Field(d, 1, 3));
  AttributeIndex = int(IntOf(Field(d, 2, 3)));
}

PVuxData TMonitoredValue::Data() const {
  // ClassId and AttributeIndex are narrowed to the widths of their encodings, 16-bit unsigned and
  // 8-bit signed.
  return MakeList(TDataType::structure, {UNumber(TDataType::long_unsigned, uint16_t(ClassId)), ObisValue(LogicalName),
                                         Number(TDataType::integer_, int8_t(AttributeIndex))});
}

void TEmergencyProfile::Load(const PVuxData& d) {
  Id = int(UIntOf(Field(d, 0, 3)));
  ActivationTime = ClockOf(Field(d, 1, 3));
  Duration = uint32_t(UIntOf(Field(d, 2, 3)));
}

PVuxData TEmergencyProfile::Data() const {
  return MakeList(TDataType::structure, {UNumber(TDataType::long_unsigned, uint16_t(Id)),
                                         ClockValue(ActivationTime, "emergency_activation_time"),
                                         UNumber(TDataType::double_long_unsigned, Duration)});
}

namespace {

TLimiterAction ActionOf(const PVuxData& d) {
  TLimiterAction a;
  a.ScriptLN = ObisOf(Field(d, 0, 2));
  a.ScriptSelector = int(UIntOf(Field(d, 1, 2)));
  return a;
}

PVuxData ActionValue(const TLimiterAction& a) {
  return MakeList(TDataType::structure,
                  {ObisValue(a.ScriptLN), UNumber(TDataType::long_unsigned, uint16_t(a.ScriptSelector))});
}

} // namespace

void TLimiterActions::Load(const PVuxData& d) {
  Over = ActionOf(Field(d, 0, 2));
  Under = ActionOf(Field(d, 1, 2));
}

PVuxData TLimiterActions::Data() const { return MakeList(TDataType::structure, {ActionValue(Over), ActionValue(Under)}); }

// Empty actions are never passed to known, so only an action with a set script can be cleared.
void TLimiterActions::KeepKnown(const std::function<bool(const TObis&)>& known) {
  if (!Over.IsEmpty() && !known(Over.ScriptLN)) Over.Clear();
  if (!Under.IsEmpty() && !known(Under.ScriptLN)) Under.Clear();
}

void TobjLimiter::SetThreshold(int attr, const PVuxData& v) {
  // Only the threshold attributes 3 to 5 take a value here, and a null value is refused the same
  // way, with the attribute number as the code.
  if (attr < 3 || attr > 5 || !v) throw TLocalException("DataError", std::to_string(attr), TExceptions::eDataUnsupported);
  SetNew(attr, v->clone());
}

std::vector<int> TobjLimiter::EmergencyProfileGroupIdList() const {
  std::vector<int> out;
  PVuxData v = ValueOf(9);
  // An unread attribute 9 gives an empty list rather than an error; a value that was read is taken
  // as an array, and each item becomes an unsigned group id.
  if (!v) return out;
  const IVuxData& list = ListOf(v, int(TDataType::array_));
  for (int i = 0; i < list.Count(); ++i) out.push_back(int(UIntOf(list.GetList(i))));
  return out;
}

void TobjLimiter::SetEmergencyProfileGroupIdList(const std::vector<int>& ids) {
  std::vector<PVuxData> items;
  // Each id is narrowed to long-unsigned, and the new array replaces the whole attribute.
  for (int id : ids) items.push_back(UNumber(TDataType::long_unsigned, uint16_t(id)));
  SetNew(9, MakeList(TDataType::array_, std::move(items)));
}

void RegisterLimiterClasses() { RegisterClassOf<TobjLimiter>(); }

} // namespace qorv
