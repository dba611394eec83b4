#pragma once
// The simulator's own small A-XDR reader and writer. It never trusts a length: every count is checked
// against the bytes that are there before anything is read or allocated, and nesting is bounded.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/Bytes.h"

namespace qorv::sim {

namespace tag {
constexpr uint8_t kNull = 0, kArray = 1, kStructure = 2, kBoolean = 3, kBitString = 4, kInt32 = 5, kUInt32 = 6,
                  kOctetString = 9, kVisibleString = 10, kUtf8String = 12, kBcd = 13, kInt8 = 15, kInt16 = 16,
                  kUInt8 = 17, kUInt16 = 18, kCompactArray = 19, kInt64 = 20, kUInt64 = 21, kEnum = 22,
                  kFloat32 = 23, kFloat64 = 24, kDateTime = 25, kDate = 26, kTime = 27;
}

constexpr int kMaxDepth = 16;

// A bounded cursor over received bytes.
class TReader {
public:
  TReader(const uint8_t* p, size_t n) : FP(p), FN(n) {}
  explicit TReader(const Bytes& b) : FP(b.data()), FN(b.size()) {}
  size_t Pos() const { return FPos; }
  size_t Left() const { return FN - FPos; }
  bool AtEnd() const { return FPos >= FN; }
  const uint8_t* Here() const { return FP + FPos; }
  bool Byte(uint8_t& v);
  bool U16(uint16_t& v);
  bool U32(uint32_t& v);
  bool Take(size_t n, Bytes& out);
  bool Skip(size_t n);
  // The A-XDR variable length form (up to 4 length bytes).
  bool Length(size_t& len);
  // Skips one complete value; false when it is malformed or runs past the end.
  bool SkipValue(int depth = 0);
  // The bytes of one complete value.
  bool Value(Bytes& out);

private:
  bool SkipTypeDescription(int depth, size_t& fixedSize);
  const uint8_t* FP;
  size_t FN;
  size_t FPos = 0;
};

// Length in the variable form.
void PutLength(Bytes& out, size_t len);
void PutU16(Bytes& out, uint16_t v);
void PutU32(Bytes& out, uint32_t v);
void Append(Bytes& out, const Bytes& b);

// Encoded values.
Bytes OctetString(const Bytes& b);
Bytes UInt32Value(uint32_t v);

// Splits an array or structure value into its element values; nullopt when it is not one or is malformed.
std::optional<std::vector<Bytes>> Elements(const Bytes& value);
// Builds an array of the given (already encoded) elements.
Bytes ArrayOf(const std::vector<Bytes>& elements, uint8_t tag = tag::kArray);

} // namespace qorv::sim
