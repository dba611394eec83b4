#include "session/ObjectFrames.h"

#include "base/Errors.h"
#include "base/Xml.h"
#include "cosem/DataTypes.h"

namespace qorv {

namespace {

const QString kObis = QStringLiteral("Obis");
const QString kClassId = QStringLiteral("ClassId");
const QString kCaption = QStringLiteral("Caption");
const QString kAttributes = QStringLiteral("Attributes");
const QString kMethods = QStringLiteral("Methods");

void RemoveChildren(QDomElement e) {
  while (!e.firstChild().isNull()) e.removeChild(e.firstChild());
}

QDomElement FindOrAdd(QDomElement parent, const QString& name) {
  QDomElement e = parent.firstChildElement(name);
  if (e.isNull()) e = parent.appendChild(parent.ownerDocument().createElement(name)).toElement();
  return e;
}

[[noreturn]] void Bad(const QString& what) { throw TLocalException::Plain(what.toStdString(), "DataError"); }

// A whole number in [lo, hi] from an attribute; `def` when absent, a failure naming it when not such a number.
int Number(const QDomElement& e, const QString& name, int def, int lo, int hi, const QString& what) {
  const std::optional<QString> text = xml::Attr(e, name);
  if (!text || text->trimmed().isEmpty()) return def;
  bool ok = false;
  const int v = text->trimmed().toInt(&ok);
  if (!ok || v < lo || v > hi) Bad(QStringLiteral("%1 \"%2\" is not a number from %3 to %4").arg(what, *text).arg(lo).arg(hi));
  return v;
}

// The number after the first letter of an "A<i>" or "M<i>" element; 0 when there is none.
int IndexOfName(const QDomElement& e) {
  bool ok = false;
  const int v = e.tagName().mid(1).toInt(&ok);
  return ok && v > 0 && v <= 255 ? v : 0;
}

bool IsObjectElement(const QDomElement& e) {
  TObis ln;
  return e.tagName().startsWith(u'O') && e.hasAttribute(kClassId) &&
         TObis::TryParseExact(e.tagName().mid(1).toStdString(), ln);
}

} // namespace

QString CosemClassName(int classId) {
  switch (classId) {
  case 1: return QStringLiteral("Data");
  case 3: return QStringLiteral("Register");
  case 4: return QStringLiteral("ExtendedRegister");
  case 5: return QStringLiteral("DemandRegister");
  case 7: return QStringLiteral("ProfileGeneric");
  case 8: return QStringLiteral("Clock");
  case 9: return QStringLiteral("ScriptTable");
  case 11: return QStringLiteral("SpecialDaysTable");
  case 15: return QStringLiteral("AssociationLN");
  case 18: return QStringLiteral("ImageTransfer");
  case 20: return QStringLiteral("ActivityCalendar");
  case 22: return QStringLiteral("SingleActionSchedule");
  case 41: return QStringLiteral("TcpUdpSetup");
  case 42: return QStringLiteral("IpV4Setup");
  case 70: return QStringLiteral("DisconnectControl");
  case 71: return QStringLiteral("Limiter");
  default: return {};
  }
}

QString CosemClassGroup(int classId) {
  const QString name = CosemClassName(classId);
  return name.isEmpty() ? QStringLiteral("Class%1").arg(classId) : name;
}

void BuildAssociationTree(QDomElement parent, const std::vector<PDlmsObject>& objects) {
  RemoveChildren(parent);
  QDomDocument doc = parent.ownerDocument();
  for (const PDlmsObject& o : objects) {
    if (!o) continue;
    QDomElement group = FindOrAdd(parent, CosemClassGroup(o->ClassID()));
    // The name is taken whole, dots included: "O1.0.1.8.0.255".
    const QString ln = QString::fromStdString(o->Obis().ToString());
    QDomElement obj = FindOrAdd(group, QLatin1Char('O') + ln);
    obj.setAttribute(kObis, o->Description().isEmpty() ? ln : ln + QLatin1Char(' ') + o->Description());
    obj.setAttribute(kClassId, o->ClassID());
    QDomElement attrs = FindOrAdd(obj, kAttributes);
    for (int i : o->AttributeList())
      FindOrAdd(attrs, QStringLiteral("A%1").arg(i)).setAttribute(kObis, QStringLiteral("%1 = %2").arg(i).arg(o->GetAttributes(i)->Access));
    QDomElement methods = FindOrAdd(obj, kMethods);
    for (int i : o->MethodList())
      FindOrAdd(methods, QStringLiteral("M%1").arg(i)).setAttribute(kObis, QStringLiteral("%1 = %2").arg(i).arg(o->GetMethods(i)->Access));
  }
}

std::optional<TTargetChoice> TargetOf(const QDomElement& chosen) {
  QDomElement e = chosen;
  TTargetChoice c;
  const QDomElement parent = e.parentNode().toElement();
  if (parent.tagName() == kAttributes || parent.tagName() == kMethods) {
    // The attribute's or method's own number, not its position: a list may skip numbers.
    c.Index = IndexOfName(e);
    if (!c.Index) return std::nullopt;
    c.ServiceId = parent.tagName() == kAttributes ? 1 : 2;
    e = parent;
  }
  if (e.tagName() == kAttributes || e.tagName() == kMethods) e = e.parentNode().toElement();
  if (e.isNull() || !IsObjectElement(e)) return std::nullopt;
  TObis::TryParseExact(e.tagName().mid(1).toStdString(), c.LogicalName);
  bool ok = false;
  c.ClassId = e.attribute(kClassId).toInt(&ok);
  if (!ok || c.ClassId < 0 || c.ClassId > 0xFFFF) return std::nullopt;
  return c;
}

QDomElement FindTarget(const QDomElement& root, const TObis& ln, int serviceId, int index) {
  const QString name = QLatin1Char('O') + QString::fromStdString(ln.ToString());
  for (const QDomElement& group : xml::Children(root)) {
    const QDomElement obj = group.firstChildElement(name);
    if (obj.isNull()) continue;
    if (serviceId == 1 || serviceId == 2) {
      const QDomElement item = obj.firstChildElement(serviceId == 1 ? kAttributes : kMethods)
                                   .firstChildElement(QStringLiteral("%1%2").arg(serviceId == 1 ? 'A' : 'M').arg(index));
      if (!item.isNull()) return item;
    }
    return obj;
  }
  return {};
}

void ScriptsToDocument(QDomElement main, const std::vector<TScript>& scripts, const TDescribeObject& describe) {
  RemoveChildren(main);
  int count = 0;
  for (const TScript& s : scripts) {
    if (++count > kMaxScripts) Bad(QStringLiteral("More than %1 scripts").arg(kMaxScripts));
    if (size_t(s.Actions.size()) > size_t(kMaxScriptActions))
      Bad(QStringLiteral("More than %1 actions in script %2").arg(kMaxScriptActions).arg(s.ScriptIdentifier));
    QDomElement script = FindOrAdd(main, QStringLiteral("s%1").arg(s.ScriptIdentifier));
    script.setAttribute(kCaption, s.ScriptIdentifier);
    for (const TActionSpecification& a : s.Actions) {
      QDomElement action = script.appendChild(main.ownerDocument().createElement(QStringLiteral("o"))).toElement();
      const QString ln = QString::fromStdString(a.LogicalName.ToString());
      const QString description = describe ? describe(a.ClassId, a.LogicalName) : QString();
      SetAction(action, a, description.isEmpty() ? ln : ln + QLatin1Char(' ') + description);
    }
  }
}

TActionSpecification ActionOf(const QDomElement& action) {
  TActionSpecification a;
  a.ServiceId = Number(action, QStringLiteral("ServiceId"), 0, 0, 255, QStringLiteral("The service"));
  a.ClassId = Number(action, kClassId, 1, 0, 0xFFFF, QStringLiteral("The class id"));
  const QString ln = action.attribute(QStringLiteral("LogicalName")).trimmed();
  std::string problem;
  if (!ln.isEmpty() && !TObis::TryParseExact(ln.toStdString(), a.LogicalName, &problem))
    Bad(QStringLiteral("The logical name \"%1\" is not valid: %2").arg(ln, QString::fromStdString(problem)));
  // A script action names its attribute or method by a signed one-byte integer (negative: the maker's own).
  a.Index = Number(action, QStringLiteral("Index"), 2, -128, 127, QStringLiteral("The index"));
  a.ParameterType = Number(action, QStringLiteral("ParameterType"), 0, 0, 27, QStringLiteral("The data type"));
  a.Parameter = action.attribute(QStringLiteral("Parameter"));
  return a;
}

int ScriptIdOf(const QDomElement& action) {
  bool ok = false;
  const int id = action.parentNode().toElement().attribute(kCaption).trimmed().toInt(&ok);
  return ok && id >= 0 && id <= 0xFFFF ? id : -1;
}

std::vector<TScript> ScriptsFromDocument(const QDomElement& main) {
  std::vector<TScript> scripts;
  for (const QDomElement& script : xml::Children(main)) {
    if (int(scripts.size()) >= kMaxScripts) Bad(QStringLiteral("More than %1 scripts").arg(kMaxScripts));
    TScript s;
    s.ScriptIdentifier = Number(script, kCaption, 0, 0, 0xFFFF, QStringLiteral("The script identifier"));
    for (const TScript& other : scripts)
      if (other.ScriptIdentifier == s.ScriptIdentifier) Bad(QStringLiteral("Two scripts have the identifier %1").arg(s.ScriptIdentifier));
    for (const QDomElement& action : xml::Children(script)) {
      if (int(s.Actions.size()) >= kMaxScriptActions)
        Bad(QStringLiteral("More than %1 actions in script %2").arg(kMaxScriptActions).arg(s.ScriptIdentifier));
      TActionSpecification a = ActionOf(action);
      if (a.ServiceId != 1 && a.ServiceId != 2)
        Bad(QStringLiteral("Script %1: an action is neither a write nor an execute").arg(s.ScriptIdentifier));
      s.Actions.push_back(std::move(a));
    }
    scripts.push_back(std::move(s));
  }
  return scripts;
}

void SetAction(QDomElement action, const TActionSpecification& a, const QString& caption) {
  action.setTagName(QLatin1Char('o') + QString::fromStdString(a.LogicalName.ToHex()).toUpper());
  action.setAttribute(kCaption, caption);
  action.setAttribute(QStringLiteral("ServiceId"), a.ServiceId);
  action.setAttribute(kClassId, a.ClassId);
  action.setAttribute(QStringLiteral("LogicalName"), QString::fromStdString(a.LogicalName.ToString()));
  action.setAttribute(QStringLiteral("Index"), a.Index);
  action.setAttribute(QStringLiteral("ParameterType"), a.ParameterType);
  action.setAttribute(QStringLiteral("Parameter"), a.Parameter);
}

QDomElement AddScriptAction(QDomElement main, int identifier) {
  if (identifier < 0 || identifier > 0xFFFF) Bad(QStringLiteral("The script identifier %1 is not from 0 to 65535").arg(identifier));
  QDomElement script = FindOrAdd(main, QStringLiteral("s%1").arg(identifier));
  script.setAttribute(kCaption, identifier);
  if (xml::ChildCount(script) >= kMaxScriptActions)
    Bad(QStringLiteral("More than %1 actions in script %2").arg(kMaxScriptActions).arg(identifier));
  return script.appendChild(main.ownerDocument().createElement(QStringLiteral("o"))).toElement();
}

void RenameScript(QDomElement action, int identifier) {
  if (identifier < 0 || identifier > 0xFFFF) Bad(QStringLiteral("The script identifier %1 is not from 0 to 65535").arg(identifier));
  QDomElement script = action.parentNode().toElement();
  if (script.isNull() || ScriptIdOf(action) == identifier) return;
  const QString name = QStringLiteral("s%1").arg(identifier);
  for (const QDomElement& other : xml::Children(script.parentNode().toElement()))
    if (other != script && (other.tagName() == name || other.attribute(kCaption).trimmed() == QString::number(identifier)))
      Bad(QStringLiteral("There is a script %1 already").arg(identifier));
  script.setTagName(name);
  script.setAttribute(kCaption, identifier);
}

bool DeleteScriptAction(QDomElement action) {
  QDomElement script = action.parentNode().toElement();
  if (script.isNull()) return false;
  script.removeChild(action);
  if (xml::ChildCount(script) > 0) return false;
  script.parentNode().removeChild(script);
  return true;
}

bool IsScriptAction(const QDomElement& e) { return !e.isNull() && e.hasAttribute(QStringLiteral("ServiceId")); }

} // namespace qorv
