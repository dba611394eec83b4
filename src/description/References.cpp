#include "description/References.h"

#include <QDomNamedNodeMap>

#include "base/Errors.h"
#include "base/Xml.h"
#include "description/Address.h"

namespace qorv {

namespace {

// Reference chains deeper than this are cycles (an element that references its own ancestor keeps copying
// itself); the walk stops with an error instead of exhausting memory.
constexpr int kMaxDepth = 64;

// True when a is e or one of e's ancestors: merging it into e would copy e into itself without end.
bool IsAncestorOrSelf(const QDomElement& a, const QDomElement& e) {
  for (QDomNode n = e; !n.isNull(); n = n.parentNode())
    if (n == a) return true;
  return false;
}

[[noreturn]] void BadReference(const QString& item) {
  throw TLocalException::Plain(FormatText("Ошибочная ссылка: \"%s\"", {item.toStdString()}), {},
                               TExceptions::eDataUnsupported);
}

[[noreturn]] void Wrap(const QString& value, const QDomElement& e, const std::string& message) {
  throw TLocalException::Plain(
      FormatText("Unit:\"%s\" Object:\"%s\" Error:%s", {value.toStdString(), e.tagName().toStdString(), message}),
      {}, TExceptions::eDataUnsupported);
}

QDomElement Target(const QDomElement& e, const QString& path, const QDomElement& units) {
  return xml::Find(path.startsWith(QChar('@')) ? e : units, path, QStringLiteral("."));
}

void ResolveOne(QDomElement e, const QString& attr, const QDomElement& units, int depth) {
  if (depth > kMaxDepth) throw TLocalException::Plain("Reference nesting too deep at \"" + e.tagName().toStdString() + "\"");
  QString value = e.attribute(attr);
  if (!value.isEmpty()) {
    try {
      QStringList items = value.split(QChar(';'));
      for (qsizetype i = items.size() - 1; i >= 0; --i) {
        QString item = items[i];
        if (item.isEmpty()) continue;
        bool optional = item.endsWith(QChar('?'));
        if (optional) item.chop(1);
        QDomElement target = Target(e, item, units);
        if (target.isNull()) {
          if (optional) continue;
          BadReference(item);
        }
        if (target == e) continue;  // merging an element into itself adds nothing
        if (IsAncestorOrSelf(target, e)) BadReference(item);
        MergeElement(target, e);
      }
    } catch (const TLocalException& ex) {
      Wrap(value, e, ex.Message());
    }
  }
  for (QDomElement c : xml::Children(e)) ResolveOne(c, attr, units, depth + 1);
}

void ObisOne(QDomElement e, const QDomElement& units, int depth) {
  if (depth > kMaxDepth) throw TLocalException::Plain("Reference nesting too deep at \"" + e.tagName().toStdString() + "\"");
  QString value = e.attribute(QStringLiteral("obis"));
  if (!value.isEmpty()) {
    try {
      QDomElement target = Target(e, value, units);
      if (target.isNull()) BadReference(value);
      if (IsAncestorOrSelf(target, e)) BadReference(value);
      MergeElement(target, e);
      e.setAttribute(QStringLiteral("OBIS"), CommaAddressOf(target));
    } catch (const TLocalException& ex) {
      Wrap(value, e, ex.Message());
    }
  }
  for (QDomElement c : xml::Children(e)) ObisOne(c, units, depth + 1);
}

} // namespace

void MergeElement(const QDomElement& src, QDomElement tgt) {
  QDomNamedNodeMap attrs = src.attributes();
  for (int i = 0; i < attrs.count(); ++i) {
    QDomAttr a = attrs.item(i).toAttr();
    if (!tgt.hasAttribute(a.name())) tgt.setAttribute(a.name(), a.value());
  }
  int i = 0;
  for (const QDomElement& sc : xml::Children(src)) {
    QDomElement tc = xml::Child(tgt, sc.tagName());
    if (!tc.isNull() && tc != sc) {
      xml::InsertAt(tgt, tc, i);
      MergeElement(sc, tc);
    } else if (tc.isNull()) {
      // A source from another document (the library into a working copy) is imported, else cloned.
      QDomDocument doc = tgt.ownerDocument();
      QDomElement copy = sc.ownerDocument() == doc ? sc.cloneNode(true).toElement() : doc.importNode(sc, true).toElement();
      xml::InsertAt(tgt, copy, i);
    }
    ++i;
  }
}

void VersionMerge(const QDomElement& e, QDomElement parent) {
  QDomElement c = xml::Child(parent, e.tagName());
  if (c.isNull()) {
    QDomDocument doc = parent.ownerDocument();
    parent.appendChild(doc.importNode(e, true));
    return;
  }
  QDomNamedNodeMap attrs = e.attributes();
  for (int i = 0; i < attrs.count(); ++i) {
    QDomAttr a = attrs.item(i).toAttr();
    c.setAttribute(a.name(), a.value());
  }
  for (const QDomElement& k : xml::Children(e)) VersionMerge(k, c);
}

void ResolveUses(QDomElement e, const QString& attr, const QDomElement& units) { ResolveOne(e, attr, units, 0); }

void ResolveObis(QDomElement e, const QDomElement& units) { ObisOne(e, units, 0); }

} // namespace qorv
