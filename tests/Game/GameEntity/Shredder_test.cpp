// The shredder on real bodies: its eighteen cells from the bounds, a car on a top cell pulled down by
// the retraction velocity and damaged once a check (checks rot_time apart while something is caught),
// a loose body on a bottom cell pushed out and not damaged, a player's own car marked in the caught
// mask, shredders linked to one spline sound (heard through it while they catch the local player's
// car, leaving it one by one), and its record (active, caught mask, the cell flags) with the client's
// copy applying it.
#include "Game/GameEntity/Shredder.h"

#include <gtest/gtest.h>

#include <vector>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "ContentFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/SplineSoundLinks.h"

namespace Game_GameEntity_Shredder_test {

// What the shredder takes for a car: the class registry's "Car".
class FakeCar : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS_NAMED(FakeCar, BaseEntity, "Car");

namespace {

EngineEntity* s_playersCar = nullptr;
EngineEntity* PlayersCar(u32 slot) { return slot == 3 ? s_playersCar : nullptr; }

class ShredderTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    Rtti::RegisterClass(&FakeCar::s_class);
    StartWorld();
    carDef = Def(FakeCar::s_class, "car_def");
    looseDef = Def(BaseEntity::s_class, "loose_def");
    for (EntityDef* d : {carDef, looseDef}) {
      d->solidType = 2;
      d->physicsFlags = ENTITY_PHYSICS_DYNAMIC;
    }
  }
  void TearDown() override {
    Shredder::InstallPlayerCar(nullptr);
    s_playersCar = nullptr;
    ContentFixture::TearDown();
  }
  // A 14 x 2 x 14 shredder (the unit bounds scaled by 7, 1, 7): each cell 4.67 m wide.
  Shredder* Make(const char* fields, const Vec3& at = Vec3()) {
    auto* s = static_cast<Shredder*>(ContentFixture::Make(*Def(Shredder::s_class, "shredder_def", fields), "shredder", at));
    Transform t = s->GetTransform();
    t.scale = Vec3(7, 1, 7);
    s->SetTransform(t);
    return s;
  }
  BaseEntity* Body(EntityDef* def, const Vec3& at) {
    auto* e = static_cast<BaseEntity*>(ContentFixture::Make(*def, "body", at));
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.health = h->resists.maxHealth = 500.0f;
    return e;
  }
  static Vec3 Velocity(EngineEntity* e) {
    const btVector3 v = e->GetRigidObject()->mainBody->body->getLinearVelocity();
    return Vec3(v.x(), v.y(), v.z());
  }
  static void Step(Shredder* s, f64 dt) {
    g_FrameTimer.gameTime += dt;
    s->Think();
  }
  EntityDef* carDef = nullptr;
  EntityDef* looseDef = nullptr;
};

TEST_F(ShredderTest, EighteenCellsTileTheTopAndBottomFaces) {
  Shredder* s = Make("");
  const f32 t = 2.0f / 3.0f;
  struct Row {
    u32 cell;
    Vec3 point;
  } rows[] = {{0, Vec3(0, 1, 0)},   {1, Vec3(0, 1, t)},    {2, Vec3(0, 1, -t)},  {4, Vec3(t, 1, t)},
              {8, Vec3(-t, 1, -t)}, {9, Vec3(0, -1, 0)}, {14, Vec3(t, -1, -t)}, {17, Vec3(-t, -1, -t)}};
  for (const Row& r : rows) {
    EXPECT_NEAR(s->CellPoint(r.cell).x, r.point.x, 1e-5f) << r.cell;
    EXPECT_NEAR(s->CellPoint(r.cell).y, r.point.y, 1e-5f) << r.cell;
    EXPECT_NEAR(s->CellPoint(r.cell).z, r.point.z, 1e-5f) << r.cell;
  }
  EXPECT_NEAR(s->CellHalfSize().x, 1.0f / 3.0f, 1e-5f);
  EXPECT_NEAR(s->CellHalfSize().y, 0.5f, 1e-5f);
  EXPECT_EQ(s->RotTime(), 0.1f);
  EXPECT_EQ(s->RetractionVelocity(), 1.0f);
  EXPECT_EQ(s->Damage(), 0.0f);
}

TEST_F(ShredderTest, ACarOnTheTopIsPulledDownAndDamagedOnceACheck) {
  Shredder* s = Make("damage = 10");
  BaseEntity* car = Body(carDef, Vec3(0, 1.8f, 0));  // on the top centre cell only
  Step(s, 0.0);
  EXPECT_TRUE(s->Active());
  EXPECT_TRUE(s->CellActive(0));
  for (u32 i = 1; i < Shredder::kCellCount; ++i) EXPECT_FALSE(s->CellActive(i)) << i;
  EXPECT_NEAR(Velocity(car).y, -1.0f, 1e-3f) << "down by the retraction velocity";
  EXPECT_FLOAT_EQ(HealthOf(car), 490.0f);
  Step(s, 0.05);
  EXPECT_FLOAT_EQ(HealthOf(car), 490.0f) << "the next check comes rot_time later";
  Step(s, 0.06);
  EXPECT_FLOAT_EQ(HealthOf(car), 480.0f);
  EXPECT_NEAR(Velocity(car).y, -2.0f, 1e-3f);
}

TEST_F(ShredderTest, ALooseBodyBelowIsPushedOutAndNotDamaged) {
  Shredder* s = Make("damage = 10", Vec3(40, 0, 0));
  BaseEntity* loose = Body(looseDef, Vec3(40, -1.8f, 0));
  Step(s, 0.0);
  EXPECT_TRUE(s->CellActive(9));
  EXPECT_NEAR(Velocity(loose).y, -1.0f, 1e-3f) << "out of the bottom face, not into it";
  EXPECT_FLOAT_EQ(HealthOf(loose), 500.0f);
}

TEST_F(ShredderTest, APlayersOwnCarIsMarkedCaught) {
  Shredder::InstallPlayerCar(&PlayersCar);
  Shredder* s = Make("");
  BaseEntity* car = Body(carDef, Vec3(0, 1.8f, 0));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  Step(s, 0.0);
  EXPECT_EQ(s->CaughtPlayers(), 0u) << "slot 3 drives another car";
  s_playersCar = car;
  Step(s, 0.2);
  EXPECT_EQ(s->CaughtPlayers(), 1u << 3);
}

// The links' sound calls: which machines were silenced and what the spline sound's "active" became.
struct RecordingAudio final : SplineSoundAudio {
  bool ChannelPlaying(EngineEntity&, i32) override { return false; }
  void StopChannel(EngineEntity& e, i32) override { stopped.push_back(&e); }
  void StartWorkSound(EngineEntity& e) override { started.push_back(&e); }
  void SetSplineActive(EngineEntity&, f32 v) override { active = v; }
  std::vector<EngineEntity*> stopped, started;
  f32 active = -1.0f;
};

TEST_F(ShredderTest, ShreddersOfOneSplineSoundAreHeardThroughItUntilTheLastGoes) {
  SplineSoundLinks::Reset();
  EngineEntity* belt = ContentFixture::Make(*Def(SplineSound::s_class, "belt_def"), "belt", Vec3(0, 50, 0));
  Shredder* a = Make("");
  Shredder* b = Make("", Vec3(60, 0, 0));
  for (Shredder* s : {a, b}) {
    s->m_splineSoundGuid = belt->m_guid;
    s->Spawn(s->GetTransform(), s->Def()->scriptTable, nullptr);
  }
  ASSERT_EQ(SplineSoundLinks::Count(), 1u);
  EXPECT_EQ(SplineSoundLinks::MachineCount(0), 2u);

  // The local player's (slot 3) own car caught by a: a is heard through the spline; b, idle, is silent.
  Shredder::InstallPlayerCar(&PlayersCar);
  BaseEntity* car = Body(carDef, Vec3(0, 1.8f, 0));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  s_playersCar = car;
  Step(a, 0.0);
  Step(b, 0.0);
  RecordingAudio audio;
  SplineSoundLinks::Update(world.Container(), g_FrameTimer.gameTime, 3, 0, audio);
  EXPECT_EQ(audio.active, 1.0f);
  EXPECT_EQ(audio.stopped, (std::vector<EngineEntity*>{a, b}));
  EXPECT_TRUE(audio.started.empty());
  RecordingAudio other;
  SplineSoundLinks::Update(world.Container(), g_FrameTimer.gameTime + 1.0, 1, 0, other);
  EXPECT_EQ(other.active, 0.0f) << "another player does not hear it through the spline";
  EXPECT_EQ(other.started, (std::vector<EngineEntity*>{a})) << "the working one plays its own";

  a->Remove();
  EXPECT_EQ(SplineSoundLinks::MachineCount(0), 1u);
  b->Remove();
  EXPECT_EQ(SplineSoundLinks::Count(), 0u);
}

TEST_F(ShredderTest, ItsRecordIsTheActiveFlagTheCaughtMaskAndTheCells) {
  Shredder* server = Make("");
  Body(carDef, Vec3(0, 1.8f, 0));
  Step(server, 0.0);
  BitStream bits, copy;
  BitStreamDelta out(nullptr, &copy, &bits, nullptr);
  server->WriteNetState(SnapshotContext(), out);
  std::vector<u8> record(bits.data, bits.data + bits.BytesUsed());
  // One bit active, the caught mask in 32 bits, then the cells from 0: only cell 0 is set.
  ASSERT_EQ(bits.bitsUsed, 51u);
  EXPECT_EQ(record, (std::vector<u8>{0x80, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00}));

  Shredder* client = Make("", Vec3(80, 0, 0));
  client->m_stateFlags |= ENTITY_REPLICA;
  BitStream in(record.data(), static_cast<u32>(record.size())), readCopy;
  BitStreamDelta delta(nullptr, &readCopy, nullptr, &in);
  ASSERT_TRUE(client->ReadNetState(SnapshotContext(), delta));
  EXPECT_TRUE(client->Active());
  EXPECT_TRUE(client->CellActive(0));
  EXPECT_FALSE(client->CellActive(9));
  EXPECT_EQ(client->CaughtPlayers(), 0u);

  std::vector<u8> cut(record.begin(), record.begin() + 1);
  BitStream shortIn(cut.data(), 1), shortCopy;
  BitStreamDelta shortDelta(nullptr, &shortCopy, nullptr, &shortIn);
  EXPECT_FALSE(client->ReadNetState(SnapshotContext(), shortDelta)) << "a record cut short";
  EXPECT_TRUE(client->CellActive(0)) << "what was held stays";
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

}  // namespace
}  // namespace Game_GameEntity_Shredder_test
