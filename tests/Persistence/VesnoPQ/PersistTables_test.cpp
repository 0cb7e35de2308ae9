// The table registry, the shard rule and the configuration file, without a server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Core/Console/CVar.h"
#include "Core/Containers/Hash.h"
#include "Core/Types/Json.h"
#include "Persistence/VesnoPQ/PersistStatements.h"
#include "Persistence/VesnoPQ/PersistTables.h"

namespace Persistence_VesnoPQ_PersistTables_test {
namespace {

PersistTables ShardedConfig(i32 table, std::initializer_list<i32> executors, bool hash = false) {
  PersistTables t;
  for (i32 e : executors) t.tables[table].shardExecutors.PushBack(e);
  t.tables[table].hashIntegerKeys = hash;
  return t;
}

TEST(PersistTables, RegistryNamesAndHoles) {
  struct Case {
    i32 index;
    const char* name;
  } cases[] = {{0, ""},
               {-1, ""},
               {67, ""},
               {1000, ""},
               {1, "users"},
               {35, "subscriptions"},
               {40, "so_kepuser"},
               {66, "so_vqlfriendlist"}};
  for (const Case& c : cases) EXPECT_EQ(PersistTableName(c.index), StringView(c.name)) << c.index;
  EXPECT_EQ(PersistTableIndex("so_vqlfriendlist"), 66);
  EXPECT_EQ(PersistTableIndex("no_such_table"), 0);
  EXPECT_EQ(PersistTableIndex(""), 0);
}

TEST(PersistTables, UnshardedTablesUseThePlainNameAndTheirOneExecutor) {
  PersistTables none;
  ShardTarget t = PersistShardTargetIn(none, 35, DictValue::FromInt(10));
  EXPECT_STREQ(t.name.c_str(), "subscriptions");
  EXPECT_EQ(t.executor, 0);
  PersistTables one = ShardedConfig(35, {7});
  t = PersistShardTargetIn(one, 35, DictValue::FromString("abc"));
  EXPECT_STREQ(t.name.c_str(), "subscriptions");
  EXPECT_EQ(t.executor, 7);
}

TEST(PersistTables, IntegerKeysGoToKeyModuloShards) {
  const PersistTables t = ShardedConfig(35, {10, 11, 12, 13});
  ShardTarget s = PersistShardTargetIn(t, 35, DictValue::FromInt(10));
  EXPECT_STREQ(s.name.c_str(), "subscriptions_shard2mod4");
  EXPECT_EQ(s.executor, 12);
  // A negative key counts as its unsigned 64-bit value: 2^64 - 1 is 3 modulo 4.
  s = PersistShardTargetIn(t, 35, DictValue::FromInt(-1));
  EXPECT_STREQ(s.name.c_str(), "subscriptions_shard3mod4");
}

TEST(PersistTables, MixedIntegerKeysSpreadNeighbours) {
  const PersistTables plain = ShardedConfig(35, {0, 1, 2, 3});
  const PersistTables mixed = ShardedConfig(35, {0, 1, 2, 3}, true);
  bool used[4] = {};
  int differsFromModulo = 0;
  for (i64 k = 0; k < 64; ++k) {
    const ShardTarget p = PersistShardTargetIn(plain, 35, DictValue::FromInt(k));
    const ShardTarget m = PersistShardTargetIn(mixed, 35, DictValue::FromInt(k));
    EXPECT_EQ(p.executor, k % 4);
    // The low 32 bits of the finaliser pick the shard.
    EXPECT_EQ(static_cast<u64>(m.executor), (MurmurFinalize64(static_cast<u64>(k)) & 0xFFFFFFFFu) % 4);
    used[m.executor] = true;
    differsFromModulo += m.executor != k % 4;
  }
  EXPECT_TRUE(used[0] && used[1] && used[2] && used[3]);
  EXPECT_GT(differsFromModulo, 16);
  // A published value of the finaliser (fmix64 of MurmurHash3).
  EXPECT_EQ(MurmurFinalize64(0), 0u);
}

TEST(PersistTables, StringKeysHashAllBytesSignExtended) {
  const PersistTables t = ShardedConfig(36, {0, 1, 2, 3, 4, 5, 6});
  // Bytes of 0x80 and above enter the hash as negative values.
  const char high[] = "\xC3\xA9t\xC3\xA9";
  u32 h = 0x811c9dc5u;
  for (const char* p = high; *p; ++p)
    h = (h ^ static_cast<u32>(static_cast<i32>(static_cast<signed char>(*p)))) * 16777619u;
  EXPECT_EQ(PersistShardTargetIn(t, 36, DictValue::FromString(high)).executor, static_cast<i32>(h % 7));
  // Every byte counts: keys that differ only past the 64th byte can land apart.
  std::string a(100, 'x'), b(100, 'x');
  b[99] = 'y';
  EXPECT_NE(Fnv1a32(StringView(a.c_str())), Fnv1a32(StringView(b.c_str())));
  EXPECT_EQ(PersistShardTargetIn(t, 36, DictValue::FromString(StringView(b.c_str()))).executor,
            static_cast<i32>(Fnv1a32(StringView(b.c_str())) % 7));
}

TEST(PersistTables, ConfigurationFileIsReadOrRefusedWhole) {
  PersistTables t;
  ASSERT_TRUE(LoadPersistTablesText(
      R"({"keyColumn":"uid","tables":{"subscriptions":{"sequence":2,"shards":[0,1,2,3],"hashIntKeys":true},
          "users":{"shards":[5]}}})",
      "test", t));
  EXPECT_STREQ(t.keyColumn.c_str(), "uid");
  EXPECT_EQ(t.tables[35].sequenceExecutor, 2);
  EXPECT_EQ(t.tables[35].shardExecutors.Size(), 4u);
  EXPECT_TRUE(t.tables[35].hashIntegerKeys);
  EXPECT_EQ(t.tables[1].shardExecutors[0], 5);

  const char* refused[] = {
      R"({"tables":{"no_such_table":{"shards":[0,1]}}})",
      R"({"tables":{"users":{"shards":[0,-1]}}})",
      R"({"tables":{"users":{"shards":[0,100000]}}})",
      R"({"tables":{"users":{"sequence":"0"}}})",
      R"({"tables":{"users":{"shards":"0,1"}}})",
      R"({"keyColumn":"id; DROP TABLE users"})",
      R"({"keyColumn":"Id"})",
      R"({"tables":[]})",
      "not json",
  };
  for (const char* text : refused) {
    PersistTables keep;
    keep.tables[1].shardExecutors.PushBack(9);
    EXPECT_FALSE(LoadPersistTablesText(text, "test", keep)) << text;
    // Nothing of a refused file is installed.
    ASSERT_EQ(keep.tables[1].shardExecutors.Size(), 1u) << text;
    EXPECT_EQ(keep.tables[1].shardExecutors[0], 9) << text;
    EXPECT_STREQ(keep.keyColumn.c_str(), "id") << text;
  }
}

TEST(PersistTables, TheFileNamedInTheSettingsIsRead) {
  char folder[] = "/tmp/persist-tables-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/sharding.json";
  {
    std::ofstream f(path);
    f << R"({"tables":{"mailbox":{"shards":[1,2],"sequence":3}}})";
  }
  CVarRegistry::Init();
  CVar* setting = CVar::Find("db_shardingCfgFile");
  ASSERT_NE(setting, nullptr);
  PersistTables t;
  ASSERT_TRUE(setting->SetString(""));
  EXPECT_TRUE(LoadPersistTablesFromSettings(t));  // no file named: nothing to read
  EXPECT_TRUE(t.tables[33].shardExecutors.Empty());
  ASSERT_TRUE(setting->SetString(StringView(path.c_str())));
  ASSERT_TRUE(LoadPersistTablesFromSettings(t));
  EXPECT_EQ(t.tables[33].shardExecutors.Size(), 2u);
  EXPECT_EQ(t.tables[33].sequenceExecutor, 3);
  ASSERT_TRUE(setting->SetString(StringView((path + ".missing").c_str())));
  EXPECT_FALSE(LoadPersistTablesFromSettings(t));
  setting->ResetToDefault();
  std::remove(path.c_str());
  rmdir(folder);
}

TEST(PersistStatementText, UpsertOfColumns) {
  String sql;
  const SqlColumn three[] = {"fromuid", "touid", "creationtime"};
  BuildUpsertColumnsSql("subscriptions", three, 3, sql);
  EXPECT_STREQ(sql.c_str(),
               "INSERT INTO subscriptions (id,fromuid,touid,creationtime) VALUES ($1,$2,$3,$4) ON CONFLICT (id) DO "
               "UPDATE SET fromuid = EXCLUDED.fromuid, touid = EXCLUDED.touid, creationtime = EXCLUDED.creationtime");
  const SqlColumn one[] = {"nickname"};
  BuildUpsertColumnsSql("nicknames", one, 1, sql);
  EXPECT_STREQ(sql.c_str(),
               "INSERT INTO nicknames (id,nickname) VALUES ($1,$2) ON CONFLICT (id) DO UPDATE SET nickname = "
               "EXCLUDED.nickname");
}

TEST(PersistStatementText, FragmentsAndColumnsAreChecked) {
  // What the compile-time checks of SqlFragment and SqlColumn accept and refuse.
  EXPECT_TRUE(IsSqlIdentifier("creation_time2"));
  EXPECT_TRUE(IsSqlIdentifier("_x"));
  for (const char* bad : {"", "2col", "Uid", "a-b", "a b", "a;b", "a\"b", "col,other"})
    EXPECT_FALSE(IsSqlIdentifier(bad)) << bad;
  EXPECT_TRUE(PersistDetail::IsSafeFragment("uid = ANY($1)", 13));
  for (const char* bad : {"1=1; DROP TABLE users", "a = 1 -- rest", "a = 1 /* x */", ""})
    EXPECT_FALSE(PersistDetail::IsSafeFragment(bad, static_cast<u32>(std::strlen(bad)))) << bad;
}

TEST(PersistStatementText, RecordJsonEscapesKeysLikeValues) {
  String json;
  BuildRecordJson(Dict(), json);
  EXPECT_STREQ(json.c_str(), "{}");
  Dict record;
  record.SetInt("level", 5);
  record.SetString("a\"b\\c", "x\"y");
  BuildRecordJson(record, json);
  EXPECT_STREQ(json.c_str(), R"({"level":5,"a\"b\\c":"x\"y"})");
  // The text reads back as the same record.
  Dict back;
  ASSERT_TRUE(ParseJSONToDict(json.View(), back));
  EXPECT_TRUE(Dict::Equals(back, record));
}

TEST(PersistStatementText, LikePatternsEscapeTheBackslashToo) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"50%_off", "50\\%\\_off"}, {"a\\b", "a\\\\b"}, {"plain", "plain"}, {"", ""}, {"\\%", "\\\\\\%"}};
  for (const Case& c : cases) EXPECT_STREQ(EscapeLikePattern(c.in).c_str(), c.out) << c.in;
}

TEST(PersistStatements, WithoutConfigurationEveryBuilderAnswersDatabase) {
  SetPersistTables(nullptr);
  EXPECT_EQ(PersistNextId(40).Code(), ErrorCode::DATABASE);
  EXPECT_EQ(PersistLoadRecord(40, 1).Code(), ErrorCode::DATABASE);
  EXPECT_EQ(PersistSaveJson(40, 1, Dict()).Code(), ErrorCode::DATABASE);
  EXPECT_EQ(PersistUpsertIdData(40, 1, "{}").Code(), ErrorCode::DATABASE);
  EXPECT_EQ(PersistSelect(35, true, "id = $1", PQParams(), "*").Code(), ErrorCode::DATABASE);
  const SqlColumn c[] = {"x"};
  const StringView v[] = {"1"};
  EXPECT_EQ(PersistUpsertColumns(35, DictValue::FromInt(1), 1, c, v, 1).Code(), ErrorCode::DATABASE);
  // With a configuration but no endpoint at the executor: DATABASE for that statement.
  PersistTables t;
  SetPersistTables(&t);
  ClearPQEndpoints();
  EXPECT_EQ(PersistLoadRecord(40, 1).Code(), ErrorCode::DATABASE);
  SetPersistTables(nullptr);
}

}  // namespace
}  // namespace Persistence_VesnoPQ_PersistTables_test
