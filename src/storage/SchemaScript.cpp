#include "storage/SchemaScript.h"

#include <QFile>

#include "base/Errors.h"
#include "storage/SqlExec.h"

namespace qorv {

namespace {

QString ReadResource(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) throw TLocalException::Plain("Missing built-in script " + name.toStdString());
  return QString::fromUtf8(f.readAll());
}

bool IsCommit(const QString& statement) {
  return statement.compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) == 0 ||
         statement.compare(QLatin1String("COMMIT WORK"), Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList SplitStatements(const QString& script) {
  QStringList out;
  QString term = QStringLiteral(";");
  QString current;
  bool inQuote = false;
  const QStringList lines = script.split(QLatin1Char('\n'));
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!inQuote && current.trimmed().isEmpty() && line.trimmed().startsWith(QLatin1String("--"))) continue;
    if (!inQuote && current.trimmed().isEmpty() && line.trimmed().isEmpty()) continue;
    int i = 0;
    while (i < line.size()) {
      QChar c = line[i];
      if (c == QLatin1Char('\'')) {
        inQuote = !inQuote; // a doubled quote toggles twice and stays inside
        current += c;
        ++i;
        continue;
      }
      if (!inQuote && line.mid(i, term.size()) == term) {
        QString stmt = current.trimmed();
        current.clear();
        i += term.size();
        if (stmt.isEmpty()) continue;
        if (stmt.startsWith(QLatin1String("SET TERM"), Qt::CaseInsensitive) &&
            (stmt.size() == 8 || stmt[8].isSpace())) {
          QString next = stmt.mid(8).trimmed();
          if (next.isEmpty() || next.contains(QLatin1Char(' ')))
            throw TLocalException::Plain("Bad SET TERM in script: " + stmt.toStdString());
          term = next;
          continue;
        }
        out << stmt;
        continue;
      }
      current += c;
      ++i;
    }
    current += QLatin1Char('\n');
  }
  if (!current.trimmed().isEmpty()) out << current.trimmed(); // a last statement without terminator
  return out;
}

std::vector<TScriptSection> ParseSections(const QString& script) {
  std::vector<TScriptSection> sections;
  QString body;
  auto flush = [&] {
    if (!sections.empty()) sections.back().statements = SplitStatements(body);
    body.clear();
  };
  const QStringList lines = script.split(QLatin1Char('\n'));
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.startsWith(QLatin1Char('['))) {
      flush();
      QString trimmed = line.trimmed();
      sections.push_back(TScriptSection{trimmed.mid(1, trimmed.size() - 2), {}});
      continue;
    }
    if (line.trimmed().isEmpty()) continue;
    body += line + QLatin1Char('\n');
  }
  flush();
  return sections;
}

QString BaseSchemaScript() { return ReadResource(QStringLiteral(":/storage/base.sql")); }
QString UpdateSchemaScript() { return ReadResource(QStringLiteral(":/storage/update.sql")); }

QString StoredSchemaVersion(ISqlExec& db) {
  try {
    TSqlRows r = db.Query(QStringLiteral("select VER from S_CONFIG order by ID"));
    if (!r.rows.empty() && !r.rows.front()[0].isNull()) {
      QString v = r.rows.front()[0].toString().trimmed();
      if (!v.isEmpty()) return v;
    }
  } catch (const TLocalException&) {
    // no table or column: an old or empty database
  }
  return QStringLiteral("1.000");
}

void RunScript(ISqlExec& db, const QString& script) {
  for (const QString& s : SplitStatements(script)) {
    if (IsCommit(s)) continue; // every statement already committed by itself
    try {
      db.Exec(s);
    } catch (const TLocalException& e) {
      throw TLocalException::Plain(e.Message() + " [" + s.left(200).toStdString() + "]", e.Code());
    }
  }
}

QStringList RunUpdate(ISqlExec& db, const QString& script, const std::function<void(const QString&)>& onSection) {
  QStringList ran;
  for (const TScriptSection& section : ParseSections(script)) {
    const QString stored = StoredSchemaVersion(db);
    if (QString::compare(stored, section.version, Qt::CaseSensitive) >= 0) continue;
    if (onSection) onSection(section.version);
    db.Begin();
    try {
      for (const QString& s : section.statements) {
        if (IsCommit(s)) {
          db.Commit();
          db.Begin();
          continue;
        }
        db.Exec(s);
      }
      int n = db.Exec(QStringLiteral("update S_CONFIG set VER=:VER where ID=(select min(ID) from S_CONFIG)"),
                      {{QStringLiteral("VER"), section.version}});
      if (n == 0)
        db.Exec(QStringLiteral("insert into S_CONFIG (ID, VER) values (1, :VER)"), {{QStringLiteral("VER"), section.version}});
      db.Commit();
    } catch (const TLocalException& e) {
      try {
        db.Rollback();
      } catch (const TLocalException&) {
      }
      throw TLocalException::Plain("Schema update " + section.version.toStdString() + ": " + e.Message(), e.Code());
    }
    ran << section.version;
  }
  return ran;
}

} // namespace qorv
