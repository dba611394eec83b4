#include "base/Data.h"

#include <algorithm>
#include <cstring>

#include "base/Errors.h"

namespace qorv {

namespace {
[[noreturn]] void Fail(TExceptions id) { throw TLocalException("DataParserError", {}, id); }
} // namespace

TData::TData() : FData(kInitialCapacity) {}

TData::TData(const Bytes& b) : FData(std::max<size_t>(kInitialCapacity, b.size())) {
  if (b.size() > static_cast<size_t>(kMaxSize)) Fail(TExceptions::eMaxSize);
  std::copy(b.begin(), b.end(), FData.begin());
  FSize = static_cast<int>(b.size());
}

void TData::setPosition(int value) {
  if (value < 0 || value > FSize) Fail(TExceptions::eSetPosition);
  FPosition = value;
}

void TData::Reserve(int64_t end) {
  if (end > kMaxSize) Fail(TExceptions::eMaxSize);
  if (end <= static_cast<int64_t>(FData.size())) return;
  size_t cap = FData.size() ? FData.size() : kInitialCapacity;
  while (static_cast<int64_t>(cap) < end) cap *= 2;
  FData.resize(cap);
}

void TData::NeedRead(int n) const {
  if (n < 0 || static_cast<int64_t>(FPosition) + n > FSize) Fail(TExceptions::eGetPosition);
}

Bytes TData::getArray(int index, int count) {
  int from = index < 0 ? FPosition : index;
  if (from > FSize) Fail(TExceptions::eGetPosition);
  int n = count < 0 ? FSize - from : count;
  if (static_cast<int64_t>(from) + n > FSize) Fail(TExceptions::eGetPosition);
  Bytes out(FData.begin() + from, FData.begin() + from + n);
  FPosition = from + n;
  return out;
}

void TData::setArray(const uint8_t* a, int len) { setData(a, len, false); }

void TData::setData(const void* d, int len, bool dest) {
  if (len <= 0) return;
  int64_t end = static_cast<int64_t>(FPosition) + len;
  Reserve(end);
  auto* src = static_cast<const uint8_t*>(d);
  if (dest)
    std::reverse_copy(src, src + len, FData.begin() + FPosition);
  else
    std::memcpy(FData.data() + FPosition, src, static_cast<size_t>(len));
  FPosition = static_cast<int>(end);
  FSize = std::max(FSize, FPosition);
}

void TData::getData(void* d, int len, bool dest) {
  NeedRead(len);
  auto* out = static_cast<uint8_t*>(d);
  if (dest)
    std::reverse_copy(FData.begin() + FPosition, FData.begin() + FPosition + len, out);
  else
    std::memcpy(out, FData.data() + FPosition, static_cast<size_t>(len));
  FPosition += len;
}

int TData::setData(IData& source, int len) {
  int avail = source.getSize() - source.getPosition();
  int n = std::max(0, std::min(len, avail));
  if (n == 0) return 0;
  setData(source.getData() + source.getPosition(), n, false);
  source.setPosition(source.getPosition() + n);
  return n;
}

void TData::setByte(uint8_t v) { setData(&v, 1, false); }

uint8_t TData::getByte() {
  NeedRead(1);
  return FData[FPosition++];
}

void TData::PutBE(uint64_t v, int n) {
  uint8_t b[8];
  for (int i = n - 1; i >= 0; --i) {
    b[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
  setData(b, n, false);
}

uint64_t TData::GetBE(int n) {
  NeedRead(n);
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | FData[FPosition + i];
  FPosition += n;
  return v;
}

std::string TData::getHEX(char d) const { return ToHex(FData.data(), static_cast<size_t>(FSize), d); }

void TData::setHEX(std::string_view hex) {
  Bytes b;
  if (!TryParseHex(hex, b)) Fail(TExceptions::eDataUnsupported);
  setArray(b);
}

void TData::setString(std::string_view s) {
  if (s.size() > 255) Fail(TExceptions::eMaxSize);
  Reserve(static_cast<int64_t>(FPosition) + 1 + static_cast<int64_t>(s.size()));
  setByte(static_cast<uint8_t>(s.size()));
  setData(s.data(), static_cast<int>(s.size()), false);
}

PData TData::Slice(int f, int t) const {
  if (f < 0 || t > FSize || f > t) Fail(TExceptions::eGetPosition);
  auto r = std::make_shared<TData>();
  r->setData(FData.data() + f, t - f, false);
  r->setPosition(0);
  return r;
}

} // namespace qorv
