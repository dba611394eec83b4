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
#include <QStringList>
#include <optional>
#include <vector>

namespace qorv::xml {

// True for a character XML 1.0 allows in text.
bool IsXmlChar(char32_t c);
// True when every character of s may appear in XML 1.0 text.
bool IsXmlText(const QString& s);

// Element name from data: every character outside the XML name rules becomes "_"; an empty name or one
// that cannot start a name gets a leading "_". "SingleReadResponse(5)" gives "SingleReadResponse_5_".
QString SafeName(const QString& name);

// Bounds on a document from outside, checked before any DOM is built.
//
// Depth: the DOM frees a tree level by level on the stack, and the walks over loaded trees (printing,
// stripping, merging, comparing) recurse by level, so an unbounded depth is a stack overflow. Our own
// documents stay far below: the device description nests 11 levels, a configuration file 9, a reading 7,
// and a value's XML form adds at most its A-XDR nesting (64).
constexpr int kMaxDepth = 256;
// Size and nodes: a DOM costs about 30 times its text for our files, but up to 2.5 KB for every element that
// has attributes, so 2 MB of "<a b=''/>" took 600 MB. Both the text and its elements and attributes are
// therefore bounded, which keeps any accepted document below about 350 MB. Measured against the simulated
// meter: a whole configuration is 0.35 MB with 14,000 elements and attributes, a whole year's reading
// 0.63 MB with 28,000, one meter's object list in the cache 0.28 MB with 14,400; the device description is
// 0.85 MB. Every loader of an XML file, cache or stored text goes through these bounds; the object-list cache,
// which gathers one list per client and firmware, thus holds about fifteen before it starts afresh.
constexpr qint64 kMaxDocumentSize = 4 * 1024 * 1024;
constexpr int kMaxNodes = 250000;

// The bounds of one parse: text size and elements, attributes, texts and comments.
struct TXmlLimits {
  qint64 Size = kMaxDocumentSize;
  int Nodes = kMaxNodes;
};
// A stored or saved reading is the one document that grows with the meter's memory: a year of quarter-hour
// values in four channels is about 10 MB with 0.5 million nodes, which the general bounds would refuse after it
// was stored. Readings get eight times the nodes and text; at the measured 30 times its text a year's reading
// takes about 300 MB as a DOM.
constexpr TXmlLimits kReadingLimits{32 * 1024 * 1024, 2000000};

// Parses outside text into doc. Refuses a DOCTYPE, text longer than limits.Size, more than limits.Nodes
// elements, attributes, texts and comments, and elements nested deeper than kMaxDepth. Returns false with a
// message in *error on failure.
bool Parse(const QByteArray& text, QDomDocument& doc, QString* error = nullptr, const TXmlLimits& limits = {});
// Reads a whole file for Parse: false with a message in *error when it cannot be read or is larger than
// maxSize (read no further than that, so a device or a growing file cannot exhaust memory).
bool ReadFile(const QString& path, QByteArray& out, QString* error = nullptr, qint64 maxSize = kMaxDocumentSize);
// As Parse, raising "XmlError" (eDataUnsupported) with the parser's message on failure.
QDomDocument ParseOrThrow(const QByteArray& text, const TXmlLimits& limits = {});

// Writes a node (element or whole document) as UTF-8. A document gets an XML declaration. indent is the
// number of blanks per level; negative writes everything on one line.
QByteArray Write(const QDomNode& node, int indent = 1);

// Typed attribute reads with a default when missing or malformed.
int AttrInt(const QDomElement& e, const QString& name, int def);

// ---- Element helpers. Walks count element children only: comments and text nodes are skipped.

// True when name is a valid XML element name (createElement accepts anything, so names from data are checked).
bool IsValidName(const QString& name);
// The element children of e, in document order.
std::vector<QDomElement> Children(const QDomElement& e);
// Number of element children.
int ChildCount(const QDomElement& e);
// True when e has at least one element child.
bool HasChildren(const QDomElement& e);
// The first element child named name; null when there is none.
QDomElement Child(const QDomElement& e, const QString& name);
// The i-th element child (from 0); null when out of range.
QDomElement ChildAt(const QDomElement& e, int i);
// Position of child among the element children of its parent; -1 when it has none.
int IndexOf(const QDomElement& child);
// Puts child at element position i of parent (appends when parent has i or fewer element children). A child
// already under parent is moved. A node of another document is imported (deep) first; returns the inserted node.
QDomElement InsertAt(QDomElement parent, QDomElement child, int i);
// The attribute's value, or nullopt when absent.
std::optional<QString> Attr(const QDomElement& e, const QString& name);
// Sets the attribute; nullopt removes it.
void SetAttr(QDomElement e, const QString& name, const std::optional<QString>& value);
// Finds along a path without changing anything. Segments are separated by any of seps and each names the first
// child of that name; a leading "@" first moves to the parent of start; a leading separator selects the first
// child whatever its name. Null when a step is missing or the path is empty.
QDomElement Find(const QDomElement& start, const QString& path, const QString& seps = QStringLiteral("./"));
// Gets or creates along a path (same rules as Find): missing children are appended; a leading separator on an
// element without children creates one named "Node". Segment names that are not valid element names are
// encoded with SafeName. Returns start itself for an empty path.
QDomElement Get(QDomElement start, const QString& path, const QString& seps = QStringLiteral("."));
// A copy of e owned by doc (deep or attributes only).
QDomElement CloneInto(QDomDocument& doc, const QDomElement& e, bool deep);
// True when both trees have the same names, the same attribute sets (any order) and the same children in order.
bool SameTree(const QDomElement& a, const QDomElement& b);

} // namespace qorv::xml
