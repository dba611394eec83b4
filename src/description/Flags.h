#pragma once
// The `Attr` flag set of description elements ("[xaLast,xaPrivate]") and the character literals of texts.

#include <QDomElement>
#include <QString>
#include <cstdint>

namespace qorv {

// Bit positions of the flags.
enum TxAttr : int {
  xaVisible = 0,
  xaInVisible,
  xaLast,
  xaExpanding,
  xaIgnore,
  xaPublic,
  xaDisable,
  xaPrivate,
  xaReadOnly,
  xaWriteOnly,
  xaHideException,
  xaHideZavod,
  xaManufacturer,
  xaCond,
  xaForce,
  xaZavod,
  xaRF,
};
constexpr int kAttrFlagCount = 17;
using TxAttrs = uint32_t;
constexpr TxAttrs AttrBit(TxAttr f) { return TxAttrs(1) << int(f); }

// Flag name ("xaInVisible") of a bit.
const char* AttrFlagName(TxAttr f);
// The flag of a name, matched without regard to case; -1 when unknown.
int AttrFlagFromName(const QString& name);
// Parses "[a,b]" (the brackets may be missing); unknown names are ignored. Empty text gives the empty set.
TxAttrs ParseAttrs(const QString& text, QString* unknown = nullptr);
// The flags of an element (absent `Attr` is the empty set).
TxAttrs ElementAttrs(const QDomElement& e);
bool HasAttr(const QDomElement& e, TxAttr f);
// xaLast, or an element without children (which counts as a leaf).
bool IsLast(const QDomElement& e);

// Decodes a text literal: a value that begins with '#' or '\'' is a run of quoted parts ('' inside a part
// stands for one quote) and character codes (# followed by decimal digits: the longest run of digits is the
// code). Any other value is returned as it stands. Codes that are not Unicode characters are dropped.
QString DecodeLiteral(const QString& text);

} // namespace qorv
