/*
 * Checks a gate from its collision boxes up to its network record and Lua definition.
 * GateObstacles keeps up to 32 boxes and one bit per box in its masks, while GateState holds the
 * wanted position, which the proximity rule or an action sets. Transition then carries that wish
 * into the box masks and reports the change. The later fixtures add a physics world for the
 * obstruction query and a Lua state for definitions. Times are plain numbers passed in by each
 * test, so the delays need no real clock.
 */
#include "Game/WorldEntities/GateEntity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/GameEntity/AnimatedFixture.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace Game_WorldEntities_GateEntity_test {
namespace {

// Valid on all three axes, with each minimum below its maximum. Tests add it repeatedly, since
// identical boxes are accepted and each takes its own bit.
const GateObstacleBox kUnit{Vec3(-1.0f, 0.0f, -1.0f), Vec3(1.0f, 2.0f, 1.0f)};

TEST(GateObstacles, EntriesSetTheirMasksByPositionAndConfigureWithTheGate) {
  // gateOpen is the gate's position when the box is added. The last three fields say whether the
  // box should block right after that, then after Configure(true), then after Configure(false).
  struct Case {
    bool disableOnOpen, enableOnOpen, gateOpen;
    bool activeAtSpawn, activeOpen, activeClosed;
  };
  const Case cases[] = {
      {false, false, false, true, true, true},  // a plain box always blocks
      {true, false, false, true, false, true},  {true, false, true, false, false, true},
      {false, true, false, false, true, false}, {false, true, true, true, true, false},
      {true, true, false, true, true, false},  // both: kept and blocking at spawn
  };
  for (const Case& c : cases) {
    GateObstacles o;
    // This plain box takes bit 0 and stays active throughout, so the entry under test lands on bit
    // 1. That is why its masks read 2 and the active mask is 3 or 1.
    ASSERT_TRUE(o.Add(kUnit, false, false, c.gateOpen, "gate", 1));
    ASSERT_TRUE(o.Add(kUnit, c.disableOnOpen, c.enableOnOpen, c.gateOpen, "gate", 2));
    EXPECT_EQ((o.Active() >> 1) & 1u, c.activeAtSpawn ? 1u : 0u) << c.disableOnOpen << c.enableOnOpen << c.gateOpen;
    EXPECT_EQ(o.DisableOnOpen(), c.disableOnOpen ? 2u : 0u);
    EXPECT_EQ(o.EnableOnOpen(), c.enableOnOpen ? 2u : 0u);
    // With both flags set, enabling wins: the box is active when open (mask 3) and inactive when
    // closed (mask 1), just like an enable-only box. Only its state at spawn differs.
    o.Configure(true);
    EXPECT_EQ(o.Active(), c.activeOpen ? 3u : 1u);
    o.Configure(false);
    EXPECT_EQ(o.Active(), c.activeClosed ? 3u : 1u);
  }
}

TEST(GateObstacles, EmptyBoxesAndTheThirtyThirdAreRefused) {
  GateObstacles o;
  const GateObstacleBox flat{Vec3(0, 0, 0), Vec3(1, 0, 1)};  // min equals max on y
  // Here only z is wrong, with minimum 2 above maximum 1; one bad axis is enough to refuse the
  // box.
  const GateObstacleBox turned{Vec3(0, 0, 2), Vec3(1, 1, 1)};
  EXPECT_FALSE(o.Add(flat, false, false, false, "gate", 1));
  EXPECT_FALSE(o.Add(turned, false, false, false, "gate", 2));
  EXPECT_TRUE(o.Boxes().Empty());
  for (u32 i = 0; i < GateObstacles::kMaxBoxes; ++i) ASSERT_TRUE(o.Add(kUnit, true, false, false, "gate", i + 1));
  // Boxes that are disabled on open start active at a closed gate, so 32 of them fill the whole
  // 32-bit mask.
  EXPECT_EQ(o.Active(), 0xFFFFFFFFu);
  // The 33rd would share bit 0 with the first box and switch it: refused, nothing changes.
  EXPECT_FALSE(o.Add(kUnit, false, true, false, "gate", 33));
  EXPECT_EQ(o.Boxes().Size(), 32u);
  // The refused box asked for enable-on-open, so a stray bit here would show that it was partly
  // added.
  EXPECT_EQ(o.EnableOnOpen(), 0u);
  o.Configure(true);
  EXPECT_EQ(o.Active(), 0u);
}

TEST(GateObstacles, ThePhysicsObstacleGoesAwayWhileOpen) {
  GateObstacles o;
  // The box behaves like a disable-on-open entry without being given that flag: bit 0 is set at
  // first, cleared by opening and set again by closing.
  ASSERT_TRUE(o.AddFromPhysics(kUnit, false));
  EXPECT_EQ(o.Active(), 1u);
  o.Configure(true);
  EXPECT_EQ(o.Active(), 0u);
  o.Configure(false);
  EXPECT_EQ(o.Active(), 1u);
}

// Player slots with positions along x; the gate stands at the origin.
struct Players {
  // Storage for the vectors that slots points into. A null slot means no player there. Copying
  // this struct would leave the copy's slots pointing at the original's positions.
  Vec3 positions[GateState::kPlayerSlots];
  const Vec3* slots[GateState::kPlayerSlots] = {};
  void Put(u32 slot, f32 x) {
    positions[slot] = Vec3(x, 0.0f, 0.0f);
    slots[slot] = &positions[slot];
  }
};

TEST(GateState, TheProximityRule) {
  // Stands in for the obstruction query, which the rule calls only when it needs the answer.
  const auto never = [] { return false; };
  {  // both distances 0: only actions move the gate
    GateState g;
    Players p;
    p.Put(0, 0.5f);
    g.RunProximityRule(Vec3(), p.slots, 1.0, false, never);
    EXPECT_FALSE(g.TargetOpen());
  }
  {  // a later slot within the open distance wins over an earlier one within the close distance
    GateState g;
    // The arguments are open distance, close distance and retry delay in seconds.
    g.SetAutoDistances(5.0f, 20.0f, 5.0f);
    Players p;
    // At 10 this player is outside the open distance of 5 but inside the close distance of 20,
    // which alone would only keep an open gate open. The scan must go on to slot 7, at 4, to find
    // a reason to open.
    p.Put(3, 10.0f);
    p.Put(7, 4.0f);
    g.RunProximityRule(Vec3(), p.slots, 1.0, false, never);
    EXPECT_TRUE(g.TargetOpen());
    // Commits the open target before the players leave. The temporary obstacles hold no boxes and
    // live until the end of this statement.
    g.Transition(*std::make_unique<GateObstacles>());
    // Only the near player left: it stays open; with nobody near it closes.
    p.slots[7] = nullptr;
    g.RunProximityRule(Vec3(), p.slots, 2.0, false, never);
    EXPECT_TRUE(g.TargetOpen());
    p.slots[3] = nullptr;
    g.RunProximityRule(Vec3(), p.slots, 3.0, false, never);
    EXPECT_FALSE(g.TargetOpen());
  }
  {  // only a close distance: a closed, still gate never opens, even with something in the way
    GateState g;
    g.SetAutoDistances(0.0f, 20.0f, 5.0f);
    Players p;
    int asked = 0;
    // The comma expression counts the call and then answers true, so the test sees both whether
    // the query ran and how often.
    const auto blocked = [&] { return ++asked, true; };
    g.RunProximityRule(Vec3(), p.slots, 1.0, false, blocked);
    EXPECT_FALSE(g.TargetOpen());
    // The query is skipped altogether for a closed gate whose animation flag, the fourth argument,
    // is false.
    EXPECT_EQ(asked, 0);
    // ...except while its animation still runs and something obstructs it.
    g.RunProximityRule(Vec3(), p.slots, 1.0, true, blocked);
    EXPECT_TRUE(g.TargetOpen());
    EXPECT_EQ(asked, 1);
  }
}

TEST(GateState, BlockedClosingReopensAndWaitsTheRetryDelay) {
  GateState g;
  GateObstacles o;
  g.SetAutoDistances(0.0f, 10.0f, 5.0f);
  // With the immediate setting on, the rule asks about obstruction even though no animation is
  // running, unlike the closed, still gate in the preceding test.
  g.SetImmediately(true);
  Players p;
  bool blocked = true;
  const auto obstructed = [&] { return blocked; };
  // No player is near, so the gate wants to close, but the query says blocked. The target becomes
  // open and the next check is set to 100 + 5 = 105.
  g.RunProximityRule(Vec3(), p.slots, 100.0, false, obstructed);
  EXPECT_TRUE(g.TargetOpen());
  EXPECT_DOUBLE_EQ(g.NextAutoCheck(), 105.0);
  blocked = false;
  g.RunProximityRule(Vec3(), p.slots, 104.9, false, obstructed);
  EXPECT_TRUE(g.TargetOpen());  // still waiting
  // The deadline is inclusive: 104.9 still waits, while exactly 105.0 runs the rule again.
  g.RunProximityRule(Vec3(), p.slots, 105.0, false, obstructed);
  EXPECT_FALSE(g.TargetOpen());
  EXPECT_EQ(g.Transition(o), GateTransition::kClosing);
  // A change is reported once; with the target unchanged, the second call has nothing to do.
  EXPECT_EQ(g.Transition(o), GateTransition::kNone);
}

TEST(GateState, TransitionsSwitchTheObstaclesAndDestroyIsFinal) {
  GateState g;
  GateObstacles o;
  // Box 1 blocks while closed (mask 1) and box 2 while open (mask 2), so the active mask alone
  // tells which configuration was applied last.
  ASSERT_TRUE(o.Add(kUnit, true, false, false, "gate", 1));
  ASSERT_TRUE(o.Add(kUnit, false, true, false, "gate", 2));
  EXPECT_EQ(o.Active(), 1u);
  g.SetTargetOpen(true);
  EXPECT_EQ(g.Transition(o), GateTransition::kOpening);
  EXPECT_EQ(o.Active(), 2u);
  g.SetTargetOpen(false);
  EXPECT_EQ(g.Transition(o), GateTransition::kClosing);
  EXPECT_EQ(o.Active(), 1u);
  // The immediate forms leave the masks alone.
  g.SetImmediately(true);
  EXPECT_TRUE(g.Open());
  EXPECT_EQ(o.Active(), 1u);

  g.SetImmediately(false);
  EXPECT_TRUE(g.Destroy(o));
  EXPECT_EQ(o.Active(), 2u);  // the open configuration
  // Only the first call returns true, so a caller can tie one-time effects to that result.
  EXPECT_FALSE(g.Destroy(o));
  g.SetTargetOpen(true);
  EXPECT_EQ(g.Transition(o), GateTransition::kNone);
  EXPECT_TRUE(g.TargetOpen());  // still stored, and replicated
  EXPECT_FALSE(g.Open());
  // A player at distance 1 is well inside the new open distance of 100, so a rule that still ran
  // would set the target back to open.
  g.SetAutoDistances(100.0f, 0.0f, 5.0f);
  g.SetTargetOpen(false);
  Players p;
  p.Put(0, 1.0f);
  g.RunProximityRule(Vec3(), p.slots, 1.0, false, [] { return false; });
  EXPECT_FALSE(g.TargetOpen());  // the rule stops once destroyed
}

// Carries one gate record from a writer to a reader. Writing gives the delta stream an output and
// no input, reading the reverse.
struct Wire {
  BitStream out, copy;
  void Write(const GateState& g, const HealthComponent& h, bool hud) {
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    g.WriteNetState(w, h, hud);
  }
  // The default of ~0u means the whole record; a smaller count cuts it short. Each call starts
  // again at the beginning, so one record can be read several times.
  bool Read(GateState& g, HealthComponent& h, GateObstacles& o, bool& hud, bool& destroyed, u32 bytes = ~0u) {
    BitStream in(out.data, bytes == ~0u ? out.BytesUsed() : bytes);
    BitStream c;
    BitStreamDelta r(nullptr, &c, nullptr, &in);
    return g.ReadNetState(r, h, o, hud, destroyed);
  }
};

TEST(GateState, TheRecordRoundTripsWithItsExactBits) {
  GateState server;
  GateObstacles serverBoxes;
  server.SetTargetOpen(true);
  ASSERT_TRUE(server.Destroy(serverBoxes));
  HealthComponent health;
  health.resists.maxHealth = 100.0f;
  health.resists.health = 50.0f;
  Wire w;
  w.Write(server, health, true);
  // 1, 1, the maximum 100.0f (0x42C80000), the health 32768 of 65535, 1.
  ASSERT_EQ(w.out.bitsUsed, 51u);
  // The two leading flags shift everything after them by two bits. The maximum goes out as bytes
  // 00 00 C8 42 and the health as 00 80, high bit first, so C8 is split into the low six bits of
  // 0x32 and the top two of the next byte. In all 1 + 1 + 32 + 16 + 1 = 51 bits, padded to seven
  // bytes.
  const u8 expected[] = {0xC0, 0x00, 0x32, 0x10, 0x80, 0x20, 0x20};
  EXPECT_EQ(std::vector<u8>(w.out.data, w.out.data + w.out.BytesUsed()),
            std::vector<u8>(expected, expected + sizeof(expected)));

  GateState client;
  GateObstacles clientBoxes;
  ASSERT_TRUE(clientBoxes.Add(kUnit, true, false, false, "gate", 1));
  HealthComponent clientHealth;
  bool hud = false, becameDestroyed = false;
  // Cut short inside the health record: nothing applied.
  EXPECT_FALSE(w.Read(client, clientHealth, clientBoxes, hud, becameDestroyed, 4));
  // Four bytes hold both flags but only 30 of the maximum's 32 bits. The flags were readable and
  // still must not be applied, so a failed read leaves the gate as it was.
  EXPECT_FALSE(client.TargetOpen());
  EXPECT_FALSE(client.Destroyed());
  EXPECT_EQ(clientBoxes.Active(), 1u);
  EXPECT_EQ(clientHealth.resists.maxHealth, 0.0f);

  ASSERT_TRUE(w.Read(client, clientHealth, clientBoxes, hud, becameDestroyed));
  EXPECT_TRUE(client.TargetOpen());
  EXPECT_TRUE(client.Destroyed());
  EXPECT_TRUE(becameDestroyed);
  // Receiving the destroyed flag applies the open configuration to the client's boxes without a
  // separate Transition call.
  EXPECT_EQ(clientBoxes.Active(), 0u);
  EXPECT_EQ(clientHealth.resists.maxHealth, 100.0f);
  // Health travels as a 16-bit fraction of the maximum: 32768 / 65535 * 100 is about 50.0008,
  // hence the tolerance.
  EXPECT_NEAR(clientHealth.resists.health, 50.0f, 0.01f);
  EXPECT_TRUE(hud);
  // The same record again: already destroyed, the caller has nothing more to run.
  ASSERT_TRUE(w.Read(client, clientHealth, clientBoxes, hud, becameDestroyed));
  EXPECT_FALSE(becameDestroyed);
}

class GateScene : public physics_test::PhysicsFixture {};

TEST_F(GateScene, SomethingInTheGatewayObstructsOnlyInTheCheckedGroups) {
  PhysicsWorld* world = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 0.0f, 0.8f});
  // The gateway is thin along x and reaches 2 either way along z, so a body at z 1.5 stands inside
  // it.
  const Vec3 centre(10.0f, 1.0f, 0.0f), half(0.2f, 1.0f, 2.0f);
  EXPECT_FALSE(GateObstructed(world, centre, half, Quat::Identity(), nullptr));
  RigidObject* crate = Box(world, physics_test::At(10.0f, 1.0f, 1.5f), Vec3(0.3f, 0.3f, 0.3f), 1.0f, 0);
  EXPECT_TRUE(GateObstructed(world, centre, half, Quat::Identity(), nullptr));
  // A quarter turn about y swings the gate's long side onto x: the crate at z 1.5 is clear of it.
  const Quat quarter(0.0f, 0.70710677f, 0.0f, 0.70710677f);
  EXPECT_FALSE(GateObstructed(world, centre, half, quarter, nullptr));
  // The group 0 crate has to go first, or it would keep the unrotated query true and hide the
  // result for group 2.
  Forget(crate);
  crate->Destroy();
  // A body of group 2 is not in the way of a gate.
  Box(world, physics_test::At(10.0f, 1.0f, -1.5f), Vec3(0.3f, 0.3f, 0.3f), 1.0f, 2);
  EXPECT_FALSE(GateObstructed(world, centre, half, Quat::Identity(), nullptr));
  Box(world, physics_test::At(10.0f, 1.0f, 0.0f), Vec3(0.3f, 0.3f, 0.3f), 1.0f, 8);
  EXPECT_TRUE(GateObstructed(world, centre, half, Quat::Identity(), nullptr));
}

}  // namespace

namespace {

// The entity classes and the physics world together: the physics fixture is held as a member.
class GateFilterScene : public animtest::GameWorldFixture {
 protected:
  struct Physics : physics_test::PhysicsFixture {
    // Test declares TestBody pure virtual, so the fixture needs this empty body before it can be
    // created as a plain member.
    void TestBody() override {}
    using PhysicsFixture::Box;
    using PhysicsFixture::MakeWorld;
    using PhysicsFixture::SetUp;
    using PhysicsFixture::TearDown;
  };
  // The framework runs SetUp only on the outer fixture, so the member's has to be called by hand.
  void SetUp() override {
    GameWorldFixture::SetUp();
    physics.SetUp();
    world3d = physics.MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 0.0f, 0.8f});
  }
  // Reverse order of SetUp: physics is torn down before the game world whose entities its bodies
  // name as owners.
  void TearDown() override {
    physics.TearDown();
    GameWorldFixture::TearDown();
  }
  // A small body in the gateway owned by `owner`.
  void Place(EngineEntity* owner, f32 z) {
    RigidObject* body = physics.Box(world3d, physics_test::At(10.0f, 1.0f, z), Vec3(0.3f, 0.3f, 0.3f), 1.0f, 0);
    // The owner links a body to its entity, which lets the filter tell the gate and breakables
    // from other things.
    body->owner = owner;
  }
  bool Obstructed(const EngineEntity* gate) {
    GateObstructionFilter filter(gate);
    return GateObstructed(world3d, Vec3(10.0f, 1.0f, 0.0f), Vec3(0.2f, 1.0f, 2.0f), Quat::Identity(), &filter);
  }

  Physics physics;
  PhysicsWorld* world3d = nullptr;
};

TEST_F(GateFilterScene, TheGateItselfAndBreakablesNeverHoldItOpen) {
  AnimatedEntity* gate = Animated("gate");
  ASSERT_TRUE(gate);
  Place(gate, 0.0f);
  Place(MakeBreakable("fence"), 1.0f);
  EXPECT_FALSE(Obstructed(gate));
  AnimatedEntity* other = Animated("crate");
  // The gate's and the fence's bodies are still in place, so only this third body can turn the
  // answer to true.
  Place(other, -1.0f);
  EXPECT_TRUE(Obstructed(gate));
}

}  // namespace

namespace {

class GateDefinition : public ScriptFixture {
 protected:
  // Runs the text as an assignment to the Lua global Def and wraps the resulting table. The
  // wrapper is made before the pop, while the table is still on the stack.
  ScriptTable Def(const char* text) {
    gameentitytest::RegisterVec3Constructor();
    EXPECT_EQ(Run((std::string("Def = ") + text).c_str()), "ok");
    lua_getglobal(L, "Def");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    return table;
  }
};

TEST_F(GateDefinition, ObstacleEntriesAreCheckedAndNumberedFromOne) {
  const ScriptTable def = Def(R"({ navmesh_obstacles = {
      { box_min = V(-1, 0, -1), box_max = V(1, 2, 1), disable_on_open = true },
      { box_min = V(0, 0, 0), box_max = V(1, 0, 1) },
      { box_min = V(0, 0, 0), box_max = V(1, 1, 1), enable_on_open = true, disable_on_open = true },
      { box_min = V(0, 0, 0) },
      "not a table",
      { box_min = V(0, 0, 0), box_max = V(1, 1, 1), enable_on_open = true },
    } })");
  GateObstacles o;
  ASSERT_TRUE(o.ReadDefinition(def, "iron_gate", false));
  // Entries 1, 3 and 6 survive and are packed into bits 0, 1 and 2. Disable-on-open covers entries
  // 1 and 3 (0x3), enable-on-open entries 3 and 6 (0x6).
  ASSERT_EQ(o.Boxes().Size(), 3u);
  EXPECT_EQ(o.Boxes()[0].maximum, Vec3(1, 2, 1));
  EXPECT_EQ(o.DisableOnOpen(), 0x3u);
  EXPECT_EQ(o.EnableOnOpen(), 0x6u);
  EXPECT_EQ(o.Active(), 0x3u);  // the first blocks while closed, the conflicting one either way
  // Messages use the position in the definition, not the bit: the third entry is logged as [3]
  // although it is stored as box 1.
  EXPECT_TRUE(LoggedContaining("Invalid navmesh obstacle description: iron_gate[2]"));
  EXPECT_TRUE(LoggedContaining("Invalid property: iron_gate[3]. Obstacles can't have both"));
  EXPECT_TRUE(LoggedContaining("Invalid navmesh obstacle description: iron_gate[4]"));
  EXPECT_TRUE(LoggedContaining("Invalid navmesh obstacle description: iron_gate[5]"));

  GateObstacles none;
  EXPECT_FALSE(none.ReadDefinition(Def("{ }"), "iron_gate", false));
  EXPECT_TRUE(none.Boxes().Empty());
}

TEST_F(GateDefinition, DistancesAreReadSquaredAndBadOnesKeepTheDefaults) {
  GateState g;
  // The string and the NaN from 0/0 are both rejected with a message, while the valid open
  // distance next to them is still taken.
  g.ReadDefinition(Def(R"({ auto_open_distance = 3, auto_close_distance = "x", auto_close_retry_delay = 0/0 })"),
                   "iron_gate");
  EXPECT_TRUE(LoggedContaining("iron_gate: \"auto_close_distance\" is not a finite number"));
  EXPECT_TRUE(LoggedContaining("iron_gate: \"auto_close_retry_delay\" is not a finite number, 5 used"));
  Players p;
  // Compared as squares, 2.9 gives 8.41 against 9 and opens; 3.1 gives 9.61 and is outside.
  p.Put(0, 2.9f);
  g.SetImmediately(true);
  g.RunProximityRule(Vec3(), p.slots, 1.0, false, [] { return false; });
  EXPECT_TRUE(g.TargetOpen());
  p.Put(0, 3.1f);
  // Outside the open distance, no close distance: it closes, unless blocked, then waits 5 s.
  g.RunProximityRule(Vec3(), p.slots, 1.0, false, [] { return true; });
  EXPECT_TRUE(g.TargetOpen());
  // 1 + 5 = 6 shows that the default retry delay survived the bad value.
  EXPECT_DOUBLE_EQ(g.NextAutoCheck(), 6.0);
  g.RunProximityRule(Vec3(), p.slots, 6.0, false, [] { return false; });
  EXPECT_FALSE(g.TargetOpen());
}

}  // namespace
}  // namespace Game_WorldEntities_GateEntity_test
