#include "description/Values.h"

#include <QDomNamedNodeMap>

#include "base/Xml.h"
#include "description/Description.h"
#include "description/Flags.h"

namespace qorv {

namespace {
const QString kVal = QStringLiteral("Val");
const QString kNewVal = QStringLiteral("NewVal");
} // namespace

std::optional<QString> CurrentValue(const QDomElement& e) {
  if (auto nv = xml::Attr(e, kNewVal)) return nv;
  return xml::Attr(e, kVal);
}

void SetNewValue(QDomElement e, const std::optional<QString>& v) {
  if (v != xml::Attr(e, kVal)) xml::SetAttr(e, kNewVal, v);
  else e.removeAttribute(kNewVal);
}

void SetValue(QDomElement e, const std::optional<QString>& v) {
  xml::SetAttr(e, kVal, v);
  e.removeAttribute(kNewVal);
}

bool IsChanged(const QDomElement& e) { return xml::Attr(e, kVal) != CurrentValue(e); }

bool IsChangedInSubtree(const QDomElement& e) {
  if (IsChanged(e)) return true;
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
    if (IsChangedInSubtree(c)) return true;
  return false;
}

void ClearValue(QDomElement e) {
  e.removeAttribute(kVal);
  e.removeAttribute(kNewVal);
}

int StateIndex(const QDomElement& e) { return xml::AttrInt(e, QStringLiteral("StateIndex"), 100); }

void TransferAttr(QDomElement dst, const QDomElement& src, const QString& s, const QString& d, bool onlyPresent) {
  if (dst.isNull()) return;
  std::optional<QString> v = src.isNull() ? std::nullopt : xml::Attr(src, s);
  if (v || !onlyPresent) xml::SetAttr(dst, d, v);
  if (!src.isNull()) {
    for (const QDomElement& sc : xml::Children(src))
      TransferAttr(xml::Get(dst, sc.tagName()), sc, s, d, onlyPresent);
  } else {
    for (const QDomElement& dc : xml::Children(dst)) TransferAttr(dc, QDomElement(), s, d, onlyPresent);
  }
}

bool ListsShareMember(const QString& a, const QString& b) {
  auto members = [](QString t) {
    t = t.trimmed();
    if (t.startsWith(QChar('['))) t.remove(0, 1);
    if (t.endsWith(QChar(']'))) t.chop(1);
    QStringList out;
    for (const QString& m : t.split(QChar(','), Qt::SkipEmptyParts)) out << m.trimmed();
    return out;
  };
  const QStringList la = members(a), lb = members(b);
  for (const QString& x : la)
    for (const QString& y : lb) {
      bool okx = false, oky = false;
      long long nx = x.toLongLong(&okx), ny = y.toLongLong(&oky);
      if (okx && oky ? nx == ny : x == y) return true;
    }
  return false;
}

bool IsWrite(const QDomElement& e, const TWriteContext& ctx) {
  std::optional<QString> wic = xml::Attr(e, QStringLiteral("WriteIfChange"));
  if (wic && wic->trimmed() != QLatin1String("0") && !IsChanged(e)) return false;
  if (HasAttr(e, xaReadOnly)) return false;
  if (!e.attribute(QStringLiteral("Error")).isEmpty() && !ctx.HideError) return false;
  QString group = e.attribute(QStringLiteral("WriteGroup"));
  if (!group.isEmpty() && !ListsShareMember(ctx.AccessLevel, group)) return false;
  return true;
}

QString TxNode::GetAttr(const QDomElement& e, const QString& name, const QString& def) {
  return xml::Attr(e, name).value_or(def);
}

int TxNode::FindChild(const QDomElement& e, const QString& attrName, const QString& value) {
  const bool byId = attrName == QLatin1String("ID");
  int i = 0;
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement(), ++i) {
    std::optional<QString> v = xml::Attr(c, attrName);
    if (!v && byId) v = QString::number(i);
    if (v && *v == value) return i;
  }
  return -1;
}

QDomElement TxNode::GetNode(QDomElement parent, const QString& path, const QString& seps) {
  return xml::Get(parent, path, seps);
}

QDomElement TxNode::FindEx(const QDomElement& e, const QString& path) { return xml::Find(e, path, QStringLiteral("/.")); }

QDomElement TxNode::NodeFromString(const QString& text) { return xml::ParseOrThrow(text.toUtf8()).documentElement(); }

void TxNode::AttrCopy(const QDomElement& src, QDomElement dst, bool deep) {
  QDomNamedNodeMap attrs = src.attributes();
  for (int i = 0; i < attrs.count(); ++i) {
    QDomAttr a = attrs.item(i).toAttr();
    dst.setAttribute(a.name(), a.value());
  }
  if (!deep) return;
  for (const QDomElement& sc : xml::Children(src)) {
    QDomElement dc = xml::Child(dst, sc.tagName());
    if (!dc.isNull()) AttrCopy(sc, dc, true);
  }
}

void TxNode::AttrCopy(const QDomElement& src, QDomElement dst, const QStringList& names, bool deep) {
  for (const QString& n : names)
    if (std::optional<QString> v = xml::Attr(src, n)) dst.setAttribute(n, *v);
  if (!deep) return;
  for (const QDomElement& sc : xml::Children(src)) {
    QDomElement dc = xml::Child(dst, sc.tagName());
    if (!dc.isNull()) AttrCopy(sc, dc, names, true);
  }
}

bool TxNode::CompareNodeAttr(const QDomElement& a, const QDomElement& b) {
  if (a == b) return true;
  if (a.isNull() || b.isNull()) return false;
  QDomNamedNodeMap aa = a.attributes();
  if (aa.count() != b.attributes().count()) return false;
  if (!xml::HasChildren(a) && !xml::HasChildren(b) && a.text() != b.text()) return false;
  for (int i = 0; i < aa.count(); ++i) {
    QDomAttr x = aa.item(i).toAttr();
    if (xml::Attr(b, x.name()) != x.value()) return false;
  }
  return true;
}

bool TxNode::CompareNode(const QDomElement& a, const QDomElement& b) {
  if (!CompareNodeAttr(a, b)) return false;
  if (a == b) return true;
  if (xml::ChildCount(a) != xml::ChildCount(b)) return false;
  for (const QDomElement& c : xml::Children(a))
    if (!CompareNode(c, xml::Child(b, c.tagName()))) return false;
  return true;
}

QDomElement TxNode::Rename(QDomElement e, const QString& newName) {
  QDomNode parent = e.parentNode();
  if (parent.isNull() || !parent.isElement()) return e;
  QDomElement n = e.ownerDocument().createElement(xml::IsValidName(newName) ? newName : xml::SafeName(newName));
  QDomNamedNodeMap attrs = e.attributes();
  for (int i = 0; i < attrs.count(); ++i) {
    QDomAttr a = attrs.item(i).toAttr();
    n.setAttribute(a.name(), a.value());
  }
  for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling()) n.appendChild(c.cloneNode(true));
  parent.appendChild(n);
  parent.removeChild(e);
  return n;
}

std::optional<QString> cXML::GetNodeAttr(const QDomElement& e, const QString& name) { return xml::Attr(e, name); }

QString cXML::GetChildAttr(const QDomElement& e, const QString& name, int index, const QString& def) {
  int i = 0;
  for (const QDomElement& c : xml::Children(e)) {
    QString v = c.attribute(name);
    if (v.isEmpty()) continue;
    if (i++ == index) return v;
  }
  return def;
}

QDomElement cXML::FindAttr(const QDomElement& e, const QString& attr, const QString& value) {
  for (const QDomElement& c : xml::Children(e))
    if (xml::Attr(c, attr) == value) return c;
  return {};
}

int cXML::FindAttrIndex(const QDomElement& e, const QString& attr, const QString& value) {
  QDomElement c = FindAttr(e, attr, value);
  return c.isNull() ? -1 : xml::IndexOf(c);
}

QStringList cXML::ChildToKey(const QDomElement& e, const QString& name) {
  QStringList out;
  for (const QDomElement& c : xml::Children(e)) {
    QString v = c.attribute(name);
    if (!v.isEmpty()) out << v;
  }
  return out;
}

QStringList cXML::ChildToList(const QDomElement& e) {
  QStringList out;
  for (const QDomElement& c : xml::Children(e)) out << ElementText(c, true);
  return out;
}

int cXML::ToInt(const QString& v, int def) {
  bool ok = false;
  int n = v.trimmed().toInt(&ok);
  return ok ? n : def;
}

} // namespace qorv
