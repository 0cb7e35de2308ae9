// The table registry, the per-table configuration and the shard rule of the back end's PostgreSQL
// storage.
//
// Code names a table by its index (1..66, `PersistTableName`); the names are SQL identifiers of the
// code and the only table names any statement of this library is built with. `PersistTables` is the
// process-wide configuration (null in a process without database access): per table the executor
// of its id sequence, its shard executors (fewer than two: not sharded) and whether integer keys are
// mixed before the shard is chosen; and the key column `PersistLoadRecord` looks rows up by.
//
// Shard rule (`PersistShardTarget`): an integer key as its value (or the low 32 bits of its 64-bit
// MurmurHash3 finaliser when the table mixes keys), a string key by FNV-1a 32 over all its bytes; the
// shard is that hash modulo the shard count, the shard table "<name>_shard<i>mod<n>".
//
// Configuration file (`LoadPersistTables`, named by `db_shardingCfgFile`), JSON:
//   {"keyColumn": "id",
//    "tables": {"subscriptions": {"sequence": 0, "shards": [0, 1, 2, 3], "hashIntKeys": true}, ...}}
// Tables not listed use executor 0 for both. Unknown table names, negative or huge executor
// indexes, more than kMaxShards shards and a key column that is not a plain identifier are refused
// with a log line naming the file and the entry; nothing of a refused file is installed.
//
// Threads: set up once before the first statement, read-only afterwards.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"

constexpr i32 kPersistTableCount = 67;  // indexes 0..66; 0 names no table
constexpr u32 kMaxShards = 1024;
constexpr i32 kMaxExecutorIndex = 255;

// The table's SQL name; empty for 0 and every index outside 1..66.
StringView PersistTableName(i32 table);
// The index of a table name, or 0.
i32 PersistTableIndex(StringView name);

// Whether the text is a plain lower-case SQL identifier: [a-z_][a-z0-9_]*. Column names of statements
// are checked against it.
constexpr bool IsSqlIdentifier(StringView s) {
  if (s.len == 0 || s.len > 63) return false;
  for (u32 i = 0; i < s.len; ++i) {
    const char c = s.ptr[i];
    const bool ok = (c >= 'a' && c <= 'z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

struct PersistTableConfig {
  i32 sequenceExecutor = 0;
  Vector<i32> shardExecutors;  // one per shard, in shard order
  bool hashIntegerKeys = false;
};

struct PersistTables {
  PersistTableConfig tables[kPersistTableCount];
  SharedString keyColumn{"id"};  // a plain identifier (IsSqlIdentifier)
};

// The process-wide configuration; null without database access.
PersistTables* GetPersistTables();
// Installs (or with null removes) the configuration; the caller keeps ownership.
void SetPersistTables(PersistTables* tables);

// Reads a configuration text of the form above into out. False, with the reason logged (file and
// entry), when the text is not valid; out is then unchanged.
bool LoadPersistTablesText(StringView text, const char* sourceName, PersistTables& out);
// The same from a file (through the file system, so an absolute path or one in a mount).
bool LoadPersistTablesFile(StringView path, PersistTables& out);
// The file named by `db_shardingCfgFile` (string, default empty): an empty name leaves out as it is
// (every table unsharded on executor 0) and succeeds.
bool LoadPersistTablesFromSettings(PersistTables& out);

struct ShardTarget {
  StaticString64_t name;
  i32 executor = 0;
};

// The shard table and executor of a key (integer or string; another kind is a broken invariant, as
// is a table outside 0..66). Uses the process-wide configuration; without one, the plain name on 0.
ShardTarget PersistShardTarget(i32 table, const DictValue& key);
ShardTarget PersistShardTarget(i32 table, u64 key);
// The same against a given configuration.
ShardTarget PersistShardTargetIn(const PersistTables& config, i32 table, const DictValue& key);
// "<name>_shard<i>mod<n>" cut to 64 characters.
StaticString64_t PersistShardTableName(i32 table, u32 shard, u32 shardCount);
