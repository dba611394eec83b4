#include "base/Xml.h"

#include <QDomNamedNodeMap>
#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <vector>

#include "base/Errors.h"

namespace qorv::xml {

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsXmlText(const QString& s) {
  for (char32_t c : s.toUcs4())
    if (!IsXmlChar(c)) return false;
  return true;
}

namespace {

bool IsNameStart(QChar c) {
  ushort u = c.unicode();
  if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_') return true;
  return u >= 0xC0 && !c.isSurrogate() && c.isLetter();
}

bool IsNameChar(QChar c) {
  ushort u = c.unicode();
  return IsNameStart(c) || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == 0xB7;
}

void Escape(QString& out, const QString& s, bool attribute) {
  for (char32_t c : s.toUcs4()) {
    if (!IsXmlChar(c)) continue;
    switch (c) {
    case '&': out += QLatin1String("&amp;"); break;
    case '<': out += QLatin1String("&lt;"); break;
    case '>': out += QLatin1String("&gt;"); break;
    case '"':
      if (attribute) out += QLatin1String("&quot;");
      else out += QChar('"');
      break;
    case '\t':
    case '\n':
    case '\r':
      if (attribute) out += QStringLiteral("&#%1;").arg(int(c));
      else out += QChar(char16_t(c));
      break;
    default:
      out += QString::fromUcs4(&c, 1);
    }
  }
}

void WriteNode(QString& out, const QDomNode& n, int indent, int level) {
  auto pad = [&](int lvl) {
    if (indent >= 0) out += QString(lvl * indent, QChar(' '));
  };
  auto nl = [&] {
    if (indent >= 0) out += QChar('\n');
  };
  if (n.isElement()) {
    QDomElement e = n.toElement();
    pad(level);
    out += QChar('<') + e.tagName();
    QDomNamedNodeMap attrs = e.attributes();
    std::vector<std::pair<QString, QString>> list;
    list.reserve(size_t(attrs.count()));
    for (int i = 0; i < attrs.count(); ++i) {
      QDomAttr a = attrs.item(i).toAttr();
      list.emplace_back(a.name(), a.value());
    }
    std::sort(list.begin(), list.end());
    for (const auto& [name, value] : list) {
      out += QChar(' ') + name + QLatin1String("=\"");
      Escape(out, value, true);
      out += QChar('"');
    }
    QDomNodeList kids = e.childNodes();
    if (kids.isEmpty()) {
      out += QLatin1String("/>");
      nl();
      return;
    }
    bool onlyText = true;
    for (int i = 0; i < kids.count(); ++i)
      if (!kids.at(i).isText()) onlyText = false;
    out += QChar('>');
    if (onlyText) {
      for (int i = 0; i < kids.count(); ++i) Escape(out, kids.at(i).nodeValue(), false);
    } else {
      nl();
      for (int i = 0; i < kids.count(); ++i) WriteNode(out, kids.at(i), indent, level + 1);
      pad(level);
    }
    out += QLatin1String("</") + e.tagName() + QChar('>');
    nl();
  } else if (n.isText()) {  // also CDATA sections: written as escaped text
    QString t = n.nodeValue();
    if (indent >= 0 && t.trimmed().isEmpty()) return;
    pad(level);
    Escape(out, t, false);
    nl();
  } else if (n.isComment()) {
    QString t = n.nodeValue();
    t.replace(QLatin1String("--"), QLatin1String("- -"));
    pad(level);
    out += QLatin1String("<!--");
    Escape(out, t, false);
    out += QLatin1String("-->");
    nl();
  } else if (n.isDocument()) {
    out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    nl();
    QDomNodeList kids = n.childNodes();
    for (int i = 0; i < kids.count(); ++i) WriteNode(out, kids.at(i), indent, level);
  }
  // Processing instructions and document types are not written.
}

} // namespace

QString SafeName(const QString& name) {
  QString out;
  out.reserve(name.size() + 1);
  for (QChar c : name) out += IsNameChar(c) && !c.isSurrogate() ? c : QChar('_');
  if (out.isEmpty() || !IsNameStart(out.at(0))) out.prepend(QChar('_'));
  // Names beginning with "xml" (any case) are reserved.
  if (out.startsWith(QLatin1String("xml"), Qt::CaseInsensitive)) out.prepend(QChar('_'));
  return out;
}

bool Parse(const QByteArray& text, QDomDocument& doc, QString* error, const TXmlLimits& limits) {
  auto fail = [error](const QString& message) {
    if (error) *error = message;
    return false;
  };
  if (text.size() > limits.Size)
    return fail(QStringLiteral("document too large: %1 bytes, at most %2").arg(text.size()).arg(limits.Size));
  {
    // A streaming pass first: it holds no tree, so it meets a DOCTYPE or a deep nesting before the DOM does.
    QXmlStreamReader scan(text);
    int depth = 0;
    qint64 nodes = 0;
    while (!scan.atEnd()) {
      switch (scan.readNext()) {
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        return fail(QStringLiteral("document type declarations are not accepted"));
      case QXmlStreamReader::StartElement:
        if (++depth > kMaxDepth)
          return fail(QStringLiteral("elements nested deeper than %1 levels (line %2, column %3)")
                          .arg(kMaxDepth)
                          .arg(scan.lineNumber())
                          .arg(scan.columnNumber()));
        nodes += 1 + scan.attributes().size();
        break;
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      case QXmlStreamReader::Characters:
        if (!scan.isWhitespace()) ++nodes;
        break;
      case QXmlStreamReader::Comment:
      case QXmlStreamReader::ProcessingInstruction:
        ++nodes;
        break;
      default:
        break;
      }
      if (nodes > limits.Nodes)
        return fail(QStringLiteral("document too large: more than %1 elements, attributes and texts (line %2, column %3)")
                        .arg(limits.Nodes)
                        .arg(scan.lineNumber())
                        .arg(scan.columnNumber()));
    }
    if (scan.hasError())
      return fail(QStringLiteral("%1 (line %2, column %3)").arg(scan.errorString()).arg(scan.lineNumber()).arg(scan.columnNumber()));
  }
  QString msg;
  int line = 0, col = 0;
  QDomDocument d;
  if (!d.setContent(text, false, &msg, &line, &col)) return fail(QStringLiteral("%1 (line %2, column %3)").arg(msg).arg(line).arg(col));
  doc = d;
  return true;
}

bool ReadFile(const QString& path, QByteArray& out, QString* error, qint64 maxSize) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
    return false;
  }
  auto tooLarge = [&] {
    if (error) *error = QStringLiteral("%1: file too large (at most %2 bytes)").arg(path).arg(maxSize);
    return false;
  };
  if (f.size() > maxSize) return tooLarge();
  QByteArray text = f.read(maxSize + 1);
  if (text.size() > maxSize) return tooLarge();
  if (f.error() != QFileDevice::NoError) {
    if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
    return false;
  }
  out = std::move(text);
  return true;
}

QDomDocument ParseOrThrow(const QByteArray& text, const TXmlLimits& limits) {
  QDomDocument doc;
  QString err;
  if (!Parse(text, doc, &err, limits))
    throw TLocalException(TExceptionMess("XmlError", err.toStdString(), {}, TExceptions::eDataUnsupported));
  return doc;
}

QByteArray Write(const QDomNode& node, int indent) {
  QString out;
  WriteNode(out, node, indent, 0);
  return out.toUtf8();
}

int AttrInt(const QDomElement& e, const QString& name, int def) {
  if (!e.hasAttribute(name)) return def;
  bool ok = false;
  int v = e.attribute(name).trimmed().toInt(&ok);
  return ok ? v : def;
}

bool IsValidName(const QString& name) {
  if (name.isEmpty() || !IsNameStart(name.at(0))) return false;
  for (QChar c : name)
    if (!IsNameChar(c) || c.isSurrogate()) return false;
  return true;
}

std::vector<QDomElement> Children(const QDomElement& e) {
  std::vector<QDomElement> out;
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) out.push_back(c);
  return out;
}

int ChildCount(const QDomElement& e) {
  int n = 0;
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) ++n;
  return n;
}

bool HasChildren(const QDomElement& e) { return !e.firstChildElement().isNull(); }

QDomElement Child(const QDomElement& e, const QString& name) { return e.firstChildElement(name); }

QDomElement ChildAt(const QDomElement& e, int i) {
  if (i < 0) return {};
  QDomElement c = e.firstChildElement();
  while (!c.isNull() && i-- > 0) c = c.nextSiblingElement();
  return c;
}

int IndexOf(const QDomElement& child) {
  QDomNode p = child.parentNode();
  if (p.isNull()) return -1;
  int i = 0;
  for (QDomElement c = p.firstChildElement(); !c.isNull(); c = c.nextSiblingElement(), ++i)
    if (c == child) return i;
  return -1;
}

QDomElement InsertAt(QDomElement parent, QDomElement child, int i) {
  QDomDocument doc = parent.ownerDocument();
  if (child.ownerDocument() != doc && !doc.isNull()) child = doc.importNode(child, true).toElement();
  if (child.parentNode() == parent) {
    if (ChildAt(parent, i) == child) return child;
    parent.removeChild(child);
  }
  QDomElement before = ChildAt(parent, i);
  if (before.isNull()) parent.appendChild(child);
  else parent.insertBefore(child, before);
  return child;
}

std::optional<QString> Attr(const QDomElement& e, const QString& name) {
  QDomAttr a = QDomElement(e).attributeNode(name); // attributeNode is not const in Qt 6.4
  if (a.isNull()) return std::nullopt;
  return a.value();
}

void SetAttr(QDomElement e, const QString& name, const std::optional<QString>& value) {
  if (value) e.setAttribute(name, *value);
  else e.removeAttribute(name);
}

namespace {

// Splits a path into its steps: ("@" start?, leading-separator?, names).
struct PathSteps {
  bool parent = false;
  bool first = false;
  QStringList names;
};

PathSteps SplitPath(QString path, const QString& seps) {
  PathSteps p;
  if (path.startsWith(QChar('@'))) {
    p.parent = true;
    path.remove(0, 1);
  }
  if (!path.isEmpty() && seps.contains(path.at(0))) p.first = true;
  QString cur;
  for (QChar c : path) {
    if (seps.contains(c)) {
      if (!cur.isEmpty()) p.names << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.isEmpty()) p.names << cur;
  return p;
}

} // namespace

QDomElement Find(const QDomElement& start, const QString& path, const QString& seps) {
  if (start.isNull() || path.isEmpty()) return {};
  PathSteps p = SplitPath(path, seps);
  QDomElement e = start;
  if (p.parent) {
    e = start.parentNode().toElement();
    if (e.isNull()) return {};
  }
  if (p.first) {
    e = e.firstChildElement();
    if (e.isNull()) return {};
  }
  for (const QString& n : p.names) {
    e = e.firstChildElement(n);
    if (e.isNull()) return {};
  }
  return e;
}

QDomElement Get(QDomElement start, const QString& path, const QString& seps) {
  if (start.isNull() || path.isEmpty()) return start;
  PathSteps p = SplitPath(path, seps);
  QDomDocument doc = start.ownerDocument();
  QDomElement e = start;
  if (p.parent) {
    QDomElement up = start.parentNode().toElement();
    if (!up.isNull()) e = up;
  }
  auto make = [&](QDomElement parent, const QString& name) {
    QDomElement c = doc.createElement(IsValidName(name) ? name : SafeName(name));
    parent.appendChild(c);
    return c;
  };
  if (p.first) {
    QDomElement c = e.firstChildElement();
    e = c.isNull() ? make(e, QStringLiteral("Node")) : c;
  }
  for (const QString& n : p.names) {
    QString name = IsValidName(n) ? n : SafeName(n);
    QDomElement c = e.firstChildElement(name);
    e = c.isNull() ? make(e, name) : c;
  }
  return e;
}

QDomElement CloneInto(QDomDocument& doc, const QDomElement& e, bool deep) {
  if (e.isNull()) return {};
  return doc.importNode(e, deep).toElement();
}

bool SameTree(const QDomElement& a, const QDomElement& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  if (a.tagName() != b.tagName()) return false;
  QDomNamedNodeMap aa = a.attributes(), ba = b.attributes();
  if (aa.count() != ba.count()) return false;
  for (int i = 0; i < aa.count(); ++i) {
    QDomAttr x = aa.item(i).toAttr();
    QDomAttr y = QDomElement(b).attributeNode(x.name());
    if (y.isNull() || y.value() != x.value()) return false;
  }
  QDomElement ca = a.firstChildElement(), cb = b.firstChildElement();
  for (; !ca.isNull() && !cb.isNull(); ca = ca.nextSiblingElement(), cb = cb.nextSiblingElement())
    if (!SameTree(ca, cb)) return false;
  return ca.isNull() && cb.isNull();
}

} // namespace qorv::xml
