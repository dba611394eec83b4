#include "cosem/PassRules.h"

#include <map>

namespace qorv {

namespace {

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

const std::map<uint16_t, TPassRule>& Rules() {
  static const std::map<uint16_t, TPassRule> rules = [] {
    std::map<uint16_t, TPassRule> r;
    // A data object is its value; a meter's own data objects (the 4G modem's PIN, states and cell quality)
    // carry more attributes, which their items name.
    r[1] = {TReadShape::GivenOrValue, TWriteShape::GivenOrValue, {}, {}};           // data
    r[3] = {TReadShape::Scaled, TWriteShape::Value, {}, {}};                        // register
    r[4] = {TReadShape::Scaled, TWriteShape::GivenIfChanged, {}, {}};               // extended register
    r[5] = {TReadShape::Scaled, TWriteShape::GivenIfChanged, {}, {}};               // demand register
    r[7] = {TReadShape::GivenOrBuffer, TWriteShape::Given, {}, {}};                 // profile generic
    r[15] = {TReadShape::GivenOrAccess, TWriteShape::CurrentValue, {}, {}};         // association LN
    // Classes whose nodes name one attribute each, or a method's access.
    for (uint16_t c : {8, 9, 11, 17, 19, 20, 23, 41, 42, 43, 44, 45, 47, 9006})
      r[c] = {TReadShape::GivenOrAccess, TWriteShape::GivenIfChanged, {}, {}};
    r[22] = {TReadShape::Children, TWriteShape::Children, {3, 4}, {}};              // single action schedule
    r[64] = {TReadShape::Given, TWriteShape::InvokeM2, {}, {}};                     // security setup
    std::vector<int> limiter = {-1};
    for (int i : Range(2, 11)) limiter.push_back(i);
    r[71] = {TReadShape::Children, TWriteShape::Children, limiter, {-1}};           // limiter
    r[91] = {TReadShape::GivenOrChildren, TWriteShape::Given, {-2, -1, 2, 4}, {}};  // manufacturer's display
    for (uint16_t c : {111, 112, 113})                                              // account, credit, charge
      r[c] = {TReadShape::AllChildren, TWriteShape::AllChildrenIfChanged, {}, {}};
    r[9005] = {TReadShape::Children, TWriteShape::ChildrenIfChanged, Range(2, 7), {}};
    return r;
  }();
  return rules;
}

} // namespace

const TPassRule& PassRuleOf(uint16_t classId) {
  static const TPassRule other;
  auto it = Rules().find(classId);
  return it == Rules().end() ? other : it->second;
}

int ScalerUnitAttributeOf(uint16_t classId, int attribute) {
  if ((classId == 3 || classId == 4) && attribute == 2) return 3;
  if (classId == 5 && (attribute == 2 || attribute == 3)) return 4;
  return 0;
}

bool IsEventCodeValue(uint16_t classId, const TObis& ln, int attribute) {
  return classId == 1 && attribute == 2 && ln.a == 0 && ln.b == 0 && ln.c == 96 && ln.d == 11 && ln.f == 255;
}

} // namespace qorv
