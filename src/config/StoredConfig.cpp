#include "config/StoredConfig.h"

#include "base/DataFolder.h"
#include "base/Errors.h"
#include "base/Xml.h"
#include "cosem/DlmsObject.h"
#include "description/Address.h"
#include "description/Flags.h"
#include "description/Values.h"

namespace qorv {

namespace {

const QString kVal = QStringLiteral("Val");
const QString kNewVal = QStringLiteral("NewVal");
const QString kState = QStringLiteral("StateIndex");

[[noreturn]] void FileError(const QString& text) {
  throw TLocalException(TExceptionMess("FileError", text.toStdString(), {}, TExceptions::eUnknown));
}

void StripAll(QDomElement e) {
  for (const char* name : {"Val", "NewVal", "raw", "default"}) e.removeAttribute(QString::fromLatin1(name));
  for (QDomElement c : xml::Children(e)) StripAll(c);
}

void SetCaptions(QDomElement conf, const QDateTime& t) {
  const QString caption = ConfigCaption(t);
  for (const char* lang : {"en", "ru", "ua", "pl"}) conf.setAttribute(QString::fromLatin1(lang), caption);
}

} // namespace

bool IsSecretElement(const QDomElement& e) {
  if (e.attribute(QStringLiteral("secret")) == QLatin1String("1")) return true;
  const QString obis = e.attribute(QStringLiteral("OBIS"));
  if (obis.isEmpty()) {
    // Method children of a key-transfer object: "M2" under an element addressing class 64.
    if (e.tagName() == QLatin1String("M2")) {
      QDomElement p = e.parentNode().toElement();
      if (!p.isNull() && p.hasAttribute(QStringLiteral("OBIS"))) {
        try {
          return ParseCommaAddress(p.attribute(QStringLiteral("OBIS"))).Class_id == 64;
        } catch (const std::exception&) {
        }
      }
    }
    return false;
  }
  try {
    TItemAddress a = ParseCommaAddress(obis);
    if (a.IsAction()) return a.Class_id == 64 && a.Method_id == 2;
    if (IsSecretAttribute(a.Class_id, a.Method_id)) return true;
    return a.Class_id == 91 && a.Method_id == -1;
  } catch (const std::exception&) {
    return false;
  }
}

void StripSecrets(QDomElement root) {
  if (root.isNull()) return;
  if (IsSecretElement(root)) {
    StripAll(root);
    return;
  }
  for (QDomElement c : xml::Children(root)) StripSecrets(c);
}

void ClearPrivateValues(QDomElement root) {
  if (root.isNull()) return;
  if (HasAttr(root, xaPrivate)) {
    std::function<void(QDomElement)> clear = [&](QDomElement e) {
      ClearValue(e);
      for (QDomElement c : xml::Children(e)) clear(c);
    };
    clear(root);
    return;
  }
  for (QDomElement c : xml::Children(root)) ClearPrivateValues(c);
}

QString ConfigCaption(const QDateTime& t) {
  return t.toString(QStringLiteral("dd'/'MM'/'yy hh:mm:ss"));
}

void SetReadEnvelope(QDomElement conf, const TConfigEnvelope& env) {
  SetCaptions(conf, env.Now);
  conf.setAttribute(QStringLiteral("State"), QStringLiteral("100"));
  conf.setAttribute(QStringLiteral("MeterType"), env.MeterType);
  conf.setAttribute(QStringLiteral("MeterSoft"), env.MeterSoft);
  conf.setAttribute(QStringLiteral("MeterNUM"), env.MeterNum);
  conf.setAttribute(QStringLiteral("Hi"), QStringLiteral("0"));
  conf.setAttribute(QStringLiteral("Low"), QStringLiteral("0"));
  if (env.MeterTime && env.MeterTime->isValid())
    conf.setAttribute(QStringLiteral("MeterTime"), env.MeterTime->toString(QStringLiteral("dd'/'MM'/'yyyy hh:mm:ss")));
  else
    conf.removeAttribute(QStringLiteral("MeterTime"));
  conf.setAttribute(QStringLiteral("SysTime"), env.Now.toString(QStringLiteral("dd'/'MM'/'yyyy hh:mm:ss")));
}

void SetWrittenEnvelope(QDomElement conf, const QDateTime& now) {
  SetCaptions(conf, now);
  conf.setAttribute(QStringLiteral("State"), QStringLiteral("100"));
}

QByteArray ConfigToText(const QDomElement& root) {
  QDomDocument doc;
  QDomElement copy = xml::CloneInto(doc, root, true);
  doc.appendChild(copy);
  StripSecrets(copy);
  return xml::Write(doc);
}

QDomDocument ConfigFromText(const QByteArray& text, const xml::TXmlLimits& limits) {
  if (text.size() > limits.Size)
    throw TLocalException(TExceptionMess("XmlError", "configuration text too large", std::to_string(text.size()),
                                         TExceptions::eMaxSize));
  return xml::ParseOrThrow(text, limits);
}

void SaveConfigFile(const QString& path, const QDomElement& root) {
  QString error;
  if (!WritePrivateFile(path, ConfigToText(root), &error)) FileError(error);
}

QDomDocument LoadConfigFile(const QString& path, const xml::TXmlLimits& limits) {
  QByteArray text;
  QString error;
  if (!xml::ReadFile(path, text, &error, limits.Size)) FileError(error);
  return ConfigFromText(text, limits);
}

QDomElement ConfigurationOf(const QDomDocument& file) {
  QDomElement conf = xml::ChildAt(file.documentElement(), 0);
  return xml::Child(conf, QStringLiteral("Config")).isNull() ? QDomElement() : conf;
}

// ---- Loading modes.

namespace {

bool TagsAllow(const QDomElement& c, const QString& tags) {
  if (tags.isEmpty()) return true;
  const QString v = c.attribute(QStringLiteral("Vers"));
  if (v.isEmpty()) return false;
  const QStringList list = tags.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  return list.contains(v);
}

QDomElement CopyFor(QDomElement dst, const QDomElement& src, bool deep) {
  QDomDocument doc = dst.ownerDocument();
  return xml::CloneInto(doc, src, deep);
}

void Merge3(QDomElement dst, const QDomElement& src) {
  QDomElement same = xml::Child(dst, src.tagName());
  if (same.isNull()) {
    dst.appendChild(CopyFor(dst, src, true));
    return;
  }
  const QDomNamedNodeMap attrs = src.attributes();
  for (int i = 0; i < attrs.count(); ++i) {
    QDomAttr a = attrs.item(i).toAttr();
    same.setAttribute(a.name(), a.value());
  }
  for (const QDomElement& c : xml::Children(src)) Merge3(same, c);
}

} // namespace

void MergeConfig(QDomElement dst, const QDomElement& src, int mode, const QString& tags) {
  if (dst.isNull() || src.isNull()) return;
  switch (mode) {
  case 0:
    dst.appendChild(CopyFor(dst, src, true));
    break;
  case 1:
    for (const QDomElement& c : xml::Children(src))
      if (TagsAllow(c, tags)) dst.appendChild(CopyFor(dst, c, true));
    break;
  case 2: {
    QDomElement target = xml::ChildAt(dst, 0);
    if (target.isNull()) target = dst.appendChild(CopyFor(dst, src, false)).toElement();
    for (const QDomElement& c : xml::Children(src)) {
      if (!TagsAllow(c, tags)) continue;
      QDomElement copy = CopyFor(target, c, true);
      QDomElement old = xml::Child(target, c.tagName());
      if (old.isNull())
        target.appendChild(copy);
      else
        target.replaceChild(copy, old);
    }
    break;
  }
  case 3:
    Merge3(dst, src);
    break;
  default:
    break;
  }
}

// ---- Selection states.

void SetStateDown(QDomElement e, int state) {
  e.setAttribute(kState, state);
  for (QDomElement c : xml::Children(e)) SetStateDown(c, state);
}

int AggregateChildStates(const QDomElement& e) {
  bool above1 = false, below3 = false;
  for (const QDomElement& c : xml::Children(e)) {
    int s = xml::AttrInt(c, kState, 1);
    if (s > 1) above1 = true;
    if (s < 3) below3 = true;
  }
  if (above1 && below3) return 2;
  return above1 ? 3 : 1;
}

int ToggleState(QDomElement e, const QDomElement& top) {
  int s = xml::AttrInt(e, kState, 1) == 1 ? 3 : 1;
  SetStateDown(e, s);
  if (e == top) return s;
  for (QDomElement p = e.parentNode().toElement(); !p.isNull(); p = p.parentNode().toElement()) {
    p.setAttribute(kState, AggregateChildStates(p));
    if (p == top) break;
  }
  return s;
}

QStringList SelectPaths(QDomElement root, const QStringList& paths) {
  QStringList missing;
  SetStateDown(root, 1);
  for (const QString& path : paths) {
    QDomElement e = xml::Find(root, path, QStringLiteral("./"));
    if (e.isNull()) {
      missing << path;
      continue;
    }
    SetStateDown(e, 3);
    for (QDomElement p = e.parentNode().toElement(); !p.isNull(); p = p.parentNode().toElement()) {
      p.setAttribute(kState, AggregateChildStates(p));
      if (p == root) break;
    }
  }
  return missing;
}

void DeleteUnselected(QDomElement root) {
  for (QDomElement c : xml::Children(root)) {
    if (xml::AttrInt(c, kState, 1) == 1)
      root.removeChild(c);
    else
      DeleteUnselected(c);
  }
}

int MarkChanges(QDomElement e) {
  int state = 1;
  auto children = xml::Children(e);
  if (!children.empty()) {
    bool all3 = true, all1 = true;
    for (QDomElement c : children) {
      int s = MarkChanges(c);
      if (s != 3) all3 = false;
      if (s != 1) all1 = false;
    }
    state = all3 ? 3 : all1 ? 1 : 2;
  }
  const bool changed = HasAttr(e, xaLast) ? IsChangedInSubtree(e) : IsChanged(e);
  if (changed) state = 3;
  e.setAttribute(kState, state);
  return state;
}

} // namespace qorv
