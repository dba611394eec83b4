/*
 * Keeps one configuration tree in FDoc under a root element "VuX" and fills it from a stored
 * record, a template, a file, a meter read or many stored rows. Each load raises UpdateIndex,
 * rebuilds or merges into the root with MergeConfig, sets states down the tree with SetStateDown
 * and records in Source where the content came from; Source then drives WriteMask and Commands.
 * The free functions build a read offer from part of the configuration, settle the offer's
 * StateIndex after a choice, and list the paths chosen for reading.
 */
#include "config/ConfigEngine.h"

#include <functional>

#include "base/Xml.h"
#include "config/ConfigDb.h"
#include "config/StoredConfig.h"
#include "description/Flags.h"
#include "description/PageTree.h"

namespace qorv {

namespace {

// In the offer, StateIndex 3 marks an element taken whole, 2 one with chosen parts below it, and 1
// (also the value when absent) one left out.
const QString kState = QStringLiteral("StateIndex");
const QString kRootName = QStringLiteral("VuX");

void ClearChildren(QDomElement e) {
  while (!e.firstChild().isNull()) e.removeChild(e.firstChild());
}

QDomElement ChildNamed(QDomDocument& doc, QDomElement parent, const QString& name) {
  QDomElement c = xml::Child(parent, name);
  if (c.isNull()) {
    c = doc.createElement(name);
    // A created element gets Form="General"; an existing one is reused as it is, so rows of one
    // type or meter share it.
    c.setAttribute(QStringLiteral("Form"), QStringLiteral("General"));
    parent.appendChild(c);
  }
  return c;
}

// Element names come from stored rows: anything that is not a valid name is replaced by its safe form.
QString NodeName(const QString& text) { return xml::IsValidName(text) ? text : xml::SafeName(text); }

} // namespace

// The root exists from construction, so Root() is never null; Configuration() stays null until
// something is loaded.
TConfigEngine::TConfigEngine() { FDoc.appendChild(FDoc.createElement(kRootName)); }

QDomElement TConfigEngine::Configuration() const { return xml::ChildAt(Root(), 0); }

bool TConfigEngine::LoadFromDatabase(TConfigDb& db, qint64 deviceId) {
  // Mask 3 takes the newest row of DATA_TYPE 1 or 2, never a reading (100).
  const std::optional<TStoredRecord> rec = db.LoadData(deviceId, 3);
  if (!rec) return false;
  LoadFromText(rec->Data);
  return true;
}

bool TConfigEngine::LoadDefault(TConfigDb& db, const QString& meterType) {
  const std::optional<QByteArray> text = db.LoadTemplate(meterType);
  if (!text) return false;
  LoadWhole(ConfigFromText(*text).documentElement(), TConfigSource::Default); // parsed before the content is touched
  return true;
}

// Builds the template in a separate document (root attributes only, configuration deep), so FDoc
// is left untouched; an empty result means nothing is loaded.
QByteArray TConfigEngine::DefaultText() const {
  const QDomElement conf = Configuration();
  if (conf.isNull()) return {};
  QDomDocument doc;
  QDomElement root = xml::CloneInto(doc, Root(), false);
  doc.appendChild(root);
  QDomElement copy = xml::CloneInto(doc, conf, true);
  root.appendChild(copy);
  std::function<void(QDomElement)> prune = [&](QDomElement e) {
    // Children returns a vector, so removing c during the loop does not skip its siblings.
    for (QDomElement c : xml::Children(e)) {
      if (HasAttr(c, xaPrivate)) {
        e.removeChild(c);
        continue;
      }
      // A pending NewVal becomes the template's Val, so the default holds the edited values.
      if (c.hasAttribute(QStringLiteral("NewVal"))) {
        c.setAttribute(QStringLiteral("Val"), c.attribute(QStringLiteral("NewVal")));
        c.removeAttribute(QStringLiteral("NewVal"));
      }
      prune(c);
    }
  };
  prune(copy);
  return ConfigToText(root);
}

QString TConfigEngine::MeterType() const { return Configuration().attribute(QStringLiteral("MeterType")); }

void TConfigEngine::LoadFromText(const QByteArray& text) {
  const QDomDocument stored = ConfigFromText(text); // raises before the content is touched
  ++UpdateIndex;
  ClearChildren(Root());
  // Unlike LoadWhole, stored text merges with 0 and skips ClearPrivateValues.
  MergeConfig(Root(), stored.documentElement(), 0);
  SetStateDown(Root(), 1);
  Source = TConfigSource::DataBase;
}

void TConfigEngine::LoadFromFile(const QString& path) {
  LoadWhole(LoadConfigFile(path).documentElement(), TConfigSource::File);
}

void TConfigEngine::LoadWhole(const QDomElement& src, TConfigSource source) {
  ++UpdateIndex;
  ClearChildren(Root());
  MergeConfig(Root(), src, 1);
  ClearPrivateValues(Root());
  SetStateDown(Root(), 1);
  Source = source;
}

int TConfigEngine::LoadAll(const std::vector<TStoredConfigRow>& rows, TConfigSource source) {
  ++UpdateIndex;
  ClearChildren(Root());
  int skipped = 0;
  for (const TStoredConfigRow& row : rows) {
    QDomDocument stored;
    // Rows that do not parse are counted and skipped instead of stopping the load; the count is
    // the return value.
    if (!xml::Parse(row.Data, stored) || stored.documentElement().isNull()) {
      ++skipped;
      continue;
    }
    QDomElement type = ChildNamed(FDoc, Root(), NodeName(row.TypeName.isEmpty() ? QStringLiteral("Unknown") : row.TypeName));
    QDomElement meter = ChildNamed(FDoc, type, QStringLiteral("N%1").arg(row.MeterId));
    // "VUX4 №0400000001": the type before the character ahead of "№", the number after it.
    const int mark = row.DeviceName.indexOf(QChar(0x2116));
    if (mark >= 0 && !meter.hasAttribute(QStringLiteral("Type"))) {
      // "VUX4 №0400000001": the mark is at 5, left(4) gives "VUX4", mid(6) gives "0400000001";
      // qMax keeps a name that starts with the mark from asking for left(-1). Only the first row
      // of a meter sets these.
      meter.setAttribute(QStringLiteral("Type"), row.DeviceName.left(qMax(0, mark - 1)));
      meter.setAttribute(QStringLiteral("Num"), row.DeviceName.mid(mark + 1));
    }
    const QString caption = QStringLiteral("%1 \u2116%2").arg(row.DeviceName, row.SerialNum);
    for (const char* lang : {"en", "ru", "ua", "pl"})
      if (!meter.hasAttribute(QLatin1String(lang))) meter.setAttribute(QLatin1String(lang), caption);
    MergeConfig(meter, stored.documentElement(), 0);
  }
  SetStateDown(Root(), 1);
  // AllTemplates is recorded as AllMeters, so Commands treats both alike.
  Source = source == TConfigSource::AllTemplates ? TConfigSource::AllMeters : source;
  return skipped;
}

void TConfigEngine::SaveToFile(const QString& path) const { SaveConfigFile(path, Root()); }

bool TConfigEngine::MergeRead(const QDomElement& readConf, bool whole) {
  ++UpdateIndex;
  const bool wasEmpty = Configuration().isNull();
  // Returns true only when the tree was empty before and the read was whole.
  MergeConfig(Root(), readConf, 2);
  // An existing configuration keeps its own attributes but takes the read's envelope.
  QDomElement conf = Configuration();
  for (const char* a : {"en", "ru", "ua", "pl", "State", "MeterType", "MeterSoft", "MeterNUM", "Hi", "Low", "MeterTime",
                        "SysTime", "Partial"})
    xml::SetAttr(conf, QLatin1String(a), xml::Attr(readConf, QLatin1String(a)));
  SetStateDown(Root(), 1);
  Source = TConfigSource::Meter;
  return wasEmpty && whole;
}

int TConfigEngine::WriteMask() const {
  return Source == TConfigSource::Default || Source == TConfigSource::File ? 0 : 1;
}

TConfigEngine::TCommands TConfigEngine::Commands(bool connected, const QString& userId, TConfigSource shownSource) {
  TCommands c;
  QDomElement conf = Configuration();
  if (Source != TConfigSource::AllMeters && !conf.isNull()) {
    // From a meter, writing is offered only when MarkChanges reports something above 1; other
    // sources always offer it before the connection check.
    const int top = MarkChanges(conf);
    c.Write = Source != TConfigSource::Meter || top > 1;
  }
  if (connected) {
    // A client id above "0" may write (the public client, "16" and up, compares greater as text too).
    c.Write = c.Write && userId > QStringLiteral("0");
    c.ReadFromMeter = true;
  } else {
    c.Write = false; // writing needs a connection
  }
  // Reading is offered when the shown content came from another source than the engine's.
  c.Read = shownSource != Source;
  return c;
}

namespace {

// Removes the disabled elements below `e` and, unless `manufacturer`, the manufacturer's.
void PruneOffer(QDomElement e, bool manufacturer) {
  // Iterates a vector, so removing c does not disturb the walk.
  for (QDomElement c : xml::Children(e)) {
    if (HasAttr(c, xaDisable) || (!manufacturer && HasAttr(c, xaManufacturer)))
      e.removeChild(c);
    else
      PruneOffer(c, manufacturer);
  }
}

} // namespace

QDomDocument ReadOffer(const QDomElement& configPart, const QString& userId) {
  QDomDocument doc;
  doc.appendChild(xml::CloneInto(doc, configPart, true));
  // The copy lives in its own document; client "2" alone keeps the manufacturer's elements.
  PruneOffer(doc.documentElement(), userId == QStringLiteral("2"));
  SetStateDown(doc.documentElement(), 1);
  return doc;
}

bool ReadChosen(QDomElement offer) {
  int highest = 1, publicState = 1;
  // Only pages marked xaPublic that come before "Public" in document order raise publicState.
  for (QDomElement c : xml::Children(offer)) {
    int s = xml::AttrInt(c, kState, 1);
    if (c.tagName() == QStringLiteral("Public")) {
      // Read exactly when a page that takes its values from it is.
      s = publicState;
      if (xml::AttrInt(c, kState, 1) != s) SetStateDown(c, s);
    } else if (HasAttr(c, xaPublic)) {
      publicState = qMax(publicState, s);
    }
    highest = qMax(highest, s);
  }
  offer.setAttribute(kState, AggregateChildStates(offer));
  // True when any child, "Public" after its adjustment, is chosen (state above 1).
  return highest > 1;
}

QStringList ChosenPaths(const QDomElement& offer) {
  // A wholly chosen offer gives no paths rather than one per child.
  if (xml::AttrInt(offer, kState, 1) == 3) return {};
  QStringList out;
  std::function<void(const QDomElement&)> walk = [&](const QDomElement& e) {
    for (const QDomElement& c : xml::Children(e)) {
      const int s = xml::AttrInt(c, kState, 1);
      // State 3 yields the child's path without descending; 2 descends into it; 1 skips it with
      // everything below.
      if (s == 3)
        out << PathOf(offer, c);
      else if (s == 2)
        walk(c);
    }
  };
  walk(offer);
  return out;
}

} // namespace qorv
