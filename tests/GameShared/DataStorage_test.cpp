// The storage registry: the fixed table, the registration invariants, creation and defaults, and the
// check-before-swap rule on every way content arrives.
#include "GameShared/DataStorage.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/FileSystem/TempDir.h"
#include "Core/Base/Log.h"
#include "Core/Types/Json.h"
#include "SettingsTestSupport.h"
#include "GameShared/AccessSettings.h"

namespace GameShared_DataStorage_test {
namespace {

using settingstest::FromJson;
using settingstest::Json;

// A storage with a real check: "limit" must not be negative.
class LimitStorage final : public PersistableData {
 public:
  // Doubles as the mark of an instance that no content has reached, because the files and
  // dictionaries in these tests carry other values.
  i32 limit = 5;
  bool Load() override { return false; }
  // Zero passes and -1 fails. The appended line is the text the tests later look for in the log,
  // so the two must change together.
  bool Validate(String& errors) const override {
    if (limit >= 0) return true;
    errors.Append("limit is negative\n");
    return false;
  }
  void ReadFromDict(const Dict& in) override { limit = in.GetInt("limit", 5); }
  void WriteToDict(Dict& out) const override { out.SetInt("limit", limit); }
};

// Builds a valid descriptor around the given key. Name and schema type are fixed, so a test that
// registers a second descriptor must replace both. The default file is kept as a bare pointer, and
// the caller's string has to outlive the registration.
DataStorageDesc LimitDesc(const char* key, const char* defaultFile = nullptr) {
  DataStorageDesc d;
  d.key = key;
  d.name = "Limit";
  d.schemaType = "LimitSchema";
  d.type = PersistableDataTypeOf(StringView(key));
  d.kind = DSK_CLIENT_REQUESTS;
  // Descriptors from this helper share the one StorageImpl<LimitStorage>::s_instance. Two of them
  // may be registered together, but creating both would trap on the second.
  d.create = StorageImpl<LimitStorage>::Create;
  d.destroy = StorageImpl<LimitStorage>::Destroy;
  d.validate = StorageImpl<LimitStorage>::Validate;
  d.defaultFile = defaultFile;
  return d;
}

class DataStorageTest : public ::testing::Test {
 protected:
  // The registry is static, so entries left by one test would break the counts and indices of the
  // next. Resetting on both sides also covers a test that stops at a failed ASSERT.
  void SetUp() override { DataStorage::Reset(); }
  void TearDown() override { DataStorage::Reset(); }
};

TEST_F(DataStorageTest, TableOrderTypesAndKinds) {
  RegisterDataStorages();
  RegisterDataStorages();  // a second call adds nothing
  // Has to hold before the rows below are read, since the last of them uses index 56.
  ASSERT_EQ(DataStorage::Count(), 57u);
  for (u32 i = 0; i < DataStorage::Count(); ++i) {
    const DataStorageDesc& d = DataStorage::At(i);
    EXPECT_EQ(d.type, PersistableDataTypeOf(StringView(d.key))) << d.key;
    // Registration fills in the descriptor and leaves the instance null and the version 0;
    // creation is a separate step.
    EXPECT_EQ(d.instance, nullptr);
    EXPECT_EQ(d.version, 0);
  }
  struct Row {
    u32 index;
    const char* key;
    const char* name;
    const char* schema;
    u32 kind;
    i32 auxA, auxB;
  };
  // A sample from the first entry to the last. The index is part of the expectation, so inserting
  // a storage in the middle of the table shifts the later rows.
  const Row rows[] = {
      {0, "roles", "UserRoles", "UserRolesContainer", 2, 11, 31},
      {1, "ip_sets", "IpSets", "IPSetContainer", 0, 11, 31},
      {2, "jwt_key_storage", "JWTKeyStorage", "JWTKeyStorage", 0, 31, 31},
      {10, "DSSpawnSettings", "DSSpawnSettings", "DSSpawnSettings", 0, 30, 30},
      {16, "weekend_schedule", "WeekendSchedule", "WeekendEventSchedule", 3, 41, 42},
      {35, "arbiter_config", "ArbiterConfig", "AuctionArbiterConfig", 0, 41, 42},
      {56, "lore_schedule", "LoreScheduleContainer", "LoreScheduleContainer", 1, 41, 42},
  };
  for (const Row& r : rows) {
    const DataStorageDesc& d = DataStorage::At(r.index);
    EXPECT_STREQ(d.key, r.key);
    EXPECT_STREQ(d.name, r.name);
    EXPECT_STREQ(d.schemaType, r.schema);
    EXPECT_EQ(d.kind, r.kind) << r.key;
    EXPECT_EQ(d.auxA, r.auxA) << r.key;
    EXPECT_EQ(d.auxB, r.auxB) << r.key;
  }
  // The loop above computes both sides with the same function and would not notice a changed hash.
  // These literal numbers do.
  EXPECT_EQ(DataStorage::FindByKey("ip_sets")->type, 0x3a258dd4u);
  EXPECT_EQ(DataStorage::Find(0x98bc5cdeu), &DataStorage::At(0));  // "roles", named by number in log-in answers
  EXPECT_STREQ(DataStorage::FindByKey("jwt_key_storage")->defaultFile, "secret/jwt_keys.json");
  EXPECT_TRUE(DataStorage::FindByKey("jwt_key_storage")->defaultFileBackEndOnly);
  EXPECT_STREQ(DataStorage::FindByKey("hangar_visitor_data")->defaultFile, "gamedata/hangar_visitor_data.json");
  EXPECT_EQ(DataStorage::FindByKey("ip_sets")->defaultFile, nullptr);
}

TEST_F(DataStorageTest, ClientAsksForKindBitZeroInOrder) {
  RegisterDataStorages();
  Vector<DataStorageVersion> list;
  DataStorage::ClientRequestList(list);
  // Second cursor, which moves on when a table entry has bit zero set. The request list is thereby
  // compared in table order.
  u32 at = 0;
  for (u32 i = 0; i < DataStorage::Count(); ++i) {
    const DataStorageDesc& d = DataStorage::At(i);
    // Kinds 1 and 3 pass this test, while 0 and 2 do not: "weekend_schedule" with kind 3 is
    // requested, "roles" with kind 2 is not.
    if (!(d.kind & 1)) continue;
    ASSERT_LT(at, list.Size());
    EXPECT_EQ(list[at].type, d.type) << d.key;
    ++at;
  }
  // Catches surplus entries at the end of the list, which the loop would not reach.
  EXPECT_EQ(at, list.Size());
  EXPECT_EQ(list[0].type, PersistableDataTypeOf("chat_decoration_settings"));
}

// Each case starts from a descriptor that would register and breaks one rule, so the trap can be
// traced to that rule.
TEST_F(DataStorageTest, RegistrationInvariantsTrap) {
  struct Case {
    const char* what;
    void (*change)(DataStorageDesc&, i32& auxA);
  };
  const Case cases[] = {
      {"type 0", [](DataStorageDesc& d, i32&) { d.type = 0; }},
      {"type all ones", [](DataStorageDesc& d, i32&) { d.type = 0xFFFFFFFFu; }},
      {"negative auxA", [](DataStorageDesc&, i32& a) { a = -1; }},
      {"same key, other type",
       [](DataStorageDesc& d, i32&) {
         // The type is changed along with the key; otherwise the descriptor keeps the type of
         // "second" and the case would not show an explicitly chosen one.
         d.key = "first";
         d.type = 1234;
       }},
      {"same type", [](DataStorageDesc& d, i32&) { d.type = PersistableDataTypeOf("first"); }},
      {"same name", [](DataStorageDesc& d, i32&) { d.name = "Limit"; }},
      {"same schema type", [](DataStorageDesc& d, i32&) { d.schemaType = "LimitSchema"; }},
  };
  // The entry that the duplicate cases collide with. It holds the key "first", the name "Limit"
  // and the schema type "LimitSchema".
  DataStorage::Register(LimitDesc("first"), 41, 42);
  for (const Case& c : cases) {
    DataStorageDesc d = LimitDesc("second");
    // Without a new name and schema type, each descriptor would already collide with "first" and
    // die whatever the case changes.
    d.name = "Second";
    d.schemaType = "SecondSchema";
    i32 auxA = 0;
    c.change(d, auxA);
    // The death statement runs in a child process, so the registry here still holds one entry
    // after the loop. The empty pattern accepts whatever the trap prints.
    EXPECT_DEATH(DataStorage::Register(d, auxA, 0), "") << c.what;
  }
  DataStorageDesc fine = LimitDesc("second");
  fine.name = "Second";
  fine.schemaType = "SecondSchema";
  DataStorage::Register(fine, 0, -3);  // auxB may be negative
  EXPECT_EQ(DataStorage::Count(), 2u);
}

TEST_F(DataStorageTest, SecondCreateTraps) {
  DataStorage::Register(LimitDesc("limits"), 0, 0);
  DataStorage::CreateAll();
  EXPECT_NE(StorageImpl<LimitStorage>::s_instance, nullptr);
  // Goes through the descriptor's own function because the instance already exists. The trap hits
  // the child process, and the instance here survives for DestroyAll.
  EXPECT_DEATH(DataStorage::At(0).create(), "");
  DataStorage::DestroyAll();
  EXPECT_EQ(StorageImpl<LimitStorage>::s_instance, nullptr);
  EXPECT_EQ(DataStorage::At(0).instance, nullptr);
  DataStorage::DestroyAll();  // nothing left to destroy
}

TEST_F(DataStorageTest, SetDataTakesOnlyCheckedContent) {
  DataStorage::Register(LimitDesc("limits"), 0, 0);
  DataStorage::CreateAll();
  const PersistableDataType type = PersistableDataTypeOf("limits");
  // Taken once and read after each SetData: accepted content has to show up in this same object,
  // without fetching the instance again.
  LimitStorage& live = *StorageImpl<LimitStorage>::s_instance;
  {
    // Version 0 takes the content, yet leaves the stored version at 0 and logs nothing.
    LogCapture log;
    EXPECT_TRUE(DataStorage::SetData(type, FromJson(R"({"limit":9})"), 0));
    EXPECT_EQ(live.limit, 9);
    EXPECT_EQ(DataStorage::At(0).version, 0);
    EXPECT_TRUE(log.lines.empty());
  }
  {
    LogCapture log;
    EXPECT_TRUE(DataStorage::SetData(type, FromJson(R"({"limit":12})"), 7));
    EXPECT_EQ(live.limit, 12);
    EXPECT_EQ(DataStorage::At(0).version, 7);
    EXPECT_TRUE(log.Has(LOG_INFO, "DataStorage: set data with type='limits' version='7'"));
  }
  {
    // The refused content changes neither the limit nor the version: 12 and 7 stay although -1 and
    // 8 were offered. The log names both the storage and the fault.
    LogCapture log;
    EXPECT_FALSE(DataStorage::SetData(type, FromJson(R"({"limit":-1})"), 8));
    EXPECT_EQ(live.limit, 12);
    EXPECT_EQ(DataStorage::At(0).version, 7);
    EXPECT_TRUE(log.Has(LOG_ERROR, "limits"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "limit is negative"));
  }
  EXPECT_FALSE(DataStorage::SetData(PersistableDataTypeOf("nothing"), FromJson(R"({"limit":1})"), 3));
  EXPECT_EQ(live.limit, 12);
}

TEST_F(DataStorageTest, DefaultFilesLoadThroughTheCheck) {
  TempDir dir;
  dir.Put("good.json", R"({"limit": 3})");
  dir.Put("bad.json", R"({"limit": -4})");
  dir.Put("text.json", "not json {");
  // Named strings rather than temporaries, because the descriptor and the cases keep pointers to
  // them.
  const std::string good = dir / "good.json", bad = dir / "bad.json", text = dir / "text.json",
                    missing = dir / "missing.json";
  DataStorage::Register(LimitDesc("limits", good.c_str()), 0, 0);
  DataStorage::CreateAll();
  DataStorage::LoadDefaults(false);
  DataStorageDesc& d = DataStorage::At(0);
  LimitStorage& live = *StorageImpl<LimitStorage>::s_instance;
  EXPECT_EQ(live.limit, 3);

  struct Case {
    const std::string* path;
    u32 level;
    const char* logged;
  };
  const Case cases[] = {
      {&bad, LOG_ERROR, "limit is negative"},
      {&text, LOG_ERROR, "can not parse json"},
      {&missing, LOG_WARNING, "failed to read"},
  };
  // Each failure leaves the 3 from the good file in place and logs its reason and the path at the
  // same level. A missing file is a warning; bad content is an error.
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_FALSE(DataStorage::LoadFromFile(d, StringView(c.path->c_str())));
    EXPECT_EQ(live.limit, 3) << *c.path;
    EXPECT_TRUE(log.Has(c.level, c.logged)) << *c.path;
    EXPECT_TRUE(log.Has(c.level, c.path->c_str())) << *c.path;
  }
}

TEST_F(DataStorageTest, BackEndOnlyDefaultFile) {
  TempDir dir;
  dir.Put("keys.json", R"({"limit": 2})");
  const std::string keys = dir / "keys.json";
  DataStorageDesc d = LimitDesc("limits", keys.c_str());
  d.defaultFileBackEndOnly = true;
  DataStorage::Register(d, 0, 0);
  DataStorage::CreateAll();
  // With false the marked file is skipped and the limit stays at its initial 5; with true the same
  // file is loaded and gives 2.
  DataStorage::LoadDefaults(false);
  EXPECT_EQ(StorageImpl<LimitStorage>::s_instance->limit, 5);
  DataStorage::LoadDefaults(true);
  EXPECT_EQ(StorageImpl<LimitStorage>::s_instance->limit, 2);
}

TEST_F(DataStorageTest, PeersGetOnlyClientStorages) {
  RegisterDataStorages();
  DataStorage::CreateAll();
  const Dict content =
      FromJson(R"({"rules":[{"role":"admin","uid":0,"decoration":{"prefix":"[A]","color":"#ffd700ff"}}]})");
  Dict secret;
  // An empty key storage fails its check, so it needs an item here. SetData has to succeed, or the
  // refusals below would be tested without a stored secret.
  secret.GetOrAddDict("items").SetString(SharedStringKey(JWTKeyStorage::OwnKeyName().c_str()), "k-test-0001");
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("chat_decoration_settings"), content, 4));
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("jwt_key_storage"), secret, 4));
  Dict out;
  EXPECT_TRUE(DataStorage::ReadForPeer(PersistableDataTypeOf("chat_decoration_settings"), out));
  EXPECT_TRUE(Dict::Equals(out, content));
  for (const char* key : {"jwt_key_storage", "kube_config", "ip_sets"}) {
    // Filled beforehand so that an empty result proves that a refusal clears the output, and does
    // not merely leave it alone.
    out = secret;
    EXPECT_FALSE(DataStorage::ReadForPeer(PersistableDataTypeOf(StringView(key)), out)) << key;
    EXPECT_TRUE(out.Empty()) << key;
  }
}

TEST_F(DataStorageTest, LoginRoleCheck) {
  RegisterDataStorages();
  DataStorage::CreateAll();
  CheckReport report;
  EXPECT_FALSE(DataStorage::CheckGameDataDict(77, Dict(), report));
  EXPECT_STREQ(report.c_str(), "DataStorage::CheckGameDataDict: unknown PersistableDataType 77\n");

  report.Clear();
  const Dict roles = FromJson(R"({"items":[{"name":"moderator","privileges":["moderate_chat"],"rank":3}]})");
  // A passed check also installs the content, as the lookup on the next line shows. 0x98bc5cde is
  // the type of "roles".
  EXPECT_TRUE(DataStorage::CheckGameDataDict(0x98bc5cdeu, roles, report));
  EXPECT_EQ(UserRolesContainer::Instance()->FindRole(StringView("moderator")).rank, 3);

  report.Clear();
  const Dict boss = FromJson(R"({"items":[{"name":"boss","privileges":["ban_users"],"rank":255}]})");
  EXPECT_FALSE(DataStorage::CheckGameDataDict(0x98bc5cdeu, boss, report));
  EXPECT_FALSE(report.Empty());
  // An unknown name yields a role called "none". Together with the moderator's rank of 3 this
  // shows that the refused list replaced nothing.
  EXPECT_STREQ(UserRolesContainer::Instance()->FindRole(StringView("boss")).name.c_str(), "none");
  EXPECT_EQ(UserRolesContainer::Instance()->FindRole(StringView("moderator")).rank, 3);
}

// Most checks add a line per fault to what the report holds; the signing-key and rating checks answer
// with one message that stands for the whole report.
TEST_F(DataStorageTest, ChecksAppendOrReplaceAsTheyEachSay) {
  // No CreateAll follows: validate is reached through the descriptor and works on the given
  // dictionary without a live instance.
  RegisterDataStorages();
  struct Case {
    const char* key;
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {"mmr_params", R"({"coefs":{}})", "All coefs is zero"},
      {"mmr_params", R"({"coefs":{"a":-1,"b":-1}})", "a, a2, a3 must be non negative"},
      {"jwt_key_storage", R"({})", "Empty JWT key storage!"},
      {"roles", R"({"items":[{"name":"boss","privileges":["ban_users"],"rank":255}]})",
       "earlier fault\nRole 'boss' : only admin can have max rank! \n"},
  };
  for (const Case& c : cases) {
    // Seeded with a line so that the two behaviours can be told apart: it is gone after a
    // replacing check and still in front after an appending one.
    CheckReport report("earlier fault\n");
    EXPECT_FALSE(DataStorage::FindByKey(c.key)->validate(FromJson(c.json), report)) << c.key;
    EXPECT_STREQ(report.c_str(), c.expected) << c.key << " " << c.json;
  }
  CheckReport untouched("kept");
  EXPECT_TRUE(DataStorage::FindByKey("mmr_params")->validate(FromJson(R"({"coefs":{"a":1}})"), untouched));
  EXPECT_STREQ(untouched.c_str(), "kept");
}

TEST(CheckReport, CutsAtCapacity) {
  CheckReport report;
  String messages;
  // Makes 1000 characters, more than the 512 the report holds. The first append keeps the leading
  // 512, and the second finds no room and adds none.
  for (int i = 0; i < 100; ++i) messages.Append("0123456789");
  AppendToReport(report, messages);
  EXPECT_EQ(report.Length(), 512u);
  EXPECT_EQ(std::string(report.c_str()), std::string(messages.c_str(), 512));
  AppendToReport(report, messages);
  EXPECT_EQ(report.Length(), 512u);
}

}  // namespace
}  // namespace GameShared_DataStorage_test
