#pragma once
// The device description: the XML document carried inside the program (resource ":/D_DEVICES.xml"), loaded
// once, with its library resolved, and the assembly of a working description for one meter.
//
// The loaded document is never changed after loading: every assembly works on a fresh copy, and text
// look-ups only read. Only the thread that loaded it touches its DOM; the texts that other threads need are
// in the immutable text index (Localization.h).

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>
#include <memory>

#include "description/Address.h"
#include "description/Localization.h"

namespace qorv {

class TDescription {
public:
  // Parses and prepares a description: locates `units` and `interface`, resolves `uses` throughout `units`,
  // builds the library index and the text index. Raises on malformed XML or a broken reference.
  explicit TDescription(const QByteArray& xml);

  // The embedded description, loaded on first use; the text index and the error hooks are installed then.
  static TDescription& Instance();
  // The bytes of the embedded resource.
  static QByteArray EmbeddedXml();

  QDomElement Root() const { return FDoc.documentElement(); }
  QDomElement Interface() const { return FInterface; }
  QDomElement Units() const { return FUnits; }
  std::shared_ptr<const TTextIndex> Texts() const { return FTexts; }

  // Assembles the part `partName` ("Config", "Read", "Protocol") of section `shema` ("Dlms") for the device
  // families `devName` ("ALL;VuX;"), the meter's protocol version (4 hex digits; "0000" or empty filters
  // nothing) and feature tags `vers` ("ALL;...;"). The result is a new document whose root `main` holds one
  // child per applying family; an empty `main` when the section does not exist. `ignoreProtocolVersion` is
  // the "vProtocol" start switch.
  QDomDocument GetConfig(const QString& shema, const QString& devName, const QString& vProtocol,
                         const QString& vers, const QString& partName, bool ignoreProtocolVersion = false) const;

  // The first element at Resource.<name> from start or one of its ancestors, else from the root.
  QDomElement GetResource(const QString& name, const QDomElement& start) const;
  // The first library object (units/Protocol, depth first) whose address has this logical name.
  QDomElement LibraryObject(const TObis& ln) const;
  // units/VB/Resurce/<name>
  QDomElement ResourceText(const QString& name) const;
  // units/CDT/<classKey>/<typeName>; null for an empty name.
  QDomElement ComplexType(const QString& classKey, const QString& typeName) const;
  // units/lexicon/<path>
  QDomElement Lexicon(const QString& path) const;

  // The text of an element in the current language: through `le` from the lexicon (the `le` value itself
  // when the lexicon has no such entry), else the language attribute decoded as a literal, else, when
  // fallback is allowed, the element's name.
  QString Text(const QDomElement& e, bool allowFallback = true) const;
  QString Text(const QDomElement& e, bool allowFallback, int language) const;
  // The caption of a library object in object lists: its text put into the `Format` template of its group.
  QString ObjectCaption(const QDomElement& object) const;

private:
  void IndexLibrary();

  QDomDocument FDoc;
  QDomElement FUnits;
  QDomElement FInterface;
  QHash<QString, QDomElement> FByLn;  // 12 hex digits -> first library object
  std::shared_ptr<const TTextIndex> FTexts;
};

// The text of an element of the description or of a working copy (lexicon references go to the embedded
// description).
QString ElementText(const QDomElement& e, bool allowFallback = true);

} // namespace qorv
