/*
 * Drives hurt volumes by hand: a test moves the global game clock, reports entities that enter or
 * leave, runs a think pass and reads back health and recorded heat. Each volume is built from a
 * path square and gets its strengths as text attributes. Ticks are half a second apart, so damage
 * 10 takes 5 health per tick. Entities still inside and entities that left with a tick pending are
 * held in two lists, and the tests check how records move between them. The clock and the heat
 * service are global, so the fixture takes its service out again.
 */
#include "Game/WorldEntities/HurtEntitiesVolume.h"

#include <gtest/gtest.h>

#include <vector>

#include "Game/Entity/DamageFixture.h"
#include "Game/WorldEntities/Services/CalcinationServices.h"
#include "VolumeFixtures.h"

namespace Game_WorldEntities_HurtEntitiesVolume_test {
namespace {

// Records the calls in order and reports success, so the size of `calls` is the number of heat
// ticks dealt so far.
struct HeatLog final : CalcinationServices {
  bool AddCalcination(EngineEntity* entity, f32 amount, f32 strength) override {
    calls.push_back({entity, amount, strength});
    return true;
  }
  struct Call {
    EngineEntity* entity;
    f32 amount, strength;
  };
  std::vector<Call> calls;
};

class HurtVolumeTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    for (ClassDescriptor* cd : {&PathObject::s_class, &TriggerVolume::s_class, &HurtEntitiesVolume::s_class})
      Rtti::RegisterClass(cd);
    CalcinationServices::Install(&heat);
    def.classRecord = &HurtEntitiesVolume::s_class;
    def.nameId = NameTable::Intern(StringView("hurt_def"));
  }
  void TearDown() override {
    // Taken out before the base tears down: the service is a member of this fixture, and a pointer
    // left installed would dangle in the next test.
    CalcinationServices::Install(nullptr);
    DamageFixture::TearDown();
  }
  // A 10 x 10 square from height -1 to 2.
  HurtEntitiesVolume* Volume(f32 damage, f32 calcination, const char* attributes = "") {
    const XmlNode node = volumetest::PathElement(docs, volumetest::Square(10.0f), attributes);
    auto* v = static_cast<HurtEntitiesVolume*>(
        world.Container().CreateEntity(&def, HurtEntitiesVolume::s_class, Guid(), NameTable::Intern(StringView("hurt")),
                                       3, &node, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(v, nullptr);
    // The strengths go in as text, so the attribute parsing is part of what is tested: 10.0f
    // becomes "10". The longest "%g" output of a float is far below 32 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%g", damage);
    EXPECT_TRUE(v->SetAttribute("damage", text));
    std::snprintf(text, sizeof text, "%g", calcination);
    EXPECT_TRUE(v->SetAttribute("calcination", text));
    // These two are distances from the path's plane: 2 up and 1 down give the heights -1 to 2.
    EXPECT_TRUE(v->SetAttribute("surface", "2"));
    EXPECT_TRUE(v->SetAttribute("bottom", "1"));
    return v;
  }
  // One think pass at game time `t`, as the world runs it: only while thinking is on.
  static void At(HurtEntitiesVolume* v, f64 t) {
    // The clock moves even when thinking is off. The check below lets a volume that switched
    // itself off stay off, so a later pass does nothing to it.
    g_FrameTimer.gameTime = t;
    if (v->IsThinkEnabled()) v->Think();
  }
  f32 HealthOf(EngineEntity* e) { return Health(e)->resists.health; }

  HeatLog heat;
  EntityDef def;
  // Owns the XML documents for the path elements, so they last as long as the fixture.
  std::vector<std::unique_ptr<XmlDocument>> docs;
};

// The hit at 100.0 makes the next one due at 100.5. Leaving at 100.2 and returning at 100.3 must
// keep that due time; treating the car as a newcomer would hit it at 100.3 and show 990 two steps
// too early.
TEST_F(HurtVolumeTest, SteppingOutAndBackKeepsThePendingTick) {
  HurtEntitiesVolume* v = Volume(10.0f, 0.0f);  // 5 per tick
  BaseEntity* car = Fighter("car", 1, 1000.0f);
  g_FrameTimer.gameTime = 100.0;
  v->OnTriggerEnter(car);
  struct Step {
    f64 t;
    int event;  // 0 none, 1 leave, 2 enter (before the think)
    f32 health;
  } steps[] = {
      {100.0, 0, 995.0f}, {100.2, 1, 995.0f}, {100.3, 2, 995.0f},  // back in: no extra hit
      {100.4, 0, 995.0f}, {100.5, 0, 990.0f}, {100.9, 0, 990.0f}, {101.0, 0, 985.0f},
  };
  for (const Step& s : steps) {
    // Set before the event, because At moves the clock only afterwards and the enter or leave
    // would otherwise happen at the previous step's time.
    g_FrameTimer.gameTime = s.t;
    if (s.event == 1) v->OnTriggerLeave(car);
    if (s.event == 2) v->OnTriggerEnter(car);
    At(v, s.t);
    EXPECT_FLOAT_EQ(HealthOf(car), s.health) << s.t;
  }
  // Entering twice tracks the entity once.
  v->OnTriggerEnter(car);
  EXPECT_EQ(v->Inside().Size(), 1u);
}

// The car leaves at 100.1 with its next tick due at 100.5. At 100.4 the record must still exist,
// in case the car returns; at 100.6 the tick has passed, the record goes and the empty volume
// stops thinking. Health stays at 995, the one hit from 100.0.
TEST_F(HurtVolumeTest, LeavingForGoodDropsTheRecordOnceItsTickPassed) {
  HurtEntitiesVolume* v = Volume(10.0f, 0.0f);
  BaseEntity* car = Fighter("car", 1, 1000.0f);
  g_FrameTimer.gameTime = 100.0;
  v->OnTriggerEnter(car);
  At(v, 100.0);
  g_FrameTimer.gameTime = 100.1;
  v->OnTriggerLeave(car);
  At(v, 100.4);
  EXPECT_EQ(v->Left().Size(), 1u);
  EXPECT_TRUE(v->IsThinkEnabled());
  At(v, 100.6);
  EXPECT_TRUE(v->Left().Empty());
  EXPECT_FALSE(v->IsThinkEnabled());
  At(v, 101.0);
  EXPECT_FLOAT_EQ(HealthOf(car), 995.0f);
}

TEST_F(HurtVolumeTest, HeatOnlyVolumeHeatsEveryTickAndDamagesNothing) {
  HurtEntitiesVolume* v = Volume(0.0f, 2.0f);
  BaseEntity* car = Fighter("car", 1, 1000.0f);
  g_FrameTimer.gameTime = 100.0;
  v->OnTriggerEnter(car);
  // Four passes but three ticks: 100.25 falls between the ticks at 100.0 and 100.5. Unlike damage,
  // the heat amount is passed on whole per tick, 2 and not 1.
  for (f64 t : {100.0, 100.25, 100.5, 101.0}) At(v, t);
  ASSERT_EQ(heat.calls.size(), 3u);
  for (const HeatLog::Call& c : heat.calls) {
    EXPECT_EQ(c.entity, car);
    EXPECT_FLOAT_EQ(c.amount, 2.0f);
    EXPECT_FLOAT_EQ(c.strength, 5.0f);
  }
  EXPECT_FLOAT_EQ(HealthOf(car), 1000.0f);
}

TEST_F(HurtVolumeTest, VolumesThatCannotActStopThinking) {
  BaseEntity* car = Fighter("car", 1, 1000.0f);
  HurtEntitiesVolume* idle = Volume(0.0f, 0.0f);
  HurtEntitiesVolume::ApplyStartStates();  // an enabled volume starts thinking
  EXPECT_TRUE(idle->IsThinkEnabled());
  g_FrameTimer.gameTime = 100.0;
  // With a car inside, the volume can't be stopping for lack of a target: the two zero strengths
  // are the reason.
  idle->OnTriggerEnter(car);
  ASSERT_TRUE(idle->IsThinkEnabled());
  At(idle, 100.0);
  EXPECT_FALSE(idle->IsThinkEnabled());

  // Both strengths are set here, so the start state alone has to keep it from acting. Were it
  // active, the passes at 100.0 and 100.5 would take 10 health and heat the car.
  HurtEntitiesVolume* disabled = Volume(10.0f, 1.0f);
  EXPECT_TRUE(disabled->SetAttribute("start_disabled", "1"));  // the level's attributes follow the spawn
  EXPECT_TRUE(disabled->InResetList());
  HurtEntitiesVolume::ApplyStartStates();
  EXPECT_TRUE(disabled->Disabled());
  EXPECT_TRUE(disabled->InResetList());  // every later reset applies the start state again
  disabled->OnTriggerEnter(car);
  At(disabled, 100.0);
  At(disabled, 100.5);
  EXPECT_FALSE(disabled->IsThinkEnabled());
  EXPECT_FLOAT_EQ(HealthOf(car), 1000.0f);
  EXPECT_TRUE(heat.calls.empty());
}

// Clients keep the base's state of a volume: its one channel is replicated from construction.
TEST_F(HurtVolumeTest, TheVolumesChannelIsReplicated) {
  HurtEntitiesVolume* v = Volume(1.0f, 0.0f);
  EXPECT_EQ(v->ReplicationChannel(0), 1u);
  EXPECT_EQ(v->Replication().channels.Size(), 1u);
}

TEST_F(HurtVolumeTest, FriendsAreSpared) {
  HurtEntitiesVolume* v = Volume(10.0f, 1.0f);
  ASSERT_TRUE(v->SetRelationshipGroup(4));
  // Group 4 counts group 5 as a friend, while nothing is set for group 6. Friendship spares the
  // ally from damage and heat alike, which is why one heat call is expected for two entities
  // inside.
  ASSERT_TRUE(relations.SetRelationship(4, 5, static_cast<u8>(Game::ERelationshipKind::Friend)));
  BaseEntity* ally = Fighter("ally", 5, 1000.0f);
  BaseEntity* other = Fighter("other", 6, 1000.0f);
  g_FrameTimer.gameTime = 100.0;
  v->OnTriggerEnter(ally);
  v->OnTriggerEnter(other);
  At(v, 100.0);
  EXPECT_FLOAT_EQ(HealthOf(ally), 1000.0f);
  EXPECT_FLOAT_EQ(HealthOf(other), 995.0f);
  ASSERT_EQ(heat.calls.size(), 1u);
  EXPECT_EQ(heat.calls[0].entity, other);
}

TEST_F(HurtVolumeTest, CarInsideOwesOneHitAtOnce) {
  HurtEntitiesVolume* v = Volume(10.0f, 0.0f);
  BaseEntity* car = Fighter("car", 1, 1000.0f);
  HurtEntitiesVolume::OweHitToCar(car, Vec3(50.0f, 0.0f, 5.0f));  // outside: owes nothing
  EXPECT_TRUE(v->Left().Empty());
  // The call names no volume: the position decides which one owes the hit. The debt is kept in the
  // list of those who left, although the car never entered, so it is paid once and then dropped
  // like any other departed record.
  HurtEntitiesVolume::OweHitToCar(car, Vec3(5.0f, 0.0f, 5.0f));
  ASSERT_EQ(v->Left().Size(), 1u);
  At(v, 100.0);
  EXPECT_FLOAT_EQ(HealthOf(car), 995.0f);
  At(v, 100.3);
  EXPECT_FLOAT_EQ(HealthOf(car), 995.0f);
  At(v, 100.6);  // the owed hit's tick has passed: dropped, not repeated
  EXPECT_FLOAT_EQ(HealthOf(car), 995.0f);
  EXPECT_TRUE(v->Left().Empty());
}

TEST_F(HurtVolumeTest, ScriptSwitchesAndTheResetsStartState) {
  HurtEntitiesVolume* v = Volume(10.0f, 0.0f);
  ASSERT_TRUE(v->SetAttribute("start_disabled", "1"));
  HurtEntitiesVolume::ApplyStartStates();
  EXPECT_FALSE(v->IsActive());

  // A car that enters while the volume is off is remembered and hurt at the first think after Activate.
  BaseEntity* car = Fighter("car", 1, 1000.0f);
  g_FrameTimer.gameTime = 100.0;
  v->OnTriggerEnter(car);
  // A pass while the volume is off deals nothing but must not drop the car, or Activate would have
  // nobody to hurt at 101.0.
  At(v, 100.0);
  EXPECT_FLOAT_EQ(HealthOf(car), 1000.0f);
  EXPECT_EQ(v->Inside().Size(), 1u);
  v->Activate();
  v->Activate();  // twice is once
  EXPECT_TRUE(v->IsActive());
  EXPECT_TRUE(v->IsThinkEnabled());
  At(v, 101.0);
  EXPECT_FLOAT_EQ(HealthOf(car), 995.0f);

  // Deactivate forgets who was inside: the car stays but is not hurt until it enters again.
  v->Deactivate();
  v->Deactivate();
  EXPECT_FALSE(v->IsActive());
  EXPECT_TRUE(v->Inside().Empty());
  EXPECT_TRUE(v->Left().Empty());
  EXPECT_TRUE(v->IsThinkEnabled());  // the next think turns itself off
  At(v, 102.0);
  EXPECT_FALSE(v->IsThinkEnabled());
  v->Activate();
  At(v, 103.0);
  EXPECT_FLOAT_EQ(HealthOf(car), 995.0f);
  // Entering again makes the car a newcomer, so it is hit at the same clock time as the pass
  // before, 995 to 990.
  v->OnTriggerEnter(car);
  At(v, 103.0);
  EXPECT_FLOAT_EQ(HealthOf(car), 990.0f);

  // A reset gives the level's state back; a script switching after the reset wins.
  HurtEntitiesVolume::ApplyStartStates();
  EXPECT_FALSE(v->IsActive());
  EXPECT_TRUE(v->Inside().Empty());
  v->Activate();
  EXPECT_TRUE(v->IsActive());
}

TEST_F(HurtVolumeTest, AClientCopyIsNotSwitched) {
  HurtEntitiesVolume* v = Volume(10.0f, 0.0f);
  v->m_stateFlags = static_cast<u8>(v->m_stateFlags | ENTITY_REPLICA);
  const bool before = v->IsActive();
  // Both switches are tried because one of them asks for the state the volume already has and
  // would prove nothing by itself.
  v->Activate();
  EXPECT_EQ(v->IsActive(), before);
  v->Deactivate();
  EXPECT_EQ(v->IsActive(), before);
}

TEST_F(HurtVolumeTest, ScriptsSeeTheThreeSwitchesInOrder) {
  // The start-up's registry reset hands every class its method table.
  const ScriptMethodDesc* methods = HurtEntitiesVolume::s_class.scriptMethods;
  // Used when the class record has no table yet: walks the registrations and stops at the first
  // one for this class, since `methods` is then set.
  for (ScriptMethodRegistration* r = ScriptMethodRegistrationHead; r && !methods; r = r->next)
    if (r->cls == &HurtEntitiesVolume::s_class) methods = r->methods;
  ASSERT_NE(methods, nullptr);
  const char* expected[] = {"Activate", "Deactivate", "IsActive"};
  for (u32 i = 0; i < 3; ++i) EXPECT_STREQ(methods[i].name, expected[i]);
  // An entry without a name ends the table, so this also proves that there are exactly three
  // methods.
  EXPECT_EQ(methods[3].name, nullptr);
}

}  // namespace
}  // namespace Game_WorldEntities_HurtEntitiesVolume_test
