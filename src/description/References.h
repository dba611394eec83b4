#pragma once
// Reference resolution and merging of description elements: `uses`, `uses_` and `obis`, and the version merge
// used when a working description is assembled.

#include <QDomElement>
#include <QString>

namespace qorv {

// Merges src into tgt: attributes that tgt lacks are copied; each child of src at position i either merges
// into tgt's first child of the same name, which moves to position i, or is deep-copied in at position i.
// src may belong to another document.
void MergeElement(const QDomElement& src, QDomElement tgt);

// Version merge of e into parent: when parent has a child named like e, e's attributes overwrite that
// child's and e's children are version-merged into it; otherwise a deep copy of e is appended.
void VersionMerge(const QDomElement& e, QDomElement parent);

// Resolves the reference attribute `attr` ("uses" or "uses_") of e and then of its descendants in document
// order. Paths start at `units`, or at e's parent when they begin with "@"; a trailing "?" makes an item
// optional. Errors are raised as "Unit:\"<value>\" Object:\"<element>\" Error:<message>".
void ResolveUses(QDomElement e, const QString& attr, const QDomElement& units);

// Resolves `obis` of e and its descendants: merges the attribute element named by the path and sets `OBIS` to
// the comma address built from it.
void ResolveObis(QDomElement e, const QDomElement& units);

} // namespace qorv
