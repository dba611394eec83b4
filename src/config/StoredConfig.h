#pragma once
// Stored configurations: the configuration element with its envelope attributes, the XML text kept in files
// (".vux") and in the database, the loading modes by which a stored or read configuration is merged into a
// window's root, and the selection states of check trees.
//
// Secret items never leave memory: every text written here (file, database, export) goes through
// StripSecrets first, and a configuration loaded from a file has its private values cleared.

#include <QByteArray>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <optional>

#include "base/Xml.h"

namespace qorv {

// ---- Secrets and private values.

// An element whose value is a secret: it carries secret="1", or its address names a secret attribute
// (association secret, PPP authentication, PIN, the G3 pre-shared key) or the key-transfer method.
bool IsSecretElement(const QDomElement& e);
// Removes Val, NewVal, raw and default of every secret element and of its descendants.
void StripSecrets(QDomElement root);
// Val and NewVal removed in every subtree of an element flagged xaPrivate.
void ClearPrivateValues(QDomElement root);

// ---- The envelope of a configuration element.

// "dd/mm/yy hh:mm:ss" with a literal "/".
QString ConfigCaption(const QDateTime& t);

struct TConfigEnvelope {
  QString MeterType, MeterSoft, MeterNum;
  std::optional<QDateTime> MeterTime; // only when the meter has the clock 0.0.1.0.0.255
  QDateTime Now;                      // computer time of the read or write
};

// After a complete read: captions (en, ru, ua, pl) := the time, State 100, the meter attributes, Hi = Low = 0,
// MeterTime (when known) and SysTime.
void SetReadEnvelope(QDomElement conf, const TConfigEnvelope& env);
// After a successful write: captions := the time, State 100.
void SetWrittenEnvelope(QDomElement conf, const QDateTime& now);

// ---- Text of a stored configuration.

// A new document whose root is a deep copy of `root` with its secrets stripped, as UTF-8 text.
QByteArray ConfigToText(const QDomElement& root);
// Parses stored text (no DTD, size and depth bounded by the XML layer); raises "XmlError" on failure.
QDomDocument ConfigFromText(const QByteArray& text, const xml::TXmlLimits& limits = {});

// Saves a window document (root element and its configurations) as a ".vux" file, written completely to a
// temporary file first and then renamed, readable by the owner only. Raises "FileError" on failure.
void SaveConfigFile(const QString& path, const QDomElement& root);
// The document of a ".vux" (or ".vxq") file. Raises "FileError" or "XmlError".
QDomDocument LoadConfigFile(const QString& path, const xml::TXmlLimits& limits = {});
// The configuration a ".vux" file holds: the first element under the window document's root, which holds the
// description's configuration part ("Config"). Null for any other XML, such as a ".vxq" file, whose root is
// the reading itself and holds the "Read" part.
QDomElement ConfigurationOf(const QDomDocument& file);

// ---- Loading modes (merging a source element into a destination).

// 0: a deep copy of src is appended to dst.
// 1: a deep copy of each child of src is appended to dst.
// 2: the first child of dst is the target (a shallow copy of src is appended first when dst has none); each
//    child of src replaces the target's child of the same name at its position, or is appended.
// 3: if dst has a child named like src, src's attributes are set on it and src's children are merged into it
//    in mode 3; otherwise a deep copy of src is appended.
// With feature tags (non-empty), only the children of src whose Vers occurs in the tags are merged (modes 1
// and 2) or copied.
void MergeConfig(QDomElement dst, const QDomElement& src, int mode, const QString& tags = {});

// ---- Selection states: 1 not selected, 2 partly selected, 3 selected (kept in StateIndex).

void SetStateDown(QDomElement e, int state);
// The state an element takes from its children's states: 2 when they hold states above 1 and states below 3,
// else 3 when any is above 1, else 1.
int AggregateChildStates(const QDomElement& e);
// The state icon: 1 -> 3, 3 -> 1, 2 -> 1; copied to the descendants; each ancestor up to (and including)
// `top` recomputed. Returns the new state.
int ToggleState(QDomElement e, const QDomElement& top);
// Selects the elements at the dotted paths under root (state 3 with their subtrees, ancestors recomputed);
// every other element starts at 1. Returns the paths that name nothing.
QStringList SelectPaths(QDomElement root, const QStringList& paths);
// Deletes every element (below root) whose StateIndex is 1, recursively.
void DeleteUnselected(QDomElement root);
// Change marking, children first: all children 3 -> 3, all 1 or none -> 1, else 2; an element with a pending
// change is 3 (xaLast: a change anywhere in its subtree). Stores and returns the state.
int MarkChanges(QDomElement e);

} // namespace qorv
