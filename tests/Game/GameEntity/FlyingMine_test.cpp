// The flying mine: a script's destination and time make its straight flight, which a wall stops and an
// aggro target ends with a contact explosion; a script's explosion uses the blast keys and leaves the
// burning area; the flight travels to clients as its order; the rules' factors scale it at spawn.
#include "Game/GameEntity/FlyingMine.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "../Entity/PhysicsWorldFixture.h"
#include "GameEntityFixtures.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WorldBodyMaker.h"

extern "C" {
#include <lua.h>
}

namespace Game_GameEntity_FlyingMine_test {
namespace {

// Writes down what the mine asks for.
class RecordingServices final : public FlyingMineServices {
 public:
  // The blast is copied whole into a list, so a test can check both how many explosions were asked
  // for and the values of one. No damage is dealt here.
  void DoBlastDamage(FlyingMine&, const FlyingMineBlast& blast) override { blasts.push_back(blast); }
  void SpawnDetonationVisuals(FlyingMine&, const FlyingMineBlast&) override { ++visuals; }
  void SpawnBurningArea(FlyingMine&, StringView definition) override { areas.emplace_back(definition.sv()); }
  // Both factors are written even when the answer is false. A caller must therefore go by the
  // return value, which the last test relies on.
  bool DifficultyFactors(FlyingMine&, f32* health, f32* damage) override {
    *health = healthFactor;
    *damage = damageFactor;
    return scales;
  }
  std::vector<FlyingMineBlast> blasts;
  std::vector<std::string> areas;
  int visuals = 0;
  bool scales = false;
  f32 healthFactor = 1.0f, damageFactor = 1.0f;
};

// One notification as the hook in SetUp saw it, with the position already unpacked from its 64-bit
// form.
struct Notice {
  EntityHandle entity;
  u32 number;
  Vec3 position;
};
// The hook's lambda captures nothing, so it needs a list it can reach without the fixture. The
// list outlives a single test, which is why SetUp clears it.
std::vector<Notice>& Notices() {
  static std::vector<Notice> notices;
  return notices;
}

// Runs real physics, scripts and an entity world, but replaces the mine's services, the sound
// system and the notification hook with recorders. Time moves only when a test changes
// g_FrameTimer.gameTime.
class FlyingMineTest : public testing::Test {
 protected:
  void SetUp() override {
    physics = StartTestPhysics(nullptr);
    maker = new WorldBodyMaker(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker);
    ClassRegistry::Reset();
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &FlyingMine::s_class}) Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    ASSERT_TRUE(ScriptSystem::Create());
    // The contact and blast keys hold different numbers (30 and 2 against 80 and 6), so a recorded
    // blast shows which pair it was built from.
    mineDef = Def(FlyingMine::s_class, "mine_def",
                  "contact_damage = 30, contact_radius = 2, blast_damage = 80, blast_radius = 6, blast_impulse = 9, "
                  "blast_impulse_to_breakable = 4, burning_area_def = 'fire_pool', arrival_sound = 'cue_arrive'");
    // Health is a field of the definition itself, not a key of the script table.
    mineDef->health = 40.0f;
    FlyingMineServices::Set(&services);
    Notices().clear();
    Gameplay() = GameplayHooks{};
    // The payload is const, so a second stream is laid over its bytes for reading. It must hold at
    // least the 64 bits of a packed position.
    Gameplay().sendEntityNotification = [](EngineEntity* e, u32 number, const BitStream* payload) {
      BitStream copy(payload->data, payload->BytesUsed());
      u64 word = 0;
      EXPECT_TRUE(copy.Read64(word));
      Notices().push_back(Notice{e->Handle(), number, ShortVec3::Unpack(word)});
      return true;
    };
    // Starting at 100 instead of 0 keeps absolute times apart from durations: a 4 s flight begun
    // now arrives at 104.
    g_FrameTimer.gameTime = 100.0;
  }
  // Takes things down from user to used: the world goes before the script tables its definitions
  // point to, the tables before the script system they came from, and the body maker is
  // uninstalled before it is deleted, ahead of its physics world.
  void TearDown() override {
    Gameplay() = GameplayHooks{};
    FlyingMineServices::Set(nullptr);
    world.Shutdown();
    tables.clear();
    ScriptSystem::Shutdown();
    EntitySystem::Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    delete maker;
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
    g_FrameTimer.gameTime = 0.0;
  }
  // Returns a pointer that stays good while more definitions are added, because a deque does not
  // move its elements when it grows at the end. The tables sit behind unique_ptr for the same
  // reason: d.scriptTable keeps a raw pointer to one.
  EntityDef* Def(const ClassDescriptor& cls, const char* name, const char* fields = nullptr) {
    EntityDef& d = defs.emplace_back();
    d.classRecord = &cls;
    d.nameId = NameTable::Intern(StringView(name));
    if (fields) {
      // The fields are pasted in as Lua source, so they must be valid table entries. The global
      // MineDef is reused by the next definition that has fields.
      const std::string chunk = std::string("MineDef = { ") + fields + " }";
      EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("def"), true));
      lua_State* L = ScriptSystem::GetState();
      lua_getglobal(L, "MineDef");
      tables.push_back(std::make_unique<ScriptTable>(ScriptTable::FromStack(L)));
      // Takes off the value that lua_getglobal pushed, leaving the Lua stack as it was.
      lua_pop(L, 1);
      d.scriptTable = tables.back().get();
    }
    return &d;
  }
  EngineEntity* Make(const EntityDef& def, const ClassDescriptor& cls, const char* name, const Vec3& at) {
    return gameentitytest::MakeEntityAt(world, def, cls, name, at, seed);
  }
  FlyingMine* Mine(const Vec3& at = Vec3()) {
    return static_cast<FlyingMine*>(Make(*mineDef, FlyingMine::s_class, "mine", at));
  }
  // A static unit box.
  EngineEntity* Wall(const Vec3& at) {
    EntityDef* d = Def(BaseEntity::s_class, "wall_def");
    d->solidType = 2;
    d->physicsFlags = ENTITY_PHYSICS_STATIC;
    EngineEntity* e = Make(*d, BaseEntity::s_class, "wall", at);
    // Without a body nothing would block the flight, and the wall test would fail for a reason
    // hard to find.
    EXPECT_TRUE(e->HasComponent(RigidObjectComponent::s_typeId));
    return e;
  }
  // Counts over the whole sound pool, not for one mine, so a test with a server and a client mine
  // sees the sum of both.
  int ArrivalSounds() const {
    int n = 0;
    for (const FakeSoundSystem::Instance& i : sound.pool) n += i.state != CUE_INSTANCE_FREE && i.cue == arrivalCue;
    return n;
  }
  // Moves the shared clock but lets just this mine think, once. A step of 0.9 s is thus a single
  // long move, and other mines catch up when they are next stepped.
  static void Step(FlyingMine* mine, f64 seconds) {
    g_FrameTimer.gameTime += seconds;
    mine->Think();
  }

  PhysicsWorld* physics = nullptr;
  WorldBodyMaker* maker = nullptr;
  EntityWorld world;
  std::deque<EntityDef> defs;
  std::vector<std::unique_ptr<ScriptTable>> tables;
  EntityDef* mineDef = nullptr;
  RecordingServices services;
  FakeSoundSystem sound;
  const u32 arrivalCue = NameTable::Intern(StringView("cue_arrive"));
  u8 seed = 0;
};

TEST_F(FlyingMineTest, ItFliesStraightInTheGivenTimeAndArrives) {
  FlyingMine* mine = Mine();
  // 10 units in 2 s is 5 units a second: x is 5 after 1 s and 7.5 after 1.5 s. The third step
  // reaches 2.1 s, past the end, and must give the destination itself, not 10.5.
  ASSERT_TRUE(mine->SetDestination(Vec3(10, 0, 0), 2.0f));
  EXPECT_TRUE(mine->IsFlying());
  // Forward is -Z in the entity's own space, so a mine facing +X turns (0, 0, -1) into (1, 0, 0).
  EXPECT_NEAR(mine->GetTransform().rotation.Rotate(Vec3(0, 0, -1)).x, 1.0f, 1e-4f) << "facing the destination";
  Step(mine, 1.0);
  EXPECT_NEAR(mine->GetTransform().position.x, 5.0f, 1e-3f);
  Step(mine, 0.5);
  EXPECT_NEAR(mine->GetTransform().position.x, 7.5f, 1e-3f);
  Step(mine, 0.6);
  EXPECT_EQ(mine->GetTransform().position, Vec3(10, 0, 0));
  EXPECT_FALSE(mine->IsFlying());
  ASSERT_EQ(Notices().size(), 1u) << "the server tells the clients where it arrived";
  EXPECT_EQ(Notices()[0].number, 0u);
  // The tolerance is wider than for the transform because this position went through the packed
  // form.
  EXPECT_NEAR(Notices()[0].position.x, 10.0f, 0.01f);

  // A duration of 0 arrives on the next think; the destination where it is stops it.
  ASSERT_TRUE(mine->SetDestination(Vec3(10, 0, 4), 0.0f));
  // The clock does not move here, so a time equal to the arrival time must already count as
  // arrived.
  Step(mine, 0.0);
  EXPECT_EQ(mine->GetTransform().position, Vec3(10, 0, 4));
  // This 5 s flight is there to be cancelled: the next order lies 0.0005 units away, which counts
  // as the same place. That order still returns true, and the destination becomes the current
  // position.
  ASSERT_TRUE(mine->SetDestination(Vec3(0, 0, 0), 5.0f));
  ASSERT_TRUE(mine->SetDestination(mine->GetTransform().position + Vec3(0.0005f, 0, 0), 5.0f));
  EXPECT_FALSE(mine->IsFlying());
  EXPECT_EQ(mine->Destination(), mine->GetTransform().position);
  TestLog log;
  // A NaN coordinate is refused with false and an error in the log.
  EXPECT_FALSE(mine->SetDestination(Vec3(NAN, 0, 0), 1.0f));
  EXPECT_TRUE(log.Has(LOG_ERROR, "no number"));
}

TEST_F(FlyingMineTest, AWallStopsItAndAnAggroTargetSetsItOff) {
  FlyingMine* mine = Mine();
  Wall(Vec3(5, 0, 0));
  ASSERT_TRUE(mine->SetDestination(Vec3(10, 0, 0), 1.0f));
  // Unhindered, the mine would be at x = 9 by now, beyond the box. One long think must therefore
  // sweep the path and not just test the end point.
  Step(mine, 0.9);
  const f32 stopped = mine->GetTransform().position.x;
  EXPECT_GT(stopped, 3.5f);
  EXPECT_LT(stopped, 4.8f) << "in front of the wall's face at 4.5";
  // Being blocked does not cancel the order: the flight goes on until its time is up.
  EXPECT_TRUE(mine->IsFlying());
  Step(mine, 0.2);
  EXPECT_EQ(mine->GetTransform().position, Vec3(10, 0, 0)) << "past its time it is moved to the destination";
  // The wall has no aggro target component, so touching it sets nothing off.
  EXPECT_TRUE(services.blasts.empty());

  // A second lane at z = 20 keeps this flight clear of the first wall and mine.
  FlyingMine* second = Mine(Vec3(0, 0, 20));
  EngineEntity* car = Wall(Vec3(5, 0, 20));
  // The body is the same box as before; this component alone turns the stop into an explosion.
  ASSERT_NE(AggroTargetComponentType::GetOrAdd(car), nullptr);
  second->SetWeaponDamageScale(2.0f);
  ASSERT_TRUE(second->SetDestination(Vec3(10, 0, 20), 1.0f));
  Step(second, 0.9);
  EXPECT_TRUE(second->HasExploded());
  EXPECT_TRUE(second->IsRemoved());
  ASSERT_EQ(services.blasts.size(), 1u);
  EXPECT_TRUE(services.blasts[0].contact);
  // 30 from contact_damage times the scale of 2 gives 60.
  EXPECT_FLOAT_EQ(services.blasts[0].damage, 60.0f) << "contact_damage times the damage scale";
  EXPECT_FLOAT_EQ(services.blasts[0].radius, 2.0f);
  // There is no contact key for the impulse: a contact takes blast_impulse too.
  EXPECT_FLOAT_EQ(services.blasts[0].impulse, 9.0f);
  EXPECT_EQ(services.visuals, 1);
  EXPECT_TRUE(services.areas.empty()) << "no burning area after a contact";
}

TEST_F(FlyingMineTest, ScriptsExplodeItOnceWithTheBlastKeysAndItsBurningArea) {
  FlyingMine* mine = Mine(Vec3(3, 0, 0));
  ScriptSystem* scripts = ScriptSystem::Get();
  // PushObject leaves the mine on the Lua stack, and lua_setglobal takes it off again under the
  // name the chunk uses.
  scripts->PushObject(mine);
  lua_setglobal(scripts->State(), "mine");
  // The scale is replaced, not multiplied: 80 * 0.5 gives 40, where a product of both calls would
  // give -160. The second Explode must add neither a blast nor a burning area.
  ASSERT_TRUE(
      scripts->RunScriptChunk("mine:SetWeaponDamageScale(-4)\nmine:SetWeaponDamageScale(0.5)\n"
                              "mine:Explode()\nmine:Explode()",
                              StringView("test"), true));
  ASSERT_EQ(services.blasts.size(), 1u);
  const FlyingMineBlast& b = services.blasts[0];
  EXPECT_FALSE(b.contact);
  EXPECT_FLOAT_EQ(b.damage, 40.0f);
  EXPECT_FLOAT_EQ(b.radius, 6.0f);
  EXPECT_FLOAT_EQ(b.breakableImpulse, 4.0f);
  EXPECT_EQ(b.position, Vec3(3, 0, 0));
  EXPECT_EQ(services.areas, std::vector<std::string>{"fire_pool"});
  EXPECT_TRUE(mine->IsRemoved());

  // A replica explodes without a blast of its own.
  FlyingMine* replica = Mine();
  // The flag is set by hand to make this mine behave as a client's copy in the same world.
  replica->m_stateFlags |= ENTITY_REPLICA;
  replica->Explode(Vec3(), false);
  EXPECT_TRUE(replica->HasExploded());
  // Still the one blast of the first mine. The replica is marked as exploded but stays in the
  // world, where the first mine was removed.
  EXPECT_EQ(services.blasts.size(), 1u);
  EXPECT_FALSE(replica->IsRemoved());
  // The complement is computed as an int, hence the cast back to the width of the flags.
  replica->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

TEST_F(FlyingMineTest, AClientMovesItOnItsOwnClockFromTheFlight) {
  FlyingMine* server = Mine();
  ASSERT_TRUE(server->SetDestination(Vec3(0, 0, -8), 4.0f));
  // The clock is now 101 and the arrival is due at 104, so the record is written with 3 s of
  // flight left.
  Step(server, 1.0);
  BitStream bits, copy;
  {
    // The arguments are the baseline, the copy of the full record, the stream to write and the
    // stream to read. With no baseline the record goes out in full.
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    server->WriteNetState(SnapshotContext(), out);
  }
  FlyingMine* client = Mine(Vec3(30, 0, 0));
  client->m_stateFlags |= ENTITY_REPLICA;
  SnapshotContext context;
  // The reader needs the server's time to turn an arrival on that clock into time left: 104 - 101
  // = 3 s. On the client's clock, now 111, that makes 114.
  context.serverTime = g_FrameTimer.gameTime;
  g_FrameTimer.gameTime += 10.0;  // the client's clock runs 10 s ahead of the server's
  {
    BitStream in(bits.data, bits.BytesUsed()), readCopy;
    BitStreamDelta read(nullptr, &readCopy, nullptr, &in);
    ASSERT_TRUE(client->ReadNetState(context, read));
  }
  EXPECT_TRUE(client->IsFlying());
  EXPECT_NEAR(client->ArrivalTime(), g_FrameTimer.gameTime + 3.0, 1e-2) << "3 s left, on the client's clock";
  EXPECT_NEAR(client->GetTransform().position.z, -2.0f, 0.05f) << "a quarter of the way";
  Step(client, 3.0);
  EXPECT_FALSE(client->IsFlying());
  EXPECT_NEAR(client->GetTransform().position.z, -8.0f, 0.05f);
  // The server's mine has not thought since 101, so a notice here could come from the client's
  // arrival alone.
  EXPECT_TRUE(Notices().empty()) << "a client tells nobody";
  EXPECT_EQ(ArrivalSounds(), 0) << "its arrival shows with the server's notification";
  BitStream payload;
  payload.Write64(ShortVec3::Pack(Vec3(0, 0, -8)));
  BitStream received(payload.data, payload.BytesUsed());
  // Number 0 is the arrival, the same number the server sent in the first test. The payload is the
  // packed place.
  client->OnEntityNotification(0, received);
  EXPECT_EQ(ArrivalSounds(), 1);
  // The server's mine is long past its arrival at 104 and finishes in this one think, adding one
  // notice and one sound.
  Step(server, 3.0);
  EXPECT_EQ(Notices().size(), 1u);
  EXPECT_EQ(ArrivalSounds(), 2) << "the server plays its own";
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

// Writes whole bytes in stream order, high digit first. It does not show how many bits of the last
// byte are used, so the layout checks look at bitsUsed as well.
std::string Hex(const BitStream& bits) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (u32 i = 0; i < bits.BytesUsed(); ++i) {
    out += digits[bits.data[i] >> 4];
    out += digits[bits.data[i] & 15];
  }
  return out;
}

TEST_F(FlyingMineTest, ItsRecordIsTheFlightOrThePlaceAndAnUnchangedOneIsABitAField) {
  FlyingMine* server = Mine(Vec3(2, 0, 0));
  BitStream idle, idleCopy;
  {
    BitStreamDelta out(nullptr, &idleCopy, &idle, nullptr);
    server->WriteNetState(SnapshotContext(), out);
  }
  BitStream idleExpected, scratch;
  {
    BitStreamDelta out(nullptr, &scratch, &idleExpected, nullptr);
    // Field order and widths are part of the format: a server and a client that differ here would
    // misread the fields that follow.
    out.WriteU8Sticky(0);
    out.WriteDelta64(ShortVec3::Pack(Vec3(2, 0, 0)));
    out.WriteUInt32(PackDirectionSpherical(server->GetTransform().rotation.Rotate(Vec3(0, 0, -1))));
  }
  EXPECT_EQ(Hex(idle), Hex(idleExpected)) << "not flying: the flag, the place and the facing";
  ASSERT_EQ(idle.bitsUsed, 8u + 64u + 32u);

  ASSERT_TRUE(server->SetDestination(Vec3(2, 0, -8), 4.0f));
  BitStream flying, flyingCopy;
  {
    BitStreamDelta out(nullptr, &flyingCopy, &flying, nullptr);
    server->WriteNetState(SnapshotContext(), out);
  }
  // Flag 1, start (2, 0, 0), destination (2, 0, -8), 4 s, arrival at 104 s of the server's clock.
  BitStream flyingExpected, scratch2;
  {
    BitStreamDelta out(nullptr, &scratch2, &flyingExpected, nullptr);
    out.WriteU8Sticky(1);
    out.WriteDelta64(ShortVec3::Pack(Vec3(2, 0, 0)));
    out.WriteDelta64(ShortVec3::Pack(Vec3(2, 0, -8)));
    out.WriteFloat(4.0f);
    out.WriteFloat(104.0f);
  }
  EXPECT_EQ(Hex(flying), Hex(flyingExpected));
  // The expected stream above is built with the same writing calls as the mine's, so a change
  // inside those calls would alter both sides alike. The fixed text catches that.
  EXPECT_EQ(Hex(flying), "01feffff7fff7f0200719cff7f390e0900000080400000d042") << "the flight's layout";
  ASSERT_EQ(flying.bitsUsed, 8u + 64u + 64u + 32u + 32u);

  // Against its own copy an unchanged record costs one bit a field.
  BitStream again, againCopy;
  {
    // The copy made while writing serves as the next baseline. All five fields (flag, start,
    // destination, duration, arrival) match it, so each shrinks to a single "unchanged" bit.
    BitStream baseline(flyingCopy.data, flyingCopy.BytesUsed());
    BitStreamDelta out(&baseline, &againCopy, &again, nullptr);
    server->WriteNetState(SnapshotContext(), out);
    EXPECT_FALSE(out.changed);
  }
  EXPECT_EQ(again.bitsUsed, 5u);

  FlyingMine* client = Mine(Vec3(30, 0, 0));
  client->m_stateFlags |= ENTITY_REPLICA;
  SnapshotContext context;
  context.serverTime = g_FrameTimer.gameTime;
  {
    BitStream in(flying.data, flying.BytesUsed()), readCopy;
    BitStreamDelta read(nullptr, &readCopy, nullptr, &in);
    ASSERT_TRUE(client->ReadNetState(context, read));
    // The reader's copy would be its baseline for the next record, so a single differing bit would
    // make later deltas decode wrongly.
    EXPECT_EQ(Hex(readCopy), Hex(flyingCopy)) << "the reader's copy is the writer's, bit for bit";
  }
  EXPECT_TRUE(client->IsFlying());
  // No time has passed since the flight began, so the client's mine jumps from x = 30 to the start
  // of the flight.
  EXPECT_NEAR(client->GetTransform().position.x, 2.0f, 0.01f) << "placed at the start";
  {
    // 9 bytes are 72 bits: the flag (8) and the start (64) fit, and the destination is missing.
    BitStream cut(flying.data, 9), readCopy;
    BitStreamDelta read(nullptr, &readCopy, nullptr, &cut);
    EXPECT_FALSE(client->ReadNetState(context, read)) << "a record cut short fails";
  }
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

TEST_F(FlyingMineTest, TheRulesFactorsScaleHealthAndDamageAtSpawn) {
  // The factors must be set before the mine is made, since they are applied at spawn.
  services.scales = true;
  services.healthFactor = 2.0f;
  services.damageFactor = 1.5f;
  FlyingMine* mine = Mine();
  const HealthComponent* health = HealthComponentType::Get(mine);
  ASSERT_NE(health, nullptr);
  // 40 from the definition times 2. Current health is scaled along with the maximum, so the mine
  // starts at full health.
  EXPECT_FLOAT_EQ(health->MaxHealth(), 80.0f);
  EXPECT_FLOAT_EQ(health->Health(), 80.0f);
  EXPECT_FLOAT_EQ(mine->HealthScale(), 2.0f);
  EXPECT_FLOAT_EQ(mine->DamageScale(), 1.5f);
  // The factors stay at 2 and 1.5 and just the answer changes, so a mine that ignored the return
  // value would show 80 here, not 40.
  services.scales = false;
  FlyingMine* plain = Mine();
  EXPECT_FLOAT_EQ(HealthComponentType::Get(plain)->MaxHealth(), 40.0f);
  EXPECT_FLOAT_EQ(plain->DamageScale(), 1.0f);
}

}  // namespace
}  // namespace Game_GameEntity_FlyingMine_test
