// The plasma hoop on real bodies: its 2/1/3 cycle with damage only while it works, one hit a second
// for a car staying in the zone (the first in the frame it is found), a kill for negative damage,
// calcination alone at damage 0, the damage lines without a zone, the contact bits of the reached
// body, the damage kinds of the definition, and its one-byte record (an unknown state ignored).
#include "Game/GameEntity/PlasmaHoop.h"

#include <gtest/gtest.h>

#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "ContentFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_PlasmaHoop_test {
namespace {

f32 s_heat = 0.0f;
bool RecordHeat(EntityHandle, EngineEntity*, f32 percent) {
  s_heat += percent;
  return true;
}

class PlasmaHoopTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    StartWorld();
    carDef = Def(BaseEntity::s_class, "car_def");
    carDef->solidType = 2;
    carDef->physicsFlags = ENTITY_PHYSICS_DYNAMIC;
  }
  PlasmaHoop* Hoop(const char* fields) {
    return static_cast<PlasmaHoop*>(Make(*Def(PlasmaHoop::s_class, "hoop_def", fields), "hoop", Vec3()));
  }
  // A damageable 2 m box with a body and 1000 health.
  BaseEntity* Car(const Vec3& at) {
    auto* e = static_cast<BaseEntity*>(Make(*carDef, "car", at));
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.health = h->resists.maxHealth = 1000.0f;
    return e;
  }
  // Thinks every 0.1 s for `seconds`, recording the health after each frame.
  static std::vector<f32> Run(PlasmaHoop* h, EngineEntity* car, f64 seconds) {
    std::vector<f32> healths;
    for (f64 t = 0.0; t < seconds - 1e-9; t += 0.1) {
      g_FrameTimer.gameTime += 0.1;
      h->Think();
      healths.push_back(HealthOf(car));
    }
    return healths;
  }
  EntityDef* carDef = nullptr;
};

TEST_F(PlasmaHoopTest, ItHurtsOnlyWhileWorkingOnceASecond) {
  PlasmaHoop* h = Hoop("idle_duration = 2, charge_duration = 1, work_duration = 3, damage = 10, damage_rate = 60, "
                       "zone_radius = 3, zone_half_height = 3");
  BaseEntity* car = Car(Vec3(0, 0, 0));
  EXPECT_EQ(h->CurrentState(), PlasmaHoop::kIdle);
  EXPECT_EQ(h->DamageInterval(), 1.0f);
  WorldEntityTally::ResetCounts();
  // Idle until 102, charging until 103, working until 106; frames every 0.1 s from 100.1.
  const std::vector<f32> healths = Run(h, car, 6.5);
  int hits = 0;
  for (size_t i = 1; i < healths.size(); ++i) hits += healths[i] < healths[i - 1];
  EXPECT_EQ(hits, 3) << "three hits in three seconds of work";
  EXPECT_FLOAT_EQ(HealthOf(car), 970.0f);
  // Nothing before the work began (idle 2 s + charge 1 s); the first hit comes with the first sweep of
  // the work, a frame or two after it began.
  size_t first = 0;
  while (first < healths.size() && healths[first] == 1000.0f) ++first;
  EXPECT_GE(first, 29u);
  EXPECT_LE(first, 32u);
  EXPECT_EQ(h->CurrentState(), PlasmaHoop::kIdle) << "back to idle after 3 s of work";
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::PlasmaHoop).acted, 1u) << "the battle's tally: one work phase";
  WorldEntityTally::ResetCounts();
}

TEST_F(PlasmaHoopTest, NegativeDamageKillsAndZeroOnlyHeats) {
  PlasmaHoop* h = Hoop("idle_duration = 0, charge_duration = 0, work_duration = 5, damage = -1, zone_radius = 3, "
                       "zone_half_height = 3");
  BaseEntity* car = Car(Vec3(0, 0, 0));
  Run(h, car, 0.5);
  EXPECT_LE(HealthOf(car), 0.0f) << "all its health at once";

  PlasmaHoop* warm = Hoop("idle_duration = 0, charge_duration = 0, work_duration = 5, damage = 0, "
                          "calcination_inc = 0.5, zone_radius = 3, zone_half_height = 3");
  warm->SetPos(Vec3(40, 0, 0));
  BaseEntity* other = Car(Vec3(40, 0, 0));
  s_heat = 0.0f;
  PlasmaHoop::InstallCalcination(&RecordHeat);
  Run(warm, other, 1.5);
  PlasmaHoop::InstallCalcination(nullptr);
  EXPECT_EQ(HealthOf(other), 1000.0f);
  EXPECT_FLOAT_EQ(s_heat, 1.0f) << "two hits a second apart heat by 0.5 each";
  ASSERT_FALSE(warm->Victims().empty()) << "it was found and is on its cooldown";
}

// The hoop deals its hits as itself: a hoop with a victim effect hears each car it reaches through its
// own feedback record (the victim effect plays from there).
TEST_F(PlasmaHoopTest, ItHearsEveryVictimItReaches) {
  PlasmaHoop* h = Hoop("idle_duration = 0, charge_duration = 0, work_duration = 5, damage = 10, "
                       "victim_effect = 'fx_zap', zone_radius = 3, zone_half_height = 3");
  DamageFeedbackComponent* feedback = DamageFeedbackComponentType::Get(h);
  ASSERT_NE(feedback, nullptr) << "made for the victim effect";
  static EngineEntity* s_reached;
  s_reached = nullptr;
  feedback->damageDealtListeners.Add([](EngineEntity* damaged, const DamageInfo&, f32) { s_reached = damaged; });
  BaseEntity* car = Car(Vec3(0, 0, 0));
  Run(h, car, 0.5);
  EXPECT_FLOAT_EQ(HealthOf(car), 990.0f);
  EXPECT_EQ(s_reached, car);
}

TEST_F(PlasmaHoopTest, DamageLinesHitWhatCrossesThemWithoutAZone) {
  PlasmaHoop* h = Hoop("idle_duration = 0, charge_duration = 0, work_duration = 9, damage = 7, "
                       "damage_lines = { { start = V(-10, 0, 0), stop = V(10, 0, 0) }, { start = V(0, 5, 0) }, "
                       "{ start = V(-10, 0, 20), stop = V(10, 0, 20) } }");
  EXPECT_EQ(h->DamageLineCount(), 2u) << "the one without a stop is skipped";
  BaseEntity* crossing = Car(Vec3(5, 0, 0));
  BaseEntity* aside = Car(Vec3(5, 0, 10));
  Run(h, crossing, 0.5);
  EXPECT_FLOAT_EQ(HealthOf(crossing), 993.0f);
  EXPECT_FLOAT_EQ(HealthOf(aside), 1000.0f);
}

u32 s_damageFlags = 0;

TEST_F(PlasmaHoopTest, TheBodysContactBitsRideOnTheDamageKind) {
  // Bits 6 and 12 of the reached body's flags move to bits 18 and 23 of the damage flags, beside the kind.
  struct Case {
    u32 bodyFlags;
    u32 damageFlags;
  } cases[] = {{0u, 16u}, {1u << 6, 16u | (1u << 18)}, {1u << 12, 16u | (1u << 23)},
               {(1u << 6) | (1u << 12) | (1u << 7), 16u | (1u << 18) | (1u << 23)}};
  f32 x = 0.0f;
  for (const Case& c : cases) {
    PlasmaHoop* h = Hoop("idle_duration = 0, charge_duration = 0, work_duration = 5, damage = 10, "
                         "damage_type = 'flame', zone_radius = 3, zone_half_height = 3");
    h->SetPos(Vec3(x, 0, 0));
    BaseEntity* car = Car(Vec3(x, 0, 0));
    x += 40.0f;
    const RigidObjectComponent* body = car->GetRigidObject();
    ASSERT_TRUE(body && body->mainBody);
    body->mainBody->flags |= c.bodyFlags;
    s_damageFlags = 0;
    HealthComponentType::Get(car)->damagedListeners.Add(
        [](EngineEntity*, const DamageInfo& info, f32) { s_damageFlags = info.flags; });
    Run(h, car, 0.3);
    EXPECT_EQ(s_damageFlags, c.damageFlags) << c.bodyFlags;
  }
}

TEST_F(PlasmaHoopTest, TheDefinitionsDamageKindAndItsErrors) {
  TestLog log;
  struct Case {
    const char* fields;
    u32 bits;
    bool error;
  } cases[] = {{"damage_type = 'Saw'", 128u, false},
               {"damage_type = 'laser'", 1u, true},
               {"damage_type = 'frost'", 64u, false},
               {"", 1u, false}};
  for (const Case& c : cases) {
    log.Clear();
    PlasmaHoop* h = Hoop(c.fields);
    EXPECT_EQ(h->DamageTypeBits(), c.bits) << c.fields;
    EXPECT_EQ(log.Has(LOG_ERROR, "unknown damage_type"), c.error) << c.fields;
  }
  struct Rate {
    const char* fields;
    f32 interval;
  } rates[] = {{"damage_rate = 3600", 60.0f / 1800.0f}, {"damage_rate = 0", 60.0f / 2e-4f}, {"", 1.0f}};
  for (const Rate& r : rates) EXPECT_FLOAT_EQ(Hoop(r.fields)->DamageInterval(), r.interval) << r.fields;
  Hoop("damage_lines = { { stop = V(1, 0, 0) } }");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Def.hoop_def.damage_lines[0] doesn't have start and stop points"));
}

TEST_F(PlasmaHoopTest, ItsRecordIsTheStateAndAnUnknownStateIsIgnored) {
  PlasmaHoop* server = Hoop("");
  server->SetState(PlasmaHoop::kWorking);
  BitStream bits, copy;
  BitStreamDelta out(nullptr, &copy, &bits, nullptr);
  server->WriteNetState(SnapshotContext(), out);
  ASSERT_EQ(bits.bitsUsed, 8u);
  EXPECT_EQ(bits.data[0], 0x04) << "the state in eight bits";

  PlasmaHoop* client = Hoop("");
  client->m_stateFlags |= ENTITY_REPLICA;
  auto read = [&](u8 byte) {
    BitStream in(&byte, 1), readCopy;
    BitStreamDelta delta(nullptr, &readCopy, nullptr, &in);
    return client->ReadNetState(SnapshotContext(), delta);
  };
  EXPECT_TRUE(read(0x04));
  EXPECT_EQ(client->CurrentState(), PlasmaHoop::kWorking);
  EXPECT_TRUE(read(0x09));
  EXPECT_EQ(client->CurrentState(), PlasmaHoop::kWorking) << "state 9 is no state";
  EXPECT_TRUE(read(0x03));
  EXPECT_EQ(client->CurrentState(), PlasmaHoop::kCharging);
  BitStream empty(nullptr, 0), emptyCopy;
  BitStreamDelta none(nullptr, &emptyCopy, nullptr, &empty);
  EXPECT_FALSE(client->ReadNetState(SnapshotContext(), none));
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

}  // namespace
}  // namespace Game_GameEntity_PlasmaHoop_test
