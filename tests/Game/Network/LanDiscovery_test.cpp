/*
 * Tests how a LAN game announces itself and how answers from other machines reach the script. Free
 * functions choose the advertised address and build the service name and URL; a fixture with its
 * own Lua state checks what a script callback receives. The last test joins these pieces: a server
 * opened through the network system must publish one record on the locator and withdraw it on
 * closing. A fixed resolver supplies the host's address, so the results do not depend on the
 * machine running the tests.
 */
#include "Game/Network/LanDiscovery.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "Core/Console/CVar.h"
#include "Core/GameIdentity.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "LogLines.h"
#include "Net/LanLocator.h"
#include "Net/RelNet/RelPeer.h"

namespace Game_Network_LanDiscovery_test {
namespace {

// Packs the first octet into the highest byte, so Ip(10, 1, 2, 3) is 0x0A010203.
constexpr u32 Ip(u32 a, u32 b, u32 c, u32 d) { return (a << 24) | (b << 16) | (c << 8) | d; }
u32 OwnHost() { return Ip(81, 2, 3, 4); }

TEST(LanDiscovery, AdvertisedAddressAvoidsAddressesOtherMachinesCannotUse) {
  const struct {
    u32 bound;
    u32 advertised;
  } cases[] = {
      {Ip(0, 0, 0, 0), Ip(81, 2, 3, 4)},        {Ip(127, 0, 0, 1), Ip(81, 2, 3, 4)},
      {Ip(127, 255, 1, 1), Ip(81, 2, 3, 4)},    {Ip(169, 254, 7, 7), Ip(81, 2, 3, 4)},
      {Ip(10, 1, 2, 3), Ip(81, 2, 3, 4)},       {Ip(172, 16, 0, 1), Ip(81, 2, 3, 4)},
      {Ip(172, 31, 255, 255), Ip(81, 2, 3, 4)}, {Ip(192, 168, 1, 20), Ip(81, 2, 3, 4)},
      {Ip(172, 32, 0, 1), Ip(172, 32, 0, 1)},   {Ip(172, 15, 0, 1), Ip(172, 15, 0, 1)},
      {Ip(169, 253, 0, 1), Ip(169, 253, 0, 1)}, {Ip(11, 0, 0, 1), Ip(11, 0, 0, 1)},
      {Ip(8, 8, 8, 8), Ip(8, 8, 8, 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(LanAdvertisedHost(c.bound, &OwnHost), c.advertised) << std::hex << c.bound;
}

TEST(LanDiscovery, ServiceNameAndUrl) {
  StaticString32_t name;
  MakeLanServiceName(name, "Durnvale");
  EXPECT_STREQ(name.c_str(), "game-Durnvale");
  // The name is cut, not refused: the 5 characters of the prefix leave room for 26 of the product
  // name, 31 in all.
  MakeLanServiceName(name, "AProductNameFarLongerThanTheRecordAllows");
  EXPECT_EQ(name.Length(), 31u);
  EXPECT_STREQ(name.c_str(), "game-AProductNameFarLongerThanT");
  StaticString256_t url;
  MakeLanServerUrl(url, Ip(81, 2, 3, 4), 35001);
  EXPECT_STREQ(url.c_str(), "zvgame://81.2.3.4:35001");
}

class LanReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  void TearDown() override { lua_close(L); }
  void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
  // Goes through Lua's tostring so that numbers, strings and nil can all be compared as text; a
  // missing field reads "nil", which differs from an empty string. The pop leaves the stack as it
  // was.
  std::string Eval(const char* expression) {
    const std::string chunk = std::string("return tostring(") + expression + ")";
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0);
    std::string out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return out;
  }
  lua_State* L = nullptr;
};

TEST_F(LanReplies, AnswersBecomeServerEntriesWithDefaultsForMissingInformation) {
  // The counter tells one call carrying the whole list from one call per answer.
  Run("network = { OnServerReply = function(list) got = list; calls = (calls or 0) + 1 end }");
  LanLocatorResult results[2];
  results[0].senderHost = Ip(192, 168, 0, 9);
  results[0].url = "zvgame://192.168.0.9:35004";
  results[0].type = "Host";
  // The script sees twice this latency: 6 ms here becomes a ping of 12.
  results[0].latencyMs = 6;
  results[0].properties.SetString(SharedStringKey("map"), "canyon");
  results[0].properties.SetString(SharedStringKey("gameplay"), "Skirmish");
  results[0].properties.SetInt(SharedStringKey("players"), 3);
  results[0].properties.SetInt(SharedStringKey("maxPlayers"), 8);
  // Leaves type and properties unset, so the script must get empty strings and zeros, not nil.
  results[1].senderHost = Ip(10, 0, 0, 2);
  results[1].url = "zvgame://10.0.0.2:35000";
  DeliverLanReplies(L, results, 2);
  const char* expected[][2] = {
      {"calls", "1"},
      {"#got", "2"},
      {"got[1].address", "192.168.0.9"},
      {"got[1].port", "35004"},
      {"got[1].ping", "12"},
      {"got[1].serverName", "Host"},
      {"got[1].mapName", "canyon"},
      {"got[1].gameplay", "Skirmish"},
      {"got[1].curPlayers", "3"},
      {"got[1].maxPlayers", "8"},
      {"got[2].address", "10.0.0.2"},
      {"got[2].port", "35000"},
      {"got[2].serverName", ""},
      {"got[2].mapName", ""},
      {"got[2].gameplay", ""},
      {"got[2].curPlayers", "0"},
      {"got[2].maxPlayers", "0"},
  };
  for (const auto& e : expected) EXPECT_EQ(Eval(e[0]), e[1]) << e[0];
}

TEST_F(LanReplies, MissingTableOrFunctionDropsTheAnswers) {
  LanLocatorResult result;
  // Each delivery below, with no table, no function or a non-function, must leave the Lua stack at
  // this height.
  const int top = lua_gettop(L);
  DeliverLanReplies(L, &result, 1);
  Run("network = {}");
  DeliverLanReplies(L, &result, 1);
  Run("network = { OnServerReply = 5 }");
  DeliverLanReplies(L, &result, 1);
  EXPECT_EQ(lua_gettop(L), top);
  DeliverLanReplies(nullptr, &result, 1);
}

// Minimal game side for opening a server. The nickname is what the test looks for, as the record's
// type and the LAN server name.
struct HostLink final : NetworkGameLink {
  u32 LevelSerial() const override { return 1; }
  const char* BuildText() const override { return "1.2.3.4"; }
  u64 GameDataHash() const override { return 0; }
  void WriteLevel(BitStream&) override {}
  bool IsPlayerSlotFree(u32) const override { return true; }
  void OnClientReady(u32, const ClientReadyInfo&, bool) override {}
  void OnClientRemoved(u32, u32) override {}
  void OnServerMessage(u32, BitStream& s) override { s.readOffset = s.bitsUsed; }
  void OnAssignedNumber(u32) override {}
  bool LoadLevel(BitStream&, u32) override { return true; }
  void OnClientMessage(BitStream&) override {}
  void OnClosed(bool, u32) override {}
  const char* HostNickname() const override { return "Rider"; }
};

TEST(LanServer, OpeningClosingAndReopeningRegistersOneRecordEachTime) {
  CVarRegistry::Init();
  CVar::Find("net_autoGamePort")->SetString("1");
  CVar::Find("net_gamePort")->SetString("36400");
  CVar::Find("sv_maxClients")->SetString("12");
  CVar::Find("sv_dedicated")->SetString("0");
  // The link and locator are declared before the network system, so they outlive it.
  HostLink link;
  LanLocator locator(37400);
  BattleNetworkSystem net;
  net.SetGameLink(&link);
  net.SetLanLocator(&locator);
  net.SetOwnHostResolver(&OwnHost);
  LineRecorder twice("twice");
  // A record left behind by the first round would make the second find two.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(net.OpenServer(LAN_LOCATOR, nullptr)) << round;
    ASSERT_EQ(locator.Published().size(), 1u) << round;
    // Refers into the published list, so it is read only before Close empties that list.
    const LanLocatorEntry& entry = locator.Published()[0];
    StaticString32_t service;
    MakeLanServiceName(service, GameIdentity().productName.View());
    EXPECT_EQ(entry.name, service);
    EXPECT_STREQ(entry.type.c_str(), "Rider");
    // Bound to every interface: the host name's address is advertised.
    EXPECT_EQ(std::string(entry.url.c_str()), "zvgame://81.2.3.4:" + std::to_string(net.ServerPort()));
    EXPECT_EQ(entry.properties.GetInt(SharedStringKey("maxPlayers")), 12);
    EXPECT_STREQ(net.LanServerName().c_str(), "Rider");
    net.Close(QUIT);
    EXPECT_TRUE(locator.Published().empty()) << round;
    EXPECT_EQ(net.LanServerName().Length(), 0u);
  }
  // No log line containing the marker may appear in either round.
  EXPECT_TRUE(twice.lines.empty());
  // Console variables are global and outlast this test.
  CVar::Find("net_autoGamePort")->SetString("0");
}

}  // namespace
}  // namespace Game_Network_LanDiscovery_test
