// Named remote calls: the 29 calls and their hashes on both sides, dispatch by hash to the handler cell
// with the arguments in wire order, the target check of entity calls, and the calls that received
// bytes must drop without harm (unknown hash, short message, a list count the message cannot hold, a
// transform that does not unpack).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleRemoteCalls.h"

// A stand-in for the weapon class, registered under its name, to address entity calls to.
namespace Game_Entity_GameRpc_test {
// Derives straight from BaseEntity and is registered as "Weapon", the name by which the class
// check of entity calls knows it.
class RpcTestWeapon : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS_NAMED(RpcTestWeapon, BaseEntity, "Weapon");
// A sibling of the class above and not derived from it, so an entity of one never passes for the
// other.
class RpcTestFootWeapon : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS_NAMED(RpcTestFootWeapon, BaseEntity, "DvCharacterWeapon");

namespace {

// The last field tells the direction: true for calls a server receives, false for those a client
// receives.
struct Expected {
  const char* name;
  u32 hash;
  bool server;
};
// FNV-1a 32 of each name, computed apart from the code under test.
const Expected kCalls[] = {
    {"ActivateShieldDamageBuff", 0x817b8fedu, false},
    {"EmitDamageBeamEffect", 0x087f71a1u, false},
    {"EmitShieldBlastImpactEffect", 0x6d510884u, false},
    {"SetForceRefillActivity", 0x8d17a2cfu, false},
    {"LaunchProjectiles", 0x8c25c662u, false},
    {"UpdateCooldownSound", 0x3f16a6fcu, false},
    {"SwitchFireActivity", 0xcece7d5cu, false},
    {"EmitStartDelayEffect", 0xfedf29f4u, false},
    {"SyncPlayerEntityPtr", 0x0b415976u, false},
    {"SyncPlayerPartyPtr", 0x58400459u, false},
    {"PsnMatch_BecomeLeader", 0x63afeff4u, false},
    {"PsnMatch_ReportResult", 0xee247c6bu, false},
    {"PsnMatch_OnDisband", 0x426633f4u, false},
    {"PsnMatch_SyncState", 0x0385a374u, true},
    {"EmitImpactEffect", 0x4e2b2e91u, false},
    {"EmitPreparationEffect", 0x81d4a8aau, false},
    {"HudSetTask", 0x83b78683u, false},
    {"EmitOnHudSetGameHint", 0x8f778887u, false},
    {"HudThreatAlert", 0xc775c500u, false},
    {"OnStipeAdded", 0x70687cb9u, false},
    {"PlayCarHeroSound", 0x0e97afb6u, false},
    {"EmitCarPartPerkStackEffect", 0x557cfd6eu, false},
    {"EmitCarPartPerkEffect", 0xda053da8u, false},
    {"CountOnActivated", 0xd6105194u, false},
    {"OnStealthActivate", 0xd82fbd0au, false},
    {"ShredderGunEmitPredeployProjectileDetachEffect", 0x05e757f4u, false},
    {"AttachTargetCarPartToSocket", 0xde54e978u, true},
    {"DetachTargetCarPartFromSocket", 0xe97d8843u, true},
    {"AttachTargetCarPart", 0x40a44fd0u, true},
    {"DetachTargetCarPart", 0x6be2ef9eu, true},
    {"SV_CreateCar", 0x5296cb4du, true},
    {"SV_RemoveCar", 0xd026004du, true},
};

// A call must be found on its own side and must be missing on the other, so neither side can be
// made to run a call meant for the other. The names are plain ASCII, where sign extension changes
// nothing; the two-byte text at the end covers it, since 0xC3 goes in as 0xFFFFFFC3 and so flips
// the upper bits as well.
TEST(GameRpc, EveryCallHashesWithFnv1aOverSignExtendedBytes) {
  GameRpcManager::BuildIndexes();
  for (const Expected& e : kCalls) {
    EXPECT_EQ(GameRpcManager::RpcHash(StringView(e.name)), e.hash) << e.name;
    const RpcSide side = e.server ? RpcSide::ToServer : RpcSide::ToClient;
    const GameRpcNode* node = GameRpcManager::Find(side, e.hash);
    ASSERT_NE(node, nullptr) << e.name;
    EXPECT_STREQ(node->name, e.name);
    EXPECT_EQ(GameRpcManager::Find(e.server ? RpcSide::ToClient : RpcSide::ToServer, e.hash), nullptr) << e.name;
    ASSERT_NE(GameModuleRemoteCalls::Cell(StringView(e.name)), nullptr);
    // Holds only while nobody has installed handlers, which is why the dispatch fixture empties
    // the cells again after each test.
    EXPECT_EQ(GameModuleRemoteCalls::Cell(StringView(e.name))->handler, nullptr) << "cells start empty";
  }
  // Comparing the totals catches a call that was added to the module without a row in the table,
  // which the loop above could not notice.
  EXPECT_EQ(GameRpcManager::CallCount(RpcSide::ToClient) + GameRpcManager::CallCount(RpcSide::ToServer),
            sizeof(kCalls) / sizeof(kCalls[0]));
  // Bytes above 0x7F go in sign-extended: "é" in UTF-8 differs from plain FNV-1a.
  EXPECT_EQ(GameRpcManager::RpcHash(StringView("\xC3\xA9")), 0x3cfa68c1u);
}

// One handler serves all cells and flattens a call into a line of text. Fields the call does not
// use are printed too, with their idle values such as e-1/0 and c-1, so an argument that landed in
// the wrong place shows up in the comparison.
struct Recorded {
  static inline std::vector<std::string> calls;
  static void Handler(const RpcCall& call) {
    std::string line = call.node->name;
    for (u32 i = 0; i < RpcCall::kMaxFixed; ++i) line += " " + std::to_string(call.u32s[i]);
    line += " e" + std::to_string(call.entities[0].index) + "/" + std::to_string(call.entities[0].levelSerial);
    line += " s" + std::string(call.strings[0].c_str()) + "," + call.strings[1].c_str();
    line += " c" + std::to_string(call.clientNum) + " n" + std::to_string(call.listCount);
    if (call.target) line += " target" + std::to_string(call.target->NetworkId());
    // One number per triple is enough: the values 1 to 6 sent as two triples give t3 and t6, which
    // proves both the grouping and the order. The list count is shared by both kinds of list, so
    // each loop also checks that its own pointer is set.
    for (u32 i = 0; i < call.listCount && call.triples; ++i) line += " t" + std::to_string(call.triples[i].v[2]);
    for (u32 i = 0; i < call.listCount && call.projectiles; ++i)
      line += " p" + std::to_string(call.projectiles[i].entity.index);
    calls.push_back(line);
  }
};

// Builds a small client with entities, registered classes and filled handler cells, so a message
// can travel from its bytes to a recorded line. TearDown undoes the global parts, since flags,
// registry and cells outlive the test.
class GameRpcDispatch : public testing::Test {
 protected:
  void SetUp() override {
    // The calls arrive at a client, whose entities carry the ids the server gave them.
    EngineFlags::SetBattleClient(true);
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&RpcTestWeapon::s_class);
    Rtti::RegisterClass(&RpcTestFootWeapon::s_class);
    GameRpcManager::BuildIndexes();
    // The serial 9 is known in advance, so a test can see it attached to entity indexes that
    // arrive without one.
    GameRpcManager::SetLevelSerial(9);
    footDef.classRecord = &RpcTestFootWeapon::s_class;
    footDef.nameId = NameTable::Intern(StringView("rpc_foot_weapon"));
    weaponDef.classRecord = &RpcTestWeapon::s_class;
    weaponDef.nameId = NameTable::Intern(StringView("rpc_weapon"));
    baseDef.classRecord = &BaseEntity::s_class;
    baseDef.nameId = NameTable::Intern(StringView("rpc_base"));
    world.Init(nullptr, nullptr);
    for (const Expected& e : kCalls) GameModuleRemoteCalls::Cell(StringView(e.name))->handler = Recorded::Handler;
    Recorded::calls.clear();
  }
  void TearDown() override {
    // Empties the cells so that no later test runs into this handler. The world goes down before
    // the entity system it was built on.
    for (const Expected& e : kCalls) GameModuleRemoteCalls::Cell(StringView(e.name))->handler = nullptr;
    world.Shutdown();
    EntitySystem::Shutdown();
    EngineFlags::SetBattleClient(false);
  }
  // Creates the entity and then gives it the chosen network id, the number by which messages
  // address their target.
  EngineEntity* Spawn(const EntityDef& def, const ClassDescriptor& cls, u32 networkId) {
    EngineEntity* e = world.Container().CreateEntity(&def, cls, Guid(), def.nameId, 3, nullptr, Transform::Identity(),
                                                     0, nullptr, false);
    EntityList::AddForceId(e, networkId, 0);
    return e;
  }
  // A message starts with the 32-bit hash of the call's name; the arguments follow directly, in
  // the order the call declares.
  static void Start(BitStream& s, const char* name) { s.WriteUInt32(GameRpcManager::RpcHash(StringView(name))); }
  EntityDef weaponDef, baseDef, footDef;
  EntityWorld world;
  LogCapture log;
};

// Numbers and strings are collected apart from each other: 5, "kills" and 3 on the wire become the
// numbers 5 and 3 and the string kills. Client calls show client -1, while server calls carry the
// number given to ServerReceive.
TEST_F(GameRpcDispatch, CallsReachTheirHandlersWithTheirArgumentsInOrder) {
  BitStream a;
  Start(a, "OnStipeAdded");
  a.WriteUInt32(5);
  a.WriteCString("kills", 5);
  a.WriteUInt32(3);
  EXPECT_TRUE(GameRpcManager::ClientReceive(a));

  BitStream b;
  Start(b, "PsnMatch_SyncState");
  b.WriteCString("m-1", 3);
  b.WriteUInt32(2);
  EXPECT_TRUE(GameRpcManager::ServerReceive(b, 4));

  BitStream c;
  Start(c, "HudThreatAlert");
  // A list starts with its count; two entries of three numbers follow.
  c.WriteVarUInt32(2);
  for (u32 v : {1u, 2u, 3u, 4u, 5u, 6u}) c.WriteUInt32(v);
  EXPECT_TRUE(GameRpcManager::ClientReceive(c));

  BitStream d;
  Start(d, "SV_RemoveCar");
  // Only the index is sent. The serial in e70000/9 is the one set in SetUp, and 70000 shows that
  // an index may exceed 16 bits.
  d.WriteCompactIndex(70000);
  EXPECT_TRUE(GameRpcManager::ServerReceive(d, 1));

  const std::vector<std::string> expected = {
      "OnStipeAdded 5 3 0 0 e-1/0 skills, c-1 n0",
      "PsnMatch_SyncState 2 0 0 0 e-1/0 sm-1, c4 n0",
      "HudThreatAlert 0 0 0 0 e-1/0 s, c-1 n2 t3 t6",
      "SV_RemoveCar 0 0 0 0 e70000/9 s, c1 n0",
  };
  EXPECT_EQ(Recorded::calls, expected);
}

// A call naming a missing entity is read whole and said once per call and id, however often it comes.
// A reference names an entity by handle (kind 1) or by network id within its level (kind 0); any
// other kind, index -1 or another level's serial names none.
TEST_F(GameRpcDispatch, EntityReferencesResolveOnlyTheirTwoKinds) {
  EngineEntity* e = Spawn(baseDef, BaseEntity::s_class, 55);
  ASSERT_NE(e, nullptr);
  const u32 serial = EntityList::LevelSerial();
  const i32 handle = static_cast<i32>(e->Handle());
  // The fields are kind, level serial and index. The unknown kinds 2 and 7 come with a number that
  // would be right for kind 0 or 1, so the kind alone makes them fail. Kind 1 ignores the serial,
  // hence the meaningless 0xFFFFFFFF.
  struct Case {
    Game::EntityReference ref;
    bool found;
  } const cases[] = {
      {{0, serial, 55}, true},          {{1, 0xFFFFFFFFu, handle}, true}, {{2, serial, 55}, false},
      {{7, serial, handle}, false},     {{0, serial + 1, 55}, false},     {{0, serial, -1}, false},
      {{1, 0xFFFFFFFFu, -1}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Game::ResolveEntityReference(c.ref), c.found ? e : nullptr)
        << "kind " << int(c.ref.kind) << " serial " << c.ref.levelSerial << " index " << c.ref.index;
}

TEST_F(GameRpcDispatch, AMissingTargetIsSaidOncePerCallAndId) {
  // The same message comes three times. It fails each time but is still read to its last bit, so
  // whatever follows it in a stream stays aligned, while the warning is logged only the first
  // time.
  for (int round = 0; round < 3; ++round) {
    BitStream s;
    Start(s, "SetForceRefillActivity");
    s.WriteUInt32(4321);
    s.WriteUInt32(77);
    EXPECT_FALSE(GameRpcManager::ClientReceive(s));
    EXPECT_EQ(s.BitsLeftToRead(), 0u) << "round " << round;
  }
  u32 said = 0;
  for (const auto& line : log.lines)
    if (line.second.find("No such entity with networkId=4321") != std::string::npos) ++said;
  EXPECT_EQ(said, 1u);
}

// A target of the wrong class is treated just like one that does not exist, down to the same
// warning. Each failing row uses its own pair of call and id, because a repeated pair would be
// dropped without the warning this test expects.
TEST_F(GameRpcDispatch, EntityCallsNeedALiveTargetOfTheDeclaredClass) {
  Spawn(weaponDef, RpcTestWeapon::s_class, 40);
  Spawn(baseDef, BaseEntity::s_class, 41);
  struct Case {
    const char* call;
    u32 networkId;
    bool runs;
  } cases[] = {
      {"SetForceRefillActivity", 40, true},
      {"SetForceRefillActivity", 41, false},  // a BaseEntity that is not a weapon
      {"SetForceRefillActivity", 42, false},  // nothing there
      {"UpdateCooldownSound", 40, false},     // a weapon, but not the class the call wants
  };
  for (const Case& c : cases) {
    Recorded::calls.clear();
    log.lines.clear();
    BitStream s;
    Start(s, c.call);
    s.WriteUInt32(c.networkId);
    s.WriteUInt32(77);
    EXPECT_EQ(GameRpcManager::ClientReceive(s), c.runs) << c.call << " " << c.networkId;
    EXPECT_EQ(Recorded::calls.size(), c.runs ? 1u : 0u);
    EXPECT_EQ(log.Has(LOG_WARNING, "RPC error: No such entity with networkId=" + std::to_string(c.networkId)), !c.runs);
  }
}

// Each row spoils one thing, and the expected message tells which check stopped it. Whatever the
// cause, no handler may run.
TEST_F(GameRpcDispatch, BadMessagesAreDroppedWithAnError) {
  // The projectile call needs a live target of this class; without one it could be dropped for the
  // missing target instead of its count.
  Spawn(footDef, RpcTestFootWeapon::s_class, 40);
  struct Case {
    const char* what;
    void (*write)(BitStream& s);
    bool server;
    const char* message;
  } cases[] = {
      {"unknown hash on a client", [](BitStream& s) { s.WriteUInt32(0x12345678u); }, false,
       "GameRpcManager::CL_OnReceive. Got unknown Rpc hash = 12345678"},
      {"unknown hash on the server", [](BitStream& s) { s.WriteUInt32(0xabcdef01u); }, true,
       "GameRpcManager::SV_OnReceive. Got unknown Rpc hash = abcdef01"},
      {"client call sent to the server", [](BitStream& s) { Start(s, "HudSetTask"), s.WriteUInt32(1); }, true,
       "SV_OnReceive. Got unknown Rpc hash"},
      {"short message", [](BitStream& s) { Start(s, "SyncPlayerPartyPtr"), s.WriteUInt32(1), s.WriteUInt32(2); }, false,
       "call 'SyncPlayerPartyPtr' dropped: message ends early"},
      {"count beyond the message",
       [](BitStream& s) {
         Start(s, "HudThreatAlert");
         // The largest possible count, with only one number behind it. The count has to be
         // measured against what is left of the message before entries are read or room is made
         // for them.
         s.WriteVarUInt32(0xFFFFFFFFu);
         s.WriteUInt32(1);
       },
       false, "call 'HudThreatAlert' dropped: count exceeds the message"},
      {"projectile count beyond the message",
       [](BitStream& s) {
         Start(s, "LaunchProjectiles");
         s.WriteUInt32(40);
         // Promises two projectiles and delivers one, so the count is wrong by a single entry and
         // not absurdly large.
         s.WriteVarUInt32(2);
         s.WriteCompactIndex(1);
         s.WriteTransform(Transform::Identity());
       },
       false, "call 'LaunchProjectiles' dropped: count exceeds the message"},
      {"zero scale",
       [](BitStream& s) {
         Start(s, "AttachTargetCarPart");
         s.Write64(0);
         s.WriteUInt32(0);
         // A scale of zero is what makes the transform fail to unpack. The fields after it are
         // still written, so the message cannot be rejected for being short.
         s.WriteVec3(Vec3(0, 0, 0, 0));
         s.WriteCompactIndex(1);
         s.WriteUInt32(1), s.WriteUInt32(2);
       },
       true, "call 'AttachTargetCarPart' dropped: bad transform"},
  };
  for (const Case& c : cases) {
    Recorded::calls.clear();
    log.lines.clear();
    BitStream s;
    c.write(s);
    EXPECT_FALSE(c.server ? GameRpcManager::ServerReceive(s, 0) : GameRpcManager::ClientReceive(s)) << c.what;
    EXPECT_TRUE(Recorded::calls.empty()) << c.what;
    EXPECT_TRUE(log.Has(LOG_ERROR, c.message)) << c.what;
  }
  // The same projectile call, whole, gets through.
  BitStream s;
  // The counterpart to the dropped projectile call: the same layout with a count that matches. It
  // shows that the rejection above was due to the count and not to a badly built message. The
  // target id 40 appears as target40 and not among the numbers.
  Start(s, "LaunchProjectiles");
  s.WriteUInt32(40);
  s.WriteVarUInt32(1);
  s.WriteCompactIndex(12);
  s.WriteTransform(Transform::Identity());
  EXPECT_TRUE(GameRpcManager::ClientReceive(s));
  ASSERT_EQ(Recorded::calls.size(), 1u);
  EXPECT_EQ(Recorded::calls[0], "LaunchProjectiles 0 0 0 0 e-1/0 s, c-1 n1 target40 p12");
}

TEST_F(GameRpcDispatch, EmptyCellsReadTheCallAndDropIt) {
  // SetUp filled this cell, so it has to be emptied by hand. The call is then known but has no
  // handler: it reports false, yet its argument is still consumed.
  GameModuleRemoteCalls::Cell(StringView("HudSetTask"))->handler = nullptr;
  BitStream s;
  Start(s, "HudSetTask");
  s.WriteUInt32(3);
  EXPECT_FALSE(GameRpcManager::ClientReceive(s));
  EXPECT_TRUE(Recorded::calls.empty());
  EXPECT_EQ(s.BitsLeftToRead(), 0u);
}

}  // namespace
}  // namespace Game_Entity_GameRpc_test
