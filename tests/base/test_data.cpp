#include <gtest/gtest.h>

#include "base/Data.h"
#include "base/Errors.h"

using namespace qorv;

namespace {
TExceptions ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TLocalException& e) {
    EXPECT_EQ(e.Kind(), "DataParserError");
    return e.Id();
  }
  ADD_FAILURE() << "no exception";
  return TExceptions::eUnknown;
}
} // namespace

TEST(TData, NumbersAreBigEndianBothWays) {
  TData d;
  d.setUInt16(0x1234);
  d.setInt16(-2);
  d.setUInt32(0xA1B2C3D4);
  d.setInt64(-0x0102030405060708LL);
  d.setInt8(-1);
  EXPECT_EQ(d.getHEX(' '), "12 34 FF FE A1 B2 C3 D4 FE FD FC FB FA F9 F8 F8 FF ");
  d.setPosition(0);
  EXPECT_EQ(d.getUInt16(), 0x1234);
  EXPECT_EQ(d.getInt16(), -2);
  EXPECT_EQ(d.getUInt32(), 0xA1B2C3D4u);
  EXPECT_EQ(d.getInt64(), -0x0102030405060708LL);
  EXPECT_EQ(d.getInt8(), -1);
}

TEST(TData, WritesOverwriteAtThePositionAndGrowOnlyPastTheEnd) {
  TData d;
  d.setArray({1, 2, 3, 4});
  d.setPosition(1);
  d.setByte(9);
  EXPECT_EQ(d.getSize(), 4);
  EXPECT_EQ(d.ToBytes(), (Bytes{1, 9, 3, 4}));
  d.setPosition(3);
  d.setUInt16(0xAABB);
  EXPECT_EQ(d.getSize(), 5);
  EXPECT_EQ(d.ToBytes(), (Bytes{1, 9, 3, 0xAA, 0xBB}));
}

TEST(TData, HexTextInAndOut) {
  TData d;
  d.setHEX("01|02 03");
  EXPECT_EQ(d.ToBytes(), (Bytes{1, 2, 3}));
  EXPECT_EQ(d.getHEX('|'), "01|02|03|");
  // Bad text raises and writes nothing.
  for (const char* bad : {"0", "0G", "1 2 3", "zz"}) {
    TData e;
    EXPECT_THROW(e.setHEX(bad), TLocalException) << bad;
    EXPECT_EQ(e.getSize(), 0) << bad;
  }
}

TEST(TData, ReverseCopiesSlicesAndStrings) {
  TData d;
  uint32_t v = 0x01020304;
  d.setData(&v, 4, true); // little-endian host: reversed memory gives big-endian bytes
  EXPECT_EQ(d.ToBytes(), (Bytes{1, 2, 3, 4}));
  auto s = d.Slice(1, 3);
  EXPECT_EQ(s->ToBytes(), (Bytes{2, 3}));
  EXPECT_EQ(d.Slice(2)->ToBytes(), (Bytes{3, 4}));
  TData str;
  str.setString("AB");
  EXPECT_EQ(str.ToBytes(), (Bytes{2, 0x41, 0x42}));
  uint8_t out[4];
  d.setPosition(0);
  d.getData(out, 4, true);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[3], 1);
}

TEST(TData, GetArrayForms) {
  TData d(Bytes{10, 11, 12, 13, 14});
  EXPECT_EQ(d.getArray(1, 2), (Bytes{11, 12}));
  EXPECT_EQ(d.getPosition(), 3);
  EXPECT_EQ(d.getArray(), (Bytes{13, 14}));
  EXPECT_EQ(d.getArray(3), (Bytes{13, 14}));
  d.setPosition(2);
  EXPECT_EQ(d.getArray(-1, 1), (Bytes{12}));
}

TEST(TData, BoundsErrors) {
  struct Case {
    const char* what;
    std::function<void()> f;
    TExceptions id;
  };
  const Case cases[] = {
      {"position past size", [] { TData d(Bytes{1}); d.setPosition(2); }, TExceptions::eSetPosition},
      {"negative position", [] { TData d; d.setPosition(-1); }, TExceptions::eSetPosition},
      {"read past end", [] { TData d(Bytes{1}); d.getUInt16(); }, TExceptions::eGetPosition},
      {"array past end", [] { TData d(Bytes{1, 2}); d.getArray(1, 5); }, TExceptions::eGetPosition},
      {"slice past end", [] { TData d(Bytes{1, 2}); d.Slice(0, 3); }, TExceptions::eGetPosition},
      {"growth past 0xFFFFFF", [] { TData d; d.setPosition(0); Bytes big(TData::kMaxSize); d.setArray(big); d.setByte(1); },
       TExceptions::eMaxSize},
      {"string over 255", [] { TData d; d.setString(std::string(256, 'x')); }, TExceptions::eMaxSize},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.f), c.id) << c.what;
}

TEST(TData, CapacityDoublesAndCopyFromAnotherBuffer) {
  TData d;
  Bytes chunk(1500, 0x5A);
  d.setArray(chunk);
  EXPECT_EQ(d.getSize(), 1500);
  TData src(Bytes{1, 2, 3, 4, 5});
  src.setPosition(3);
  TData dst;
  EXPECT_EQ(dst.setData(src, 10), 2);
  EXPECT_EQ(dst.ToBytes(), (Bytes{4, 5}));
  EXPECT_EQ(src.getPosition(), 5);
}
