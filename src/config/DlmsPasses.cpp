/*
 * Moves values between a configuration tree of XML elements and a meter's COSEM objects. Read and
 * WriteFromNode resolve a node's address to a meter object and let the class's pass rule choose
 * which attributes or methods the node stands for. Reads store the value and attributes such as
 * raw, access, rev and Error; writes encode the node's current value and, on success, stamp rev
 * and raw and commit the pending values. When the meter grants lists, reads are planned per batch
 * of nodes and served from FFetched, and the writes of one page are queued in FPendingWrites until
 * FlushWrites sends them together. RunReadTh walks the tree cycle by cycle on a worker thread
 * under a progress dialog. RunProcessTh hands each node to a handler through a node walker and
 * flushes queued writes at the end.
 */
#include "config/DlmsPasses.h"


#include <QDateTime>
#include <cmath>
#include <optional>
#include <set>
#include <thread>

#include "base/Bytes.h"
#include "base/Errors.h"
#include "base/Xml.h"
#include "cosem/PassRules.h"
#include "cosem/Profile.h"
#include "cosem/Register.h"
#include "cosem/Vux.h"
#include "description/Description.h"
#include "description/Flags.h"
#include "description/ValueItem.h"
#include "description/Values.h"

namespace qorv {

namespace {

const QString kVal = QStringLiteral("Val");
const QString kType = QStringLiteral("TYPE");

[[noreturn]] void DataError(const std::string& text) {
  // Every refusal of a value goes through this exception, so one bad member fails the whole value
  // being built or written.
  throw TLocalException(TExceptionMess("DataError", text, {}, TExceptions::eDataUnsupported));
}

// "byte(-2)" -> ("byte", -2); no parentheses: size 1.
void TypeWord(const QString& type, QString& word, int& n) {
  int p = type.indexOf(QLatin1Char('('));
  n = 1;
  if (p < 0) {
    word = type.trimmed();
    return;
  }
  word = type.left(p).trimmed();
  bool ok = false;
  // The text between "(" and the next ")" is taken; a size that does not parse falls back to 1.
  // The sign of the size is the byte order used by UnpackObject and PackObject.
  int v = type.mid(p + 1, type.indexOf(QLatin1Char(')'), p) - p - 1).trimmed().toInt(&ok);
  n = ok ? v : 1;
}

// Fifteen significant digits hide a double's last-bit noise, so 0.1 + 0.2 shows as "0.3".
QString Number(double v) { return QString::number(v, 'g', 15); }

QString TimeText(const QDateTime& t) { return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString(); }

// The value form stored in configuration files (a file format: it never follows display changes).
QString StoredValueText(const PVuxData& v) {
  if (!v) return {};
  QVariant t = v->Val();
  return t.isValid() ? t.toString() : QString();
}

QString HexOf(const Bytes& b) { return QString::fromStdString(ToHex(b)); }

// The number a value holds (integers exactly, floats and numeric text through their text).
bool NumberOf(const PVuxData& v, double& out) {
  int64_t n = 0;
  // Integer values are taken exactly through VuxNumber. Only otherwise is Val's text parsed, so a
  // numeric string also counts as a number.
  if (VuxNumber(v, n)) {
    out = double(n);
    return true;
  }
  if (v && v->Val().isValid()) {
    bool ok = false;
    out = v->Val().toDouble(&ok);
    return ok;
  }
  return false;
}

int ScalerIndexOf(const TCaptureObject& c) { return ScalerUnitAttributeOf(c.ClassId, c.AttributeIndex); }

bool IsEventCode(const TCaptureObject& c) { return IsEventCodeValue(c.ClassId, c.LogicalName, c.AttributeIndex); }

void SetTexts(QDomElement e, const TTexts& texts) {
  for (int i = 0; i < kLanguageCount; ++i) e.setAttribute(QLatin1String(LanguageCode(i)), texts[size_t(i)]);
}

TTexts TextsOf(const TDescription& d, const QDomElement& e) {
  TTexts t;
  for (int i = 0; i < kLanguageCount; ++i) t[size_t(i)] = d.Text(e, false, i);
  return t;
}

// Val := NewVal for the node and its descendants (after a successful write).
void CommitDown(QDomElement e) {
  if (e.hasAttribute(QStringLiteral("NewVal"))) SetValue(e, e.attribute(QStringLiteral("NewVal")));
  // The commit runs depth first, so every pending value in the subtree becomes the value.
  for (QDomElement c : xml::Children(e)) CommitDown(c);
}


// The address of an element: a library object's dash notation with its Cl, else the comma notation of text.
TItemAddress NodeAddress(const QDomElement& e, const QString& text) {
  // Dash notation is used only when the text is the element's own OBIS. An OBISw text, or an
  // element without "Cl", goes through DecodeLiteral and comma notation.
  if (e.hasAttribute(QStringLiteral("Cl")) && text == e.attribute(QStringLiteral("OBIS"))) return ElementAddress(e);
  return ParseCommaAddress(DecodeLiteral(text));
}

// An item whose address names a method by the type word "M" (the 4G modem's restart): a command, not a value.
bool IsMethodItem(const TItemAddress& a) { return a.DataType == QLatin1String("M"); }

// "A12" / "M-1" -> 12 / -1 for the letter; false for other names.
bool IndexedName(const QString& name, QChar letter, int& index) {
  // Both the letter and a parsable number are required, so "Ab" and "A" are not indexed names.
  if (name.size() < 2 || name[0] != letter) return false;
  bool ok = false;
  index = name.mid(1).toInt(&ok);
  return ok;
}

// The attribute or method index of an object's child: its name "A12" / "M-1", or, for the description's named
// items, its own "A" / "M" attribute. False for other children.
bool ChildIndex(const QDomElement& c, QChar letter, int& index) {
  if (IndexedName(c.tagName(), letter, index)) return true;
  const QString own = c.attribute(QString(letter));
  if (own.isEmpty()) return false;
  bool ok = false;
  index = own.toInt(&ok);
  // An index from the element's own attribute must fit -128..255, the range a method or attribute
  // id can take.
  return ok && index >= -128 && index <= 255;
}

// ---- Complex data types: a definition element (TYPE structure or array) with member elements.

int TagOf(const QDomElement& def) { return DataTypeFromName(def.attribute(kType)); }

void DecodeCdt(QDomElement node, const QDomElement& def, const IVuxData& v);

QDomElement MemberOf(QDomElement node, const QDomElement& member) {
  // A member missing from the node is added as a deep clone of its definition, so it arrives with
  // the definition's attributes and children.
  QDomElement m = xml::Child(node, member.tagName());
  if (m.isNull()) {
    QDomDocument doc = node.ownerDocument();
    m = node.appendChild(xml::CloneInto(doc, member, true)).toElement();
  }
  return m;
}

void DecodeLeaf(QDomElement e, const QDomElement& def, const PVuxData& v) {
  // An array (1) or structure (2) whose definition has members is decoded into member elements.
  // Anything else, including a null value, is stored as plain value text.
  if (v && (v->typeN() == 1 || v->typeN() == 2) && xml::HasChildren(def))
    DecodeCdt(e, def, *v);
  else
    SetValue(e, StoredValueText(v));
}

void DecodeCdt(QDomElement node, const QDomElement& def, const IVuxData& v) {
  const auto members = xml::Children(def);
  if (v.typeN() == 1) {
    // With several members, or one member that is not itself an array, the array is laid out by
    // member. Each member element gets one child a0, a1, ... per entry. For example, 3 structures
    // of {x, y} give node/x/a0..a2 and node/y/a0..a2.
    const bool ofStructures = !members.empty() && (members.size() > 1 || TagOf(members.front()) != 1);
    if (ofStructures) {
      for (size_t j = 0; j < members.size(); ++j) {
        QDomElement m = MemberOf(node, members[j]);
        for (int i = 0; i < v.Count(); ++i) {
          PVuxData el = v.GetList(i);
          PVuxData item = el && (el->typeN() == 2) && j < size_t(el->Count()) ? el->GetList(int(j)) : nullptr;
          // An entry that is not a structure goes whole to a single-member definition and leaves
          // other members empty. This mirrors EncodeCdt, which writes a single member's entries
          // bare.
          if (!el || el->typeN() != 2) item = members.size() == 1 ? el : nullptr;
          DecodeLeaf(xml::Get(m, QStringLiteral("a%1").arg(i)), members[j], item);
        }
      }
    } else {
      QDomElement elementDef = members.empty() ? QDomElement() : members.front();
      // For a plain array, the entries sit directly under the node as a0, a1, ...
      for (int i = 0; i < v.Count(); ++i) DecodeLeaf(xml::Get(node, QStringLiteral("a%1").arg(i)), elementDef, v.GetList(i));
    }
    // The array node's own value is its entry count, e.g. "3".
    SetValue(node, QString::number(v.Count()));
    return;
  }
  // Structure fields pair with members by position; extra fields or extra members are left alone.
  for (size_t j = 0; j < members.size() && int(j) < v.Count(); ++j) DecodeLeaf(MemberOf(node, members[j]), members[j], v.GetList(int(j)));
}

PVuxData EncodeCdt(const QDomElement& node, const QDomElement& def);

PVuxData EncodeLeaf(const QDomElement& e, const QDomElement& def) {
  if (e.isNull()) DataError("missing member " + def.tagName().toStdString());
  const int tag = TagOf(def);
  if ((tag == 1 || tag == 2) && xml::HasChildren(def)) return EncodeCdt(e, def);
  const auto v = CurrentValue(e);
  // An unknown type name (tag < 0) or an element without a value refuses the whole value.
  if (!v || tag < 0) DataError("no value for member " + def.tagName().toStdString());
  if (tag == 1 || tag == 2) {
    // An array or structure without member definitions is taken as its encoded text.
    PVuxData d = TDlmsComplex::NewVuxDataStat(*v);
    if (!d) DataError("no value for member " + def.tagName().toStdString());
    return d;
  }
  return TDlmsComplex::NewVuxDataStat(tag, *v);
}

// Builds the value from the node's children; a member without a value fails the whole value, so no
// structure is ever written with holes.
PVuxData EncodeCdt(const QDomElement& node, const QDomElement& def) {
  const auto members = xml::Children(def);
  if (TagOf(def) == 1) {
    const bool ofStructures = !members.empty() && (members.size() > 1 || TagOf(members.front()) != 1);
    std::vector<PVuxData> items;
    if (ofStructures) {
      QDomElement first = xml::Child(node, members.front().tagName());
      int count = 0;
      while (!xml::Child(first, QStringLiteral("a%1").arg(count)).isNull()) ++count;
      for (int i = 0; i < count; ++i) {
        std::vector<PVuxData> fields;
        for (const QDomElement& m : members)
          fields.push_back(EncodeLeaf(xml::Child(xml::Child(node, m.tagName()), QStringLiteral("a%1").arg(i)), m));
        // A single-member definition writes its entries bare rather than as one-field structures.
        items.push_back(members.size() == 1 ? fields.front() : MakeList(TDataType::structure, fields));
      }
    } else {
      QDomElement elementDef = members.empty() ? QDomElement() : members.front();
      for (int i = 0;; ++i) {
        QDomElement a = xml::Child(node, QStringLiteral("a%1").arg(i));
        // The first missing aN ends the array, so entries after a gap are not written.
        if (a.isNull()) break;
        items.push_back(EncodeLeaf(a, elementDef));
      }
    }
    return MakeList(TDataType::array_, items);
  }
  std::vector<PVuxData> fields;
  // Fields follow the definition's member order, whatever order the node's children have.
  for (const QDomElement& m : members) fields.push_back(EncodeLeaf(xml::Child(node, m.tagName()), m));
  return MakeList(TDataType::structure, fields);
}

} // namespace

// ---- "Object" packing.

void UnpackObject(QDomElement node, const QString& hex) {
  Bytes b;
  // Child fields are read one after another from the start of the bytes, in element order.
  if (!TryParseHex(hex.toStdString(), b)) throw TLocalException::Plain("Error decode Object");
  size_t pos = 0;
  for (QDomElement c : xml::Children(node)) {
    QString word;
    int n = 1;
    TypeWord(c.attribute(kType), word, n);
    const size_t len = size_t(std::abs(n));
    // Only an OctetString may be wider than 8 bytes, because every other field is assembled into a
    // 64-bit integer. A field that overruns the bytes throws, and the fields before it keep the
    // values already set.
    if (len > 8 && word.compare(QLatin1String("OctetString"), Qt::CaseInsensitive) != 0)
      throw TLocalException::Plain("Error decode Object");
    if (pos + len > b.size()) throw TLocalException::Plain("Error decode Object");
    if (word.compare(QLatin1String("OctetString"), Qt::CaseInsensitive) == 0) {
      // Each byte becomes one Latin-1 character, zero bytes included.
      SetValue(c, QString::fromLatin1(reinterpret_cast<const char*>(b.data() + pos), qsizetype(len)));
    } else {
      uint64_t v = 0;
      for (size_t i = 0; i < len; ++i) {
        // A positive size is little-endian and a negative one big-endian. The bytes 01 02 read as
        // "byte(2)" give 513, and as "byte(-2)" give 258.
        const uint8_t byte = n > 0 ? b[pos + i] : b[pos + len - 1 - i];
        v |= uint64_t(byte) << (8 * i);
      }
      SetValue(c, QString::number(v));
    }
    pos += len;
  }
}

QString PackObject(const QDomElement& node) {
  Bytes out;
  for (const QDomElement& c : xml::Children(node)) {
    QString word;
    int n = 1;
    TypeWord(c.attribute(kType), word, n);
    const size_t len = size_t(std::abs(n));
    const QString v = CurrentValue(c).value_or(QString());
    if (word.compare(QLatin1String("OctetString"), Qt::CaseInsensitive) == 0) {
      // An octet-string field is cut to its width or padded with zero bytes, so every field keeps
      // its offset.
      QByteArray t = v.toLatin1().left(qsizetype(len));
      t.append(QByteArray(qsizetype(len) - t.size(), '\0'));
      out.insert(out.end(), t.begin(), t.end());
    } else {
      if (len > 8) DataError("object field too wide");
      bool ok = false;
      // An empty field packs as 0.
      const uint64_t num = v.isEmpty() ? 0 : v.toULongLong(&ok, 10);
      if (!v.isEmpty() && !ok) DataError("object field is not a number: " + v.toStdString());
      // Cut to its field, a number would silently become another.
      if (len < 8 && num >> (8 * len)) DataError("object field " + c.tagName().toStdString() + " does not fit " +
                                                 std::to_string(len) + " byte(s): " + v.toStdString());
      for (size_t i = 0; i < len; ++i) {
        // The byte order matches UnpackObject: a positive size writes the low byte first.
        const size_t shift = n > 0 ? i : len - 1 - i;
        out.push_back(uint8_t(num >> (8 * shift)));
      }
    }
  }
  return HexOf(out);
}

// ---- TDlmsPasses

TDlmsPasses::TDlmsPasses(IPassMeter& meter, const TDescription* description) : FMeter(meter) {
  // The library document collects unit texts as Units/<tag> with a "text" attribute, a copy of the
  // CDT definitions, and the description's event code texts. It also records the captions of the
  // Protocol objects.
  const TDescription& d = description ? *description : TDescription::Instance();
  QDomElement root = FLibrary.createElement(QStringLiteral("library"));
  FLibrary.appendChild(root);
  QDomElement units = d.ResourceText(QStringLiteral("Units"));
  QDomElement u = FLibrary.createElement(QStringLiteral("Units"));
  root.appendChild(u);
  if (!units.isNull())
    for (const QDomElement& e : xml::Children(units)) {
      QDomElement t = FLibrary.createElement(e.tagName());
      t.setAttribute(QStringLiteral("text"), ElementText(e));
      u.appendChild(t);
    }
  QDomElement cdt = xml::Find(d.Units(), QStringLiteral("CDT"));
  if (!cdt.isNull()) root.appendChild(xml::CloneInto(FLibrary, cdt, true));
  for (const QDomElement& e : xml::Children(xml::Find(d.Units(), QStringLiteral("Dlms/EventCodes")))) {
    bool ok = false;
    // The code is the number after the tag's first character; a tag that does not parse is
    // skipped.
    const int code = e.tagName().mid(1).toInt(&ok);
    if (ok) FEventTexts.insert(code, TextsOf(d, e));
  }
  // Captions of the library's objects; the first object of a logical name wins, as in the library index.
  std::function<void(const QDomElement&)> captions = [&](const QDomElement& e) {
    for (const QDomElement& c : xml::Children(e)) {
      if (c.hasAttribute(QStringLiteral("OBIS")) && c.hasAttribute(QStringLiteral("Cl"))) {
        try {
          // Captions are keyed by the hex of the element's address, the same key StoreProfileRows
          // builds from a column's logical name.
          const QString key = QString::fromStdString(ElementAddress(c).ToHex());
          if (!FCaptions.contains(key)) FCaptions.insert(key, TextsOf(d, c));
        } catch (const TLocalException&) {
          // an address that does not parse names no object
        }
        // An element that names an object is not descended into; only its ancestors are searched.
        continue;
      }
      captions(c);
    }
  };
  captions(xml::Child(d.Units(), QStringLiteral("Protocol")));
}

QString TDlmsPasses::UnitText(int unit) const {
  QDomElement e = xml::Find(FLibrary.documentElement(), QStringLiteral("Units/e%1").arg(unit));
  if (!e.isNull()) return e.attribute(QStringLiteral("text"));
  // A unit the library does not list falls back to UnitName.
  return QString::fromStdString(UnitName(unit));
}

QDomElement TDlmsPasses::ComplexType(int classId, const QString& name) const {
  if (name.isEmpty()) return {};
  // Definitions are looked up as CDT/Cl<class>/<name>; an empty name finds none.
  return xml::Find(FLibrary.documentElement(), QStringLiteral("CDT/Cl%1/%2").arg(classId).arg(name));
}

PDlmsObject TDlmsPasses::Object(const TItemAddress& a) { return FMeter.FindObject(a.Class_id, a.Ln()); }

void TDlmsPasses::Read(QDomElement xNode) {
  if (FMeter.ExceptionAction() == TExceptionAction::eaAbort) Abort();
  TItemAddress a;
  try {
    // An address that does not parse leaves its message in the node's Error attribute, and nothing
    // is read.
    a = NodeAddress(xNode, xNode.attribute(QStringLiteral("OBIS")));
  } catch (const std::exception& e) {
    xNode.setAttribute(QStringLiteral("Error"), QString::fromUtf8(e.what()));
    return;
  }
  // Action addresses are run by writes and are never read.
  if (a.IsAction()) return;
  PDlmsObject obj = Object(a);
  if (!obj) return;
  if (IsMethodItem(a)) {
    // A command item ("M"): what is read is whether this client may invoke the method.
    ReadMethodAccess(*obj, xNode, a.Method_id);
    return;
  }
  // For a value address, the address's Method_id field carries the attribute index; 0 means none
  // was given.
  const int given = a.Method_id;
  const TPassRule& rule = PassRuleOf(a.Class_id);
  auto child = [&](const char* kind, int index) { return xml::Get(xNode, QLatin1String(kind) + QString::number(index)); };
  auto readChildren = [&] {
    for (int i : rule.Attributes) ReadAttribute(*obj, child("A", i), i);
    for (int i : rule.Methods) ReadMethodAccess(*obj, child("M", i), i);
  };
  switch (rule.Read) {
    case TReadShape::Value:
      ReadAttribute(*obj, xNode, 2);
      break;
    case TReadShape::GivenOrValue:
      ReadAttribute(*obj, xNode, given != 0 ? given : 2);
      break;
    case TReadShape::Scaled:
      // Index 0 asks for every readable attribute, the way a register is read with its scaler and
      // unit.
      ReadAttribute(*obj, xNode, 0);
      break;
    case TReadShape::GivenOrBuffer:
      if (given == 2)
        ReadProfileBuffer(*obj, xNode);
      else
        ReadAttribute(*obj, xNode, given);
      break;
    case TReadShape::GivenOrAccess:
      // A negative index is a manufacturer-specific attribute (the 4G channels' port mode and server address),
      // read and written like any other; only a node without an index takes a method's access.
      if (given != 0)
        ReadAttribute(*obj, xNode, given);
      else
        ReadMethodAccess(*obj, xNode, -given);
      break;
    case TReadShape::GivenOrChildren:
      if (given != 0)
        ReadAttribute(*obj, xNode, given);
      else
        readChildren();
      break;
    case TReadShape::Children:
      readChildren();
      break;
    case TReadShape::AllChildren:
      // Only children with a positive index are read, whether they are named like "A3" or carry an
      // "A"/"M" attribute.
      for (QDomElement c : xml::Children(xNode)) {
        int index = 0;
        if (ChildIndex(c, QLatin1Char('A'), index) && index > 0)
          ReadAttribute(*obj, c, index);
        else if (ChildIndex(c, QLatin1Char('M'), index) && index > 0)
          ReadMethodAccess(*obj, c, index);
      }
      break;
    case TReadShape::Given:
      if (given != 0) ReadAttribute(*obj, xNode, given);
      break;
  }
}

// ---- Lists: what a batch of nodes reads is asked for first.

std::vector<int> TDlmsPasses::WholeReadAttributes(IDlmsObject& obj) const {
  // As a read of all attributes goes: the readable ones, but not a static one already known.
  std::vector<int> out;
  for (int i : obj.AttributeList()) {
    PAttribute rec = obj.GetAttributes(i);
    // A static attribute whose value is already known (from the object list) is not asked again.
    if (IsReadable(rec->Access) && !(rec->IsStatic && rec->Data)) out.push_back(i);
  }
  return out;
}

size_t TDlmsPasses::Estimate(IDlmsObject& obj, int index, const QDomElement& node) const {
  PAttribute rec = obj.GetAttributes(index);
  // An attribute already held answers with its exact encoded size. The estimate counts the type
  // tag plus the value.
  if (rec->Data) return rec->Data->Encode().size();
  if (ScalerUnitAttributeOf(uint16_t(obj.ClassID()), 2) == index || (obj.ClassID() == 5 && index == 4))
    return 6; // scaler_unit: structure of an integer and an enum
  // For class 8, attributes 2, 5 and 6 are 12-byte octet-strings (tag and length make 14); the
  // rest take 3.
  if (obj.ClassID() == 8) return index == 2 || index == 5 || index == 6 ? 14 : 3;
  const int tag = DataTypeFromName(node.attribute(kType));
  switch (tag) {
  // The cases group data types by width: one value byte gives 2 in all, two give 3, four give 5,
  // eight give 9, and tag 25 gives 13. Any other type returns 0.
  case 3: case 15: case 17: case 22: return 2;
  case 16: case 18: return 3;
  case 5: case 6: case 23: return 5;
  case 20: case 21: case 24: return 9;
  case 25: return 13;
  default: break;
  }
  return 0;
}

void TDlmsPasses::PlanRead(const QDomElement& node, std::vector<TListEntry>& entries) {
  TItemAddress a;
  try {
    a = NodeAddress(node, node.attribute(QStringLiteral("OBIS")));
  } catch (const std::exception&) {
    return;
  }
  if (a.IsAction()) return;
  PDlmsObject obj = Object(a);
  if (!obj || IsMethodItem(a)) return;
  auto planned = [&](int index) {
    for (const TListEntry& e : entries)
      if (e.Attribute == index && e.Object == obj->DevObject()) return true;
    return false;
  };
  auto add = [&](int index, const QDomElement& at) {
    PAttribute rec = obj->GetAttributes(index);
    if (!IsReadable(rec->Access) || (rec->IsStatic && rec->Data)) return;
    // An attribute already answered in this run, or already in this batch, is not asked twice.
    // This holds even when several nodes share the object.
    if (FFetched.count({obj.get(), index}) || planned(index)) return;
    TListEntry e;
    e.Object = obj->DevObject();
    e.Attribute = index;
    e.Estimate = Estimate(*obj, index, at);
    entries.push_back(std::move(e));
  };
  auto read = [&](int index, const QDomElement& at) {
    if (index != 0) {
      add(index, at);
      return;
    }
    for (int i : WholeReadAttributes(*obj)) add(i, at);
  };
  const int given = a.Method_id;
  const TPassRule& rule = PassRuleOf(a.Class_id);
  auto children = [&] {
    for (int i : rule.Attributes) read(i, xml::Child(node, QStringLiteral("A%1").arg(i)));
  };
  // The same attributes Read asks for, node by node.
  switch (rule.Read) {
  case TReadShape::Value: read(2, node); break;
  case TReadShape::GivenOrValue: read(given != 0 ? given : 2, node); break;
  case TReadShape::Scaled: read(0, node); break;
  case TReadShape::GivenOrBuffer:
    // A profile buffer needs its own period selection, so it is never put in a list.
    if (given != 2) read(given, node); // a buffer is read for its period, alone
    break;
  case TReadShape::GivenOrAccess:
    // A node without an index reads a method's access, which needs no request.
    if (given != 0) read(given, node);
    break;
  case TReadShape::GivenOrChildren:
    if (given != 0) read(given, node);
    else children();
    break;
  case TReadShape::Children: children(); break;
  case TReadShape::AllChildren:
    for (const QDomElement& c : xml::Children(node)) {
      int index = 0;
      if (ChildIndex(c, QLatin1Char('A'), index) && index > 0) read(index, c);
    }
    break;
  case TReadShape::Given:
    if (given != 0) read(given, node);
    break;
  }
}

void TDlmsPasses::Prefetch(const std::vector<QDomElement>& nodes) {
  if (!FLists) return;
  std::vector<TListEntry> entries;
  for (const QDomElement& n : nodes) PlanRead(n, entries);
  // A batch of fewer than two reads is left to the plain reads node by node.
  if (entries.size() < 2) return;
  const int r = FMeter.GetList(entries);
  // A lost link throws here rather than leaving nodes half read.
  if (!FMeter.Alive()) throw TLocalException("DlmsManager", {}, TExceptions::eReadNull);
  for (TListEntry& e : entries) {
    // Only answered entries are kept. An entry the list left unanswered is read by its own request
    // when its node is read.
    if (!e.Answered) continue;
    auto* obj = dynamic_cast<IDlmsObject*>(e.Object.get());
    if (obj) FFetched[{obj, e.Attribute}] = {e.Ok, std::move(e.Raw)};
  }
  if (r < 0 || FMeter.ExceptionAction() == TExceptionAction::eaAbort) Abort();
}

bool TDlmsPasses::TakeFetched(IDlmsObject& obj, int index, int& rc) {
  // A read with a selection (a profile's period) asks the meter itself.
  if (!FLists || (index != 0 && obj.GetAttributes(index)->AccessSelection)) return false;
  std::vector<int> attrs;
  if (index != 0) {
    PAttribute rec = obj.GetAttributes(index);
    // Known from the object list: its value is there already.
    if (rec->IsStatic && rec->Data && !FFetched.count({&obj, index})) {
      obj.SetRaw(TData::Create(rec->Data->Encode()));
      rc = 0;
      return true;
    }
    attrs.push_back(index);
  } else {
    // The attributes a read of all of them would have asked for, this run's answers included.
    for (int i : obj.AttributeList()) {
      PAttribute rec = obj.GetAttributes(i);
      if (!IsReadable(rec->Access)) continue;
      if (rec->IsStatic && rec->Data && !FFetched.count({&obj, i})) continue;
      attrs.push_back(i);
    }
  }
  // The read is served only when every attribute it needs was fetched. Otherwise the caller sends
  // the real request.
  for (int i : attrs)
    if (!FFetched.count({&obj, i})) return false;
  // The raw value is the last one read, as a read of the attributes one after another leaves it.
  rc = 0;
  for (int i : attrs) {
    const TFetched& f = FFetched[{&obj, i}];
    if (f.Ok) obj.SetRaw(TData::Create(f.Raw));
    else rc = 1;
  }
  // A whole read reports 0 even when some attributes failed; ReadAttribute then checks attribute
  // 2's data and records.
  if (index == 0) rc = 0; // a read of all attributes reports its errors in their records
  return true;
}

void TDlmsPasses::Remember(IDlmsObject& obj, int index) {
  if (!FLists || (index != 0 && obj.GetAttributes(index)->AccessSelection)) return;
  std::vector<int> attrs = index != 0 ? std::vector<int>{index} : WholeReadAttributes(obj);
  for (int i : attrs) {
    PAttribute rec = obj.GetAttributes(i);
    // An attribute with neither error nor data stores nothing and may be asked again.
    if (rec->getError || !rec->Data) {
      // An attribute that failed is not asked again in this run either; its record keeps the error.
      if (rec->getError) FFetched[{&obj, i}] = {false, {}};
      continue;
    }
    // The attribute that was asked for keeps its raw answer bytes; the others keep their
    // re-encoded data.
    FFetched[{&obj, i}] = {true, i == index && obj.Raw() ? obj.Raw()->ToBytes() : rec->Data->Encode()};
  }
}

void TDlmsPasses::ReadMethodAccess(IDlmsObject& obj, QDomElement node, int index) {
  if (index == 0) return;
  int access = obj.GetMethods(index)->Access;
  // The object list carries method ids as integers (-128 ... 127): method 255 is listed as -1.
  if (!access && index > 127 && index < 256) access = obj.GetMethods(index - 256)->Access;
  node.setAttribute(QStringLiteral("access"), access);
}

void TDlmsPasses::ReadAttribute(IDlmsObject& obj, QDomElement node, int index) {
  // Index 0 stands for a whole read, and it takes its access and error from the value attribute 2.
  PAttribute rec = obj.GetAttributes(index == 0 ? 2 : index);
  node.setAttribute(QStringLiteral("access"), rec->Access);
  // An unreadable attribute has its old value cleared and sends no request.
  if (index != 0 && !IsReadable(rec->Access)) {
    ClearValue(node);
    return;
  }
  int rc = 0;
  if (!TakeFetched(obj, index, rc)) {
    FMeter.Log("Read: " + obj.Obis().ToString() + ":" + std::to_string(obj.ClassID()) + ":" + std::to_string(index));
    rc = obj.DevObject()->getRequest(nullptr, false, index, {});
    if (!FMeter.Alive())
      throw TLocalException("DlmsManager", {}, TExceptions::eReadNull);
    if (FMeter.ExceptionAction() == TExceptionAction::eaAbort) Abort();
    Remember(obj, index);
  }
  // A failed single read, a record error, or a whole read that brought no value marks Error and
  // stores nothing.
  if ((index != 0 && rc != 0) || rec->getError || (index == 0 && !rec->Data)) {
    // An error answered with Ignore: the node keeps no new value and the walk goes on.
    node.setAttribute(QStringLiteral("Error"),
                      rec->getError ? QString::fromStdString(rec->getError->Mess()) : QStringLiteral("read failed"));
    return;
  }
  node.removeAttribute(QStringLiteral("Error"));
  StoreValue(obj, node, index);
  node.setAttribute(QStringLiteral("rev"), FRev);
  // A packed "Object" value is spread into its field children as soon as it is stored.
  if (node.attribute(kType) == QLatin1String("Object")) UnpackObject(node, node.attribute(kVal));
}

bool TDlmsPasses::Fetch(IDlmsObject& obj, int index) {
  int rc = 0;
  if (!TakeFetched(obj, index, rc)) {
    FMeter.Log("Read: " + obj.Obis().ToString() + ":" + std::to_string(obj.ClassID()) + ":" + std::to_string(index));
    rc = obj.DevObject()->getRequest(nullptr, false, index, {});
    if (!FMeter.Alive()) throw TLocalException("DlmsManager", {}, TExceptions::eReadNull);
    if (FMeter.ExceptionAction() == TExceptionAction::eaAbort) Abort();
    Remember(obj, index);
  }
  PAttribute rec = obj.GetAttributes(index);
  // Success needs a zero result, no error in the record and a value present.
  return rc == 0 && !rec->getError && rec->Data;
}

void TDlmsPasses::ReadProfileBuffer(IDlmsObject& obj, QDomElement node) {
  // An unreadable buffer is recorded as such by the plain read, which sends nothing for it.
  if (IsReadable(obj.GetAttributes(2)->Access)) {
    const std::string why = PrepareProfileRead(obj);
    if (!why.empty()) {
      node.setAttribute(QStringLiteral("access"), obj.GetAttributes(2)->Access);
      node.setAttribute(QStringLiteral("Error"), QString::fromStdString(why));
      return;
    }
  }
  ReadAttribute(obj, node, 2);
  // The selection belongs to this read only: a later plain read of the shared object reads everything.
  obj.GetAttributes(2)->AccessSelection = nullptr;
  FRowsFrom = FRowsTo = QDateTime();
}

std::string TDlmsPasses::PrepareProfileRead(IDlmsObject& obj) {
  // The row period is cleared first, so a profile read without a period filters no rows.
  FRowsFrom = FRowsTo = QDateTime();
  PAttribute caps = obj.GetAttributes(3);
  // The capture objects are needed to know the columns; they are read here only when not yet held.
  if (!caps->Data && !Fetch(obj, 3))
    return "capture objects not read" + (caps->getError ? ": " + caps->getError->Mess() : std::string());
  profile::TProfileTable columns;
  try {
    columns = profile::interpretBuffer(caps->Data, nullptr);
  } catch (const TLocalException& e) {
    return e.Message();
  }
  std::optional<TCaptureObject> clock;
  for (const profile::TProfileColumn& c : columns.Columns) {
    if (!clock && c.Capture.ClassId == 8 && c.Capture.AttributeIndex == 2) clock = c.Capture;
    // A register column is shown scaled in its unit, so its scaler must be known before the rows come.
    const int scaler = ScalerIndexOf(c.Capture);
    if (!scaler) continue;
    const std::string ln = c.Capture.LogicalName.ToString();
    PDlmsObject o = FMeter.FindObject(uint16_t(c.Capture.ClassId), c.Capture.LogicalName);
    if (!o) return FormatText("Unknown object Cl:\"%s\" ln:\"%s\"", {std::to_string(c.Capture.ClassId), ln});
    // Each register column's scaler and unit attribute must be held before the buffer is read. A
    // column whose object is unknown, or whose scaler fails, stops the profile read with that
    // reason.
    if (!o->GetAttributes(scaler)->Data && !Fetch(*o, scaler)) return "scaler and unit of " + ln + " not read";
  }
  // The period by capture time over the profile's own clock column; a profile without one is read by entry.
  PAccessSelection sel;
  // A period applies only when HP.All is off and both dates are valid; otherwise no selection is
  // set and the whole buffer is read.
  if (!HP.All && HP.Dat_S.isValid() && HP.Dat_E.isValid()) {
    if (clock) {
      FRowsFrom = HP.Dat_S;
      // The end is exclusive at the next midnight. For example, 1 to 3 March asks for 1 March
      // 00:00 up to 4 March 00:00.
      FRowsTo = HP.Dat_E.addDays(1);
      sel = profile::RangeSelection(profile::CaptureDate(FRowsFrom, FRowsTo, clock->LogicalName));
    } else {
      sel = profile::EntrySelection(1, 0);
    }
  }
  obj.GetAttributes(2)->AccessSelection = sel;
  return {};
}

void TDlmsPasses::StoreProfileRows(IDlmsObject& obj, QDomElement node) {
  // Earlier Result rows are removed first, so a re-read replaces them rather than adding to them.
  for (QDomElement r = xml::Child(node, QStringLiteral("Result")); !r.isNull(); r = xml::Child(node, QStringLiteral("Result")))
    node.removeChild(r);
  // Columns are decoded by objects of their class; the meter's own object gives the title and the scaler.
  auto find = [this](int cls, const TObis& ln) -> PDlmsObject {
    PDlmsObject o = FMeter.FindObject(uint16_t(cls), ln);
    // A column whose object the meter does not list is decoded by a new object of its class and
    // logical name.
    return o ? o : NewDlmsObject(nullptr, cls, ln.ToString());
  };
  profile::TProfileTable table;
  try {
    table = profile::interpretBuffer(obj.GetAttributes(3)->Data, obj.GetAttributes(2)->Data, find);
  } catch (const TLocalException& e) {
    ClearValue(node);
    node.setAttribute(QStringLiteral("Error"), QString::fromStdString(e.Message()));
    return;
  }
  int timeColumn = -1;
  // The first clock-time column becomes each row's time and is not repeated as a cell.
  for (size_t j = 0; j < table.Columns.size() && timeColumn < 0; ++j)
    if (table.Columns[j].Capture.ClassId == 8 && table.Columns[j].Capture.AttributeIndex == 2) timeColumn = int(j);
  std::vector<TTexts> captions;
  for (const profile::TProfileColumn& c : table.Columns) {
    auto it = FCaptions.constFind(QString::fromStdString(c.Capture.LogicalName.ToHex()));
    TTexts t;
    t.fill(!c.Title.isEmpty() ? c.Title : QString::fromStdString(c.Capture.LogicalName.ToString()));
    // A column's caption is the library's caption for its logical name, else its own title, else
    // the logical name itself.
    captions.push_back(it != FCaptions.constEnd() ? *it : t);
  }
  QDomDocument doc = node.ownerDocument();
  int kept = 0;
  for (size_t r = 0; r < table.Rows.size(); ++r) {
    const std::vector<profile::TProfileCell>& row = table.Rows[r];
    QDomElement re = doc.createElement(QStringLiteral("Result"));
    if (timeColumn >= 0) {
      const QDateTime when = row[size_t(timeColumn)].DateTime;
      // The range is inclusive at both ends and meters differ at its edges: rows outside the period go.
      if (FRowsFrom.isValid() && when.isValid() && (when < FRowsFrom || when >= FRowsTo)) continue;
      re.setAttribute(QStringLiteral("le"), QStringLiteral("Attr.capture_time"));
      SetValue(re, TimeText(when));
    } else {
      re.setAttribute(QStringLiteral("le"), QStringLiteral("Entry"));
      // Rows without a time column are numbered from 1 by their place in the buffer.
      SetValue(re, QString::number(r + 1));
    }
    for (size_t j = 0; j < table.Columns.size(); ++j) {
      if (int(j) == timeColumn) continue;
      const profile::TProfileColumn& col = table.Columns[j];
      const profile::TProfileCell& cell = row[j];
      QDomElement ce = doc.createElement(col.Name);
      SetTexts(ce, captions[j]);
      double raw = 0;
      switch (cell.kind) {
      case profile::TProfileCell::Kind::Empty:
        SetValue(ce, QString()); // a null cell keeps its column
        break;
      case profile::TProfileCell::Kind::DateTime:
        SetValue(ce, TimeText(cell.DateTime));
        break;
      case profile::TProfileCell::Kind::Text:
        SetValue(ce, cell.Text);
        break;
      case profile::TProfileCell::Kind::Value:
        // A register column's cell is shown scaled, with its display unit. Other cells keep their
        // text, and an event code's cell takes the event's texts when its number is known.
        if (ScalerIndexOf(col.Capture) && NumberOf(cell.Raw, raw)) {
          SetValue(ce, Number(RegisterDisplayValue(raw, col.Scaler, cell.Raw->typeN(), col.Unit)));
          ce.setAttribute(QStringLiteral("ValUnit"), UnitText(RegisterDisplayUnit(col.Unit)));
        } else {
          SetValue(ce, cell.Text);
          auto text = IsEventCode(col.Capture) && NumberOf(cell.Raw, raw) ? FEventTexts.constFind(int(raw))
                                                                          : FEventTexts.constEnd();
          if (text != FEventTexts.constEnd()) SetTexts(ce, *text);
        }
        break;
      }
      re.appendChild(ce);
    }
    node.appendChild(re);
    ++kept;
  }
  // The buffer node's value is the number of rows kept after the period filter.
  SetValue(node, QString::number(kept));
}

void TDlmsPasses::StoreValue(IDlmsObject& obj, QDomElement node, int index) {
  // raw starts as the last raw answer the object holds.
  const QString rawHex = obj.Raw() ? HexOf(obj.Raw()->ToBytes()) : QString();
  node.setAttribute(QStringLiteral("raw"), rawHex);
  if (node.attribute(kType) == QLatin1String("threshold")) {
    // A threshold is kept as its raw hex, because EncodeValue sends it back as encoded text.
    SetValue(node, rawHex);
    return;
  }
  if (PassRuleOf(obj.ClassID()).Read == TReadShape::GivenOrBuffer && index == 2) {
    StoreProfileRows(obj, node);
    return;
  }
  // A register value as the pages show it: scaled, in its display unit, which the value's element carries.
  auto registerValue = [&](QDomElement e, const IobjScaled& r, int attr, int dataType) {
    PVuxData v = obj.GetAttributes(attr)->Data;
    double raw = 0;
    if (!NumberOf(v, raw)) {
      SetValue(e, StoredValueText(v));
      return;
    }
    SetValue(e, Number(RegisterDisplayValue(raw, r.Scaler(), dataType, r.Unit())));
    e.setAttribute(QStringLiteral("ValUnit"), UnitText(RegisterDisplayUnit(r.Unit())));
  };
  if (auto* r = dynamic_cast<IobjRegister*>(&obj)) {
    PVuxData v = obj.GetAttributes(2)->Data;
    registerValue(node, *r, 2, r->DataType());
    // A register's raw is the value attribute's encoding, whichever attribute was answered last.
    if (v) node.setAttribute(QStringLiteral("raw"), HexOf(v->Encode()));
    return;
  }
  if (auto* r = dynamic_cast<IobjExtendedRegister*>(&obj)) {
    // Extended and demand registers keep values under A2 (and A3) and times under A5 or A6/A7; the
    // node itself carries the unit.
    registerValue(xml::Get(node, QStringLiteral("A2")), *r, 2, r->DataType());
    node.setAttribute(QStringLiteral("ValUnit"), UnitText(RegisterDisplayUnit(r->Unit())));
    SetValue(xml::Get(node, QStringLiteral("A5")), TimeText(r->CaptuteTime()));
    return;
  }
  if (auto* r = dynamic_cast<IobjDemandRegister*>(&obj)) {
    registerValue(xml::Get(node, QStringLiteral("A2")), *r, 2, r->DataType());
    registerValue(xml::Get(node, QStringLiteral("A3")), *r, 3, r->DataType());
    node.setAttribute(QStringLiteral("ValUnit"), UnitText(RegisterDisplayUnit(r->Unit())));
    SetValue(xml::Get(node, QStringLiteral("A6")), TimeText(r->CaptuteTime()));
    SetValue(xml::Get(node, QStringLiteral("A7")), TimeText(r->StartTimeCurrent()));
    SetValue(xml::Get(node, QStringLiteral("A8")), QString::number(r->Period()));
    SetValue(xml::Get(node, QStringLiteral("A9")), QString::number(r->NumberOfPeriods()));
    return;
  }
  PVuxData v = obj.GetAttributes(index)->Data;
  const QString cdt = node.attribute(QStringLiteral("cdt"));
  QDomElement def = ComplexType(obj.ClassID(), cdt);
  // A node naming a complex type gets array or structure values as member elements; any other
  // value is stored as text.
  if (v && !def.isNull() && (v->typeN() == 1 || v->typeN() == 2)) {
    DecodeCdt(node, def, *v);
    return;
  }
  SetValue(node, StoredValueText(v));
}

void TDlmsPasses::Written(QDomElement node, const QString& hex) {
  // rev marks the run that wrote the node; the committed value is what raw now encodes.
  node.setAttribute(QStringLiteral("rev"), FRev);
  node.setAttribute(QStringLiteral("raw"), hex);
  CommitDown(node);
}

void CheckItemValue(const QDomElement& item, const QString& value, int tag) {
  const std::vector<QDomElement> choices = ItemChoices(item);
  if (!choices.empty()) {
    QStringList allowed;
    for (const QDomElement& c : choices) {
      // When the item lists choices, the value must equal one choice's TYPE after trimming. No
      // range check follows then.
      if (c.attribute(kType) == value.trimmed()) return;
      allowed << c.attribute(kType);
    }
    DataError("the value " + value.toStdString() + " is none of the choices " + allowed.join(QLatin1Char(',')).toStdString());
  }
  // Integers must fit their type (the value model's bounds), said with the bounds rather than as "unsupported".
  int64_t lo = 0;
  uint64_t hi = 0;
  if (!IntegerRangeOfTag(tag, lo, hi)) return;
  const QString v = value.trimmed();
  bool ok = false;
  if (lo < 0) {
    const qlonglong n = v.toLongLong(&ok);
    // A signed type is checked against both bounds. For integer (-128..127), "-129" and "128" are
    // refused.
    ok = ok && n >= lo && (n < 0 || uint64_t(n) <= hi);
  } else {
    // An unsigned type refuses any leading minus sign, "-0" included.
    const qulonglong n = v.startsWith(QLatin1Char('-')) ? 0 : v.toULongLong(&ok);
    ok = ok && n <= hi;
  }
  if (!ok)
    DataError("the value " + value.toStdString() + " is not a whole number from " + std::to_string(lo) + " to " +
              std::to_string(hi));
}

PVuxData TDlmsPasses::EncodeValue(IDlmsObject& obj, QDomElement node, const TItemAddress& a, int index) {
  // The data type: the address's, else the node's TYPE, else A2's TYPE, else the tag of the raw value.
  QString type = a.DataType;
  // A library object's class template leaves a data object's value a structure; an item that names a plain type
  // of its own (the G3-PLC modem's network level) is written as that.
  if (DataTypeFromName(type) == int(TDataType::structure)) {
    const int own = DataTypeFromName(node.attribute(kType));
    if (own >= 0 && own != int(TDataType::structure) && own != int(TDataType::array_)) type = node.attribute(kType);
  }
  if (type.isEmpty() || DataTypeFromName(type) < 0) {
    const QString t = node.attribute(kType);
    if (!t.isEmpty() && (DataTypeFromName(t) >= 0 || t == QLatin1String("threshold") || t == QLatin1String("Object")))
      type = t;
  }
  // A2's TYPE is the last source of a type name, used by objects whose value lives in that child.
  if ((type.isEmpty() || DataTypeFromName(type) < 0) && type != QLatin1String("threshold") &&
      type != QLatin1String("Object")) {
    QDomElement a2 = xml::Child(node, QStringLiteral("A2"));
    if (!a2.isNull() && !a2.attribute(kType).isEmpty()) type = a2.attribute(kType);
  }
  int tag = DataTypeFromName(type);
  if (tag < 0) {
    Bytes raw;
    // Failing any type name, the tag is the first byte of the last raw value read.
    if (TryParseHex(node.attribute(QStringLiteral("raw")).toStdString(), raw) && !raw.empty()) tag = raw[0];
  }
  if (node.attribute(kType) == QLatin1String("Object")) {
    // The fields are packed into the node's pending value, then sent as an octet-string (tag 9).
    SetNewValue(node, PackObject(node));
    tag = 9;
  }

  const QString cdt = node.attribute(QStringLiteral("cdt"));
  QDomElement def = ComplexType(obj.ClassID(), cdt);
  // A complex type is built from its member elements, and the node's own value is not used.
  if (!def.isNull()) return EncodeCdt(node, def);

  const std::optional<QString> value = CurrentValue(node);
  if (!value || value->isEmpty()) return nullptr; // nothing is written for an empty value
  // A threshold, array or structure value is already encoded text and is taken as it is.
  if (node.attribute(kType) == QLatin1String("threshold") || tag == 1 || tag == 2) {
    PVuxData v = TDlmsComplex::NewVuxDataStat(*value);
    if (!v) DataError("not an encoded value");
    return v;
  }
  if (tag < 0 || !IsSupportedDataType(tag)) DataError("unknown data type " + type.toStdString());
  if (auto* r = dynamic_cast<IobjRegister*>(&obj); r && index == 2) {
    bool ok = false;
    double shown = value->toDouble(&ok);
    if (!ok) DataError("not a number: " + value->toStdString());
    // For units 27 to 32 the shown value is in thousands of the unit, so it is multiplied by 1000.
    // ScaledValue with the negated scaler then gives the meter's integer, rounded to a whole
    // number.
    if (r->Unit() >= 27 && r->Unit() <= 32) shown *= 1000.0;
    const double raw = std::round(ScaledValue(shown, -r->Scaler()));
    const int regTag = r->DataType() > 0 ? r->DataType() : tag;
    return TDlmsComplex::NewVuxDataStat(regTag, QString::number(qint64(raw)));
  }
  // A register's value is shown scaled (above); every other value must be one its item can hold.
  CheckItemValue(node, *value, tag);
  PVuxData v = TDlmsComplex::NewVuxDataStat(tag, *value);
  // A visible string shorter than the address's Size is padded with zero bytes to that size.
  if (tag == int(TDataType::visible_string) && a.Size > 0) {
    auto* s = dynamic_cast<TVuxSimple*>(v.get());
    if (s && int(s->Octets().size()) < a.Size) {
      std::string padded = s->Octets();
      padded.append(size_t(a.Size) - padded.size(), '\0');
      s->SetOctets(padded);
    }
  }
  return v;
}

bool TDlmsPasses::WriteAttribute(IDlmsObject& obj, QDomElement node, const TItemAddress& a, int index) {
  PAttribute rec = obj.GetAttributes(index);
  if (!IsWritable(rec->Access)) {
    // A skip is counted and reported only when the node's subtree holds a change.
    if (IsChangedInSubtree(node)) {
      // A change the association may not write.
      ++FStat.Skipped;
      if (OnSkipped) OnSkipped(node, "this client may not write it");
    }
    return false;
  }
  // Attribute 3 is fetched first when missing, because EncodeValue needs the scaler to undo the
  // display scaling.
  if (dynamic_cast<IobjRegister*>(&obj) && index == 2 && !obj.GetAttributes(3)->Data) {
    // The scaler is needed to turn the shown value back into the meter's.
    obj.DevObject()->getRequest(nullptr, false, 3, {});
    if (FMeter.ExceptionAction() == TExceptionAction::eaAbort) Abort();
  }
  PVuxData value = EncodeValue(obj, node, a, index);
  // Without a value nothing is sent, and the node keeps its pending change.
  if (!value) return false;
  const Bytes bytes = value->Encode();
  const QString hex = HexOf(bytes);
  if (OnWrite) OnWrite(node, a, hex);
  // OnWrite sees every encoded value. A dry run counts it as written without sending or
  // committing.
  if (DryRun) {
    ++FStat.Written;
    return true;
  }
  auto shared = std::dynamic_pointer_cast<IDlmsObject>(obj.DevObject());
  if (FMeter.ListsGranted() && shared) {
    // The writes of a page go out together; a second write of an attribute waits for the first to be sent.
    const QDomElement page = PageOf(node);
    bool again = false;
    for (const TPendingWrite& w : FPendingWrites) again = again || (w.Obj.get() == &obj && w.Index == index);
    // The queue is sent before a second write to the same attribute, or when the page changes.
    // This way each list carries one page and at most one value per attribute.
    if (again || (!FPendingWrites.empty() && page != FPendingPage)) FlushWrites();
    FMeter.Log("Write: " + obj.Obis().ToString() + ":" + std::to_string(obj.ClassID()) + ":" + std::to_string(index));
    // The value is staged in the attribute record now; success is recorded only when FlushWrites
    // sends it.
    rec->NewData = bytes;
    FPendingPage = page;
    FPendingWrites.push_back({shared, node, index, hex});
    return true;
  }
  FMeter.Log("Write: " + obj.Obis().ToString() + ":" + std::to_string(obj.ClassID()) + ":" + std::to_string(index));
  rec->NewData = bytes;
  const int rc = obj.DevObject()->setRequest(nullptr, false, index, {});
  if (!FMeter.Alive()) throw TLocalException("DlmsManager", {}, TExceptions::eReadNull);
  if (FMeter.ExceptionAction() == TExceptionAction::eaAbort) Abort();
  TPendingWrite w{shared, node, index, hex};
  // A direct write is finished at once: an Error on failure, or rev, raw and commit on success.
  FinishWrite(w, rc == 0 && !rec->setError);
  return rc == 0 && !rec->setError;
}

void TDlmsPasses::FinishWrite(TPendingWrite& w, bool ok) {
  PAttribute rec = w.Obj ? w.Obj->GetAttributes(w.Index) : nullptr;
  if (!ok) {
    // A failed write keeps its pending value, so a later change-only write sends it again.
    w.Node.setAttribute(QStringLiteral("Error"), rec && rec->setError ? QString::fromStdString(rec->setError->Mess())
                                                                      : QStringLiteral("write failed"));
    ++FStat.Failed;
    return;
  }
  w.Node.removeAttribute(QStringLiteral("Error"));
  Written(w.Node, w.Hex);
  ++FStat.Written;
}

QDomElement TDlmsPasses::PageOf(const QDomElement& node) const {
  QDomElement e = node;
  while (!e.isNull()) {
    QDomElement parent = e.parentNode().toElement();
    // The page is the ancestor just below FWriteRoot. For root/Page/Obj/A2 it is Page; with no
    // such root, it is the topmost ancestor.
    if (parent.isNull() || parent == FWriteRoot) return e;
    e = parent;
  }
  return node;
}

void TDlmsPasses::FlushWrites() {
  if (FPendingWrites.empty()) return;
  std::vector<TPendingWrite> batch;
  // The queue is emptied before anything is sent, so writes queued while this batch runs start a
  // new batch.
  batch.swap(FPendingWrites);
  std::vector<TListEntry> entries;
  for (const TPendingWrite& w : batch) {
    TListEntry e;
    e.Object = w.Obj->DevObject();
    e.Attribute = w.Index;
    entries.push_back(std::move(e));
  }
  // A single write is not sent as a list; it goes through the per-entry request below.
  const int r = batch.size() > 1 ? FMeter.SetList(entries) : 0;
  if (!FMeter.Alive()) throw TLocalException("DlmsManager", {}, TExceptions::eReadNull);
  bool aborted = r < 0 || FMeter.ExceptionAction() == TExceptionAction::eaAbort;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (entries[i].Answered) {
      FinishWrite(batch[i], entries[i].Ok);
      continue;
    }
    // After an abort, the remaining writes are neither sent nor marked; their nodes keep their
    // pending values.
    if (aborted) continue;
    // Not in a list (too long for one, or the meter refused the list): a request of its own, as always.
    const int rc = batch[i].Obj->DevObject()->setRequest(nullptr, false, batch[i].Index, {});
    if (!FMeter.Alive()) throw TLocalException("DlmsManager", {}, TExceptions::eReadNull);
    aborted = FMeter.ExceptionAction() == TExceptionAction::eaAbort;
    FinishWrite(batch[i], rc == 0 && !batch[i].Obj->GetAttributes(batch[i].Index)->setError);
  }
  // The abort is raised only after the answered writes have been recorded.
  if (aborted) Abort();
}

bool TDlmsPasses::InvokeMethod(IDlmsObject& obj, QDomElement node, const TItemAddress& a) {
  const int method = a.Method_id;
  PAttribute rec = obj.GetMethods(method);
  if (!IsInvocable(rec->Access)) return false;
  std::optional<QString> value = CurrentValue(node);
  // Without a current value, the last raw value read is the parameter.
  if (!value || value->isEmpty()) value = xml::Attr(node, QStringLiteral("raw"));
  if (!value || value->isEmpty()) {
    // A method with no parameter at all sends nothing, but its pending value is committed so it no
    // longer counts as a change.
    CommitDown(node);
    return false;
  }
  // The parameter must be encoded text; it is padded like a visible string value when the address
  // gives a size.
  PVuxData param = TDlmsComplex::NewVuxDataStat(*value);
  if (!param) DataError("not an encoded value");
  if (param->typeN() == int(TDataType::visible_string) && a.Size > 0) {
    auto* s = dynamic_cast<TVuxSimple*>(param.get());
    if (s && int(s->Octets().size()) < a.Size) {
      std::string padded = s->Octets();
      padded.append(size_t(a.Size) - padded.size(), '\0');
      s->SetOctets(padded);
    }
  }
  const QString hex = HexOf(param->Encode());
  if (OnWrite) OnWrite(node, a, hex);
  if (DryRun) {
    ++FStat.Written;
    return true;
  }
  // What was written before the action reaches the meter first.
  FlushWrites();
  FMeter.Log("Action: " + obj.Obis().ToString() + ":" + std::to_string(obj.ClassID()) + ":" + std::to_string(method));
  // The parameter goes into the method record, where the action call takes it from.
  rec->Data = param;
  const int rc = obj.DevObject()->action(false, method);
  if (!FMeter.Alive()) throw TLocalException("DlmsManager", {}, TExceptions::eReadNull);
  if (FMeter.ExceptionAction() == TExceptionAction::eaAbort) Abort();
  if (rc != 0 || rec->getError) {
    node.setAttribute(QStringLiteral("Error"), rec->getError ? QString::fromStdString(rec->getError->Mess()) : QStringLiteral("action failed"));
    ++FStat.Failed;
    return false;
  }
  node.setAttribute(QStringLiteral("rev"), FRev);
  CommitDown(node);
  ++FStat.Written;
  return true;
}

void TDlmsPasses::WriteFromNode(QDomElement xNode, TjProgress* fmProgress, int mask) {
  if (FMeter.ExceptionAction() == TExceptionAction::eaAbort) Abort();
  if (fmProgress) {
    QDomElement parent = xNode.parentNode().toElement();
    QString text = (parent.isNull() ? QString() : ElementText(parent) + QLatin1Char(' ')) + ElementText(xNode);
    // A progress callback that returns false aborts the whole run.
    if (!fmProgress->Progress(text, nullptr, 0)) Abort();
  }
  if (Cancelled()) Abort();
  // OBISw, the write address, takes precedence over the read address OBIS.
  QString text = xNode.attribute(QStringLiteral("OBISw"));
  if (text.isEmpty()) text = xNode.attribute(QStringLiteral("OBIS"));
  if (text.isEmpty()) return;
  if (ElementAttrs(xNode) & 0x100) return;
  const QString group = xNode.attribute(QStringLiteral("WriteGroup"));
  // A node with a WriteGroup is written only when the session's access level shares a member with
  // that group list. Otherwise it is counted as skipped.
  if (!group.trimmed().isEmpty() && !ListsShareMember(group, FMeter.AccessLevel())) {
    ++FStat.Skipped;
    if (OnSkipped && IsChangedInSubtree(xNode)) OnSkipped(xNode, "it is written only by the clients " + group.toStdString());
    return;
  }
  TItemAddress a;
  try {
    a = NodeAddress(xNode, text);
  } catch (const std::exception& e) {
    xNode.setAttribute(QStringLiteral("Error"), QString::fromUtf8(e.what()));
    ++FStat.Failed;
    return;
  }
  PDlmsObject obj = Object(a);
  if (!obj) return;
  // Action and "M" addresses invoke their method instead of writing an attribute.
  if (a.IsAction() || IsMethodItem(a)) {
    InvokeMethod(*obj, xNode, a);
    return;
  }
  const int given = a.Method_id;
  const TPassRule& rule = PassRuleOf(a.Class_id);
  // A mask of 0 writes every child; otherwise only children whose subtree holds a change are
  // written.
  auto changedOrWhole = [&](const QDomElement& e) { return mask == 0 || IsChangedInSubtree(e); };
  auto writeChildren = [&](bool onlyChanged) {
    for (int i : rule.Attributes) {
      QDomElement c = xml::Child(xNode, QStringLiteral("A%1").arg(i));
      if (c.isNull() || (onlyChanged && !changedOrWhole(c))) continue;
      WriteAttribute(*obj, c, a, i);
    }
  };
  switch (rule.Write) {
    case TWriteShape::Value:
      WriteAttribute(*obj, xNode, a, 2);
      break;
    case TWriteShape::GivenOrValue:
      WriteAttribute(*obj, xNode, a, given != 0 ? given : 2);
      break;
    case TWriteShape::Given:
      if (given != 0) WriteAttribute(*obj, xNode, a, given);
      break;
    case TWriteShape::CurrentValue:
      // Written only when the node has a current value, at the address's own index.
      if (CurrentValue(xNode)) WriteAttribute(*obj, xNode, a, given);
      break;
    case TWriteShape::Children:
      writeChildren(false);
      break;
    case TWriteShape::ChildrenIfChanged:
      writeChildren(true);
      break;
    case TWriteShape::AllChildrenIfChanged:
      for (QDomElement c : xml::Children(xNode)) {
        int index = 0;
        if (ChildIndex(c, QLatin1Char('A'), index) && index > 0 && IsChangedInSubtree(c))
          WriteAttribute(*obj, c, a, index);
      }
      break;
    // The M2 child's value is the parameter of method 2 on the node's object.
    case TWriteShape::InvokeM2: {
      QDomElement m2 = xml::Child(xNode, QStringLiteral("M2"));
      if (!m2.isNull()) {
        TItemAddress m = a;
        m.DataType = QStringLiteral("Action");
        m.Method_id = 2;
        InvokeMethod(*obj, m2, m);
      }
      break;
    }
    case TWriteShape::GivenIfChanged:
      if (given != 0 && changedOrWhole(xNode)) WriteAttribute(*obj, xNode, a, given);
      break;
  }
}

void TDlmsPasses::SetAction(const QString& obisText) {
  TItemAddress a = ParseCommaAddress(obisText);
  // Only a method address is handled, since a non-action text names an attribute.
  if (a.IsAction()) return;
  PDlmsObject obj = Object(a);
  if (!obj) return;
  PAttribute m = obj->GetMethods(a.Method_id);
  // Its access drops to 0, so IsInvocable refuses the method from then on.
  if (IsInvocable(m->Access)) m->Access = 0;
}

// ---- The reading walk.

TDlmsPasses::TProcessor::TProcessor(TDlmsPasses& owner, QDomElement node, int mask, IProgressBar* progress)
    : FOwner(owner), FNode(std::move(node)), FMask(mask), FProgressBar(progress) {}

namespace {

// Nodes whose reads are asked for together: enough for a few full lists, few enough that the progress moves.
constexpr size_t kListBatchNodes = 48;

unsigned CycleOf(const QDomElement& e) {
  bool ok = false;
  int c = e.attribute(QStringLiteral("Cycle")).toInt(&ok);
  // A missing or unparsable Cycle becomes UINT_MAX, so such nodes are read in the last cycle.
  return unsigned(ok ? c : -1);
}

bool Enabled(const QDomElement& e) {
  const QString v = e.attribute(QStringLiteral("enabled")).toLower();
  // Only "0" or "false" (any case) disable an element; without the attribute it is enabled.
  return v != QLatin1String("0") && v != QLatin1String("false");
}

} // namespace

bool TDlmsPasses::TProcessor::Execute() {
  // Which cycles exist, and how many nodes will be read.
  std::set<unsigned> cycles;
  std::function<void(const QDomElement&)> scan = [&](const QDomElement& e) {
    // The scan uses Walk's filter, so FCount equals the number of nodes the walks will read. A
    // skipped element also hides its whole subtree.
    if (StateIndex(e) <= FMask || (ElementAttrs(e) & 0x40) || !Enabled(e) || e.tagName() == QLatin1String("Result"))
      return;
    if (e.hasAttribute(QStringLiteral("OBIS"))) {
      ++FCount;
      cycles.insert(CycleOf(e));
    }
    for (const QDomElement& c : xml::Children(e)) scan(c);
  };
  scan(FNode);
  bool first = true;
  // The set is ordered, so cycles run in ascending order, each as a full tree walk that reads only
  // its own nodes. For example, cycles {1, UINT_MAX} give two walks.
  for (unsigned cycle : cycles) {
    FCycle = cycle;
    Walk(FNode, cycle, first);
    Flush();
    // A stop inside a batch ends the whole read without a second cycle.
    if (FStopped) return false;
    first = false;
    if ((FProgressBar && FProgressBar->State() != 0) || FOwner.Cancelled()) return false;
  }
  return true;
}

void TDlmsPasses::TProcessor::Walk(QDomElement e, unsigned cycle, bool first) {
  if ((FProgressBar && FProgressBar->State() != 0) || FOwner.Cancelled()) return;
  if (StateIndex(e) <= FMask || (ElementAttrs(e) & 0x40) || !Enabled(e) || e.tagName() == QLatin1String("Result"))
    return;
  const QString forText = e.attribute(QStringLiteral("For"));
  if (forText == QLatin1String("All")) {
    // "All" turns off the period, so profiles below read their whole buffer.
    FOwner.HP.All = true;
  } else if (!forText.isEmpty()) {
    const auto specs = ParseFor(forText);
    if (!specs.empty()) {
      auto date = [&](const QString& t) {
        QDate d = QDate::fromString(t, FOwner.DateFormat);
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
      };
      // Only the first For spec is used, with its From and To parsed by DateFormat as whole days.
      FOwner.HP.Dat_S = date(specs.front().From);
      FOwner.HP.Dat_E = date(specs.front().To);
    }
    FOwner.HP.All = false;
  }
  (void)first;
  if (e.hasAttribute(QStringLiteral("OBIS")) && CycleOf(e) == cycle) {
    if (FOwner.FLists) {
      // Read with the batch, each node with the period the walk had at it.
      FPending.push_back({e, FOwner.HP});
      if (FPending.size() >= kListBatchNodes) Flush();
      if (FStopped) return;
    } else {
      QDomElement parent = e.parentNode().toElement();
      const QString text = (parent.isNull() ? QString() : ElementText(parent) + QLatin1Char(' ')) + ElementText(e);
      // A nonzero step result stops this node's read and its subtree.
      if (FProgressBar && FProgressBar->Step(FPos, FCount, text) != 0) return;
      FOwner.Read(e);
      ++FPos;
      if (FProgressBar) FProgressBar->Step(FPos, FCount, text);
    }
  }
  for (QDomElement c : xml::Children(e)) Walk(c, cycle, first);
}

void TDlmsPasses::TProcessor::Flush() {
  std::vector<TPending> batch;
  batch.swap(FPending);
  if (batch.empty() || FStopped) return;
  const THandleParams walkHp = FOwner.HP;
  std::vector<QDomElement> nodes;
  for (const TPending& p : batch) nodes.push_back(p.Node);
  // The batch is planned and fetched as lists first; each Read below then takes its values from
  // FFetched where it can.
  FOwner.Prefetch(nodes);
  for (const TPending& p : batch) {
    if ((FProgressBar && FProgressBar->State() != 0) || FOwner.Cancelled()) {
      FStopped = true;
      break;
    }
    QDomElement parent = p.Node.parentNode().toElement();
    const QString text = (parent.isNull() ? QString() : ElementText(parent) + QLatin1Char(' ')) + ElementText(p.Node);
    if (FProgressBar && FProgressBar->Step(FPos, FCount, text) != 0) {
      FStopped = true;
      break;
    }
    // Each node is read with its own period, and the walk's period is restored after the batch.
    FOwner.HP = p.Hp;
    FOwner.Read(p.Node);
    ++FPos;
    if (FProgressBar) FProgressBar->Step(FPos, FCount, text);
  }
  FOwner.HP = walkHp;
}

int TDlmsPasses::RunReadTh(QDomElement xNode, int mask, IProgressBar& progress) {
  FMeter.SetExceptionAction(TExceptionAction::eaDefault);
  FLastError.clear();
  // Answers from an earlier run are dropped, and lists are used only when the meter grants them.
  FFetched.clear();
  FLists = FMeter.ListsGranted();
  std::string error;
  std::thread worker([&] {
    try {
      TProcessor p(*this, xNode, mask, &progress);
      if (p.Execute())
        progress.Ok();
      else
        progress.Close();
    } catch (const EAbort&) {
      // An abort closes the dialog with no error message, unlike other exceptions, whose text
      // becomes FLastError.
      progress.Close();
    } catch (const std::exception& e) {
      error = e.what();
      progress.Close();
    }
  });
  // The dialog runs on the calling thread until the worker ends it with Ok or Close; only then is
  // the worker joined.
  int result = progress.Show();
  worker.join();
  FFetched.clear();
  FLists = false;
  FLastError = error;
  FMeter.SetExceptionAction(TExceptionAction::eaDefault);
  // The result is 1 only when the dialog reports success and the worker raised no error; otherwise
  // it is 2.
  return result == 1 && FLastError.empty() ? 1 : 2;
}

int TDlmsPasses::RunProcessTh(QDomElement xNode, int mask, const TjNodeHandler& handler, TjProgress& progress) {
  FMeter.SetExceptionAction(TExceptionAction::eaDefault);
  FLastError.clear();
  // Every run has a new rev, so rev tells which run last read or wrote a node.
  ++FRev;
  FStat = {};
  HP.Force = mask;
  TNodeWalker walker;
  walker.DateFormat = DateFormat;
  walker.Terminated = [&] { return progress.Cancelled() || Cancelled(); };
  THandleParams countHp = HP;
  // A first pass without a handler counts the nodes for the progress total, on a copy of HP so the
  // real pass starts unchanged.
  progress.InitProgress(walker.HandleTree(xNode, mask, {}, countHp, nullptr));
  FPendingWrites.clear();
  // FWriteRoot defines pages for PageOf: each child of the processed node is one page of writes.
  FWriteRoot = xNode;
  try {
    walker.HandleTree(xNode, mask, {}, HP, handler, &progress);
    // The last page's queued writes are sent after the walk.
    FlushWrites();
  } catch (const EAbort&) {
    // On an abort or error, queued writes are dropped unsent and their nodes keep their pending
    // values.
    FPendingWrites.clear();
    return 2;
  } catch (const std::exception& e) {
    FPendingWrites.clear();
    FLastError = e.what();
    return 2;
  }
  return progress.Cancelled() || Cancelled() ? 2 : 1;
}

int TDlmsPasses::RunWriteTh(QDomElement xNode, int mask, TjProgress& progress) {
  // Each node is written by WriteFromNode with the walker's progress and mask.
  return RunProcessTh(xNode, mask, [this](QDomElement n, TjProgress* p, int m) { WriteFromNode(n, p, m); }, progress);
}

} // namespace qorv
