/*
 * Maps table numbers to SQL names and works out which table and executor hold a key. Loading goes
 * from the settings variable to the file to its JSON text and fills a PersistTables of the caller;
 * it does not make it current, which is the separate step of SetPersistTables. PersistShardTarget
 * then reads the current one for each key. A key's shard depends on the length of the table's
 * executor list and on its integer hashing flag, so changing either for a table with data makes
 * existing rows unreachable under their keys.
 */
#include "Persistence/VesnoPQ/PersistTables.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/Hash.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Json.h"

namespace {

// A table's number is its position here, so inserting or reordering names shifts the numbers of
// those after it. Entry 0 is blank and stands for "no table".
constexpr const char* kTableNames[kPersistTableCount] = {
    "",
    "users",
    "config_v2",
    "blueprints_exhibition",
    "blueprints_exhibition_downloads",
    "blueprints_exhibition_tag",
    "blueprints_exhibition_like",
    "blueprints_exhibition_bitmap",
    "blueprints_exhibition_current_updater",
    "dblog",
    "auction_order",
    "deals_history",
    "deals_history_v2",
    "auction_transactions",
    "auction_stats",
    "auction_deals_price_history",
    "auction_arbiter_v3",
    "auction_stats_v2",
    "leviathans",
    "news_v2",
    "reports",
    "usershw_v2",
    "game_sessions",
    "game_data",
    "punishment",
    "fingerprint_stats",
    "blueprint_jams",
    "blueprint_jams_vote",
    "blueprint_jams_view",
    "decoration_design_exhibition",
    "decoration_design_exhibition_like",
    "brawl_design_exhibition",
    "brawl_design_exhibition_like",
    "mailbox",
    "mailbox_feed",
    "subscriptions",
    "nicknames",
    "clan_names",
    "brawl_design_active",
    "contest",
    "so_kepuser",
    "so_qzclassicuser",
    "so_qzextractionuser",
    "so_friendlist",
    "so_richpresence",
    "so_achievements",
    "so_userprofile",
    "so_userblueprints",
    "so_clan",
    "so_party",
    "so_customgame",
    "so_useroffers",
    "so_userbrawldesigns",
    "so_subscriptionlist",
    "so_mailbox",
    "so_zyruser",
    "so_zyruserpresence",
    "market_service",
    "so_zyrfriendlist",
    "so_vqluser",
    "so_vqluserblueprints",
    "trading_order",
    "trading_stats",
    "trading_deals_price_history",
    "trading_transaction",
    "so_vqluserpresence",
    "so_vqlfriendlist",
};

// Every registry name is a plain identifier: statements are built from them unquoted.
consteval bool AllNamesAreIdentifiers() {
  // Starts at 1 because the blank entry 0 is no identifier.
  for (i32 i = 1; i < kPersistTableCount; ++i)
    if (!IsSqlIdentifier(kTableNames[i])) return false;
  return true;
}
// A name that would need quoting stops the build here instead of failing later in a statement.
static_assert(AllNamesAreIdentifiers());

// Null until SetPersistTables is called. Only the pointer is stored, so the object has to live as
// long as it is current, and replacing it frees nothing.
PersistTables* g_tables = nullptr;


// The range is tested in 64 bits before narrowing; 4294967296 would otherwise turn into executor
// 0. out is written only on success.
bool ReadExecutor(const DictValue& v, i32& out) {
  if (!v.IsInt()) return false;
  const i64 n = v.AsInt();
  if (n < 0 || n > kMaxExecutorIndex) return false;
  out = static_cast<i32>(n);
  return true;
}

// A setting that is absent leaves the value in out as it was; one that is present but malformed
// fails the entry. out may then be partly filled, which is why the caller passes a scratch object.
bool ReadTableEntry(const char* source, StringView tableName, const Dict& entry, PersistTableConfig& out) {
  if (const DictValue* seq = entry.Find("sequence")) {
    if (!ReadExecutor(*seq, out.sequenceExecutor)) {
      CORE_LOG(LOG_ERROR, "LoadPersistTables: %s: table '%.*s': \"sequence\" is not an executor index 0..%d", source,
               static_cast<int>(tableName.len), tableName.ptr, kMaxExecutorIndex);
      return false;
    }
  }
  if (const DictValue* shards = entry.Find("shards")) {
    const DictArray* list = shards->AsArray();
    if (!list || list->Count() > kMaxShards) {
      CORE_LOG(LOG_ERROR, "LoadPersistTables: %s: table '%.*s': \"shards\" is not a list of at most %u executors",
               source, static_cast<int>(tableName.len), tableName.ptr, kMaxShards);
      return false;
    }
    // The listed executors replace what out held instead of adding to it. An empty list is
    // accepted and makes the table unsharded.
    out.shardExecutors.Clear();
    for (const DictValue& v : *list) {
      i32 e = 0;
      if (!ReadExecutor(v, e)) {
        CORE_LOG(LOG_ERROR, "LoadPersistTables: %s: table '%.*s': shard executor is not an index 0..%d", source,
                 static_cast<int>(tableName.len), tableName.ptr, kMaxExecutorIndex);
        return false;
      }
      // The position in the list is the shard number: [3,5] puts shard 1 on executor 5. An
      // executor may appear twice, since the shards' table names differ.
      out.shardExecutors.PushBack(e);
    }
  }
  if (const DictValue* h = entry.Find("hashIntKeys")) out.hashIntegerKeys = h->ToBool();
  return true;
}

}  // namespace

// An index outside the registry, or 0, gives an empty view instead of a failed check.
StringView PersistTableName(i32 table) {
  if (table <= 0 || table >= kPersistTableCount) return StringView();
  return StringView(kTableNames[table]);
}

// 0 means that the name is unknown, which works because no real table has that number. Table names
// in the configuration are resolved here, so the file does not depend on the numbering.
i32 PersistTableIndex(StringView name) {
  if (name.len == 0) return 0;
  for (i32 i = 1; i < kPersistTableCount; ++i)
    if (StringView(kTableNames[i]) == name) return i;
  return 0;
}

PersistTables* GetPersistTables() { return g_tables; }
void SetPersistTables(PersistTables* tables) { g_tables = tables; }

bool LoadPersistTablesText(StringView text, const char* sourceName, PersistTables& out) {
  const char* source = sourceName ? sourceName : "(text)";
  Dict root;
  JsonParseError err;
  if (!ParseJSONToDict(text, root, &err)) {
    CORE_LOG(LOG_ERROR, "LoadPersistTables: %s: not a JSON object", source);
    return false;
  }
  // Everything is read into this local object and copied to out at the end, so a failure leaves
  // out unchanged. Tables the text does not mention get default settings, so a reload replaces the
  // configuration rather than merging into it.
  PersistTables parsed;
  if (const DictValue* key = root.Find("keyColumn")) {
    const StringView k = key->AsStringView();
    if (!key->IsString() || !IsSqlIdentifier(k)) {
      CORE_LOG(LOG_ERROR, "LoadPersistTables: %s: \"keyColumn\" must be a lower-case identifier", source);
      return false;
    }
    parsed.keyColumn = SharedString(k);
  }
  if (const DictValue* tablesValue = root.Find("tables")) {
    const Dict* tables = tablesValue->AsDict();
    if (!tables) {
      CORE_LOG(LOG_ERROR, "LoadPersistTables: %s: \"tables\" is not an object", source);
      return false;
    }
    for (const DictEntry& e : *tables) {
      const StringView name = e.key.View();
      const i32 index = PersistTableIndex(name);
      const Dict* entry = e.value.AsDict();
      // One unknown table name fails the whole load, so a misspelt entry cannot silently leave its
      // table unsharded.
      if (index == 0 || !entry) {
        CORE_LOG(LOG_ERROR, "LoadPersistTables: %s: '%.*s' is not a known table with an object of settings", source,
                 static_cast<int>(name.len), name.ptr);
        return false;
      }
      if (!ReadTableEntry(source, name, *entry, parsed.tables[index])) return false;
    }
  }
  // Copies field by field: a field added to the table settings has to be added here too, or it is
  // parsed and then lost.
  for (i32 i = 0; i < kPersistTableCount; ++i) {
    out.tables[i].sequenceExecutor = parsed.tables[i].sequenceExecutor;
    out.tables[i].shardExecutors = parsed.tables[i].shardExecutors;
    out.tables[i].hashIntegerKeys = parsed.tables[i].hashIntegerKeys;
  }
  out.keyColumn = parsed.keyColumn;
  return true;
}

bool LoadPersistTablesFile(StringView path, PersistTables& out) {
  // A view need not end in a zero byte, so this copy provides the C string for the log and for the
  // source name.
  const StaticString1024_t name(path);
  u8* data = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &data, &size)) {
    CORE_LOG(LOG_ERROR, "LoadPersistTables: cannot read '%s'", name.c_str());
    return false;
  }
  // The size is tested before the cast because a view's length has 32 bits; a larger file would be
  // cut to its size modulo 2^32. The buffer is freed only after parsing, which reads from it
  // directly.
  const bool ok =
      size <= 0xFFFFFFFFull &&
      LoadPersistTablesText(StringView(reinterpret_cast<const char*>(data), static_cast<u32>(size)), name.c_str(), out);
  GlobalHeap::Free(data);
  return ok;
}

bool LoadPersistTablesFromSettings(PersistTables& out) {
  // The endpoint settings of the network library declare the variable.
  CVar* file = CVar::Find(StringView("db_shardingCfgFile"));
  const char* path = file ? file->GetString() : "";
  // No variable or an empty path counts as success and leaves out as the caller set it up, so
  // running without a sharding file is a valid setup.
  if (!path || !*path) return true;
  return LoadPersistTablesFile(StringView(path), out);
}

// Shard 1 of 4 of "users" is "users_shard1mod4". The count is part of the name, so a different
// number of shards leads to different tables.
StaticString64_t PersistShardTableName(i32 table, u32 shard, u32 shardCount) {
  StaticString512_t full;
  const StringView name = PersistTableName(table);
  full.Format("%.*s_shard%umod%u", static_cast<int>(name.len), name.ptr, shard, shardCount);
  return StaticString64_t(full.View());
}

// Gives the table name and executor for a key. With fewer than two shards the key is not looked
// at, and the plain table name is used.
ShardTarget PersistShardTargetIn(const PersistTables& config, i32 table, const DictValue& key) {
  CORE_CHECK(table >= 0 && table < kPersistTableCount);
  const PersistTableConfig& t = config.tables[table];
  ShardTarget target;
  const u32 shards = t.shardExecutors.Size();
  if (shards < 2) {
    target.name = PersistTableName(table);
    target.executor = shards == 1 ? t.shardExecutors[0] : 0;
    return target;
  }
  u64 hash = 0;
  if (key.IsInt()) {
    // An integer key is taken as unsigned, so a negative one still gives a valid shard: -1 over 3
    // shards is (2^64 - 1) % 3 = 0. Without hashing, key 10 over 4 shards goes to shard 2.
    hash = static_cast<u64>(key.AsInt());
    if (t.hashIntegerKeys) hash = MurmurFinalize64(hash) & 0xFFFFFFFFull;
  } else {
    CORE_CHECK(key.IsString());
    // A string is hashed even when it holds digits, so "10" and the integer 10 can land on
    // different shards; a table's callers have to keep to one kind of key.
    hash = Fnv1a32(key.AsStringView());
  }
  const u32 shard = static_cast<u32>(hash % shards);
  target.name = PersistShardTableName(table, shard, shards);
  target.executor = t.shardExecutors[shard];
  return target;
}

ShardTarget PersistShardTarget(i32 table, const DictValue& key) {
  // A default-constructed configuration stands in while none is set, so a target can be worked out
  // without a null test.
  static const PersistTables kEmpty;
  const PersistTables* config = GetPersistTables();
  return PersistShardTargetIn(config ? *config : kEmpty, table, key);
}

ShardTarget PersistShardTarget(i32 table, u64 key) {
  // The cast to signed is undone when the shard is computed, so keys of 2^63 and above still
  // select by their unsigned value.
  return PersistShardTarget(table, DictValue::FromInt(static_cast<i64>(key)));
}
