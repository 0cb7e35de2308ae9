#include "Game/WorldEntities/WarningVolume.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/WorldEntityTally.h"
#include "VolumeFixtures.h"

namespace Game_WorldEntities_WarningVolume_test {
namespace {

class WarnedCar : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS_NAMED(WarnedCar, BaseEntity, "Car");

class WarningVolumeTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    for (ClassDescriptor* cd : {&PathObject::s_class, &TriggerVolume::s_class, &WarnedCar::s_class})
      Rtti::RegisterClass(cd);
    RegisterWarningVolumes();
    EngineFlags::SetBattleClient(false);  // the authority
    world.Shutdown();
    world.Init(nullptr, &setup);
    system = WarningVolumeSystem::Of(&world);
    ASSERT_NE(system, nullptr);
    def.classRecord = &WarningVolume::s_class;
    def.nameId = NameTable::Intern(StringView("warning_def"));
    carDef.classRecord = &WarnedCar::s_class;
    carDef.nameId = NameTable::Intern(StringView("car_def"));
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 3, static_cast<u8>(Game::ERelationshipKind::Friend));
  }
  // A 10 x 10 square at x0, from height -1 to 2, of group 1.
  WarningVolume* Volume(f32 x0) {
    std::vector<Vec3> square = volumetest::Square(10.0f);
    for (Vec3& p : square) p.x += x0;
    const XmlNode node = volumetest::PathElement(docs, square);
    auto* v = static_cast<WarningVolume*>(
        world.Container().CreateEntity(&def, WarningVolume::s_class, Guid(), NameTable::Intern(StringView("warning")),
                                       3, &node, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(v, nullptr);
    EXPECT_TRUE(v->SetAttribute("surface", "2"));
    EXPECT_TRUE(v->SetAttribute("bottom", "1"));
    v->SetRelationshipGroup(1);
    return v;
  }
  BaseEntity* Car(i32 group, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    auto* c = static_cast<BaseEntity*>(world.Container().CreateEntity(
        &carDef, WarnedCar::s_class, Guid(), NameTable::Intern(StringView("car")), 3, nullptr, t, 0, nullptr, false));
    EXPECT_NE(c, nullptr);
    c->SetRelationshipGroup(group);
    c->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(c);
    h->resists.health = h->resists.maxHealth = 100.0f;
    return c;
  }
  void Step() { system->Update(WorldSystemContext{0, 0.1f}); }

  volumetest::WarningWorldSetup setup;
  WarningVolumeSystem* system = nullptr;
  EntityDef def, carDef;
  std::vector<std::unique_ptr<XmlDocument>> docs;
};

// A hostile car entering two volumes keeps the first expiry; leaving one keeps the warning, leaving
// both ends it; a friendly car is never warned.
TEST_F(WarningVolumeTest, WarningsFollowTheHostileVolumesACarIsIn) {
  WarningVolume* west = Volume(0.0f);
  WarningVolume* east = Volume(5.0f);
  EXPECT_EQ(system->Volumes().Size(), 2u);
  EXPECT_FALSE(west->IsThinkEnabled());
  BaseEntity* car = Car(2, Vec3(7, 0, 5));
  BaseEntity* friendCar = Car(3, Vec3(7, 0, 5));
  BaseEntity* plain = Fighter("plain", 2);

  west->OnTriggerEnter(car);
  g_FrameTimer.gameTime += 3.0;
  east->OnTriggerEnter(car);
  west->OnTriggerEnter(friendCar);
  west->OnTriggerEnter(plain);
  ASSERT_EQ(system->Warnings().Count(), 1u) << "only the hostile car";
  EXPECT_EQ(system->Warnings().At(0).expiry, 110.0) << "the first entry's expiry stays";
  EXPECT_EQ(system->FindWarningVolume(car), east);

  west->OnTriggerLeave(car);  // still inside the east volume
  EXPECT_EQ(system->Warnings().Count(), 1u);
  Transform away = Transform::Identity();
  away.position = Vec3(-50, 0, -50);
  car->SetTransform(away);  // now outside both
  east->OnTriggerLeave(car);
  EXPECT_EQ(system->Warnings().Count(), 0u);
  EXPECT_EQ(system->FindWarningVolume(car), nullptr);
}

// Still inside when the time runs out, the car is killed; a removed volume leaves the list and drops
// its warnings; a warning time of 0 kills at the next update.
TEST_F(WarningVolumeTest, ExpiredWarningsKillAndGoneVolumesDropTheirs) {
  WorldEntityTally::ResetCounts();
  using WorldEntityTally::Kind;
  WarningVolume* v = Volume(0.0f);
  BaseEntity* car = Car(2, Vec3(5, 0, 5));
  v->OnTriggerEnter(car);
  Step();
  EXPECT_EQ(Health(car)->resists.health, 100.0f);
  EXPECT_EQ(WorldEntityTally::Of(Kind::WarningVolume).acted, 1u) << "the warning";
  EXPECT_EQ(WorldEntityTally::Of(Kind::WarningVolume).amount, 0.0);
  g_FrameTimer.gameTime += 10.0;
  Step();
  EXPECT_LE(Health(car)->resists.health, 0.0f);
  // The wreck stays warned until it goes: only the blow that found it alive counts.
  Step();
  EXPECT_EQ(WorldEntityTally::Of(Kind::WarningVolume).acted, 2u);
  EXPECT_EQ(WorldEntityTally::Of(Kind::WarningVolume).amount, 1.0) << "one car destroyed";
  EXPECT_EQ(WorldEntityTally::Of(Kind::WarningVolume).placed, 1u);

  WarningVolume* quick = Volume(20.0f);
  quick->m_warningTime = 0.0f;
  BaseEntity* second = Car(2, Vec3(25, 0, 5));
  quick->OnTriggerEnter(second);
  Step();
  EXPECT_LE(Health(second)->resists.health, 0.0f);

  BaseEntity* third = Car(2, Vec3(25, 0, 5));
  quick->OnTriggerEnter(third);
  quick->Remove();
  EXPECT_EQ(system->Volumes().Size(), 1u);
  Step();
  EXPECT_EQ(system->FindWarningVolume(third), nullptr);
}

// The navigation cell test sees the listed volumes; the record names entities by network id.
TEST_F(WarningVolumeTest, BoxesAndTheRecord) {
  WarningVolume* v = Volume(0.0f);
  EXPECT_TRUE(system->OverlapsBox(Aabb{Vec3(4, 0, 4), Vec3(6, 1, 6)})) << "inside the area";
  EXPECT_TRUE(system->OverlapsBox(Aabb{Vec3(-1, 0, -1), Vec3(1, 1, 1)})) << "around a corner point";
  EXPECT_FALSE(system->OverlapsBox(Aabb{Vec3(20, 0, 20), Vec3(22, 1, 22)}));
  EXPECT_FALSE(system->OverlapsBox(Aabb{Vec3(4, 10, 4), Vec3(6, 11, 6)})) << "above the volume";

  BaseEntity* car = Car(2, Vec3(5, 0, 5));
  car->m_networkId = 7;
  v->m_networkId = 9;
  v->OnTriggerEnter(car);
  BitStream copy, wire, readCopy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  system->WriteNetState(w);
  car->m_networkId = kNoNetworkId;
  v->m_networkId = kNoNetworkId;
  BitStreamDelta r(nullptr, &readCopy, nullptr, &wire);
  WarningList read;
  ASSERT_TRUE(read.Read(r, 0.0, 0.0));
  ASSERT_EQ(read.Count(), 1u);
  EXPECT_EQ(read.At(0).target, 7u);
  EXPECT_EQ(read.At(0).volume, 9u);
}

// A car deployed by a skill is not warned unless it is a nested car; nor is one whose replicated state
// suspends its per-update work.
TEST_F(WarningVolumeTest, CarFlagsDecideWhetherACarIsWarned) {
  static CarFlags flags;
  Gameplay().carFlags = [](const EngineEntity*, CarFlags* out) {
    *out = flags;
    return true;
  };
  WarningVolume* v = Volume(0.0f);
  struct Case {
    bool deployed, nested, suspended, warned;
  } cases[] = {{false, false, false, true}, {true, false, false, false}, {true, true, false, true},
               {false, true, false, true},  {false, false, true, false}, {true, true, true, false}};
  for (const Case& c : cases) {
    flags = CarFlags{c.deployed, c.nested, c.suspended};
    BaseEntity* car = Car(2, Vec3(5, 0, 5));
    EXPECT_EQ(v->CanWarn(car), c.warned) << c.deployed << c.nested << c.suspended;
    v->OnTriggerEnter(car);
    EXPECT_EQ(system->FindWarningVolume(car) == v, c.warned);
  }
}

// The system's record travels on its one channel, sent on demand: every change of the warnings marks
// it for the snapshot manager.
TEST_F(WarningVolumeTest, TheRecordIsMarkedForSendingAtEveryChange) {
  EXPECT_EQ(system->Replication().channelCount, 1);
  EXPECT_EQ(system->ReplicationChannel(0), 1u);
  static int marks;
  marks = 0;
  struct HooksBack {
    ~HooksBack() { EntityWorldSystem::s_netHooks = EntityWorldSystem::NetHooks{}; }
  } back;
  EntityWorldSystem::s_netHooks.markDirty = [](EntityWorldSystem& s, i32 channel) {
    EXPECT_TRUE(s.IsA(WarningVolumeSystem::s_class));
    EXPECT_EQ(channel, -1);
    ++marks;
  };
  WarningVolume* v = Volume(0.0f);
  BaseEntity* car = Car(2, Vec3(5, 0, 5));
  v->OnTriggerEnter(car);
  EXPECT_EQ(marks, 1);
  Step();
  EXPECT_EQ(marks, 1) << "nothing changed";
  Transform away = Transform::Identity();
  away.position = Vec3(-50, 0, -50);
  car->SetTransform(away);
  v->OnTriggerLeave(car);
  EXPECT_EQ(marks, 2);
  system->Reset();
  EXPECT_EQ(marks, 3);
}

}  // namespace
}  // namespace Game_WorldEntities_WarningVolume_test
