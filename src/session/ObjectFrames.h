#pragma once
// The documents behind the DLMS test window's object frames, without widgets:
//
// - the association tree: the meter's objects grouped by class, each with its "Attributes" ("A2" ...) and
//   "Methods" ("M1" ...) and the rights the association grants, as the target chooser of the script frame
//   walks it;
// - the working document of a script table: root "main", one "s<id>" element per script with "Caption" = the
//   identifier, one "o<logical name hex>" element per action with "Caption", "ServiceId", "ClassId",
//   "LogicalName", "Index", "ParameterType" and "Parameter". The frame edits this document and writes the
//   scripts back from it; every value is checked before it becomes a script.

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "cosem/DlmsObject.h"
#include "cosem/TimeOfUse.h"

namespace qorv {

// The name of an interface class QORV has code for ("Register", "ProfileGeneric"); empty for others.
QString CosemClassName(int classId);
// The group an object of a class goes under in the association tree: the class name, "Class<id>" otherwise.
QString CosemClassGroup(int classId);

// Fills `parent` (its children are replaced) with the association tree of `objects`, in their order: a group
// element per class in order of first appearance; under it "O<logical name>" with "Obis" = logical name, a
// blank and the description, and "ClassId"; under that "Attributes" with "A<i>" ("Obis" = "i = access") and
// "Methods" with "M<i>".
void BuildAssociationTree(QDomElement parent, const std::vector<PDlmsObject>& objects);

// What an element chosen in the association tree names as the target of a script action.
struct TTargetChoice {
  int ClassId = 0;
  TObis LogicalName;
  int ServiceId = 0; // 1 write (an attribute was chosen), 2 execute (a method), 0 (the object itself)
  int Index = 0;     // the attribute's or method's own number, when one was chosen
};
// The choice for an object, "Attributes"/"Methods", "A<i>" or "M<i>" element; none for anything else.
std::optional<TTargetChoice> TargetOf(const QDomElement& chosen);
// The element to preselect for a target: the object whose logical name is `ln`, its "A<index>" for a write
// or "M<index>" for an execute when the object has it; null when the tree has no such object.
QDomElement FindTarget(const QDomElement& root, const TObis& ln, int serviceId, int index);

// Working documents hold at most this many scripts and actions per script (a script table of a meter has a
// handful; more is not a script table).
constexpr int kMaxScripts = 1024;
constexpr int kMaxScriptActions = 1024;

// A description of an action's target for its caption ("Caption" = logical name, a blank, the description).
using TDescribeObject = std::function<QString(int classId, const TObis& ln)>;

// Replaces the children of `main` with the scripts.
void ScriptsToDocument(QDomElement main, const std::vector<TScript>& scripts, const TDescribeObject& describe);
// The scripts of a working document in document order. An identifier, service, class, logical name, index or
// parameter type that is no valid value raises "DataError" with the reason; the parameter's text itself is
// checked when the script is encoded (TobjScriptTable::SetScript).
std::vector<TScript> ScriptsFromDocument(const QDomElement& main);

// An action element's values; absent attributes take their defaults (service 0, class 1, index 2, type 0).
TActionSpecification ActionOf(const QDomElement& action);
// The script identifier of an action element (its script element's "Caption"); -1 when not a number.
int ScriptIdOf(const QDomElement& action);
// Stores an action into its element (renamed "o" + the target's hex) and the target caption.
void SetAction(QDomElement action, const TActionSpecification& a, const QString& caption);
// Appends a new empty action to the script `identifier` (created with its "Caption" when absent).
QDomElement AddScriptAction(QDomElement main, int identifier);
// Gives the script of an action another identifier; raises when another script has it.
void RenameScript(QDomElement action, int identifier);
// Removes an action; its script element goes too when that was its last action. True when it did.
bool DeleteScriptAction(QDomElement action);
// Whether an element of a working document is an action.
bool IsScriptAction(const QDomElement& e);

} // namespace qorv
