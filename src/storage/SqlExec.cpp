#include "storage/SqlExec.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

#include "base/Errors.h"
#include "storage/FbAdmin.h"

namespace qorv {

namespace {

[[noreturn]] void Throw(const QSqlError& e, const QString& what) {
  QString text = e.databaseText().trimmed();
  if (text.isEmpty()) text = e.text().trimmed();
  if (!what.isEmpty()) text = what + QStringLiteral(": ") + text;
  throw TLocalException::Plain(text.toStdString(), e.nativeErrorCode().toStdString());
}

bool IsNullValue(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return true;
  if (v.typeId() == QMetaType::QString) return v.toString().isNull();
  if (v.typeId() == QMetaType::QByteArray) return v.toByteArray().isNull();
  return false;
}

// QIBASE cannot pass NULL into a parameter that the server describes as not nullable (a NOT NULL
// column): it silently writes '' or 0 instead, so a required value left empty would be stored. Empty
// values therefore become the SQL literal NULL in place of their placeholder (a fixed fragment; the
// other values stay bound), and the server's own NOT NULL check applies.
QString NullsAsLiterals(const QString& sql, const TSqlParams& params) {
  bool any = false;
  for (const auto& p : params) any = any || IsNullValue(p.second);
  if (!any) return sql;
  QString out;
  out.reserve(sql.size());
  bool inQuote = false;
  for (int i = 0; i < sql.size();) {
    QChar c = sql[i];
    if (c == QLatin1Char('\'')) inQuote = !inQuote;
    if (!inQuote && c == QLatin1Char(':') && i + 1 < sql.size() && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
      int j = i + 1;
      while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_') || sql[j] == QLatin1Char('$'))) ++j;
      const QString name = sql.mid(i + 1, j - i - 1);
      bool isNull = false;
      for (const auto& p : params)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) isNull = IsNullValue(p.second);
      out += isNull ? QStringLiteral("NULL") : sql.mid(i, j - i);
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

void Bind(QSqlQuery& q, const QString& sql, const TSqlParams& params) {
  const QString text = NullsAsLiterals(sql, params);
  if (!q.prepare(text)) Throw(q.lastError(), {});
  for (const auto& [name, value] : params)
    if (!IsNullValue(value)) q.bindValue(QLatin1Char(':') + name, value);
}

} // namespace

TFbConnection::TFbConnection(const TDbSettings& settings) : FName(settings.path) {
  FbAdmin::PrepareEnvironment();
  static std::atomic<int> counter{0};
  FConnection = QStringLiteral("qorv-fb-%1").arg(++counter);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), FConnection);
  if (!db.isValid()) {
    QSqlDatabase::removeDatabase(FConnection);
    throw TLocalException::Plain("The Firebird driver of Qt (QIBASE) is not installed");
  }
  db.setDatabaseName(settings.path);
  db.setUserName(settings.user);
  db.setPassword(settings.password);
  db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
  if (!db.open()) {
    QSqlError e = db.lastError();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnection);
    Throw(e, settings.path);
  }
}

TFbConnection::~TFbConnection() { Close(); }

void TFbConnection::Close() {
  if (FConnection.isEmpty()) return;
  {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    if (db.isOpen()) {
      if (FInTransaction) db.rollback();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(FConnection);
  FConnection.clear();
}

QSqlDatabase TFbConnection::Db() const {
  if (FConnection.isEmpty()) throw TLocalException::Plain("The database connection is closed");
  return QSqlDatabase::database(FConnection, false);
}

TSqlRows TFbConnection::Query(const QString& sql, const TSqlParams& params) {
  QSqlQuery q(Db());
  q.setForwardOnly(true);
  Bind(q, sql, params);
  if (!q.exec()) Throw(q.lastError(), {});
  TSqlRows out;
  QSqlRecord rec = q.record();
  for (int i = 0; i < rec.count(); ++i) out.columns << rec.fieldName(i).toUpper();
  while (q.next()) {
    std::vector<QVariant> row(rec.count());
    for (int i = 0; i < rec.count(); ++i) row[i] = q.value(i);
    out.rows.push_back(std::move(row));
  }
  if (q.lastError().isValid()) Throw(q.lastError(), {});
  q.finish();
  return out;
}

int TFbConnection::Exec(const QString& sql, const TSqlParams& params) {
  QSqlQuery q(Db());
  Bind(q, sql, params);
  if (!q.exec()) Throw(q.lastError(), {});
  // Only data statements have a row count (the driver warns for any other kind).
  static const QRegularExpression dml(QStringLiteral("^\\s*(insert|update|delete|merge)\\b"),
                                      QRegularExpression::CaseInsensitiveOption);
  int n = dml.match(sql).hasMatch() ? q.numRowsAffected() : -1;
  q.finish();
  return n;
}

void TFbConnection::Begin() {
  QSqlDatabase db = Db();
  if (!db.transaction()) Throw(db.lastError(), QStringLiteral("start transaction"));
  FInTransaction = true;
}

void TFbConnection::Commit() {
  QSqlDatabase db = Db();
  FInTransaction = false;
  if (!db.commit()) Throw(db.lastError(), QStringLiteral("commit"));
}

void TFbConnection::Rollback() {
  QSqlDatabase db = Db();
  FInTransaction = false;
  if (!db.rollback()) Throw(db.lastError(), QStringLiteral("rollback"));
}

} // namespace qorv
