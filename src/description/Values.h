#pragma once
// The object layer over description elements: path and element helpers (TxNode, cXML), the value attributes
// `Val`/`NewVal` with their rules, writability, and the attribute transfer by which pages commit and roll back.

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <optional>

namespace qorv {

// ---- Value rules. Writing an absent value removes the attribute.

// NewVal when present, else Val (nullopt when both are absent).
std::optional<QString> CurrentValue(const QDomElement& e);
// NewVal := v when v differs from Val, else NewVal is removed (setting the old value back cancels a change).
void SetNewValue(QDomElement e, const std::optional<QString>& v);
// Val := v and NewVal removed: after reading and after a successful write.
void SetValue(QDomElement e, const std::optional<QString>& v);
// A NewVal different from Val is present.
bool IsChanged(const QDomElement& e);
// The element or any descendant is changed.
bool IsChangedInSubtree(const QDomElement& e);
// Val and NewVal removed.
void ClearValue(QDomElement e);
// Selection state in check trees: 1 none, 2 partly, 3 selected; 100 (selected) when absent or not a number.
int StateIndex(const QDomElement& e);

// Copies attribute `s` of src's root to attribute `d` of dst's root (only when present, with onlyPresent),
// then for each child of src into dst's same-named child (created when missing); with no src, each child of
// dst is transferred from nothing. TransferAttr(dst, dst, "NewVal", "Val", true) commits pending changes.
void TransferAttr(QDomElement dst, const QDomElement& src, const QString& s, const QString& d, bool onlyPresent);

// ---- Writability.

struct TWriteContext {
  bool HideError = false;                   // the "hideerror" start switch
  QString AccessLevel = QStringLiteral("2");  // the session's access level, tested against WriteGroup
};

// True when a comma-separated list (optionally in brackets) shares a member with another; members compare as
// integers when both are numbers ("02" matches "2"), else as text.
bool ListsShareMember(const QString& a, const QString& b);
// In order: WriteIfChange without a pending change, xaReadOnly, an Error (unless HideError), a WriteGroup that
// does not hold the access level: not writable; otherwise writable.
bool IsWrite(const QDomElement& e, const TWriteContext& ctx);

// ---- TxNode and cXML helpers.

struct TxNode {
  QDomElement FNode;
  explicit TxNode(QDomElement node) : FNode(std::move(node)) {}
  QDomElement getNode() const { return FNode; }
  QString getAttr(const QString& name, const QString& def = {}) const { return GetAttr(FNode, name, def); }
  int FindChild(const QString& attrName, const QString& value) const { return FindChild(FNode, attrName, value); }
  int FindChildOfID(const QString& id) const { return FindChild(FNode, QStringLiteral("ID"), id); }

  static QString GetAttr(const QDomElement& e, const QString& name, const QString& def = {});
  static QString IfNull(const std::optional<QString>& v, const QString& def) { return v ? *v : def; }
  static QString getType(const QDomElement& e) { return e.attribute(QStringLiteral("TYPE")); }
  static void setType(QDomElement e, const QString& type) { e.setAttribute(QStringLiteral("TYPE"), type); }
  // Index of the first child whose attribute equals value; for "ID", a child without ID counts as having its
  // own index. -1 when none.
  static int FindChild(const QDomElement& e, const QString& attrName, const QString& value);
  // Get or create along a path (separators: any of seps).
  static QDomElement GetNode(QDomElement parent, const QString& path, const QString& seps = QStringLiteral("."));
  // Find along a path with "/" or "." separators; null when a step is missing.
  static QDomElement FindEx(const QDomElement& e, const QString& path);
  // Parses text (no DTD accepted) into a new document and returns its root; raises on malformed text.
  static QDomElement NodeFromString(const QString& text);
  // Sets every (or every listed) attribute of src on dst; with deep, repeats into same-named children of dst.
  static void AttrCopy(const QDomElement& src, QDomElement dst, bool deep);
  static void AttrCopy(const QDomElement& src, QDomElement dst, const QStringList& names, bool deep);
  static bool CompareNodeAttr(const QDomElement& a, const QDomElement& b);
  static bool CompareNode(const QDomElement& a, const QDomElement& b);
  // A sibling named newName at the end of the parent with e's attributes and children; e is removed. An
  // element without a parent is returned unchanged.
  static QDomElement Rename(QDomElement e, const QString& newName);
};

struct cXML {
  static std::optional<QString> GetNodeAttr(const QDomElement& e, const QString& name);
  // Among the children with a non-empty attribute, the value of the one at position index; else def.
  static QString GetChildAttr(const QDomElement& e, const QString& name, int index, const QString& def = {});
  static QDomElement FindAttr(const QDomElement& e, const QString& attr, const QString& value);
  static int FindAttrIndex(const QDomElement& e, const QString& attr, const QString& value);
  // The non-empty values of attribute name of all children.
  static QStringList ChildToKey(const QDomElement& e, const QString& name);
  // The captions of all children (element texts with fall-back).
  static QStringList ChildToList(const QDomElement& e);
  static int ToInt(const QString& v, int def);
};

} // namespace qorv
