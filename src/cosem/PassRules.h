#pragma once
// What the configuration passes do with an object of each interface class where the device description
// names it: which attributes (and which methods' access) a description node stands for when a configuration
// is read, and what is sent when it is written. The rules belong to the classes; the passes only follow them.

#include <cstdint>
#include <vector>

#include "protocols/Obis.h"

namespace qorv {

enum class TReadShape {
  Given,            // the attribute the node's address names (nothing when it names none)
  Value,            // the value attribute 2
  GivenOrValue,     // the attribute the address names; the value attribute 2 when it names none
  Scaled,           // the value with its scaler and unit (registers)
  GivenOrBuffer,    // the named attribute; the buffer (2) is read as rows
  GivenOrAccess,    // the named attribute; without one, the access of the method -index
  GivenOrChildren,  // the named attribute; without one, the fixed children
  Children,         // the fixed children A<n>, and M<n> for methods' access
  AllChildren,      // every child A<n> / M<n> with n > 0
};

enum class TWriteShape {
  GivenIfChanged,   // the named attribute, when it (or a part of it) changed or the whole page is written
  Value,            // the value attribute 2, always
  GivenOrValue,     // the named attribute (the value attribute 2 when none is named), always
  Given,            // the named attribute, always
  CurrentValue,     // the named attribute, only when the node holds a current value
  Children,         // the fixed children, always
  ChildrenIfChanged,  // the fixed children that changed
  AllChildrenIfChanged,  // every child A<n> with n > 0 that changed
  InvokeM2,         // no attribute: the node's M2 child invokes method 2
};

struct TPassRule {
  TReadShape Read = TReadShape::Given;
  TWriteShape Write = TWriteShape::GivenIfChanged;
  std::vector<int> Attributes;  // the fixed children A<n>, in order (negative: manufacturer-specific)
  std::vector<int> Methods;     // the fixed children M<n> whose access is read
};

const TPassRule& PassRuleOf(uint16_t classId);

// The attribute that holds the scaler_unit of a value attribute: 3 for the value of a register or an extended
// register, 4 for the averages of a demand register; 0 for anything else.
int ScalerUnitAttributeOf(uint16_t classId, int attribute);

// An event code object 0.0.96.11.x.255 (data, value attribute): its value is a code of the event table.
bool IsEventCodeValue(uint16_t classId, const TObis& ln, int attribute);

} // namespace qorv
