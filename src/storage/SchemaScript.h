#pragma once
// The schema scripts and their runner.
//
// A script is a text of statements ending with ";". "SET TERM <x> ;" makes <x> the terminator until the
// next SET TERM, so a trigger or procedure body with inner ";" stays one statement. Lines starting with
// "--" are comments; text inside single quotes never ends a statement. A "COMMIT" statement commits the
// work so far (DDL takes effect at commit).
//
// The update script is divided into sections: a line starting with "[" opens a section whose version is
// the text between "[" and the line's last character ("[2.010]" → "2.010"). A section runs when the
// stored version S_CONFIG.VER compares below its version as text; afterwards VER is set to it, in the
// same transaction as the section's statements.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qorv {

class ISqlExec;

struct TScriptSection {
  QString version;
  QStringList statements;
};

// The statements of a script, terminators removed, comments and SET TERM lines consumed.
QStringList SplitStatements(const QString& script);
// The sections of an update script, in order. Text before the first section is ignored.
std::vector<TScriptSection> ParseSections(const QString& script);

// The embedded scripts: the first schema state (base) and the update sections.
QString BaseSchemaScript();
QString UpdateSchemaScript();

// The version the database says it has: S_CONFIG.VER, or "1.000" when it cannot be read.
QString StoredSchemaVersion(ISqlExec& db);

// Runs every statement of a script, each committing by itself.
void RunScript(ISqlExec& db, const QString& script);

// Brings the schema up to date: runs each section of `script` newer than the stored version, in order.
// A failing statement rolls its section back and throws; VER keeps the last completed section.
// Returns the versions of the sections that ran; `onSection` is told each one before it runs.
QStringList RunUpdate(ISqlExec& db, const QString& script,
                      const std::function<void(const QString& version)>& onSection = {});

} // namespace qorv
