#include "description/Description.h"

#include <QFile>
#include <mutex>

#include "base/Errors.h"
#include "base/Xml.h"
#include "description/Flags.h"
#include "description/References.h"

// The resource is compiled into this static library; registering it explicitly keeps it from being dropped
// by the linker.
static void InitDescriptionResource() { Q_INIT_RESOURCE(description); }

namespace qorv {

namespace {

// Removes every descendant whose vProtocol is greater (as text) than the meter's version, with its subtree.
void FilterVersion(QDomElement e, const QString& version) {
  for (QDomElement c : xml::Children(e)) {
    if (c.attribute(QStringLiteral("vProtocol")) > version) e.removeChild(c);
    else FilterVersion(c, version);
  }
}

bool TagApplies(const QString& name, const QString& list) {
  return (QChar(';') + list).contains(QChar(';') + name.mid(2) + QChar(';'));
}

constexpr int kMaxLexiconDepth = 8;

} // namespace

TDescription::TDescription(const QByteArray& xml) {
  FDoc = xml::ParseOrThrow(xml);
  QDomElement root = FDoc.documentElement();
  FUnits = xml::Child(root, QStringLiteral("units"));
  FInterface = xml::Child(root, QStringLiteral("interface"));
  if (!FUnits.isNull()) ResolveUses(FUnits, QStringLiteral("uses"), FUnits);
  IndexLibrary();
  FTexts = TTextIndex::Build(FInterface);
}

QByteArray TDescription::EmbeddedXml() {
  static std::once_flag once;
  std::call_once(once, [] { InitDescriptionResource(); });
  QFile f(QStringLiteral(":/D_DEVICES.xml"));
  if (!f.open(QIODevice::ReadOnly))
    throw TLocalException::Plain("The embedded device description is missing", {}, TExceptions::eDataUnsupported);
  return f.readAll();
}

TDescription& TDescription::Instance() {
  static TDescription* instance = [] {
    auto* d = new TDescription(EmbeddedXml());  // kept for the life of the process
    InstallTextIndex(d->Texts());
    return d;
  }();
  return *instance;
}

void TDescription::IndexLibrary() {
  QDomElement protocol = xml::Child(FUnits, QStringLiteral("Protocol"));
  std::vector<QDomElement> stack;
  for (auto it = xml::Children(protocol); !it.empty(); it.pop_back()) stack.push_back(it.back());
  // Depth first in document order: children are pushed in reverse.
  while (!stack.empty()) {
    QDomElement e = stack.back();
    stack.pop_back();
    if (e.hasAttribute(QStringLiteral("OBIS"))) {
      try {
        QString key = QString::fromStdString(ElementAddress(e).ToHex());
        if (!FByLn.contains(key)) FByLn.insert(key, e);
      } catch (const TLocalException&) {
        // An address that does not parse (a letter without its group value, a group above 255) is skipped.
      }
    }
    std::vector<QDomElement> kids = xml::Children(e);
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(*k);
  }
}

QDomDocument TDescription::GetConfig(const QString& shema, const QString& devName, const QString& vProtocol,
                                     const QString& vers, const QString& partName, bool ignoreProtocolVersion) const {
  QDomDocument out;
  QDomElement main = out.createElement(QStringLiteral("main"));
  out.appendChild(main);
  if (!xml::IsValidName(shema)) return out;
  QDomElement section = xml::Child(Root(), shema);
  if (section.isNull()) return out;

  // A fresh copy of the section: filtering and uses_ never touch the loaded description.
  QDomDocument work;
  QDomElement copy = work.importNode(section, true).toElement();
  work.appendChild(copy);
  if (!ignoreProtocolVersion && vProtocol > QLatin1String("0000")) FilterVersion(copy, vProtocol);
  ResolveUses(copy, QStringLiteral("uses_"), FUnits);

  for (const QDomElement& family : xml::Children(copy)) {
    if (!family.tagName().startsWith(QLatin1String("D_")) || !TagApplies(family.tagName(), devName)) continue;
    QDomElement part = xml::Child(family, partName);
    if (part.isNull()) continue;
    QDomElement partCopy = out.importNode(part, false).toElement();
    for (const QDomElement& v : xml::Children(part)) {
      if (!v.tagName().startsWith(QLatin1String("V_")) || !TagApplies(v.tagName(), vers)) continue;
      for (const QDomElement& page : xml::Children(v)) VersionMerge(page, partCopy);
    }
    VersionMerge(partCopy, main);
  }
  ResolveUses(main, QStringLiteral("uses"), FUnits);
  ResolveObis(main, FUnits);
  return out;
}

QDomElement TDescription::GetResource(const QString& name, const QDomElement& start) const {
  const QString path = QStringLiteral("Resource.") + name;
  for (QDomNode n = start; !n.isNull() && n.isElement(); n = n.parentNode()) {
    QDomElement found = xml::Find(n.toElement(), path, QStringLiteral("."));
    if (!found.isNull()) return found;
  }
  return xml::Find(Root(), path, QStringLiteral("."));
}

QDomElement TDescription::LibraryObject(const TObis& ln) const {
  return FByLn.value(QString::fromStdString(ln.ToHex()));
}

QDomElement TDescription::ResourceText(const QString& name) const {
  return xml::Find(FUnits, QStringLiteral("VB.Resurce.") + name, QStringLiteral("."));
}

QDomElement TDescription::ComplexType(const QString& classKey, const QString& typeName) const {
  if (typeName.isEmpty() || classKey.isEmpty()) return {};
  QDomElement cls = xml::Child(xml::Child(FUnits, QStringLiteral("CDT")), classKey);
  return xml::Find(cls, typeName, QStringLiteral("."));
}

QDomElement TDescription::Lexicon(const QString& path) const {
  return xml::Find(xml::Child(FUnits, QStringLiteral("lexicon")), path, QStringLiteral("."));
}

QString TDescription::Text(const QDomElement& e, bool allowFallback) const {
  return Text(e, allowFallback, CurrentLanguageIndex());
}

QString TDescription::Text(const QDomElement& e, bool allowFallback, int language) const {
  if (e.isNull()) return {};
  QDomElement cur = e;
  for (int depth = 0; depth < kMaxLexiconDepth; ++depth) {
    QString le = cur.attribute(QStringLiteral("le"));
    if (le.isEmpty()) break;
    QDomElement entry = Lexicon(le);
    if (entry.isNull()) return le;
    cur = entry;
  }
  const char* code = LanguageCode(language);
  QString t = *code ? DecodeLiteral(cur.attribute(QLatin1String(code))) : QString();
  if (t.isEmpty() && allowFallback) t = cur.tagName();
  return t;
}

QString TDescription::ObjectCaption(const QDomElement& object) const {
  QString text = Text(object, true);
  QDomElement format = xml::Child(object.parentNode().toElement(), QStringLiteral("Format"));
  if (format.isNull() || format == object) return text;
  QString tmpl = Text(format, false);
  if (tmpl.isEmpty()) return text;
  return QString::fromStdString(FormatText(tmpl.toStdString(), {text.toStdString()}));
}

QString ElementText(const QDomElement& e, bool allowFallback) { return TDescription::Instance().Text(e, allowFallback); }

} // namespace qorv
