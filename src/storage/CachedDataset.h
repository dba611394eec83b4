#pragma once
// CachedDataset: a local copy of a select's rows that windows bind to. Inserts, edits and deletes change
// only the copy and are kept as pending changes; ApplyUpdates sends each pending change to the update
// table as its own parameterised statement, goes on past failures, hands every failed row to the
// reconcile handler and keeps that change pending. Joined columns (not in the writable list) are never
// written.
//
// Table and column names come from code (the dataset definitions) and are checked as plain identifiers;
// values are always bound parameters.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

#include "storage/SqlExec.h"

namespace qorv {

struct TDatasetDef {
  QString name;            // "cdsDevice"
  QString selectSql;       // with ":NAME" parameters; empty: a list kept in memory (memory columns only)
  QString updateTable;     // empty: read-only
  QStringList keyFields;   // locate rows for update and delete
  QStringList writableFields; // written on insert and update; empty: every selected column
};

enum class TdbaState { dbaBrowse, dbaIns, dbaEdit };
enum class TChangeKind { None, Inserted, Modified, Deleted };

struct TReconcileError {
  TChangeKind kind;
  QString code;    // server error code, "-803" for a duplicate key
  QString message; // server text
};

class CachedDataset {
public:
  CachedDataset(ISqlExec& db, TDatasetDef def);

  const QString& Name() const { return FDef.name; }
  const TDatasetDef& Def() const { return FDef; }
  // The select sent by the next Open (list windows add their filter and order to the definition's).
  void SetSelectSql(const QString& sql) { FDef.selectSql = sql; }

  // Parameters of the select (kept across reopen).
  void SetParam(const QString& name, const QVariant& value);
  QVariant Param(const QString& name) const;

  // Reads every row; pending changes are dropped. Without a select the list opens empty and reads nothing.
  void Open();
  void Close();
  bool Active() const { return FActive; }
  // Reopens and returns to the row with the same key when it is still there.
  void Refresh();

  QStringList FieldNames() const { return FFields; }
  bool HasField(const QString& name) const { return FieldIndex(name) >= 0; }

  // An in-memory column (not read, not written), e.g. a check box; starts with `initial`.
  void AddMemoryField(const QString& name, const QVariant& initial);
  // A computed look-up: the `resultField` of the row of `source` whose `sourceKey` equals this row's
  // `keyField`.
  void AddLookupField(const QString& name, const QString& keyField, const CachedDataset* source,
                      const QString& sourceKey, const QString& resultField);

  // Visible rows: not deleted and passing the filter, in sort order.
  int RecordCount() const { return static_cast<int>(FView.size()); }
  int RecNo() const { return FCur; } // -1 when empty
  bool IsEmpty() const { return FView.empty(); }
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return FEof; }
  void MoveTo(int recNo);
  bool Locate(const QString& field, const QVariant& value);
  // Row `recNo`'s value without moving.
  QVariant ValueAt(int recNo, const QString& field) const;

  QVariant Field(const QString& name) const;
  void SetField(const QString& name, const QVariant& value);

  TdbaState State() const { return FState; }
  void Insert();  // a new row at the end, then OnNewRecord
  void Edit();
  void Post();
  void Cancel();
  void Delete();  // deletes the current row (posting an insert or edit first)

  // Client-side filter and sort; both re-evaluated on every change.
  void SetFilter(std::function<bool(const CachedDataset&)> predicate);
  void SetSort(const QString& field, bool descending = false);

  int ChangeCount() const;
  // Sends every pending change (deletes, then updates, then inserts, each in its own statement);
  // returns the number of failed rows. A failed delete is undone (the row comes back); other failed
  // changes stay pending.
  int ApplyUpdates();
  // Drops every pending change.
  void CancelUpdates();

  std::function<void(CachedDataset&)> OnNewRecord;
  std::function<void(CachedDataset&, const TReconcileError&)> OnReconcileError;
  std::function<void(CachedDataset&)> AfterScroll;

private:
  struct TRow {
    std::vector<QVariant> values;
    std::vector<QVariant> original;
    TChangeKind change = TChangeKind::None;
  };
  struct TLookup {
    QString name, keyField;
    const CachedDataset* source;
    QString sourceKey, resultField;
  };

  int FieldIndex(const QString& name) const;
  int RequireField(const QString& name) const;
  const TRow* CurrentRow() const;
  TRow* CurrentRow();
  void Rebuild(std::optional<size_t> keepRow = std::nullopt);
  void Scrolled();
  bool ApplyOne(TRow& row, QString* code, QString* message);
  QStringList Writable() const;
  const std::optional<size_t> RowOf(int recNo) const;

  ISqlExec& FDb;
  TDatasetDef FDef;
  TSqlParams FParams;
  QStringList FFields;           // upper case; read columns first, then memory columns
  int FReadCount = 0;            // columns that come from the select
  std::vector<QVariant> FMemoryInitial;
  std::vector<TLookup> FLookups;
  std::vector<TRow> FRows;
  std::vector<size_t> FView;     // indexes into FRows
  int FCur = -1;
  bool FEof = true;
  bool FActive = false;
  TdbaState FState = TdbaState::dbaBrowse;
  std::optional<TRow> FBackup;   // the row before Edit
  std::optional<size_t> FInserted; // FRows index of a row being inserted
  std::function<bool(const CachedDataset&)> FFilter;
  int FFilterRow = -1;           // FRows index the filter is looking at
  QString FSortField;
  bool FSortDesc = false;
};

} // namespace qorv
