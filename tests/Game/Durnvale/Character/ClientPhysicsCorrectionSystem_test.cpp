// The correction records in a real world: the system blends replicas' bodies each frame, the entity
// follows its body, sleeping bodies stay asleep, and the character's variant writes back through its
// own interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Entity/PhysicsWorldFixture.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Entity/GameWorldSystems.h"

namespace Game_Durnvale_Character_ClientPhysicsCorrectionSystem_test {
namespace {

// Runs the correction system against a real physics world. Each Replica has its own body and
// record; a test starts a blend on the record, steps the system by hand and reads the body back
// from its motion state. The record holds the progress of the blend, so each step carries on from
// the one before.
class CorrectionWorld : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterClientPhysicsCorrection();  // the kind before the world takes its storages
    PhysicsWorldFixture::SetUp();
    // The fixture's own system, bound once the world exists. Tests call it directly, so the time
    // that passes is exactly what they hand in.
    system.Initialize(world);
  }
  void TearDown() override {
    for (EngineEntity* e : owners) e->GetRigidObject()->mainBody = nullptr;  // the fixture destroys them
    // The switch is global, and one test turns it off. Resetting it here keeps correction on for
    // the next test even if that one stops early.
    Client_Correction_Enabled.ResetToDefault();
    PhysicsWorldFixture::TearDown();
  }
  // A replica with a dynamic box body at the origin and its correction record.
  EngineEntity* Replica(const char* name) {
    EngineEntity* e = Entity(name);
    // The flag must be set before the record is added, since AddClientPhysicsCorrection dies on an
    // entity that is no replica.
    e->m_stateFlags |= ENTITY_REPLICA;
    const ShapeDesc d = Box(Vec3(0.5f, 0.5f, 0.5f));
    e->GetRigidObject()->mainBody = Body(e, Vec3(0, 0, 0), &d, 1, 2.0f);
    // Remembered so that TearDown can detach the body from each entity before the base fixture
    // destroys the bodies.
    owners.push_back(e);
    EXPECT_NE(AddClientPhysicsCorrection(e), nullptr);
    return e;
  }
  static RigidObject* MainBody(EngineEntity* e) { return e->GetRigidObject()->mainBody; }
  static Vec3 BodyPosition(EngineEntity* e) { return FromBullet(MainBody(e)->motionState.world).position; }

  ClientPhysicsCorrectionSystem system;
  std::vector<EngineEntity*> owners;
};

TEST_F(CorrectionWorld, TheSystemBlendsTheBodyAndTheEntityFollows) {
  EngineEntity* e = Replica("blended");
  ClientPhysicsCorrection* c = GetClientPhysicsCorrection(e);
  ASSERT_EQ(AddClientPhysicsCorrection(e), c);  // one record per entity
  // A blend over 1.0 s from rest at the origin to x = 1, with a linear velocity of 2 along z and a
  // spin of 1 about y. The false returned goes with a blend that is still to run.
  ASSERT_FALSE(c->SetupMotion(Vec3(), Vec3(1, 0, 0), Quat::Identity(), Quat::Identity(), Vec3(), Vec3(0, 0, 2), Vec3(),
                              Vec3(0, 1, 0), 6.0f, 0.8f, 1.0f));
  // The world's pre-physics pass (stage 1) runs it before each step, with the step's time.
  for (u32 i = 0; i < 5; ++i) system.PrePhysics(0.1f, i, 1);
  // Five steps of 0.1 s are half of the blend, so position, velocity and spin all stand halfway:
  // 0.5, 1.0 and 0.5.
  EXPECT_NEAR(BodyPosition(e).x, 0.5f, 1e-4f);
  EXPECT_NEAR(e->GetTransform().position.x, 0.5f, 1e-4f);
  EXPECT_NEAR(e->GetLinearVelocity().z, 1.0f, 1e-4f);
  EXPECT_NEAR(e->GetAngularVelocity().y, 0.5f, 1e-4f);
  // Update moves the same blend on. The steps now add up to 1.1 s, past the end, and the body must
  // stop at the target, not overshoot it, with the record inactive.
  for (int i = 0; i < 6; ++i) system.Update(0.1f);
  EXPECT_NEAR(BodyPosition(e).x, 1.0f, 1e-4f);
  EXPECT_NEAR(e->GetTransform().position.x, 1.0f, 1e-4f);
  EXPECT_FALSE(c->IsActive());
}

// Replicas pile up all battle (wrecks keep their bodies): the frame's list of owners has the live
// entities' room from its first frame, so a new high of them takes no block.
TEST_F(CorrectionWorld, ANewHighOfReplicasTakesNoBlockInTheFrame) {
  Replica("first");
  // The first frame may allocate, as this is where the list gets its room. Only the later frame is
  // measured.
  system.Update(0.1f);
  for (int i = 0; i < 40; ++i) Replica(("more" + std::to_string(i)).c_str());
  // Read after the 40 replicas are made, so their own allocations do not count and only the update
  // lies between the two readings.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  system.Update(0.1f);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
}

TEST_F(CorrectionWorld, NothingBlendsWhileCorrectionIsSwitchedOff) {
  EngineEntity* e = Replica("held");
  ASSERT_FALSE(
      GetClientPhysicsCorrection(e)->SetupPose(Vec3(), Vec3(1, 0, 0), Quat::Identity(), Quat::Identity(), 6.0f, 1.0f));
  Client_Correction_Enabled.SetInt(0);
  // Half of the blend's time passes while correction is off. The body must not move, and the
  // record must not use up that time either.
  system.Update(0.5f);
  EXPECT_EQ(BodyPosition(e), Vec3(0, 0, 0));
  EXPECT_TRUE(GetClientPhysicsCorrection(e)->IsActive());
  Client_Correction_Enabled.SetInt(1);
  system.Update(0.5f);
  // The blend resumes where it stood: 0.5 s of 1.0 s gives x = 0.5. Had the time spent switched
  // off counted, x would be 1.0 here.
  EXPECT_NEAR(BodyPosition(e).x, 0.5f, 1e-4f);
}

TEST_F(CorrectionWorld, ASleepingBodyStaysAsleepWhereTheCorrectionPutsIt) {
  EngineEntity* e = Replica("sleeper");
  // Forced, because Bullet's plain setActivationState does not override every state.
  MainBody(e)->body->forceActivationState(ISLAND_SLEEPING);
  ASSERT_FALSE(
      GetClientPhysicsCorrection(e)->SetupPose(Vec3(), Vec3(0, 0, 1), Quat::Identity(), Quat::Identity(), 6.0f, 0.2f));
  system.Update(0.1f);
  // One step of 0.1 s in a blend of 0.2 s puts the body halfway. It has moved, yet the check below
  // finds it still asleep.
  EXPECT_NEAR(BodyPosition(e).z, 0.5f, 1e-4f);
  EXPECT_EQ(MainBody(e)->body->getActivationState(), ISLAND_SLEEPING);
}

TEST_F(CorrectionWorld, RecordsAreForReplicasOnly) {
  EngineEntity* authority = Entity("authority");
  EXPECT_EQ(GetClientPhysicsCorrection(authority), nullptr);
  EXPECT_EQ(GetClientPhysicsCorrection(nullptr), nullptr);
  // The death test runs the call in a child process, so this process and its world carry on
  // unharmed.
  EXPECT_DEATH(AddClientPhysicsCorrection(authority), "");
  EngineEntity* e = Replica("removed");
  // The world's storage has to honour the record type's own alignment, not just a default one.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GetClientPhysicsCorrection(e)) % alignof(ClientPhysicsCorrection), 0u);
  RemoveClientPhysicsCorrection(e);
  EXPECT_EQ(GetClientPhysicsCorrection(e), nullptr);
  system.Update(0.1f);  // nothing left to blend
}

TEST_F(CorrectionWorld, TheDefinitionSaysWhetherLargeRotationsSnap) {
  ASSERT_TRUE(ScriptSystem::Create());
  struct Case {
    const char* table;
    bool snapRotation;
  };
  const Case cases[] = {{"{}", true},
                        {"{ snap_rotation = false }", false},
                        {"{ snap_rotation = true }", true},
                        {"{ snap_rotation = 0 }", true}};  // not a boolean: the default
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string chunk = std::string("CorrectionDef = ") + c.table;
    // Puts the case's table into a Lua global, from where it is fetched onto the stack and
    // wrapped.
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("correction"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "CorrectionDef");
    {
      ScriptTable table = ScriptTable::FromStack(L);
      // The wrapper keeps its own hold on the table, so the stack can be levelled at once.
      lua_pop(L, 1);
      // Must be set before Replica is called: snapRotation is expected on the record as soon as it
      // has been added.
      def.scriptTable = &table;
      EngineEntity* e = Replica("defined");
      EXPECT_EQ(GetClientPhysicsCorrection(e)->snapRotation, c.snapRotation);
      // The table is a local of this block. Cleared here, the definition is not left pointing at a
      // dead object, and the wrapper itself is gone before the script system shuts down.
      def.scriptTable = nullptr;
    }
  }
  ScriptSystem::Shutdown();
}

TEST_F(CorrectionWorld, TheGamesWorldsRunTheSystemInStageOne) {
  // Both registrations come before Init, and the stage list is read only after it.
  RegisterGameWorldSystemClasses();
  RegisterClientPhysicsCorrection();  // again: still one system
  GameWorldSetup setup;
  EntityWorld game;
  game.Init(nullptr, &setup);
  // Counted instead of just looked for, since a double registration would show up as 2.
  u32 found = 0;
  for (const EntityWorldSystem* s : game.StageList(EntityWorld::STAGE1))
    if (s->IsA(ClientPhysicsCorrectionSystem::s_class)) ++found;
  EXPECT_EQ(found, 1u);
  game.Shutdown();
}

// A character as the correction sees it.
struct FakeCharacter final : CorrectedCharacterBody {
  // What ReadBodyPose returns. When false, the correction has no body to work on.
  bool hasBody = true;
  Vec3 position;
  Quat rotation = Quat::Identity();
  Vec3 linear, angular;
  // Kept apart from position, so that a test can tell a move of the character's own transform from
  // a write to its body.
  Vec3 ownPosition;
  i32 activation = 1;
  // A count and not a flag, so that waking the body twice would be noticed.
  u32 woken = 0;
  bool ReadBodyPose(Vec3& p, Quat& r) const override {
    p = position;
    r = rotation;
    return hasBody;
  }
  void ReadControllerVelocity(Vec3& l, Vec3& a) const override {
    l = linear;
    a = angular;
  }
  void WriteBodyPose(const Vec3& p, const Quat& r) override {
    position = p;
    rotation = r;
  }
  void WriteControllerVelocity(const Vec3& l, const Vec3& a) override {
    linear = l;
    angular = a;
  }
  void MoveOwnTransform(const Vec3& p, const Quat&) override { ownPosition = p; }
  i32 BodyActivationState() const override { return activation; }
  void ActivateBody() override { ++woken; }
};

TEST(CharacterCorrection, WritesBodyControllerAndTransformAndWakesOnlySleepers) {
  // A plain test without the world fixture, so it has to set up the console variables itself.
  CVarRegistry::Init();
  struct Case {
    i32 activation;
    bool wakes;
  };
  // The two waking cases are those for which Bullet's isActive() is false.
  const Case cases[] = {
      {ACTIVE_TAG, false}, {ISLAND_SLEEPING, true}, {DISABLE_DEACTIVATION, false}, {DISABLE_SIMULATION, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.activation);
    ClientPhysicsCorrection c;
    FakeCharacter character;
    character.activation = k.activation;
    EXPECT_FALSE(ApplyCharacterPhysicsCorrection(&c, character, 0.1f));  // idle: nothing written
    ASSERT_FALSE(c.SetupMotion(Vec3(), Vec3(2, 0, 0), Quat::Identity(), Quat::Identity(), Vec3(), Vec3(4, 0, 0), Vec3(),
                               Vec3(), 6.0f, 0.8f, 1.0f));
    // Half of the 1.0 s blend: x is 1 of 2 and the velocity 2 of 4. The idle call before it had no
    // blend to advance, so its 0.1 s does not count.
    ASSERT_TRUE(ApplyCharacterPhysicsCorrection(&c, character, 0.5f));
    EXPECT_NEAR(character.position.x, 1.0f, 1e-4f);
    EXPECT_NEAR(character.ownPosition.x, 1.0f, 1e-4f);
    EXPECT_NEAR(character.linear.x, 2.0f, 1e-4f);
    EXPECT_EQ(character.woken, k.wakes ? 1u : 0u);
  }
  ClientPhysicsCorrection c;
  FakeCharacter bodiless;
  bodiless.hasBody = false;
  ASSERT_FALSE(c.SetupPose(Vec3(), Vec3(1, 0, 0), Quat::Identity(), Quat::Identity(), 6.0f, 1.0f));
  // The blend is active, but with no body to read the call reports that nothing was applied.
  EXPECT_FALSE(ApplyCharacterPhysicsCorrection(&c, bodiless, 0.5f));
  EXPECT_TRUE(c.IsActive());  // kept for when the body is back
  // A null record is allowed and gives the same false as an idle one.
  EXPECT_FALSE(ApplyCharacterPhysicsCorrection(nullptr, bodiless, 0.5f));
}

}  // namespace
}  // namespace Game_Durnvale_Character_ClientPhysicsCorrectionSystem_test
