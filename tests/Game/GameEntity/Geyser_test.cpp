// The geyser on real bodies: the column's lift and falloff, the push of a body near the base and none
// for one already rising fast enough, the phase cycle with its contact switch, deployed objects caught
// in the column destroyed on the next think, and the replicated record (its layout, a round trip and
// the records no geyser writes).
#include "Game/GameEntity/Geyser.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "../Entity/PhysicsPassSetup.h"
#include "ContentFixture.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_Geyser_test {
namespace {

using Bytes = std::vector<u8>;
Bytes BytesOf(const BitStream& s) { return Bytes(s.data, s.data + s.BytesUsed()); }
// The high four bits come first, so the byte 0xcf gives "cf" and the text reads in stream order.
std::string Hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (u8 c : b) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

class GeyserTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    // The geyser's physics step comes through the world's pre-physics pass.
    EntityPhysicsPrePostUpdateComponentType::Register();
    // The world is given the passes here because RunPrePhysics reaches the geyser's step through
    // them.
    world.Init(nullptr, &passes);
    // Charge, work and reload add up to a cycle of 2 + 3 + 1 = 6 s, which the phase test relies
    // on. The velocity of 10 is the rising speed at which the push stops.
    geyserDef = Def(Geyser::s_class, "geyser_def",
                    "force = 100, velocity = 10, radius = 1.5, height = 16, reload_time = 1, charge_time = 2, "
                    "work_time = 3");
    crateDef = Def(BaseEntity::s_class, "crate_def");
    crateDef->solidType = 2;
    crateDef->physicsFlags = ENTITY_PHYSICS_DYNAMIC;
    // The mass divides every push, so the expected speeds in these tests carry a factor of 1/10.
    crateDef->mass = 10.0f;
  }
  Geyser* MakeGeyser() { return static_cast<Geyser*>(Make(*geyserDef, "geyser", Vec3())); }
  // A dynamic 2 m box of 10 kg whose bottom is `bottom` above the geyser.
  EngineEntity* Crate(f32 bottom, const char* name = "crate") {
    // The position is the box's centre, so half its 2 m height is added: a bottom of 1 puts the
    // centre at y = 2.
    EngineEntity* e = Make(*crateDef, name, Vec3(0.0f, bottom + 1.0f, 0.0f));
    EXPECT_NE(Body(e), nullptr);
    return e;
  }
  // Gives null when the entity has no rigid component or the component has no main body yet, so
  // callers check the result before using it.
  static btRigidBody* Body(EngineEntity* e) {
    const RigidObjectComponent* c = FindEngineComponent<RigidObjectComponent>(e);
    return c && c->mainBody ? c->mainBody->body : nullptr;
  }
  // Thinks until the geyser works.
  void UntilWorking(Geyser* g) {
    // The limit of 200 steps of 0.05 s covers 10 s, longer than a whole cycle with its random
    // extra, so a geyser that never works fails the check below instead of looping forever. A step
    // is far shorter than the 3 s work phase and cannot jump over it.
    for (int i = 0; i < 200 && g->CurrentPhase() != Geyser::kWork; ++i) {
      g_FrameTimer.gameTime += 0.05;
      g->Think();
    }
    ASSERT_EQ(g->CurrentPhase(), Geyser::kWork);
  }
  PhysicsPassSetup passes;
  EntityDef* geyserDef = nullptr;
  EntityDef* crateDef = nullptr;
};

TEST_F(GeyserTest, TheColumnLiftsFullyAtItsBaseAndNotAtItsTop) {
  const Vec3 up(0, 1, 0);
  // The expected lift falls linearly with height, 1 - h/16, and stays at 0 above the top. The
  // falloff is 1 - (r/1.5)^2: at r = 0.75 the ratio is 0.5, giving 1 - 0.25 = 0.75. The two are
  // independent, so a hit outside the radius still has a lift of 0.75 at height 4.
  struct Case {
    const char* what;
    Vec3 hit;
    f32 lift, falloff;
  } cases[] = {
      {"at the base on the axis", Vec3(0, 0, 0), 1.0f, 1.0f},
      {"at the top", Vec3(0, 16, 0), 0.0f, 1.0f},
      {"above the top", Vec3(0, 20, 0), 0.0f, 1.0f},
      {"half way up, half way out", Vec3(0.75f, 8, 0), 0.5f, 0.75f},
      {"at the edge", Vec3(0, 4, 1.5f), 0.75f, 0.0f},
      {"outside the radius", Vec3(3, 4, 0), 0.75f, 0.0f},
  };
  for (const Case& c : cases) {
    const GeyserContact got = GeyserContactAt(c.hit, Vec3(), up, 1.5f, 16.0f);
    EXPECT_FLOAT_EQ(got.lift, c.lift) << c.what;
    EXPECT_FLOAT_EQ(got.radialFalloff, c.falloff) << c.what;
  }
  // With no radius the ratio of distance to radius has no value, so this case needs an answer of
  // its own.
  const GeyserContact none = GeyserContactAt(Vec3(), Vec3(), up, 0.0f, 16.0f);
  EXPECT_EQ(none.lift, 0.0f) << "a column of no width lifts nothing";
}

TEST_F(GeyserTest, AWorkingGeyserPushesABodyNearItsBaseUp) {
  Geyser* g = MakeGeyser();
  UntilWorking(g);
  EngineEntity* crate = Crate(1.0f);
  btRigidBody* body = Body(crate);
  ASSERT_NE(body, nullptr);
  world.RunPrePhysics(0.05f, 0, 1);
  EXPECT_EQ(g->Lift(), 0.0f) << "the column is swept only every 0.1 s";
  // The second 0.05 s completes the 0.1 s between sweeps, so this step finds the crate and pushes
  // it in the same call.
  world.RunPrePhysics(0.05f, 1, 1);
  // Found 1 m up a 16 m column: lift 15/16, on the axis; o = 15/16, so the box gains
  // 1/10 kg x 15/16 x 100 up (the normal's share points up too).
  EXPECT_NEAR(g->Lift(), 15.0f / 16.0f, 0.01f);
  EXPECT_NEAR(g->RadialFalloff(), 1.0f, 0.01f);
  EXPECT_EQ(Game::ResolveEntityReference(g->LiftedEntity()), crate);
  EXPECT_NEAR(body->getLinearVelocity().y(), 9.375f, 0.1f);

  // Rising at the target speed already: no push.
  body->setLinearVelocity(btVector3(0, 10, 0));
  // A step of 0.02 s is shorter than the sweep interval, so the geyser works on with the contact
  // it already has. The body moves at the definition's velocity of 10, and its speed must stay
  // there.
  g->OnPhysicsStep(0.02f);
  EXPECT_NEAR(body->getLinearVelocity().y(), 10.0f, 1e-4f);
}

TEST_F(GeyserTest, SpinIsCappedAndTurnedIntoDrift) {
  Geyser* g = MakeGeyser();
  UntilWorking(g);
  EngineEntity* crate = Crate(1.0f);
  btRigidBody* body = Body(crate);
  // A step of a full 0.1 s makes the sweep happen at once, so the crate is the lifted body before
  // its speeds are set by hand.
  g->OnPhysicsStep(0.1f);
  // Rising at 50, well past the target of 10, the crate gets no upward push, which leaves the spin
  // as the cause of the sideways speed checked below.
  body->setLinearVelocity(btVector3(0, 50, 0));
  // The spin is twice the limit of 7. The drift must come from the capped value: with 14 it would
  // be -1400 and not -700.
  body->setAngularVelocity(btVector3(0, 0, 14));
  g->OnPhysicsStep(0.02f);
  EXPECT_NEAR(body->getAngularVelocity().length(), 7.0f, 1e-3f) << "the limit";
  // w x up = (0, 0, 7) x (0, 1, 0) = (-7, 0, 0), times 1/10 kg x 1000.
  EXPECT_NEAR(body->getLinearVelocity().x(), -700.0f, 0.5f);
}

TEST_F(GeyserTest, ItWorksThreeSecondsOfEverySixAndOnlyThenTakesContacts) {
  // The first phase change comes after a random delay, and the seed makes it the same on every
  // run.
  SharedRandom::Seed(1);
  Geyser* g = MakeGeyser();
  g->Think();
  const f64 firstChange = g->PhaseEndTime();
  EXPECT_GE(firstChange, g_FrameTimer.gameTime);
  EXPECT_LT(firstChange, g_FrameTimer.gameTime + 1.0) << "the random extra is under a second";
  EXPECT_EQ(g->CurrentPhase(), Geyser::kReload);
  // Sampling starts just after the first change, so the random delay falls outside the measured
  // time.
  g_FrameTimer.gameTime = firstChange + 0.01;
  WorldEntityTally::ResetCounts();
  int working = 0, samples = 0;
  // Twelve seconds hold two whole cycles, hence 6 s of work whatever phase comes first. At 0.1 s a
  // step that is about 60 of 120 samples, and the tolerance of 0.02 leaves room for a sample or
  // two at the phase edges.
  for (f64 t = 0.0; t < 12.0; t += 0.1, ++samples) {
    g->Think();
    const bool work = g->CurrentPhase() == Geyser::kWork;
    working += work;
    EXPECT_EQ(g->BodyTakesContacts(), work) << t;
    g_FrameTimer.gameTime += 0.1;
  }
  EXPECT_NEAR(static_cast<f64>(working) / samples, 0.5, 0.02);
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::Geyser).acted, 2u) << "the battle's tally: an eruption each";
  // The tally is shared by the whole process, so the counts are cleared again for whatever runs
  // next.
  WorldEntityTally::ResetCounts();
}

TEST_F(GeyserTest, AGeyserWithNoPhaseTimesStaysInReload) {
  // The definition gives no phase times at all, so even 50 s later there is no phase to move on
  // to.
  Geyser* g = static_cast<Geyser*>(Make(*Def(Geyser::s_class, "still", "radius = 1"), "still", Vec3()));
  g->Think();
  g_FrameTimer.gameTime += 50.0;
  g->Think();
  EXPECT_EQ(g->CurrentPhase(), Geyser::kReload);
  EXPECT_EQ(g->m_height, 16.0f) << "the default height";
  // A height of 0 is raised to 0.01, since the lift is measured as a share of the height, and a
  // negative force becomes 0.
  Geyser* flat = static_cast<Geyser*>(Make(*Def(Geyser::s_class, "flat", "height = 0, force = -5"), "flat", Vec3()));
  EXPECT_EQ(flat->m_height, 0.01f);
  EXPECT_EQ(flat->m_force, 0.0f);
}

TEST_F(GeyserTest, ADeployedTurretInTheWorkingColumnIsDestroyedOnTheNextThink) {
  // In this test the name alone decides what is a turret, so the turret and the plain crate can
  // share one definition and differ only in how the geyser treats them.
  Gameplay().isTurret = [](const EngineEntity* e) { return e->GetName() == StringView("turret"); };
  Geyser* g = MakeGeyser();
  UntilWorking(g);
  EngineEntity* turret = Crate(2.0f, "turret");
  turret->m_setupFlags |= kEntityDamageable;
  HealthComponent* h = HealthComponentType::GetOrAdd(turret);
  // With 5000 health, a value at or below 0 after one think means outright destruction and not
  // ordinary contact damage.
  h->resists.health = h->resists.maxHealth = 5000.0f;
  // The physics step only queues the turret, which keeps its health until Think empties the queue.
  g->OnPhysicsStep(0.1f);
  EXPECT_EQ(g->PendingDestroyCount(), 1u);
  g->Think();
  EXPECT_EQ(g->PendingDestroyCount(), 0u);
  EXPECT_LE(HealthOf(turret), 0.0f);

  EngineEntity* crate = Crate(2.0f, "crate");
  HealthComponentType::GetOrAdd(crate)->resists.health = 50.0f;
  // The turret is taken away before the next sweep. Left in the column it could be found again,
  // and the count would no longer speak for the crate alone.
  turret->Remove();
  g->OnPhysicsStep(0.1f);
  EXPECT_EQ(g->PendingDestroyCount(), 0u) << "a plain body is only lifted";
}

TEST_F(GeyserTest, TheRecordTravelsAndRecordsNoGeyserWritesAreDropped) {
  BaseEntity* plain = static_cast<BaseEntity*>(Make(*Def(BaseEntity::s_class, "plain_def"), "plain", Vec3()));
  // Builds a record by hand: the base state from a plain entity, then the geyser's fields in the
  // order its reader takes them. This allows values that a geyser's own writer would not produce.
  // The lifted entity travels as its index plus one, so 9 is index 8.
  auto record = [&](u8 phase, u32 liftedPlusOne, f32 lift, f32 falloff) {
    BitStream bits, copy;
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    plain->WriteNetState(SnapshotContext(), out);
    out.WriteU8(phase);
    out.WriteVarUInt32(liftedPlusOne);
    out.WriteDelta64(ShortVec3::Pack(Vec3(0.5f, -1.0f, 0.25f)));
    out.WriteUInt32(PackDirectionSpherical(Vec3(0, -1, 0)));
    out.WriteFloat(lift);
    out.WriteFloat(falloff);
    return BytesOf(bits);
  };
  auto read = [](Geyser* g, const Bytes& bits) {
    BitStream in(bits.data(), static_cast<u32>(bits.size())), copy;
    BitStreamDelta delta(nullptr, &copy, nullptr, &in);
    return g->ReadNetState(SnapshotContext(), delta);
  };
  Geyser* client = MakeGeyser();
  // The geyser is marked as a replica for the reads, and the mark is taken off at the end, before
  // the world is shut down.
  client->m_stateFlags |= ENTITY_REPLICA;
  // The level serial is not among the fields written to the record. The reader fills it in from
  // here, which is why the lifted reference ends up with 7.
  GameRpcManager::SetLevelSerial(7);
  const Bytes good = record(2, 9, 0.5f, 0.25f);
  ASSERT_TRUE(read(client, good));
  EXPECT_EQ(client->CurrentPhase(), Geyser::kWork);
  EXPECT_EQ(client->LiftedEntity().index, 8);
  EXPECT_EQ(client->LiftedEntity().levelSerial, 7u);
  EXPECT_EQ(client->Lift(), 0.5f);
  EXPECT_EQ(client->RadialFalloff(), 0.25f);
  BitStream again, copy;
  BitStreamDelta out(nullptr, &copy, &again, nullptr);
  client->WriteNetState(SnapshotContext(), out);
  EXPECT_EQ(Hex(BytesOf(again)), Hex(good)) << "what was read is written back bit for bit";
  // Phase 2, lifted id + 1 = 9, the packed offset and normal, lift 0.5, falloff 0.25.
  EXPECT_EQ(Hex(good), "0204ffcf80207fc781007fbf80400000001f8000401f00") << "the record's layout";

  TestLog log;
  // Each row spoils one field and keeps the others in range. Phases run from 0 to 2, so 3 is the
  // first value out of range, and lift and falloff must lie between 0 and 1.
  struct Bad {
    const char* what;
    u8 phase;
    f32 lift, falloff;
  } bad[] = {{"phase 3", 3, 0.5f, 0.5f}, {"a lift that is no number", 1, std::nanf(""), 0.5f},
             {"a falloff past 1", 1, 0.5f, 2.0f}, {"a negative lift", 0, -0.5f, 0.5f}};
  for (const Bad& b : bad) {
    // The read still succeeds, because the record had its full length; only its values are
    // dropped. The truncated record further down is the case that returns false.
    EXPECT_TRUE(read(client, record(b.phase, 1, b.lift, b.falloff))) << b.what;
    EXPECT_EQ(client->CurrentPhase(), Geyser::kWork) << b.what << ": the last good record stays";
    EXPECT_EQ(client->Lift(), 0.5f) << b.what;
  }
  EXPECT_TRUE(log.Has(LOG_ERROR, "Geyser::ReadNetState"));
  // The falloff is written last, so losing two bytes cuts into that field.
  const Bytes cut(good.begin(), good.end() - 2);
  EXPECT_FALSE(read(client, cut)) << "a record cut short fails";
  EXPECT_EQ(client->Lift(), 0.5f);
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

}  // namespace
}  // namespace Game_GameEntity_Geyser_test

namespace Game_GameEntity_Geyser_test {
namespace {

// The level's precache step asks each content class for what its definition names.
TEST_F(GeyserTest, ContentClassesPrecacheTheAssetsTheirDefinitionsName) {
  // The lists name what must be collected, not all that the fields mention: the geyser's contact
  // effect and the laser's impact type are given but not expected.
  struct Case {
    const ClassDescriptor* cls;
    const char* fields;
    std::vector<const char*> effects;
    std::vector<const char*> models;
  } cases[] = {
      {&Geyser::s_class, "charge_effect = 'fx_charge', work_effect = 'fx_work', contact_effect = 'fx_hit'",
       {"fx_charge", "fx_work"}, {}},
      {&CablePath::s_class, "cable_model = 'models/cable', burning_effect = 'fx_fire'", {"fx_fire"}, {"models/cable"}},
      {&PlasmaHoop::s_class, "victim_effect = 'fx_zap', work_effect = 'fx_ring'", {"fx_zap", "fx_ring"}, {}},
      {&Smasher::s_class, "ready_effect = 'fx_warn'", {"fx_warn"}, {}},
      {&PlasmaLaser::s_class, "beam_loop_effect = 'fx_beam', impact_type = 'laser'", {"fx_beam"}, {}},
  };
  for (const Case& c : cases) {
    PreservedAssetSet set;
    ASSERT_TRUE(PrecacheHandlerTable::Precache(set, *Def(*c.cls, "precached", c.fields), nullptr)) << c.fields;
    for (const char* e : c.effects)
      EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern(StringView(e))), set.effects.end())
          << e;
    for (const char* m : c.models)
      EXPECT_NE(std::find(set.models.begin(), set.models.end(), NameTable::Intern(StringView(m))), set.models.end())
          << m;
    // The size check catches an effect that was collected but not listed. Models are only checked
    // for presence, without a count.
    EXPECT_EQ(set.effects.size(), c.effects.size()) << c.fields;
  }
}

}  // namespace
}  // namespace Game_GameEntity_Geyser_test
