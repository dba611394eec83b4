// Fuzz target for the A-XDR value decoder and the XML reader of values.
//
// Input starting with '<' is XML text read as a value; anything else is an encoded value (tag first).
// Properties: no crash or undefined behaviour; no allocation proportional to a declared count (libFuzzer's
// memory limits catch that); after a successful decode, encode -> decode -> encode is byte-stable and gives
// an equal value; a list's Val re-parses to an equal value; the XML form reads back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/Errors.h"
#include "cosem/Vux.h"

using namespace qorv;

namespace {

#define Check(ok)                                                              \
  do {                                                                         \
    if (!(ok)) {                                                               \
      std::fprintf(stderr, "property failed: %s (line %d)\n", #ok, __LINE__); \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

// Equal trees, floats compared by their text (a NaN's payload does not survive text).
bool SameByText(const PVuxData& a, const PVuxData& b) {
  if (!a || !b) return !a && !b;
  if (a->typeN() != b->typeN() || a->Count() != b->Count()) return false;
  if (a->typeN() == 1 || a->typeN() == 2) {
    for (int i = 0; i < a->Count(); ++i)
      if (!SameByText(a->GetList(i), b->GetList(i))) return false;
    return true;
  }
  if (a->typeN() == 23 || a->typeN() == 24) return a->Val().toString() == b->Val().toString();
  return a->Equals(*b);
}

void Properties(const PVuxData& v) {
  Bytes enc1 = v->Encode();
  PVuxData v2 = TDlmsComplex::DecodeExact(enc1);
  Check(v2->Encode() == enc1);
  Check(v->Equals(*v2));
  if (v->typeN() == 1 || v->typeN() == 2) {
    PVuxData v3 = TDlmsComplex::NewVuxDataStat(v->Val().toString());
    Check(v3 && v3->Equals(*v));
  }
  PVuxData x = TDlmsComplex::NewVuxDataStat(v->typeN());
  x->FromXmlText(v->ToXmlText());
  Check(SameByText(x, v));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  PVuxData v;
  try {
    if (size > 0 && data[0] == '<') {
      QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
      // The root's name picks the value's tag, as the object layer does.
      int start = text.indexOf('<') + 1;
      int end = start;
      while (end < text.size() && text[end] != ' ' && text[end] != '/' && text[end] != '>') ++end;
      v = TDlmsComplex::NewVuxDataStat(DataTypeFromName(QString::fromLatin1(text.mid(start, end - start))));
      v->FromXmlText(text);
    } else {
      TData d(Bytes(data, data + size));
      v = TDlmsComplex::Decode(d);
    }
  } catch (const TLocalException&) {
    return 0;
  }
  Properties(v);
  return 0;
}
