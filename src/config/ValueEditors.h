#pragma once
// What the value editors of configuration pages know about an item, without widgets: which kind of editor a
// description element gets, how its stored value is shown, and how the text a person typed becomes the value
// to store, or why it is refused.
//
// Stored values are the text forms the reading pass writes into `Val` (numbers in decimal, octet strings in
// hex, visible strings as text, Booleans "True"/"False"). A refused input never becomes a pending value; the
// reason is a sentence in the current language meant to be shown beside the editor.

#include <QDomElement>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qorv {

enum class TVxoKind { None, Group, Enum, String, Hex, Vers, Boolean, OctetString, IP, Numeric };

// The kind name of an element: its "vxo", else its "TYPE" cut before "[", else the lower-cased type part of
// its OBIS address ("0,0,20,0,0,255:19:3:enum" -> "enum").
QString VxoKindName(const QDomElement& node);
// The editor kind of a name ("vxoGroup", "enum", "vxoHex", "bool", "IP", "uint16", ...); None when unknown.
TVxoKind VxoKindOf(const QString& name);
// "vxo" + the element's name with "-" replaced by "_".
QString VxoEditorName(const QDomElement& node);
// The element an editor binds: the node itself, or its parent when it has both "OBIS" and an attribute index
// "A" (unless the address came with a library
// reference, "uses" or "obis"), or an "ID" and no "OBIS".
QDomElement VxoBoundNode(const QDomElement& node);
// An element with an address and no "access" (or "access" 0) gets no editor.
bool VxoHasEditor(const QDomElement& node);
// Editable by its access mode ("access", 3 when absent): writable modes are 2, 3, 5 and 6.
bool VxoAccessWritable(const QDomElement& node);

// Everything an editor needs of one element, read once.
struct TVxoItem {
  TVxoKind Kind = TVxoKind::None;
  QString KindName;
  QDomElement Node;
  QString Caption;          // in the chosen language, with the unit as "%s (%s)" for numbers and octet strings
  int Tag = -1;             // DLMS data type of the value, -1 when unknown
  bool Secret = false;      // shown masked, never put into texts or logs
  bool Enabled = true;      // by the access mode
  int MaxLength = 0;        // characters (or octets of an octet string); 0 for no bound of the item's own
  std::optional<double> Min, Max;  // "valid" {"min":..,"max":..}; absent, malformed or min == max: no check
  double Scale = 1;         // "scale": the value shown is the stored one times this
  bool Decimal = false;     // fractions allowed (scaled items, register values shown in their unit, floats)
  std::vector<std::pair<QString, QString>> Choices;  // number (as text) -> caption, in document order
};

// Reads an element. When its kind name gives no editor, a kind is inferred from its data type (integers are
// numbers, strings texts, octet strings hex, enumerations with choices lists) so that every item of a page
// can be edited; an element whose type is unknown keeps None.
TVxoItem VxoItemOf(const QDomElement& node, int language);

// The stored value as the editor shows it ("" for an absent value).
QString VxoShow(const TVxoItem& item, const std::optional<QString>& stored);
// The index in Choices of a stored value (an absent value counts as 0); -1 when none matches.
int VxoChoiceIndex(const TVxoItem& item, const std::optional<QString>& stored);

struct TVxoInput {
  bool Ok = false;
  QString Value;   // the value to store, when Ok
  QString Reason;  // why the text is refused, when not Ok
};

// The text typed into an editor turned into the value to store. For Boolean editors the text is "true" or
// "false"; for lists the number of the chosen item.
TVxoInput VxoParse(const TVxoItem& item, const QString& text);

// The hard upper bound of any text an editor accepts (outside input is bounded).
constexpr int kVxoMaxText = 4096;

} // namespace qorv
