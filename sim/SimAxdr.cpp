#include "SimAxdr.h"

namespace qorv::sim {

bool TReader::Byte(uint8_t& v) {
  if (Left() < 1) return false;
  v = FP[FPos++];
  return true;
}

bool TReader::U16(uint16_t& v) {
  if (Left() < 2) return false;
  v = uint16_t((FP[FPos] << 8) | FP[FPos + 1]);
  FPos += 2;
  return true;
}

bool TReader::U32(uint32_t& v) {
  if (Left() < 4) return false;
  v = (uint32_t(FP[FPos]) << 24) | (uint32_t(FP[FPos + 1]) << 16) | (uint32_t(FP[FPos + 2]) << 8) | FP[FPos + 3];
  FPos += 4;
  return true;
}

bool TReader::Take(size_t n, Bytes& out) {
  if (Left() < n) return false;
  out.assign(FP + FPos, FP + FPos + n);
  FPos += n;
  return true;
}

bool TReader::Skip(size_t n) {
  if (Left() < n) return false;
  FPos += n;
  return true;
}

bool TReader::Length(size_t& len) {
  uint8_t b = 0;
  if (!Byte(b)) return false;
  if (b < 0x80) {
    len = b;
    return true;
  }
  int n = b & 0x7F;
  if (n == 0 || n > 4 || Left() < size_t(n)) return false;
  len = 0;
  for (int i = 0; i < n; ++i) len = (len << 8) | FP[FPos++];
  return true;
}

namespace {
// Size of the fixed-length types; -1 for the others.
int FixedSize(uint8_t t) {
  switch (t) {
  case tag::kNull: return 0;
  case tag::kBoolean: case tag::kInt8: case tag::kUInt8: case tag::kEnum: case tag::kBcd: return 1;
  case tag::kInt16: case tag::kUInt16: return 2;
  case tag::kInt32: case tag::kUInt32: case tag::kFloat32: case tag::kTime: return 4;
  case tag::kDate: return 5;
  case tag::kInt64: case tag::kUInt64: case tag::kFloat64: return 8;
  case tag::kDateTime: return 12;
  default: return -1;
  }
}
} // namespace

bool TReader::SkipTypeDescription(int depth, size_t& fixedSize) {
  if (depth > kMaxDepth) return false;
  uint8_t t = 0;
  if (!Byte(t)) return false;
  if (t == tag::kArray) {
    uint16_t count = 0;
    size_t inner = 0;
    if (!U16(count) || !SkipTypeDescription(depth + 1, inner)) return false;
    fixedSize = 0; // arrays inside compact arrays are walked by their caller only as raw contents
    return true;
  }
  if (t == tag::kStructure) {
    size_t count = 0;
    if (!Length(count) || count > Left()) return false;
    for (size_t i = 0; i < count; ++i) {
      size_t inner = 0;
      if (!SkipTypeDescription(depth + 1, inner)) return false;
    }
    fixedSize = 0;
    return true;
  }
  int f = FixedSize(t);
  fixedSize = f < 0 ? 0 : size_t(f);
  return f >= 0 || t == tag::kOctetString || t == tag::kVisibleString || t == tag::kUtf8String ||
         t == tag::kBitString;
}

bool TReader::SkipValue(int depth) {
  if (depth > kMaxDepth) return false;
  uint8_t t = 0;
  if (!Byte(t)) return false;
  int f = FixedSize(t);
  if (f >= 0) return Skip(size_t(f));
  size_t len = 0;
  switch (t) {
  case tag::kArray:
  case tag::kStructure: {
    if (!Length(len)) return false;
    // Every element takes at least one byte: a count beyond the bytes left cannot be honest.
    if (len > Left()) return false;
    for (size_t i = 0; i < len; ++i)
      if (!SkipValue(depth + 1)) return false;
    return true;
  }
  case tag::kOctetString:
  case tag::kVisibleString:
  case tag::kUtf8String:
    return Length(len) && Skip(len);
  case tag::kBitString:
    return Length(len) && Skip((len + 7) / 8);
  case tag::kCompactArray: {
    size_t fixed = 0;
    if (!SkipTypeDescription(depth + 1, fixed)) return false;
    return Length(len) && Skip(len);
  }
  default:
    return false;
  }
}

bool TReader::Value(Bytes& out) {
  size_t start = FPos;
  if (!SkipValue()) {
    FPos = start;
    return false;
  }
  out.assign(FP + start, FP + FPos);
  return true;
}

void PutLength(Bytes& out, size_t len) {
  if (len < 0x80) {
    out.push_back(uint8_t(len));
  } else if (len <= 0xFF) {
    out.push_back(0x81);
    out.push_back(uint8_t(len));
  } else if (len <= 0xFFFF) {
    out.push_back(0x82);
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len));
  } else {
    out.push_back(0x84);
    PutU32(out, uint32_t(len));
  }
}

void PutU16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void PutU32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void Append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

Bytes OctetString(const Bytes& b) {
  Bytes r{tag::kOctetString};
  PutLength(r, b.size());
  Append(r, b);
  return r;
}

Bytes UInt32Value(uint32_t v) {
  Bytes r{tag::kUInt32};
  PutU32(r, v);
  return r;
}

std::optional<std::vector<Bytes>> Elements(const Bytes& value) {
  TReader r(value);
  uint8_t t = 0;
  size_t count = 0;
  if (!r.Byte(t) || (t != tag::kArray && t != tag::kStructure) || !r.Length(count) || count > r.Left())
    return std::nullopt;
  std::vector<Bytes> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Bytes e;
    if (!r.Value(e)) return std::nullopt;
    out.push_back(std::move(e));
  }
  return out;
}

Bytes ArrayOf(const std::vector<Bytes>& elements, uint8_t t) {
  Bytes r{t};
  PutLength(r, elements.size());
  for (const auto& e : elements) Append(r, e);
  return r;
}

} // namespace qorv::sim
