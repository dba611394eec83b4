#include "description/Flags.h"

#include "base/Xml.h"

namespace qorv {

namespace {
constexpr const char* kNames[kAttrFlagCount] = {
    "xaVisible",   "xaInVisible", "xaLast",          "xaExpanding", "xaIgnore",  "xaPublic",
    "xaDisable",   "xaPrivate",   "xaReadOnly",      "xaWriteOnly", "xaHideException",
    "xaHideZavod", "xaManufacturer", "xaCond",       "xaForce",     "xaZavod",   "xaRF",
};
} // namespace

const char* AttrFlagName(TxAttr f) {
  int i = int(f);
  return i >= 0 && i < kAttrFlagCount ? kNames[i] : "";
}

int AttrFlagFromName(const QString& name) {
  for (int i = 0; i < kAttrFlagCount; ++i)
    if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0) return i;
  return -1;
}

TxAttrs ParseAttrs(const QString& text, QString* unknown) {
  QString t = text.trimmed();
  if (t.startsWith(QChar('['))) t.remove(0, 1);
  if (t.endsWith(QChar(']'))) t.chop(1);
  TxAttrs set = 0;
  for (const QString& part : t.split(QChar(','), Qt::SkipEmptyParts)) {
    int f = AttrFlagFromName(part.trimmed());
    if (f >= 0) set |= AttrBit(TxAttr(f));
    else if (unknown && unknown->isEmpty()) *unknown = part.trimmed();
  }
  return set;
}

TxAttrs ElementAttrs(const QDomElement& e) { return ParseAttrs(e.attribute(QStringLiteral("Attr"))); }

bool HasAttr(const QDomElement& e, TxAttr f) { return (ElementAttrs(e) & AttrBit(f)) != 0; }

bool IsLast(const QDomElement& e) { return HasAttr(e, xaLast) || !xml::HasChildren(e); }

QString DecodeLiteral(const QString& text) {
  if (text.isEmpty() || (text.at(0) != QChar('#') && text.at(0) != QChar('\''))) return text;
  QString out;
  int i = 0;
  const int n = int(text.size());
  while (i < n) {
    QChar c = text.at(i);
    if (c == QChar('\'')) {
      ++i;
      while (i < n) {
        if (text.at(i) == QChar('\'')) {
          if (i + 1 < n && text.at(i + 1) == QChar('\'')) {
            out += QChar('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += text.at(i++);
      }
    } else if (c == QChar('#')) {
      ++i;
      int start = i;
      while (i < n && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') ++i;
      bool ok = i - start <= 7;
      uint code = ok ? text.mid(start, i - start).toUInt(&ok) : 0;
      if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
        char32_t ch = code;
        out += QString::fromUcs4(&ch, 1);
      }
    } else {
      // Text outside quotes and codes: taken as it stands.
      out += c;
      ++i;
    }
  }
  return out;
}

} // namespace qorv
