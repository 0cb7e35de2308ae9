/*
 * Turns storage operations into SQL with numbered parameters and hands it to PQExecute. An
 * operation first gets the configuration through ConfigFor, then finds the table name and
 * executor, builds the text and adds the values as parameters. Loads and upserts go to the one
 * shard their key selects, while PersistSelect asks all shards of a table and ShardResultsToRows
 * flattens the answers into rows. The configuration is the shared state here, so it has to be set
 * before these operations can succeed.
 */
#include "Persistence/VesnoPQ/PersistStatements.h"

#include "Core/Base/Log.h"
#include "Core/Futures/WhenAll.h"
#include "Core/Text/StaticString.h"

namespace PersistDetail {
// The consteval constructors that name these two functions run only while compiling, so they never
// reach the bodies at run time; the trap stops any other call.
void SqlTextIsNotAConstantFragment() { CORE_TRAP(); }
void SqlColumnIsNotAPlainIdentifier() { CORE_TRAP(); }
}  // namespace PersistDetail

namespace {

// Index 0 is the registry's blank entry and is refused along with numbers outside the registry.
// The result is null while no configuration is set, and callers must test for that before using
// it.
const PersistTables* ConfigFor(i32 table) {
  CORE_CHECK(table > 0 && table < kPersistTableCount);
  return GetPersistTables();
}

void AppendView(String& out, StringView s) { out.Append(s.ptr, s.len); }

String IdText(i64 id) {
  String s;
  s.Format("%lld", static_cast<long long>(id));
  return s;
}

}  // namespace

// ---- storage of server objects ----

U64Future PersistNextId(i32 table) {
  const PersistTables* config = ConfigFor(table);
  if (!config) return MakeFailedFuture<u64>(ErrorCode::DATABASE);
  const StringView name = PersistTableName(table);
  PQParams params;
  // The sequence name travels as a parameter and is turned into a relation by the regclass cast,
  // so it needs no splicing into the text. Table "users" asks for "users_id_seq".
  params.EmplaceBack().Format("%.*s_id_seq", static_cast<int>(name.len), name.ptr);
  return PQExecute(config->tables[table].sequenceExecutor, "SELECT nextval($1::regclass)", params)
      .Then([](PQResult& r) -> Result<u64> {
        // nextval gives exactly one row with one column; any other shape is reported as an error
        // rather than read as an id.
        if (r.rowCount != 1 || r.columns.Size() != 1) return Result<u64>::Error(ErrorCode::DATABASE);
        return Result<u64>::Ok(static_cast<u64>(r.At(0, 0).ToInt64()));
      });
}

Future<Dict> PersistLoadRecord(i32 table, u64 id) {
  const PersistTables* config = ConfigFor(table);
  if (!config) return MakeFailedFuture<Dict>(ErrorCode::DATABASE);
  const ShardTarget target = PersistShardTarget(table, id);
  const StringView key = config->keyColumn.View();
  // The key column comes from the configuration, not from a literal in the code, and goes into the
  // statement unquoted, so it is checked here again before use.
  CORE_CHECK(IsSqlIdentifier(key));
  StaticString1024_t sql;
  sql.Format("SELECT * FROM %s WHERE %.*s = $1", target.name.c_str(), static_cast<int>(key.len), key.ptr);
  PQParams params;
  params.EmplaceBack().Format("%llu", static_cast<unsigned long long>(id));
  return PQExecute(target.executor, sql.View(), params).Then([](PQResult& r) {
    Dict row;
    // Only the first row is taken. With no row the Dict stays empty, so a caller tells a missing
    // record by its emptiness, not by an error code.
    if (r.rowCount > 0) r.RowToDict(0, row);
    return row;
  });
}

void BuildRecordJson(const Dict& record, String& out) {
  out.Clear();
  out.Reserve(4097);
  // The object writer quotes and escapes keys like string values.
  record.WriteJson(out);
}

ResultFuture PersistSaveJson(i32 table, i64 id, const Dict& record) {
  // Tested here as well as in PersistUpsertIdData, so that no JSON is built when nothing can be
  // sent.
  if (!ConfigFor(table)) return MakeResultFuture(ErrorCode::DATABASE);
  String json;
  BuildRecordJson(record, json);
  return PersistUpsertIdData(table, id, json.View()).Then([](PQResult&) { return ErrorCode::OK; });
}

PQResultFuture PersistUpsertIdData(i32 table, i64 id, StringView jsonText) {
  if (!ConfigFor(table)) return MakeFailedFuture<PQResult>(ErrorCode::DATABASE);
  // The id is hashed as an integer, just as PersistLoadRecord does through the u64 overload, so a
  // saved record is looked for on the shard it was written to. Passing the id as a string here
  // could select another shard.
  const ShardTarget target = PersistShardTarget(table, DictValue::FromInt(id));
  StaticString1024_t sql;
  sql.Format("INSERT INTO %s (id,data) VALUES ($1,$2) ON CONFLICT (id) DO UPDATE SET data = EXCLUDED.data",
             target.name.c_str());
  PQParams params;
  params.PushBack(IdText(id));
  params.PushBack(String(jsonText));
  return PQExecute(target.executor, sql.View(), params);
}

// ---- builders ----

void BuildSelectSql(StringView tableName, SqlFragment columns, SqlFragment condition, String& out) {
  // Clearing first lets PersistSelect use one string for all shards. The numbers passed to Append
  // are the lengths of the literals and must change together with them.
  out.Clear();
  out.Append("SELECT ", 7);
  AppendView(out, columns.View());
  out.Append(" FROM ", 6);
  AppendView(out, tableName);
  out.Append(" WHERE ", 7);
  AppendView(out, condition.View());
}

PQShardResultsFuture PersistSelect(i32 table, bool tolerant, SqlFragment condition, const PQParams& params,
                                   SqlFragment columns) {
  const PersistTables* config = ConfigFor(table);
  if (!config) return MakeFailedFuture<PQShardResults>(ErrorCode::DATABASE);
  const Vector<i32>& shards = config->tables[table].shardExecutors;
  String sql;
  // With no shard or one shard the table keeps its plain name, without a shard suffix; an empty
  // list means executor 0. The single answer is wrapped in a list so that callers handle both
  // cases alike.
  if (shards.Size() < 2) {
    BuildSelectSql(PersistTableName(table), columns, condition, sql);
    return PQExecute(shards.Empty() ? 0 : shards[0], sql.View(), params).Then([](PQResult& r) {
      PQShardResults all;
      all.PushBack(std::move(r));
      return all;
    });
  }
  Vector<PQResultFuture> answers;
  answers.Reserve(shards.Size());
  for (u32 i = 0; i < shards.Size(); ++i) {
    // The suffix and the executor come from the same index i, as in PersistShardTargetIn; this
    // pairing has to match or a shard's table would be asked for on the wrong executor.
    const StaticString64_t name = PersistShardTableName(table, i, shards.Size());
    BuildSelectSql(name.View(), columns, condition, sql);
    answers.PushBack(PQExecute(shards[i], sql.View(), params));
  }
  return WhenAll(std::move(answers)).Then([tolerant](ResultList<PQResult>& list) -> Result<PQShardResults> {
    PQShardResults all;
    // Once a tolerant call has skipped a shard, a position in the result no longer equals the
    // shard number. If all shards fail, a tolerant call still gives OK with an empty list.
    for (Result<PQResult>& r : list) {
      if (r.IsOk()) {
        all.PushBack(std::move(r.value));
      } else if (!tolerant) {
        return Result<PQShardResults>::Error(r.code, std::move(r.detail));
      }
    }
    return Result<PQShardResults>::Ok(std::move(all));
  });
}

PQShardResultsFuture PersistSelectWhere(i32 table, SqlFragment condition, SqlFragment columns, const PQParams& params) {
  return PersistSelect(table, false, condition, params, columns);
}

// Takes over the future and flattens its results, so the rows no longer tell which shard they came
// from.
PQRowsFuture ShardResultsToRows(PQShardResultsFuture&& results) {
  return std::move(results).Then([](PQShardResults& all) {
    PQRows rows;
    for (const PQResult& r : all) {
      for (u32 i = 0; i < r.rowCount; ++i) r.RowToDict(i, rows.EmplaceBack());
    }
    return rows;
  });
}

// Needs at least one column, or the SET list would be empty. Table t with columns a and b gives
// "INSERT INTO t (id,a,b) VALUES ($1,$2,$3) ON CONFLICT (id) DO UPDATE SET a = EXCLUDED.a, b =
// EXCLUDED.b".
void BuildUpsertColumnsSql(StringView tableName, const SqlColumn* columns, u32 count, String& out) {
  out.Clear();
  out.Reserve(3072);
  out.Append("INSERT INTO ", 12);
  AppendView(out, tableName);
  out.Append(" (id", 4);
  for (u32 i = 0; i < count; ++i) {
    out.PushBack(',');
    AppendView(out, columns[i].View());
  }
  out.Append(") VALUES ($1", 12);
  // $1 is the id, so column i is bound to $(i + 2); PersistUpsertColumns fills its parameters in
  // this order.
  for (u32 i = 0; i < count; ++i) out.AppendFormat(",$%u", i + 2);
  out.Append(") ON CONFLICT (id) DO UPDATE SET ", 33);
  for (u32 i = 0; i < count; ++i) {
    const StringView c = columns[i].View();
    out.AppendFormat("%s%.*s = EXCLUDED.%.*s", i == 0 ? "" : ", ", static_cast<int>(c.len), c.ptr,
                     static_cast<int>(c.len), c.ptr);
  }
}

PQResultFuture PersistUpsertColumns(i32 table, const DictValue& key, i64 id, const SqlColumn* columns,
                                    const StringView* values, u32 count) {
  if (!ConfigFor(table)) return MakeFailedFuture<PQResult>(ErrorCode::DATABASE);
  if (count == 0) {
    CORE_LOG(LOG_ERROR, "PersistUpsertColumns: no columns for table %.*s",
             static_cast<int>(PersistTableName(table).len), PersistTableName(table).ptr);
    return MakeFailedFuture<PQResult>(ErrorCode::INVALID_PARAMS);
  }
  // key only selects the shard and is not stored. PersistLoadRecord selects by id, so it finds
  // this row only where key and id lead to the same shard.
  const ShardTarget target = PersistShardTarget(table, key);
  String sql;
  BuildUpsertColumnsSql(target.name.View(), columns, count, sql);
  PQParams params;
  params.Reserve(count + 1);
  params.PushBack(IdText(id));
  // values must hold count entries in the order of columns; each is sent as text.
  for (u32 i = 0; i < count; ++i) params.PushBack(String(values[i]));
  return PQExecute(target.executor, sql.View(), params);
}

String EscapeLikePattern(StringView text) {
  String out;
  out.Reserve(text.len * 2);
  for (u32 i = 0; i < text.len; ++i) {
    const char c = text.ptr[i];
    // The backslash is escaped too, as otherwise one in the input would change the meaning of the
    // character after it. "5%_a" becomes "5\%\_a", and twice the input length is the most this can
    // need.
    if (c == '\\' || c == '%' || c == '_') out.PushBack('\\');
    out.PushBack(c);
  }
  return out;
}
