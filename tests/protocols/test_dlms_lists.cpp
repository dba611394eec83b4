// Several attributes in one GET or SET: the list requests, the list answers (read only inside their bytes),
// the A-XDR value sizes they rest on and the negotiated context of the AARE.
#include <gtest/gtest.h>

#include "base/Errors.h"
#include "protocols/Dlms.h"
#include "protocols/DlmsServices.h"

using namespace qorv;

namespace {

Bytes Hex(const char* h) { return ParseHex(h); }

TListItem Item(uint16_t cls, TObis ln, uint8_t attr) {
  TListItem i;
  i.ClassId = cls;
  i.Ln = ln;
  i.Attribute = attr;
  return i;
}

} // namespace

TEST(DlmsLists, RequestsCarryDescriptorsSelectionsAndValuesInOrder) {
  TListItem clock = Item(8, TObis(0, 0, 1, 0, 0, 255), 2);
  TListItem profile = Item(7, TObis(1, 0, 99, 1, 0, 255), 2);
  profile.Selection = true;
  profile.Selector = 2;
  profile.Parameter = Hex("02 04 06 00 00 00 01 06 00 00 00 02 12 00 01 12 00 00");
  EXPECT_EQ(ToHex(GetWithListRequest({clock, profile})),
            ToHex(Hex("C0 03 C1 02 00 08 00 00 01 00 00 FF 02 00 "
                      "00 07 01 00 63 01 00 FF 02 01 02 02 04 06 00 00 00 01 06 00 00 00 02 12 00 01 12 00 00")));
  EXPECT_EQ(ListDescriptorSize(clock), 10u);
  EXPECT_EQ(ListDescriptorSize(profile), 10u + 1 + profile.Parameter.size());

  TListItem a = Item(1, TObis(0, 0, 96, 1, 0, 255), 2), b = Item(3, TObis(1, 0, 1, 8, 0, 255), 2);
  a.Value = Hex("09 02 41 42");
  b.Value = Hex("06 00 00 00 07");
  EXPECT_EQ(ToHex(SetWithListRequest({a, b})),
            ToHex(Hex("C1 04 C1 02 00 01 00 00 60 01 00 FF 02 00 00 03 01 00 01 08 00 FF 02 00 "
                      "02 09 02 41 42 06 00 00 00 07")));
  // Past 127 items the count takes the long length form.
  EXPECT_EQ(AxdrLengthSize(127), 1u);
  EXPECT_EQ(AxdrLengthSize(128), 2u);
}

TEST(DlmsLists, GetDataResultsTable) {
  struct Case {
    const char* name;
    const char* hex;
    size_t expected;
    bool ok;
    std::vector<std::pair<int, const char*>> results; // choice 0: data hex; 1: the result as hex
  };
  const std::vector<Case> cases = {
      {"two values", "02 00 11 05 00 09 02 41 42", 2, true, {{0, "11 05"}, {0, "09 02 41 42"}}},
      {"an item's own error stays that item's", "03 00 12 00 07 01 03 00 00", 3, true,
       {{0, "12 00 07"}, {1, "03"}, {0, "00"}}},
      {"nested structure and array", "01 00 02 02 01 02 11 01 11 02 16 03", 1, true,
       {{0, "02 02 01 02 11 01 11 02 16 03"}}},
      {"compact array", "01 00 13 02 02 11 12 03 01 00 05", 1, true, {{0, "13 02 02 11 12 03 01 00 05"}}},
      {"bit-string by bits", "01 00 04 0A 80 40", 1, true, {{0, "04 0A 80 40"}}},
      {"long octet string", "01 00 09 81 02 AA BB", 1, true, {{0, "09 81 02 AA BB"}}},
      {"truncated value", "02 00 11 05 00 09 05 41 42", 2, false, {}},
      {"truncated before the second result", "02 00 11 05", 2, false, {}},
      {"error without its code", "01 01", 1, false, {}},
      {"fewer results than asked", "01 00 11 05", 2, false, {}},
      {"more results than asked", "02 00 11 05 00 11 06", 1, false, {}},
      {"bytes after the last result", "01 00 11 05 00", 1, false, {}},
      {"unknown choice", "01 02 11", 1, false, {}},
      {"unknown type tag", "01 00 FE 00", 1, false, {}},
      {"structure count beyond the bytes", "01 00 02 7F 11 01", 1, false, {}},
      {"empty", "", 1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes b = Hex(c.hex);
    if (!c.ok) {
      try {
        ParseGetDataResults(b.data(), b.size(), c.expected);
        ADD_FAILURE() << "accepted";
      } catch (const TLocalException& e) {
        EXPECT_EQ(e.Id(), TExceptions::eGetResponseError);
      }
      continue;
    }
    const std::vector<TListResult> r = ParseGetDataResults(b.data(), b.size(), c.expected);
    ASSERT_EQ(r.size(), c.results.size());
    for (size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].Choice, c.results[i].first);
      if (r[i].Choice == 0)
        EXPECT_EQ(ToHex(r[i].Data), ToHex(Hex(c.results[i].second)));
      else
        EXPECT_EQ(ToHex(Bytes{r[i].Result}), ToHex(Hex(c.results[i].second)));
    }
  }
}

TEST(DlmsLists, SetListResponseTable) {
  const Bytes ok = Hex("C5 05 C1 03 00 03 00");
  EXPECT_EQ(ParseSetListResponse(ok.data(), ok.size(), 3), (std::vector<uint8_t>{0, 3, 0}));
  struct Case {
    const char* name;
    const char* hex;
    TExceptions id;
  };
  for (const Case& c : std::vector<Case>{{"a normal SET answer", "C5 01 C1 00", TExceptions::eSetResponseTypeError},
                                         {"a GET answer", "C4 03 C1 01 00 11 00", TExceptions::eSetResponseTypeError},
                                         {"truncated", "C5 05 C1 03 00 03", TExceptions::eSetResponseError},
                                         {"another count", "C5 05 C1 02 00 00", TExceptions::eSetResponseError},
                                         {"no count", "C5 05 C1", TExceptions::eSetResponseError}}) {
    SCOPED_TRACE(c.name);
    const Bytes b = Hex(c.hex);
    try {
      ParseSetListResponse(b.data(), b.size(), 3);
      ADD_FAILURE() << "accepted";
    } catch (const TLocalException& e) {
      EXPECT_EQ(e.Id(), c.id);
    }
  }
}

TEST(DlmsLists, InitiateResponseGivesConformanceAndPduSize) {
  TInitiateResponse r;
  const Bytes plain = Hex("08 00 06 5F 1F 04 00 00 1E 1D 04 00 00 07");
  ASSERT_TRUE(ParseInitiateResponse(plain.data(), plain.size(), r));
  EXPECT_EQ(r.Version, 6);
  EXPECT_EQ(r.Conformance, 0x001E1Du);
  EXPECT_EQ(r.MaxPdu, 0x0400);
  EXPECT_TRUE(r.Conformance & dlms::kConformanceMultipleReferences);
  // Quality of service present; multiple references not granted.
  const Bytes qos = Hex("08 01 05 06 5F 1F 04 00 00 1C 1D 00 80 00 07");
  ASSERT_TRUE(ParseInitiateResponse(qos.data(), qos.size(), r));
  EXPECT_EQ(r.MaxPdu, 0x0080);
  EXPECT_FALSE(r.Conformance & dlms::kConformanceMultipleReferences);
  for (size_t n = 0; n < 12; ++n) EXPECT_FALSE(ParseInitiateResponse(plain.data(), n, r)) << n;
  const Bytes other = Hex("08 00 06 5F 1F 03 00 00 1E 1D 04 00 00 07");
  EXPECT_FALSE(ParseInitiateResponse(other.data(), other.size(), r));

  // The AARE's user information is taken by its encoding.
  const Bytes aare = Hex("61 29 A1 09 06 07 60 85 74 05 08 01 01 A2 03 02 01 00 A3 05 A1 03 02 01 00 "
                         "BE 10 04 0E 08 00 06 5F 1F 04 00 00 1E 1D 04 00 00 07");
  const TAare a = ParseAare(aare.data(), aare.size());
  EXPECT_EQ(a.Result, 0);
  EXPECT_EQ(ToHex(a.UserInformation), ToHex(plain));
}
