#pragma once
// The growable byte buffer with a read/write position in which frames and application messages are built
// and parsed. Numbers are big-endian both ways. Writing overwrites at the position; the size grows only
// when a write passes the end (so a placeholder length can be written first and filled in later).
// Errors are "DataParserError" with eGetPosition, eSetPosition or eMaxSize.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/Bytes.h"

namespace qorv {

class IData;
using PData = std::shared_ptr<IData>;

class IData {
public:
  virtual ~IData() = default;

  virtual void setDataType(uint8_t v) = 0;
  virtual uint8_t getDataType() const = 0;
  virtual void setHeaderSize(int v) = 0;
  virtual int getHeaderSize() const = 0;

  virtual void Clear() = 0;
  virtual int getSize() const = 0;
  virtual int getPosition() const = 0;
  virtual void setPosition(int value) = 0;

  // Copy of count bytes from index (index < 0: from the position; count < 0: to the end); the position is
  // left after them.
  virtual Bytes getArray(int index, int count) = 0;
  Bytes getArray(int index) { return getArray(index, -1); }
  Bytes getArray() { return getArray(-1, -1); }

  virtual void setArray(const uint8_t* a, int len) = 0;
  void setArray(const Bytes& a, int len) { setArray(a.data(), len < 0 || len > int(a.size()) ? int(a.size()) : len); }
  void setArray(const Bytes& a) { setArray(a.data(), int(a.size())); }
  void setArray(std::initializer_list<uint8_t> a) { setArray(a.begin(), int(a.size())); }

  // Raw memory in and out; `dest` true reverses the byte order.
  virtual void setData(const void* d, int len, bool dest = false) = 0;
  virtual void getData(void* d, int len, bool dest = false) = 0;
  // Address of the first byte.
  virtual const uint8_t* getData() const = 0;
  // Copies up to len bytes from source's position (advancing it); returns the count copied.
  virtual int setData(IData& source, int len) = 0;

  virtual void setByte(uint8_t v) = 0;
  virtual uint8_t getByte() = 0;
  virtual void setUInt16(uint16_t v) = 0;
  virtual void setInt16(int16_t v) = 0;
  virtual void setInt8(int8_t v) = 0;
  virtual uint16_t getUInt16() = 0;
  virtual int16_t getInt16() = 0;
  virtual int8_t getInt8() = 0;
  virtual void setUInt32(uint32_t v) = 0;
  virtual uint32_t getUInt32() = 0;
  virtual void setInt32(int32_t v) = 0;
  virtual int32_t getInt32() = 0;
  virtual void setInt64(int64_t v) = 0;
  virtual int64_t getInt64() = 0;
  virtual void setUInt64(uint64_t v) = 0;
  virtual uint64_t getUInt64() = 0;

  // Every byte as two upper-case hex digits followed by d.
  virtual std::string getHEX(char d) const = 0;
  // Removes '|' and blanks, decodes hex pairs and writes them; bad text raises and writes nothing.
  virtual void setHEX(std::string_view hex) = 0;
  // One length byte, then the low byte of each character; over 255 characters raises eMaxSize.
  virtual void setString(std::string_view s) = 0;

  virtual PData Slice(int f, int t) const = 0;
  virtual PData Slice(int f) const = 0;

  // Convenience: the valid bytes as a vector.
  Bytes ToBytes() const { return Bytes(getData(), getData() + getSize()); }
};

class TData final : public IData {
public:
  static constexpr int kInitialCapacity = 1024;
  static constexpr int kMaxSize = 0xFFFFFF;

  TData();
  explicit TData(const Bytes& b);
  static PData Create() { return std::make_shared<TData>(); }
  static PData Create(const Bytes& b) { return std::make_shared<TData>(b); }

  void setDataType(uint8_t v) override { FDataType = v; }
  uint8_t getDataType() const override { return FDataType; }
  void setHeaderSize(int v) override { FHeaderSize = v; }
  int getHeaderSize() const override { return FHeaderSize; }

  void Clear() override { FSize = FPosition = 0; }
  int getSize() const override { return FSize; }
  int getPosition() const override { return FPosition; }
  void setPosition(int value) override;

  using IData::getArray;
  Bytes getArray(int index, int count) override;
  using IData::setArray;
  void setArray(const uint8_t* a, int len) override;
  using IData::getData;
  void setData(const void* d, int len, bool dest = false) override;
  void getData(void* d, int len, bool dest = false) override;
  const uint8_t* getData() const override { return FData.data(); }
  int setData(IData& source, int len) override;

  void setByte(uint8_t v) override;
  uint8_t getByte() override;
  void setUInt16(uint16_t v) override { PutBE(v, 2); }
  void setInt16(int16_t v) override { PutBE(static_cast<uint16_t>(v), 2); }
  void setInt8(int8_t v) override { setByte(static_cast<uint8_t>(v)); }
  uint16_t getUInt16() override { return static_cast<uint16_t>(GetBE(2)); }
  int16_t getInt16() override { return static_cast<int16_t>(GetBE(2)); }
  int8_t getInt8() override { return static_cast<int8_t>(getByte()); }
  void setUInt32(uint32_t v) override { PutBE(v, 4); }
  uint32_t getUInt32() override { return static_cast<uint32_t>(GetBE(4)); }
  void setInt32(int32_t v) override { PutBE(static_cast<uint32_t>(v), 4); }
  int32_t getInt32() override { return static_cast<int32_t>(GetBE(4)); }
  void setInt64(int64_t v) override { PutBE(static_cast<uint64_t>(v), 8); }
  int64_t getInt64() override { return static_cast<int64_t>(GetBE(8)); }
  void setUInt64(uint64_t v) override { PutBE(v, 8); }
  uint64_t getUInt64() override { return GetBE(8); }

  std::string getHEX(char d) const override;
  void setHEX(std::string_view hex) override;
  void setString(std::string_view s) override;

  PData Slice(int f, int t) const override;
  PData Slice(int f) const override { return Slice(f, FSize); }

private:
  void Reserve(int64_t end);
  void PutBE(uint64_t v, int n);
  uint64_t GetBE(int n);
  void NeedRead(int n) const;

  uint8_t FDataType = 0;
  int FSize = 0;
  int FPosition = 0;
  Bytes FData;
  int FHeaderSize = 0;
};

} // namespace qorv
