// The plasma laser: a script's order turns it to the path, charges it and sweeps the path back and
// forth for the ordered passes before it powers down (its muzzle flash on only while it works); a
// client joining mid-sweep finds the same place from the replicated order; the server's calls are
// refused on a client; its death ends it.
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/PlasmaLaser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "GameEntityFixtures.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/PathObject.h"

extern "C" {
#include <lua.h>
}

namespace Game_GameEntity_PlasmaLaser_test {
namespace {

// Each test gets its own registry, entity system, world, script system and two hand-built
// definitions, one for the laser and one for the path. Nothing here updates the world: the clock
// moves and the laser thinks only when a test calls Step, so each phase change can be worked out
// from the numbers in the script table.
class PlasmaLaserTest : public testing::Test {
 protected:
  void SetUp() override {
    // The registry is emptied before the four classes are entered, so a test never depends on what
    // an earlier one registered. The classes and component types come before the world, since
    // entities of those classes are created in it.
    ClassRegistry::Reset();
    EntitySystem::Init();
    for (ClassDescriptor* cd :
         {&BaseEntity::s_class, &AnimatedEntity::s_class, &PathObject::s_class, &PlasmaLaser::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    ASSERT_TRUE(ScriptSystem::Create());
    // The figures all timings in these tests rest on: a path ten long at speed 5 takes 2 s a pass,
    // turning goes at 2 radians a second, and charging and powering down take 1.3 s and 1.1 s.
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "LaserDef = { laser_move_speed = 5, laser_rotate_speed = 2, charge_duration = 1.3, deactivate_duration = 1.1 }",
        StringView("def"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "LaserDef");
    // Taken while the table is still on top of the Lua stack; the pop afterwards puts the stack
    // back as it was.
    table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    laserDef.classRecord = &PlasmaLaser::s_class;
    laserDef.nameId = NameTable::Intern(StringView("laser_def"));
    laserDef.scriptTable = &table;
    laserDef.health = 50.0f;
    pathDef.classRecord = &PathObject::s_class;
    pathDef.nameId = NameTable::Intern(StringView("path_def"));
    // The clock starts at a round 100 s and not at zero, so a start time that was never set cannot
    // pass for a right one.
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  // The installed presentation is shared by the whole class and must be put back, or one test's
  // flash would reach the next. The world goes before the table its entities' definition points
  // to, and the table is let go before the script system that holds its contents.
  void TearDown() override {
    PlasmaLaser::InstallPresentation(PlasmaLaserPresentation{});
    world.Shutdown();
    table = ScriptTable();
    ScriptSystem::Shutdown();
    EntitySystem::Shutdown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  EngineEntity* Make(const EntityDef& def, const ClassDescriptor& cls, const char* name) {
    return gameentitytest::MakeEntityAt(world, def, cls, name, Vec3(), seed);
  }
  PlasmaLaser* Laser(const char* name) { return static_cast<PlasmaLaser*>(Make(laserDef, PlasmaLaser::s_class, name)); }
  // Ten long, from straight ahead of the laser (-z) to the right.
  PathObject* Path() {
    // The documents stay in the fixture, so the node handed to CreateEntity remains valid for the
    // rest of the test.
    docs.push_back(std::make_unique<XmlDocument>());
    const std::string text =
        "<e PointsCount=\"2\" Points=\"0 0 c1200000 bf800000 bf800000 41200000 0 c1200000 bf800000 bf800000\"/>";
    EXPECT_TRUE(docs.back()->LoadBuffer(text.data(), text.size()));
    const XmlNode node = docs.back()->DocumentElement();
    Guid guid;
    // The counter is advanced first, so two paths made in one test get different guids.
    guid.bytes[0] = ++seed;
    auto* path = static_cast<PathObject*>(
        world.Container().CreateEntity(&pathDef, PathObject::s_class, guid, NameTable::Intern(StringView("sweep")), 3,
                                       &node, Transform::Identity(), 0, nullptr, false));
    EXPECT_EQ(path->Path().Count(), 2u);
    return path;
  }
  // Advances the clock and the frame's length together and only then thinks, so the laser sees the
  // new time. It calls Think directly, whether or not the laser has thinking enabled; tests check
  // IsThinkEnabled separately.
  static void Step(PlasmaLaser* laser, f32 dt) {
    g_FrameTimer.gameTime += dt;
    g_FrameTimer.gameDelta = dt;
    laser->Think();
  }

  EntityWorld world;
  std::vector<std::unique_ptr<XmlDocument>> docs;
  ScriptTable table;
  EntityDef laserDef, pathDef;
  u8 seed = 0;
};

// The muzzle flash's switches: on when the work begins, off when the laser is back at rest.
std::vector<bool> s_flashSwitches;
// Records only the on and off switches, in order. The list lies outside the object because the
// laser owns the flash and the test still reads the switches after the laser is at rest.
struct SwitchFlash final : PlasmaLaserFlash {
  f32 Radius() const override { return 0.0f; }
  void SetActive(bool on) override { s_flashSwitches.push_back(on); }
  void Update(u32, const Vec3&) override {}
};

TEST_F(PlasmaLaserTest, AnOrderTurnsChargesSweepsTheOrderedPassesAndPowersDown) {
  s_flashSwitches.clear();
  PlasmaLaserPresentation presentation;
  presentation.makeFlash = [](EngineEntity&, const char*) -> std::unique_ptr<PlasmaLaserFlash> {
    return std::make_unique<SwitchFlash>();
  };
  PlasmaLaser::InstallPresentation(presentation);
  // The tally is shared by all tests in the process. It is cleared before the laser is made, so
  // the count of one placed laser is this laser alone.
  WorldEntityTally::ResetCounts();
  PlasmaLaser* laser = Laser("laser");
  PathObject* path = Path();
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::PlasmaLaser).placed, 1u);
  EXPECT_EQ(laser->GetState(), PlasmaLaser::kDisabled);
  EXPECT_FALSE(laser->IsThinkEnabled()) << "idle until ordered";
  ASSERT_TRUE(laser->TraversePath(path, 2));
  // Dropping that first switch leaves the list empty, so later checks see only what the charge,
  // the sweep and the power-down do.
  s_flashSwitches.clear();  // the order starts from rest, which puts the light out
  EXPECT_EQ(laser->GetState(), PlasmaLaser::kRotating);
  EXPECT_TRUE(laser->IsThinkEnabled());
  EXPECT_EQ(laser->RestingAim(), Vec3(0, 0, -1));

  // The path starts straight ahead: nothing to turn, so it charges at once, 1.3 s, then works.
  struct Moment {
    f64 at;  // seconds after the order
    PlasmaLaser::State state;
    // The direction is 0 on the way out and 1 on the way back. Once the ordered passes are done it
    // is 0 again, while the count of passes stays until the laser is at rest.
    i32 passesDone, direction;
  };
  // The first think starts the charge (at 0.05 s), so the phases change at 1.35, 3.35, 5.35 and 6.45 s.
  const Moment moments[] = {
      {0.1, PlasmaLaser::kCharging, 0, 0},  {1.3, PlasmaLaser::kCharging, 0, 0},   {1.45, PlasmaLaser::kWorking, 0, 0},
      {3.25, PlasmaLaser::kWorking, 0, 0},  {3.5, PlasmaLaser::kWorking, 1, 1},    {5.25, PlasmaLaser::kWorking, 1, 1},
      {5.5, PlasmaLaser::kDisabling, 2, 0}, {6.35, PlasmaLaser::kDisabling, 2, 0}, {6.6, PlasmaLaser::kDisabled, 0, 0},
  };
  // Times count from here, with no step taken since the order. The phase changes add up as 0.05 +
  // 1.3 = 1.35, then two passes of 10 / 5 = 2 s give 3.35 and 5.35, and 1.1 s of powering down
  // gives 6.45.
  const f64 start = g_FrameTimer.gameTime;
  // Runs frames of 0.05 s up to each moment. The small tolerance keeps a rounding error in the
  // summed time from causing an extra frame. Each moment lies at least one frame away from a phase
  // change, so a shift of a rounding error cannot alter the expected state.
  for (const Moment& m : moments) {
    while (g_FrameTimer.gameTime - start < m.at - 1e-6) Step(laser, 0.05f);
    EXPECT_EQ(laser->GetState(), m.state) << m.at;
    EXPECT_EQ(laser->PassesDone(), m.passesDone) << m.at;
    EXPECT_EQ(laser->Direction(), m.direction) << m.at;
    // Comparing doubles for equality works here because both sides come from the same literal and
    // nothing is computed in between.
    if (m.at == 1.3) {
      EXPECT_TRUE(s_flashSwitches.empty()) << "dark while charging";
    }
    if (m.at == 1.45) {
      EXPECT_EQ(s_flashSwitches, std::vector<bool>{true});
    }
    if (m.at == 3.25) {
      // The beam reaches its range (0.1 by default) toward the path point, near the end of the first pass.
      const Vec3 end = laser->BeamEnd();
      // The beam's length is its range, not the distance to the path, which is more than ten away.
      // Only its direction follows the sweep.
      EXPECT_NEAR(end.Length(), 0.1f, 1e-4f);
      // At 3.25 s the sweep has run 1.9 s, which is 9.5 along the path, so x to -z is 9.5 / 10 =
      // 0.95. One frame of 0.25 shifts that ratio by 0.025, which the tolerance of 0.03 covers.
      EXPECT_NEAR(end.x / -end.z, 0.95f, 0.03f) << "toward (9.5, 0, -10)";
      // The yaw is in degrees and falls as the beam turns right: atan2 gives the angle from -z
      // towards +x, here about 43.5, and the sign is flipped to about -43.5.
      EXPECT_NEAR(laser->AimYaw(), -std::atan2(end.x, -end.z) * 57.295776f, 0.01f);
    }
  }
  EXPECT_FALSE(laser->IsThinkEnabled());
  EXPECT_EQ(laser->CurrentStateName(), std::string("Disabled"));
  // Exactly two switches in all: turning back between the passes does not switch the light off and
  // on again.
  EXPECT_EQ(s_flashSwitches, (std::vector<bool>{true, false})) << "its light goes at rest";
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::PlasmaLaser).acted, 2u) << "the battle's tally: a pass each";
}

TEST_F(PlasmaLaserTest, ItTurnsAtItsSpeedBeforeItCharges) {
  PlasmaLaser* laser = Laser("laser");
  PathObject* path = Path();
  // A quarter turn: the path now starts to the laser's right.
  Transform t = path->GetTransform();
  // The path's first point lies ten ahead of its own origin, so this position puts the start at
  // (10, 0, 0) in the world. From -z that is a quarter turn, about 1.571 radians.
  t.position = Vec3(10, 0, 10);
  ASSERT_TRUE(path->SetTransform(t));
  ASSERT_TRUE(laser->TraversePath(path, 1));
  // Half a second at 2 radians a second turns exactly 1 radian, which leaves about 0.571 still to
  // go.
  Step(laser, 0.5f);
  EXPECT_NEAR(laser->TurnedAngle(), 1.0f, 1e-4f) << "2 radians a second";
  EXPECT_EQ(laser->GetState(), PlasmaLaser::kRotating);
  // The first of these steps could turn a full radian but stops at the 0.571 that remains. The
  // second falls within the 1.3 s of charging, so the laser cannot have started to work yet.
  for (int i = 0; i < 2; ++i) Step(laser, 0.5f);
  EXPECT_NEAR(laser->TurnedAngle(), 1.5707963f, 1e-3f) << "no further than the path's start";
  EXPECT_EQ(laser->GetState(), PlasmaLaser::kCharging);
  EXPECT_NEAR(laser->AimYaw(), -90.0f, 0.1f);
  // Disable goes straight to rest, without the 1.1 s power-down that follows a finished sweep, and
  // turns thinking off as well.
  EXPECT_TRUE(laser->Disable());
  EXPECT_EQ(laser->GetState(), PlasmaLaser::kDisabled);
  EXPECT_FALSE(laser->IsThinkEnabled());
}

// Writes two digits for each used byte, the high half first. The last byte is written whole even
// if the stream fills only some of its bits.
std::string HexOf(const BitStream& bits) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (u32 i = 0; i < bits.BytesUsed(); ++i) {
    out += digits[bits.data[i] >> 4];
    out += digits[bits.data[i] & 15];
  }
  return out;
}

TEST_F(PlasmaLaserTest, AClientJoiningMidSweepFindsThePlaceFromTheOrder) {
  PlasmaLaser* server = Laser("server");
  PathObject* path = Path();
  // The client flag is global to the process. It is cleared only while the id is handed out and
  // then put back, so the rest of the test runs under the setting it started with.
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(false);
  EntityList::AddForceId(path, EntityList::kNone, 0);  // the id the server's network hands out
  EngineFlags::SetBattleClient(wasClient);
  ASSERT_NE(path->NetworkId(), kNoNetworkId);
  // With three passes ordered, the laser is still working at 4.0 s: 2.7 s of sweeping at speed 5
  // is 13.5, one full pass of 10 and 3.5 of the way back.
  ASSERT_TRUE(server->TraversePath(path, 3));
  while (g_FrameTimer.gameTime < 100.0 + 4.0) Step(server, 0.05f);  // 1.3 s charging, then 2.7 s of sweeping
  ASSERT_EQ(server->GetState(), PlasmaLaser::kWorking);
  ASSERT_EQ(server->PassesDone(), 1);

  // The first stream is the message itself. The second takes the copy a later record could be
  // coded against. With no baseline given, the record is written in full.
  BitStream bits, copy;
  {
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    server->WriteNetState(SnapshotContext(), out);
    ASSERT_FALSE(out.failed);
  }
  {
    // The base's fields, the group, the order's start time, the resting aim, path id + 1, the passes and
    // the component byte (health 2, HUD 4) with the components' own states.
    BitStream expected, scratch;
    BitStreamDelta out(nullptr, &scratch, &expected, nullptr);
    // The qualified call runs the base class's writer alone. A plain call would go to the laser's
    // own writer and compare the record with itself.
    server->AnimatedEntity::WriteNetState(SnapshotContext(), out);
    out.WriteU8(static_cast<u8>(server->RelationshipGroup()));
    out.WriteFloat(static_cast<f32>(server->StartTime()));
    out.WriteDelta64(ShortVec3::Pack(server->RestingAim()));
    out.WriteVarUInt32(path->NetworkId() + 1);
    out.WriteVarUInt32(3);
    const HealthComponent* health = HealthComponentType::Get(server);
    const HudComponent* hud = HudComponentType::Get(server);
    // The byte tells which component states follow. This laser has health from its definition and
    // no HUD component, so the byte is 2 and only the health state comes after it.
    out.WriteU8Sticky(static_cast<u8>((health ? 2 : 0) | (hud ? 4 : 0)));
    if (health) health->WriteNetState(out);
    if (hud) hud->WriteNetState(out);
    // The bit counts are compared first, because two streams of different length in bits can still
    // take the same number of bytes.
    ASSERT_EQ(expected.bitsUsed, bits.bitsUsed);
    EXPECT_EQ(std::vector<u8>(expected.data, expected.data + expected.BytesUsed()),
              std::vector<u8>(bits.data, bits.data + bits.BytesUsed()));
    // Group 0, start time 100 s (0x42c80000), the resting aim, path id + 1, 3 passes, the component byte.
    EXPECT_EQ(HexOf(bits), "000000c842ff7fff7f0000010080410060400009085fffe0") << "the record's layout";
  }

  PlasmaLaser* client = Laser("client");
  // The second laser lives in the same world and becomes a replica only through this flag, which
  // stands in for a real client.
  client->m_stateFlags |= ENTITY_REPLICA;
  SnapshotContext context;
  context.serverTime = g_FrameTimer.gameTime;  // the clocks agree here
  // Knows a single entity, the path passed as the context, and answers null for any other id. The
  // record's path reference can therefore resolve only if the id was written and read correctly.
  context.lookup.find = [](void* c, u32 id) {
    EngineEntity* e = static_cast<EngineEntity*>(c);
    return id == e->NetworkId() ? e : nullptr;
  };
  context.lookup.context = path;
  {
    BitStream in(bits.data, bits.BytesUsed()), readCopy;
    BitStreamDelta read(nullptr, &readCopy, nullptr, &in);
    ASSERT_TRUE(client->ReadNetState(context, read));
  }
  EXPECT_EQ(client->Path(), path);
  EXPECT_EQ(client->Passes(), 3);
  // The client has not thought once yet. The state, pass and direction come from the order's start
  // time alone: 4 s less 1.3 s of charging is 2.7 s, which is one pass and part of the second.
  EXPECT_EQ(client->GetState(), PlasmaLaser::kWorking);
  EXPECT_EQ(client->PassesDone(), 1);
  EXPECT_EQ(client->Direction(), 1);
  // The server's phases begin on its frames, up to one frame (0.25 of travel) after the formula's.
  EXPECT_NEAR(client->Distance(), server->Distance(), 0.26f);
  EXPECT_NEAR(client->StartTime(), server->StartTime(), 1e-3);
  EXPECT_TRUE(client->IsThinkEnabled()) << "it runs the sweep on its own clock";

  // The same order in the next snapshot leaves the running sweep alone; a new one starts over.
  const auto readAgain = [&](f64 serverTime) {
    // Reads whatever the outer stream holds at the time of the call, from its beginning. Swapping
    // a new record into that stream is thus enough to deliver a new order.
    context.serverTime = serverTime;
    BitStream in(bits.data, bits.BytesUsed()), readCopy;
    BitStreamDelta read(nullptr, &readCopy, nullptr, &in);
    return client->ReadNetState(context, read);
  };
  // One think gives the client a beam. Without a beam that differs from zero, neither the check
  // that it is kept nor the later check that it is reset would prove anything.
  Step(client, 0.1f);
  const Vec3 beam = client->BeamEnd();
  ASSERT_NE(beam, Vec3());
  ASSERT_TRUE(readAgain(g_FrameTimer.gameTime));
  EXPECT_EQ(client->BeamEnd(), beam);
  EXPECT_EQ(client->GetState(), PlasmaLaser::kWorking);
  // The new order differs from the old one in its start time and in its number of passes, though
  // the path is the same.
  server->TraversePath(path, 1);
  BitStream renewed, renewedCopy;
  {
    BitStreamDelta out(nullptr, &renewedCopy, &renewed, nullptr);
    server->WriteNetState(SnapshotContext(), out);
  }
  bits.Swap(renewed);
  ASSERT_TRUE(readAgain(g_FrameTimer.gameTime));
  EXPECT_EQ(client->Passes(), 1);
  EXPECT_EQ(client->BeamEnd(), Vec3()) << "a new order starts from its beginning";
  EXPECT_EQ(client->GetState(), PlasmaLaser::kRotating);

  // A cut record changes nothing.
  PlasmaLaser* late = Laser("late");
  late->m_stateFlags |= ENTITY_REPLICA;
  {
    BitStream cut(bits.data, bits.BytesUsed() / 2), readCopy;
    BitStreamDelta read(nullptr, &readCopy, nullptr, &cut);
    // Half a record makes the read fail. The state and the path checked below are still those of a
    // new laser, so a failed read must not leave part of an order behind.
    EXPECT_FALSE(late->ReadNetState(context, read));
  }
  EXPECT_EQ(late->GetState(), PlasmaLaser::kDisabled);
  EXPECT_EQ(late->Path(), nullptr);
}

TEST_F(PlasmaLaserTest, ScriptsOrderItAndAClientRefusesTheServersCalls) {
  PlasmaLaser* laser = Laser("laser");
  PlasmaLaser* replica = Laser("replica");
  replica->m_stateFlags |= ENTITY_REPLICA;
  PathObject* path = Path();
  ScriptSystem* scripts = ScriptSystem::Get();
  lua_State* L = scripts->State();
  // Makes the three objects Lua globals under these names, so that the script below can call their
  // methods.
  for (auto [name, object] :
       {std::pair<const char*, RttiBase*>{"laser", laser}, {"replica", replica}, {"path", path}}) {
    scripts->PushObject(object);
    lua_setglobal(L, name);
  }
  TestLog log;
  // All calls run as one chunk that must succeed. A refused call therefore logs its error and
  // returns, since a Lua error would stop the lines after it.
  ASSERT_TRUE(
      scripts->RunScriptChunk("laser:TraversePath(path, 1)\n"
                              "state = laser:GetCurrentState()\n"
                              "replica:TraversePath(path, 1)\n"
                              "clientState = replica:GetCurrentState()\n"
                              "hud = laser:GetHudTypeDefName()\n"
                              "laser:SetHudVisibility('sight')\n"
                              "laser:SetDamageable(false)\n"
                              "replica:SetDamageable(false)",
                              StringView("test"), true));
  // Reads a global as text: numbers and strings as they are, nil as "nil" and anything else as
  // "?". It pops the value again, so repeated calls leave the stack level.
  const auto global = [&](const char* name) {
    lua_getglobal(L, name);
    std::string v = lua_isstring(L, -1) ? lua_tostring(L, -1) : (lua_isnil(L, -1) ? "nil" : "?");
    lua_pop(L, 1);
    return v;
  };
  EXPECT_EQ(global("state"), "Rotating");
  // On a replica the state call still returns a string, an empty one, so a script that uses the
  // result gets no nil.
  EXPECT_EQ(global("clientState"), "");
  EXPECT_EQ(global("hud"), "nil") << "no HUD component";
  EXPECT_EQ(replica->GetState(), PlasmaLaser::kDisabled);
  EXPECT_TRUE(log.Has(LOG_ERROR, "PlasmaLaser::TraversePath: Cannot be called on the client."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "PlasmaLaser::GetState: Cannot be called on the client."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "PlasmaLaser::SetDamageable: Cannot be called on the client."));
  // The server's laser lost the flag through the script; for the replica the same call only logged
  // an error.
  EXPECT_EQ(laser->m_setupFlags & kEntityDamageable, 0);
  EXPECT_FALSE(laser->TraversePath(nullptr, 1));
  EXPECT_TRUE(log.Has(LOG_WARNING, "PlasmaLaser::TraversePath: Invalid new path."));
  EXPECT_EQ(laser->GetState(), PlasmaLaser::kRotating) << "a refused order leaves the running one";

  // Added only now, because the lines above needed a laser without one: there SetHudVisibility had
  // nothing to act on and still did not fail the chunk.
  HudComponent* hud = HudComponentType::GetOrAdd(laser);
  ASSERT_NE(hud, nullptr);
  ASSERT_TRUE(scripts->RunScriptChunk("laser:SetHudVisibility('own_radar')", StringView("test"), true));
  EXPECT_EQ(hud->shown.visibility[0], HudVisibilityFromName(StringView("own_radar")));
  // One name from the script sets more than one entry of the visibility list.
  EXPECT_EQ(hud->shown.visibility[2], hud->shown.visibility[0]);
}

TEST_F(PlasmaLaserTest, ItsDeathEndsIt) {
  PlasmaLaser* laser = Laser("laser");
  PathObject* path = Path();
  ASSERT_TRUE(laser->TraversePath(path, 1));
  HealthComponent* health = HealthComponentType::Get(laser);
  ASSERT_NE(health, nullptr);
  EXPECT_FLOAT_EQ(health->Health(), 50.0f) << "from the definition";
  // Set here directly, so the test does not depend on whether a new laser can be damaged by
  // default.
  laser->m_setupFlags |= kEntityDamageable;
  // 80 points against 50 of health kill it in one hit, while it is still turning. It goes to the
  // disabled state at once and is marked as removed; the object can still be read here.
  health->ApplyDamage(DamageInfo(path, path, 80.0f, DMG_GENERIC));
  EXPECT_TRUE(laser->IsRemoved());
  EXPECT_EQ(laser->GetState(), PlasmaLaser::kDisabled);
}

}  // namespace
}  // namespace Game_GameEntity_PlasmaLaser_test
