#pragma once
// The value model of DLMS data: a tree of typed values with its A-XDR codec, text form and XML form.
//
// A value carries its A-XDR tag. Scalars (TVuxSimple/TDlmsSimple) hold one number, Boolean, text, hex
// octets or bit string; lists (TVuxComplex/TDlmsComplex) hold an ordered list of values for array and
// structure. Values are shared through PVuxData; clone() makes an independent deep copy.
//
// Decoding never trusts a declared size: lengths and counts use the A-XDR variable-length form (below 128
// in one byte, else 0x80+n and n big-endian bytes, n 1..4), a declared length or count larger than the
// bytes left fails before anything is allocated, and lists nest at most kMaxDepth deep. Null-data elements
// stay in their list, so positions in a structure or profile row are preserved.
//
// Errors: "DataParserError" eGetPosition for data that runs short or a malformed length; "DataError"
// eDataUnsupported (code = tag) for an unsupported tag or a text that does not fit the value's kind;
// "DataError" eMaxSize for nesting past the limit.

#include <QDomElement>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/Data.h"
#include "cosem/DataTypes.h"

namespace qorv {

class IVuxData;
using PVuxData = std::shared_ptr<IVuxData>;

// The stream the codec reads and writes: the program's byte buffer (big-endian, bounds-checked, grows by
// doubling from 1024 bytes).
using IVuxDataAccess = IData;
using TVuxBuffer = TData;

constexpr int kMaxDepth = 64;

// Variable-length A-XDR length or count.
void WriteAxdrLength(IData& d, uint32_t n);
// Reads a length; raises eGetPosition for 0x80 or 0x85..0xFF as first byte or a value beyond INT32_MAX.
uint32_t ReadAxdrLength(IData& d);

class IVuxData {
public:
  virtual ~IVuxData() = default;

  // The A-XDR tag.
  virtual int typeN() const = 0;
  // Body size: octets for strings and numbers, bits for a bit string; element count for lists.
  virtual int getSize() const = 0;

  // Text form. Reads give a QString (an invalid QVariant for null-data); writes take text or numbers.
  virtual QVariant Val() const = 0;
  virtual void SetVal(const QVariant& v) = 0;

  virtual PVuxData GetList(int index) const = 0;
  virtual int Count() const = 0;
  virtual void Clear() = 0;

  // Decodes the body from a stream positioned just after the tag byte; returns the body size in bytes.
  int getData(IData& data) { return getData(data, 0); }
  virtual int getData(IData& data, int depth) = 0;
  // Encodes the body (without the tag byte); returns its size in bytes.
  virtual int setData(IData& data) const = 0;

  // Appends the XML form as a child of parent and returns it.
  virtual QDomElement ToXml(QDomNode& parent) const = 0;
  // A new document whose root is the XML form; and that document as text.
  QDomDocument ToXmlDocument() const;
  QByteArray ToXmlText() const;
  // Sets the value from an XML element.
  void FromXml(const QDomElement& node) { FromXml(node, 0); }
  virtual void FromXml(const QDomElement& node, int depth) = 0;
  // Parses XML text (hardened: no DTD) and reads the value from its root element.
  void FromXmlText(const QByteArray& xml);

  // Complete encoding (tag and body) as upper-case hex for a scalar; empty for a list.
  virtual std::string ToHex() const = 0;
  // Copies the octets of a hex-kind value into r, at most r.size(); returns the count copied.
  virtual size_t ToRecord(std::span<uint8_t> r) const = 0;

  virtual PVuxData clone() const = 0;
  virtual bool Equals(const IVuxData& other) const = 0;

  // Complete encoding (tag, then body) as bytes.
  Bytes Encode() const;
};

// How a scalar holds its value.
enum class TVarKind : uint8_t {
  vkNull, vkBool, vkInt8, vkInt16, vkInt32, vkInt64, vkUInt8, vkUInt16, vkUInt32, vkUInt64,
  vkFloat32, vkFloat64, vkText, vkHex, vkBits
};
// The kind a tag is held as; raises eDataUnsupported for an unsupported tag.
TVarKind KindOfTag(int tag);
// The whole numbers a tag holds (lo..hi, as the value model checks them when a value is set); false for a
// tag that holds no integer.
bool IntegerRangeOfTag(int tag, int64_t& lo, uint64_t& hi);

class TVuxSimple : public IVuxData {
public:
  TVuxSimple(int typeN, TVarKind kind);

  int typeN() const override { return FtypeN; }
  int getSize() const override { return FSize; }
  TVarKind Kind() const { return FVarType; }

  QVariant Val() const override;
  void SetVal(const QVariant& v) override;
  PVuxData GetList(int) const override { return nullptr; }
  int Count() const override { return 0; }
  void Clear() override;

  using IVuxData::getData;
  int getData(IData& data, int depth) override;
  int setData(IData& data) const override;
  std::string ToHex() const override;
  size_t ToRecord(std::span<uint8_t> r) const override;
  bool Equals(const IVuxData& other) const override;

  // Typed access. Numbers convert between kinds (a float is truncated); text kinds give 0.
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;
  bool AsBool() const;
  // Octets of a text or hex kind (bit strings: the "0"/"1" text).
  const std::string& Octets() const { return FOctets; }
  // Sets the octets of a text or hex kind as they are (hex kinds check the fixed sizes of 25, 26, 27).
  void SetOctets(std::string_view octets);

protected:
  int FtypeN;
  int FSize = 0;
  TVarKind FVarType;
  // Numbers live in one of these, by kind; text, hex and bits in FOctets.
  // u comes first so that value-initialisation clears all eight bytes.
  union {
    uint64_t u;
    int64_t i;
    bool b;
  } FNum{};
  std::string FOctets;

  [[noreturn]] void Unsupported() const;
  void SetText(const QString& s);
};

class TVuxComplex : public IVuxData {
public:
  explicit TVuxComplex(int typeN);

  int typeN() const override { return FtypeN; }
  int getSize() const override { return int(FList.size()); }

  // Hex of the complete encoding, tag first.
  QVariant Val() const override;
  // "" changes nothing; else a complete encoding of an array or structure replaces tag and elements.
  void SetVal(const QVariant& v) override;
  PVuxData GetList(int index) const override;
  int Count() const override { return int(FList.size()); }
  void Clear() override { FList.clear(); }

  void Add(PVuxData d) { FList.push_back(std::move(d)); }
  void Del(int i);
  const std::vector<PVuxData>& Items() const { return FList; }

  using IVuxData::getData;
  int getData(IData& data, int depth) override;
  int setData(IData& data) const override;
  std::string ToHex() const override { return {}; }
  size_t ToRecord(std::span<uint8_t>) const override { return 0; }
  bool Equals(const IVuxData& other) const override;

protected:
  // Creates an element value for a tag while decoding.
  virtual PVuxData NewElement(int typeN) const = 0;

  int FtypeN;
  std::vector<PVuxData> FList;
};

// Scalar with the XML form: <tag-name Value="text"/>; text that XML cannot hold also gets "Hex".
class TDlmsSimple final : public TVuxSimple {
public:
  using TVuxSimple::TVuxSimple;
  QDomElement ToXml(QDomNode& parent) const override;
  using IVuxData::FromXml;
  void FromXml(const QDomElement& node, int depth) override;
  PVuxData clone() const override { return std::make_shared<TDlmsSimple>(*this); }
};

// List with the XML form: <array Qty="n">children</array>; also the value factory.
class TDlmsComplex final : public TVuxComplex {
public:
  using TVuxComplex::TVuxComplex;
  QDomElement ToXml(QDomNode& parent) const override;
  using IVuxData::FromXml;
  void FromXml(const QDomElement& node, int depth) override;
  PVuxData clone() const override;

  // A new empty value of a tag: 1, 2 give a list, 0 a null scalar, others a scalar of the tag's kind.
  static PVuxData NewVuxDataStat(int typeN);
  // As above, then Val := val.
  static PVuxData NewVuxDataStat(int typeN, const QVariant& val);
  // A value from the hex text of its complete encoding; nullptr for an empty text.
  static PVuxData NewVuxDataStat(const QString& hex);
  static PVuxData NewVuxDataFromHex(const QString& hex);
  // A stored value's hexadecimal text (at most maxChars characters, blanks around it allowed) as exactly one
  // value; nullptr for anything else, never an exception.
  static PVuxData TryDecodeHex(const QString& text, int maxChars);
  // Decodes one complete value (tag byte first) from a stream.
  static PVuxData Decode(IData& data, int depth = 0);
  // Decodes one complete value that must fill the bytes exactly.
  static PVuxData DecodeExact(const Bytes& bytes);

protected:
  PVuxData NewElement(int typeN) const override { return NewVuxDataStat(typeN); }
};

// Short helpers for building values in code.
PVuxData MakeValue(TDataType t, const QVariant& val = {});
PVuxData MakeList(TDataType t, std::vector<PVuxData> items);

// Equality of two possibly empty values.
bool SameValue(const PVuxData& a, const PVuxData& b);

} // namespace qorv
