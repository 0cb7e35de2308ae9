// The access storages: server-configuration role lists, address sets and signing keys, each checked
// through its registry row from fixture files.
#include "GameShared/AccessSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/FileSystem/TempDir.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "SettingsTestSupport.h"

namespace GameShared_AccessSettings_test {
namespace {

using namespace settingstest;
using AccessSettingsTest = StoragesTest;

TEST_F(AccessSettingsTest, FixtureChecks) {
  // Each row holds the registry name, the fixture file, the expected verdict and the expected
  // error text. An empty role list file passes, while an empty key file is an error. Several
  // faults in one file are each reported on a line of their own, in order.
  const FixtureCase cases[] = {
      {"durnvale_server_config", "durnvale_server_config.json", true, ""},
      {"durnvale_server_config", "durnvale_server_config_empty.json", true, ""},
      {"durnvale_server_config", "durnvale_server_config_unknown_roles.json", false,
       "DurnvaleServerConfig: invalid role 'moderatr'.\nDurnvaleServerConfig: invalid role 'promo'.\n"},
      {"ip_sets", "ip_sets.json", true, ""},
      {"ip_sets", "ip_sets_typos.json", false,
       "IPSetContainer: malformed entry BLACKLIST: '198.51.100.0/2 4'.\n"
       "IPSetContainer: malformed entry BLACKLIST: '203.0.113'.\n"
       "IPSetContainer: malformed entry BLACKLIST: '17'.\n"
       "IPSetContainer: malformed entry CONFIRMED_WHITELIST: '192.0.2.256'.\n"},
      {"jwt_key_storage", "jwt_keys_empty.json", false, "Empty JWT key storage!"},
  };
  CheckFixtures(cases);
}

TEST_F(AccessSettingsTest, ServerConfigQueries) {
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("durnvale_server_config"),
                                   ReadFixture("durnvale_server_config.json"), 3));
  // The cast is unchecked, so the class named here has to be the one registered under this key.
  const auto* config =
      static_cast<const DurnvaleServerConfig*>(DataStorage::FindByKey("durnvale_server_config")->instance);
  EXPECT_TRUE(config->IsCommunityManagerRole(SharedString("service_container")));
  // The same role is refused here and accepted by the next query, which shows that the two lists
  // are kept apart.
  EXPECT_FALSE(config->IsCommunityManagerRole(SharedString("webadm_backend")));
  EXPECT_TRUE(config->IsPromoReceiverRole(SharedString("webadm_backend")));
  Dict out;
  config->WriteToDict(out);
  // The text is compared whole, so the order of the keys and of the roles counts as well as their
  // presence.
  EXPECT_EQ(Json(out),
            R"({"communityManagerRoles":["admin","service_container"],"promoReceiverRoles":["webadm_backend"]})");
}

TEST_F(AccessSettingsTest, AddressSetsKeepWhatIsNotSent) {
  const PersistableDataType type = PersistableDataTypeOf("ip_sets");
  ASSERT_TRUE(DataStorage::SetData(type, ReadFixture("ip_sets.json"), 1));
  // This pointer is taken once and read again after later SetData calls, so new data has to be
  // applied to the same instance.
  const auto* sets = static_cast<const IPSetContainer*>(DataStorage::FindByKey("ip_sets")->instance);
  EXPECT_TRUE(sets->Set(IPSET_BLACKLIST).Contains(0xCB007107u));   // 203.0.113.7
  EXPECT_TRUE(sets->Set(IPSET_BLACKLIST).Contains(0xC6336405u));   // 198.51.100.5
  EXPECT_FALSE(sets->Set(IPSET_BLACKLIST).Contains(0xC6336505u));  // 198.51.101.5
  EXPECT_TRUE(sets->Set(IPSET_CONFIRMED_WHITELIST).Contains(0xC0000201u));

  // Only the block list sent: the allow lists stay. A prefix past 32 means the one address.
  ASSERT_TRUE(DataStorage::SetData(type, FromJson(R"({"BLACKLIST":{"entries":["192.0.2.9/99"]}})"), 2));
  EXPECT_TRUE(sets->Set(IPSET_BLACKLIST).Contains(0xC0000209u));
  EXPECT_FALSE(sets->Set(IPSET_BLACKLIST).Contains(0xC000020Au));
  // An address from the first load is gone: a list that is sent replaces the old one and is not
  // merged with it.
  EXPECT_FALSE(sets->Set(IPSET_BLACKLIST).Contains(0xCB007107u));
  EXPECT_TRUE(sets->Set(IPSET_CONFIRMED_WHITELIST).Contains(0xC0000201u));

  // A typo is refused whole: the block list in force stays.
  EXPECT_FALSE(DataStorage::SetData(type, ReadFixture("ip_sets_typos.json"), 3));
  EXPECT_TRUE(sets->Set(IPSET_BLACKLIST).Contains(0xC0000209u));
  // The refused data carried version 3, so the version must stay at that of the last accepted
  // data.
  EXPECT_EQ(DataStorage::FindByKey("ip_sets")->version, 2);

  // A container that has received nothing writes no keys at all, not three empty lists. The same
  // Dict can therefore be used again for the filled one, whose single address comes back without
  // its "/99".
  IPSetContainer fresh;
  Dict out;
  fresh.WriteToDict(out);
  EXPECT_TRUE(out.Empty());
  sets->WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"BLACKLIST":{"entries":["192.0.2.9"]},"MAINTENANCE_WHITELIST":{"entries":["10.0.0.0/8"]},)"
                       R"("CONFIRMED_WHITELIST":{"entries":["192.0.2.1"]}})");
}

TEST(IpSetEntries, WellFormed) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The prefix may be any run of digits, even one too long for 32 bits, but a sign, a trailing
  // letter or no digit at all is refused. Octets are stricter: four exactly, none above 255, no
  // spaces, and "0001" fails despite its small value.
  const Case cases[] = {{"1.2.3.4", true},     {"0.0.0.0/0", true}, {"255.255.255.255/32", true},
                        {"1.2.3.4/33", true},  {"1.2.3.4/99", true}, {"1.2.3.4/0099999999999", true},
                        {"1.2.3.4/-1", false}, {"1.2.3.4/+8", false}, {"1.2.3.4/8x", false},
                        {"1.2.3", false},      {"1.2.3.4.5", false},
                        {"1.2.3.256", false},  {"1.2.3.4/", false}, {"a.b.c.d", false},
                        {" 1.2.3.4", false},   {"1.2.3.4 ", false}, {"1..3.4", false},
                        {"0001.2.3.4", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IPSetContainer::IsWellFormedEntry(StringView(c.text)), c.ok) << c.text;
}

// The key file is made here: no key is kept with the sources.
TEST_F(AccessSettingsTest, SigningKeysFromTheBackEndFile) {
  TempDir dir;
  // The name is built from the current circuit setting, so the test holds whatever value that
  // setting has.
  const std::string ownName = std::string("Durnvale:Auth:") + sv_circuit.GetString();
  dir.Put("jwt_keys.json",
          "{\"items\": {\"" + ownName +
              "\": \"k-test-0001\", \"Other:Auth:live\": \"k-test-0002\", \"blank\": \"\", \"\": \"x\", "
              "\"number\": 12}}");
  dir.Put("jwt_keys_foreign.json", R"({"items": {"Other:Auth:live": "k-test-0003"}})");
  DataStorageDesc& desc = *DataStorage::FindByKey("jwt_key_storage");
  const auto* keys = static_cast<const JWTKeyStorage*>(desc.instance);

  ASSERT_TRUE(DataStorage::LoadFromFile(desc, StringView((dir / "jwt_keys.json").c_str())));
  // Of the five items, the own key, the other service's key and "number" remain.
  ASSERT_EQ(keys->Items().Size(), 3u);  // the empty value and the empty name are dropped
  ASSERT_NE(keys->FindOwnKey(), nullptr);
  EXPECT_STREQ(keys->FindOwnKey()->c_str(), "k-test-0001");
  // A numeric value is kept as its text, so 12 is found as "12".
  EXPECT_STREQ(keys->FindKey("number")->c_str(), "12");

  LogCapture log;
  // The foreign file is well formed but has no entry under the own name, so the load fails and the
  // keys loaded before stay in force.
  EXPECT_FALSE(DataStorage::LoadFromFile(desc, StringView((dir / "jwt_keys_foreign.json").c_str())));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Can't find JWT key for myself!"));
  EXPECT_STREQ(keys->FindOwnKey()->c_str(), "k-test-0001");
  // The key texts in both files share the prefix "k-test", so this one search catches any of them
  // leaking into a log line, the error above included.
  for (const auto& line : log.lines) EXPECT_EQ(line.second.find("k-test"), std::string::npos) << line.second;

  Dict out;
  // Keys must not be handed to a peer, even while the storage holds valid ones.
  EXPECT_FALSE(DataStorage::ReadForPeer(desc.type, out));
}

}  // namespace
}  // namespace GameShared_AccessSettings_test
