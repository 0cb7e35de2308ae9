// Statement builders of the back end's PostgreSQL storage: the storage operations of server objects
// (next id, load a record, save a record as JSON) and the builders that services use instead of
// writing whole statements (SELECT over a table or all of its shards, upsert of chosen columns).
//
// Safe form, kept by the types: table names come only from the registry (a table index); SQL
// fragments (`SqlFragment`: a condition, a column list) and column names (`SqlColumn`, checked as
// [a-z_][a-z0-9_]*) convert only from string literals of the code, checked while compiling; every
// value travels as a numbered parameter ($1, $2, ...), never inside the text. JSON keys of saved
// records are escaped like string values, and `EscapeLikePattern` escapes the backslash as well as
// "%" and "_".
//
// Every builder but `EscapeLikePattern` answers DATABASE (18) at once without a table configuration
// (PersistTables.h); statements go through `PQExecute` (TPQEndpoint.h). A SELECT on a sharded table
// asks every shard at once and keeps the answers in shard order; strict fails with the first failed
// shard's error in shard order, tolerant leaves failed shards out. Main thread; no state between calls.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Persistence/VesnoPQ/PersistTables.h"
#include "Persistence/VesnoPQ/TPQEndpoint.h"

namespace PersistDetail {
// Not constexpr: reaching it while a fragment is checked makes the compile fail.
void SqlTextIsNotAConstantFragment();
void SqlColumnIsNotAPlainIdentifier();

constexpr bool IsSafeFragment(const char* text, u32 length) {
  if (length == 0) return false;
  for (u32 i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == 0 || c == ';') return false;
    if (i + 1 < length && ((c == '-' && text[i + 1] == '-') || (c == '/' && text[i + 1] == '*'))) return false;
  }
  return true;
}
}  // namespace PersistDetail

// A fragment of SQL written in the code (a condition such as "uid = ANY($1)", a column list such as
// "uid, sceid"): only a string literal converts to it, and it holds no ";" and no comment.
class SqlFragment {
 public:
  template <u32 N>
  consteval SqlFragment(const char (&text)[N]) : m_text(text), m_length(N - 1) {
    if (!PersistDetail::IsSafeFragment(text, N - 1)) PersistDetail::SqlTextIsNotAConstantFragment();
  }
  StringView View() const { return StringView(m_text, m_length); }

 private:
  const char* m_text;
  u32 m_length;
};

// A column name written in the code, a plain lower-case identifier.
class SqlColumn {
 public:
  template <u32 N>
  consteval SqlColumn(const char (&text)[N]) : m_text(text), m_length(N - 1) {
    if (!IsSqlIdentifier(StringView(text, N - 1))) PersistDetail::SqlColumnIsNotAPlainIdentifier();
  }
  StringView View() const { return StringView(m_text, m_length); }

 private:
  const char* m_text;
  u32 m_length;
};

using PQShardResults = Vector<PQResult>;
using PQShardResultsFuture = Future<PQShardResults>;
using PQRows = Vector<Dict>;
using PQRowsFuture = Future<PQRows>;

// ---- storage of server objects ----

// The next value of the table's sequence "<name>_id_seq", asked from its sequence executor.
U64Future PersistNextId(i32 table);
// The row of the id (on its shard) as column name -> value; OK with an empty `Dict` when there is none.
Future<Dict> PersistLoadRecord(i32 table, u64 id);
// Stores the record as JSON under the id (`BuildRecordJson`, then `PersistUpsertIdData`).
ResultFuture PersistSaveJson(i32 table, i64 id, const Dict& record);
// INSERT ... ON CONFLICT (id) DO UPDATE of (id, data) on the id's shard.
PQResultFuture PersistUpsertIdData(i32 table, i64 id, StringView jsonText);
// The JSON text of a record: "{}" when empty, else its entries in order, keys escaped as strings.
void BuildRecordJson(const Dict& record, String& out);

// ---- builders ----

// SELECT columns FROM <table or each shard> WHERE condition, with the parameters.
PQShardResultsFuture PersistSelect(i32 table, bool tolerant, SqlFragment condition, const PQParams& params,
                                   SqlFragment columns);
// PersistSelect, strict.
PQShardResultsFuture PersistSelectWhere(i32 table, SqlFragment condition, SqlFragment columns,
                                        const PQParams& params = PQParams());
// The rows of every result, in shard order and row order; an error passes on.
PQRowsFuture ShardResultsToRows(PQShardResultsFuture&& results);
// Insert-or-update of the chosen columns by id, on the shard of key (which need not be the id).
// No columns is refused with INVALID_PARAMS (the statement would not be valid SQL).
PQResultFuture PersistUpsertColumns(i32 table, const DictValue& key, i64 id, const SqlColumn* columns,
                                    const StringView* values, u32 count);

// The statement texts the builders send (also for tests and logs).
void BuildSelectSql(StringView tableName, SqlFragment columns, SqlFragment condition, String& out);
void BuildUpsertColumnsSql(StringView tableName, const SqlColumn* columns, u32 count, String& out);

// "\\", "%" and "_" preceded by a backslash (LIKE's default escape), everything else as it is.
String EscapeLikePattern(StringView text);
