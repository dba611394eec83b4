#pragma once
// Limiter (class 71): watches one monitored value and runs a script when it stays above or below its
// threshold for a minimum time. Attributes: 2 monitored_value, 3 threshold_active, 4 threshold_normal,
// 5 threshold_emergency (thresholds have the monitored value's type), 6 min_over_threshold_duration,
// 7 min_under_threshold_duration (s), 8 emergency_profile, 9 emergency_profile_group_id_list,
// 10 emergency_profile_active, 11 actions.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cosem/Clock.h"
#include "cosem/StructAccess.h"

namespace qorv {

// {long-unsigned class_id, octet-string(6) logical_name, integer attribute_index}
class TMonitoredValue final : public TStruct {
public:
  TMonitoredValue() = default;
  TMonitoredValue(int classId, const TObis& ln, int attributeIndex)
      : ClassId(classId), LogicalName(ln), AttributeIndex(attributeIndex) {}
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;

  int ClassId = 0;
  TObis LogicalName;
  int AttributeIndex = 0;
};

// {long-unsigned emergency_profile_id, octet-string(12) emergency_activation_time, double-long-unsigned
// emergency_duration}
class TEmergencyProfile final : public TStruct {
public:
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;

  int Id = 0;
  std::shared_ptr<TClock> ActivationTime;
  uint32_t Duration = 0;
};

// {octet-string(6) script_logical_name, long-unsigned script_selector}. An action whose script is unknown is
// written as the empty script (all-zero logical name, selector 0): the actions structure always carries
// both members, as the standard requires.
struct TLimiterAction {
  TObis ScriptLN{0, 0, 0, 0, 0, 0};
  int ScriptSelector = 0;

  bool IsEmpty() const { return ScriptLN == TObis(0, 0, 0, 0, 0, 0); }
  void Clear() { *this = TLimiterAction{}; }
};

// {action_over_threshold, action_under_threshold}
class TLimiterActions final : public TStruct {
public:
  void Load(const PVuxData& d) override;
  PVuxData Data() const override;
  // Keeps an action only when `known` accepts its script; the others become the empty script.
  void KeepKnown(const std::function<bool(const TObis&)>& known);

  TLimiterAction Over;
  TLimiterAction Under;
};

class TobjLimiter : public TCosemObject {
public:
  static constexpr int kClassId = 71;
  TobjLimiter(TDevice* device, const std::string& ln) : TCosemObject(device, ln, kClassId) {}

  std::shared_ptr<TMonitoredValue> MonitoredValue() const { return StructOf<TMonitoredValue>(2); }
  void SetMonitoredValue(const TMonitoredValue& v) { SetNew(2, v.Data()); }
  // Thresholds as values of the monitored value's type; null when not read.
  PVuxData Threshold(int attr) const { return ValueOf(attr); }
  void SetThreshold(int attr, const PVuxData& v);
  uint32_t MinOverThresholdDuration() const { return uint32_t(IntValue(6)); }
  void SetMinOverThresholdDuration(uint32_t s) { SetNew(6, cosem::UNumber(TDataType::double_long_unsigned, s)); }
  uint32_t MinUnderThresholdDuration() const { return uint32_t(IntValue(7)); }
  void SetMinUnderThresholdDuration(uint32_t s) { SetNew(7, cosem::UNumber(TDataType::double_long_unsigned, s)); }
  std::shared_ptr<TEmergencyProfile> EmergencyProfile() const { return StructOf<TEmergencyProfile>(8); }
  void SetEmergencyProfile(const TEmergencyProfile& p) { SetNew(8, p.Data()); }
  std::vector<int> EmergencyProfileGroupIdList() const;
  void SetEmergencyProfileGroupIdList(const std::vector<int>& ids);
  bool EmergencyProfileActive() const { return IntValue(10) != 0; }
  std::shared_ptr<TLimiterActions> Actions() const { return StructOf<TLimiterActions>(11); }
  void SetActions(const TLimiterActions& a) { SetNew(11, a.Data()); }
};

void RegisterLimiterClasses();

} // namespace qorv
