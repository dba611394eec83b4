#pragma once
// The A-XDR data-type tags with their text names, the physical unit names and the COSEM class names.

#include <QString>
#include <cstdint>
#include <string>

namespace qorv {

// One byte on the wire before every value.
enum class TDataType : uint8_t {
  null_data = 0,
  array_ = 1,
  structure = 2,
  boolean_ = 3,
  bit_string = 4,
  double_long = 5,
  double_long_unsigned = 6,
  r07 = 7,
  r08 = 8,
  octet_string = 9,
  visible_string = 10,
  r0B = 11,
  utf8_string = 12,
  r0D = 13,
  r0E = 14,
  integer_ = 15,
  long_ = 16,
  unsigned_ = 17,
  long_unsigned = 18,
  compact_array = 19,
  long64 = 20,
  long64_unsigned = 21,
  enum_ = 22,
  float32 = 23,
  float64 = 24,
  date_time = 25,
  date_ = 26,
  time_ = 27,
};
constexpr int kLastDataType = 27;

// True for the tags the value model can hold (0..6, 9, 10, 12, 15..18, 20..27).
bool IsSupportedDataType(int tag);

// "octet-string", "array", "r07"...; empty for a tag above 27.
std::string DataTypeToName(int tag);
// The tag for a name as the device description writes it ("octet_string[6]" 9, "uint32" 6, "Long" 16);
// -1 when unknown.
int DataTypeFromName(const QString& name);

// Display name of a physical unit code ("ActiveEnergy" for 30); empty for 52..253.
std::string UnitName(int code);

// Name of a COSEM interface class id ("Register" for 3); empty for an unknown id.
std::string ObjectTypeToName(int classId);

} // namespace qorv
