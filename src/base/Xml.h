#pragma once
// The thin XML layer over QtXml DOM.
//
// Parsing: text from outside (files, caches, imports) is parsed without a DTD: a document that carries a
// DOCTYPE is refused, so neither internal entity expansion nor external entities can be triggered.
// Writing: our own writer, which emits every element's attributes sorted by name, so files written from the
// same tree are byte-identical and diffable. It never emits ill-formed XML: attribute values escape
// & < > " and write TAB, LF and CR as character references (they survive attribute normalisation);
// characters that XML 1.0 cannot hold are dropped, so callers that must keep them (see the value model)
// store them separately.

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace qorv::xml {

// True for a character XML 1.0 allows in text.
bool IsXmlChar(char32_t c);
// True when every character of s may appear in XML 1.0 text.
bool IsXmlText(const QString& s);

// Element name from data: every character outside the XML name rules becomes "_"; an empty name or one
// that cannot start a name gets a leading "_". "SingleReadResponse(5)" gives "SingleReadResponse_5_".
QString SafeName(const QString& name);

// Parses outside text into doc. Refuses a DOCTYPE. Returns false with a message in *error on failure.
bool Parse(const QByteArray& text, QDomDocument& doc, QString* error = nullptr);
// As Parse, raising "XmlError" (eDataUnsupported) with the parser's message on failure.
QDomDocument ParseOrThrow(const QByteArray& text);

// Writes a node (element or whole document) as UTF-8. A document gets an XML declaration. indent is the
// number of blanks per level; negative writes everything on one line.
QByteArray Write(const QDomNode& node, int indent = 1);

// Typed attribute reads with a default when missing or malformed.
int AttrInt(const QDomElement& e, const QString& name, int def);

} // namespace qorv::xml
