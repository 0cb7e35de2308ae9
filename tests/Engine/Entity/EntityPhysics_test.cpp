// Physics forwarding of entities over real bodies: velocities through the parent chain, velocities
// kept while the model loads, forces, mass, centre of mass; and the script methods that reach them.
#include <btBulletDynamicsCommon.h>

#include <cfloat>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsObject.h"
#include "EntitySceneSupport.h"
#include "EntityScriptSupport.h"

namespace entitytest {
namespace Engine_Entity_EntityPhysics_test {
namespace {

// Gives entities real Bullet bodies without going through their own physics setup, since
// ModelEntity only counts InitPhysics calls. The fixture therefore keeps lists of what it made and
// takes it apart itself.
class EntityPhysicsTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    Physics::Init();
  }
  // The order matters. Scripts stop while entities still exist, and components let go of their
  // bodies before those are destroyed. The base TearDown then shuts the world down while Physics
  // is still up, and Physics goes last.
  void TearDown() override {
    if (ScriptSystem::Get()) ScriptSystem::Shutdown();
    // The component is looked up again because a test may have removed it; the entity itself must
    // still exist here, so a test must not sweep an entity that was given a body.
    for (EngineEntity* e : withBodies)
      if (RigidObjectComponent* r = FindEngineComponent<RigidObjectComponent>(e)) r->mainBody = nullptr;
    for (RigidObject* o : bodies) o->Destroy();
    Physics::FlushDeletions();
    SceneFixture::TearDown();
    Physics::Shutdown();
  }
  // A dynamic sphere body of that mass as the entity's main body.
  RigidObject* GiveBody(EngineEntity* e, f32 mass, const Vec3& at = Vec3(0, 0, 0)) {
    // The body is placed at the given point and not at the entity's position, so a test that moves
    // an entity has to pass a matching point. The sphere has a radius of 0.5.
    RigidObject* o = Physics::CreateRigidObject(nullptr, Pose{at, Quat::Identity()}, Vec3::One(), Pose{},
                                                new btSphereShape(0.5f), 0, 1, mass, 0.0f, 0.0f);
    bodies.push_back(o);
    withBodies.push_back(e);
    CreateEngineComponent<RigidObjectComponent>(e)->mainBody = o;
    return o;
  }
  std::vector<RigidObject*> bodies;
  std::vector<EngineEntity*> withBodies;
};

Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

TEST_F(EntityPhysicsTest, VelocitiesComeFromTheBodyOrThroughTheParent) {
  ModelEntity* car = CreateModelEntity("car");
  ModelEntity* wheel = CreateModelEntity("wheel");
  ModelEntity* loose = CreateModelEntity("loose");
  ASSERT_TRUE(car->AttachChild(wheel));
  // Only the car has a body, so whatever the wheel answers has to come through its parent.
  RigidObject* body = GiveBody(car, 10.0f);
  car->SetLinearVelocity(Vec3(1, 2, 3));
  car->SetAngularVelocity(Vec3(0, 1, 0));
  EXPECT_EQ(V(body->body->getLinearVelocity()), Vec3(1, 2, 3));
  EXPECT_EQ(wheel->GetLinearVelocity(), Vec3(1, 2, 3)) << "a wheel without body answers its car's";
  EXPECT_EQ(wheel->GetAngularVelocity(), Vec3(0, 1, 0));
  EXPECT_EQ(loose->GetLinearVelocity(), Vec3(0, 0, 0)) << "top of a hierarchy without body";
  // v + w x (p - centre): (1, 2, 3) + (0, 1, 0) x (1, 0, 0) = (1, 2, 2).
  EXPECT_EQ(car->GetPointVelocity(Vec3(1, 0, 0)), Vec3(1, 2, 2));

  // A destroyed body of its own answers through the parent too.
  RigidObject* own = GiveBody(wheel, 1.0f);
  // The flag is set by hand on a body that still exists, which makes the wheel skip its own body
  // and answer the car's (1, 2, 3). It is cleared again below, before TearDown calls Destroy on
  // the body.
  own->flags |= kObjectDestroyed;
  EXPECT_EQ(wheel->GetLinearVelocity(), Vec3(1, 2, 3));
  own->flags &= ~kObjectDestroyed;

  // A sleeping body answers zero.
  body->body->setActivationState(ISLAND_SLEEPING);
  // Changing the activation state leaves the velocity stored in the Bullet body as it was, so the
  // zero comes from the check of the state.
  EXPECT_EQ(car->GetLinearVelocity(), Vec3(0, 0, 0));
  EXPECT_EQ(car->GetMass(), FLT_MAX) << "an inactive body counts as the largest float";
  body->body->setActivationState(ACTIVE_TAG);
  EXPECT_FLOAT_EQ(car->GetMass(), 10.0f);
  // No body in the chain gives 0, which keeps this case apart from the FLT_MAX of an inactive one.
  EXPECT_EQ(loose->GetMass(), 0.0f);
}

TEST_F(EntityPhysicsTest, AVelocitySetWhileTheModelLoadsIsAppliedWhenItArrives) {
  RenderModel& m = models.Add("models/crate", 1, 0);
  // The state has to be set before SetModel, so that the entity finds the model still loading and
  // keeps a load record.
  m.state = RENDER_MODEL_LOADING;
  ModelEntity* e = CreateModelEntity("crate");
  e->SetModel(Name("models/crate"), SkinRequest{}, true);
  // There is no body yet to take the velocity, so it is kept in the load record together with a
  // flag that asks for it to be applied.
  e->SetLinearVelocity(Vec3(0, 0, 7));
  const EntityModelLoadComponent* r = FindEngineComponent<EntityModelLoadComponent>(e);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->state & ENTITY_MODEL_LOAD_APPLY_VELOCITY);
  EXPECT_EQ(r->velocity, Vec3(0, 0, 7));
  // The body appears with the model (as InitPhysics would make it).
  RigidObject* body = GiveBody(e, 2.0f);
  // The body has to be in place before this frame step, because the step sees the loaded state and
  // hands the kept velocity to the main body.
  m.state = RENDER_MODEL_LOADED;
  Frame();
  EXPECT_EQ(V(body->body->getLinearVelocity()), Vec3(0, 0, 7));
}

TEST_F(EntityPhysicsTest, ForcesGoToTheFirstBodyUpTheChain) {
  ModelEntity* hull = CreateModelEntity("hull");
  ModelEntity* turret = CreateModelEntity("turret");
  ModelEntity* alone = CreateModelEntity("alone");
  ASSERT_TRUE(hull->AttachChild(turret));
  RigidObject* body = GiveBody(hull, 2.0f);
  // The turret has no body, so the hull's body of mass 2 takes the impulse: 4 / 2 = 2.
  turret->AddForceAtPos(Vec3(4, 0, 0), Vec3(0, 0, 0), 1);  // impulse: dv = F / m
  EXPECT_EQ(V(body->body->getLinearVelocity()), Vec3(2, 0, 0));
  // Mode 2 adds its value undivided: 2 + 1 = 3, where an impulse would have given 2.5.
  turret->AddForceAtPos(Vec3(1, 0, 0), Vec3(0, 0, 0), 2);  // velocity change, whatever the mass
  EXPECT_FLOAT_EQ(body->body->getLinearVelocity().x(), 3.0f);
  turret->AddForceAtPos(Vec3(100, 0, 0), Vec3(0, 0, 0), 5);  // unknown mode: nothing
  turret->AddForceAtPos(Vec3(6, 0, 0), Vec3(0, 0, 0), 0);    // force: for the next step
  // The velocity is still 3 because mode 5 did nothing and mode 0 only adds to the total force,
  // which acts when the simulation steps. No step runs here, so the 6 can be read back whole.
  EXPECT_FLOAT_EQ(body->body->getLinearVelocity().x(), 3.0f);
  EXPECT_FLOAT_EQ(body->body->getTotalForce().x(), 6.0f);
  alone->AddForceAtPos(Vec3(1, 0, 0), Vec3(0, 0, 0), 1);  // no body anywhere: nothing happens
  // Without a body the centre of mass falls back to the entity's centre; with one it is the body's
  // position, here the origin GiveBody uses by default.
  EXPECT_EQ(alone->GetPhysicsCMassPos(), alone->GetCenter());
  EXPECT_EQ(hull->GetPhysicsCMassPos(), Vec3(0, 0, 0));
}

// The x and y of a Vec3 value.
int Xy(lua_State* L) {
  Vec3 v;
  ScriptValueAccess::ReadVec3(L, 1, v);
  lua_pushnumber(L, v.x);
  lua_pushnumber(L, v.y);
  return 2;
}

TEST_F(EntityPhysicsTest, ScriptsReachBodiesSkinsAndBones) {
  ASSERT_TRUE(ScriptSystem::Create());
  ScriptSystem* sys = ScriptSystem::Get();
  lua_State* L = sys->State();
  lua_register(L, "Vec3", &MakeVec3);
  lua_register(L, "Xy", &Xy);
  models.Add("models/tank", 3, 2);
  ModelEntity* tank = CreateModelEntity("tank");
  tank->SetModel(Name("models/tank"), SkinRequest{}, false);
  // Bone 1 is raised by 2 while the entity stays at the origin, so a y of 2 can only come from the
  // bone.
  tank->m_pose->bones[1] = Matrix4::Compose(Vec3(1, 1, 1), Quat(), Vec3(0, 2, 0));
  GiveBody(tank, 4.0f);
  sys->PushObject(tank);
  lua_setglobal(L, "e");
  // The error text is returned in place of "ok", so a failed comparison prints the script's own
  // message.
  auto run = [&](const char* text) {
    return sys->RunScriptChunk(text, "=test", false) ? std::string("ok") : sys->LastError();
  };
  // The body has mass 4, so the impulse adds 4 / 4 = 1 to the velocity of 1; the next snippet
  // expects 2.
  ASSERT_EQ(run("e:SetLinearVelocity(Vec3(1, 0, 0)) e:AddForceAtPos(Vec3(4, 0, 0), e:GetPos(), 1)"), "ok");
  ASSERT_EQ(run("x = Xy(e:GetLinearVelocity()) assert(x == 2, x)"), "ok");
  ASSERT_EQ(run("assert(e:GetMass() == 4)"), "ok");
  ASSERT_EQ(run("e:SetSkin('skin1') assert(e:GetSkin() == 'skin1')"), "ok");
  ASSERT_EQ(run("x, y = Xy(e:GetBoneWorldPos('bone1')) assert(y == 2, y)"), "ok");
  ASSERT_EQ(run("x, y = Xy(e:GetBoneWorldPos('nothing')) assert(y == 0, y)"), "ok") << "bone 0: the origin";
  // This only shows that both calls accept their arguments and run without a script error.
  ASSERT_EQ(run("e:SetGravityEnabled(false) e:SetLockedAxes(7)"), "ok");
  // Teleport places (moved = false), MovePos moves.
  ASSERT_EQ(run("e:MovePos(Vec3(1, 0, 0))"), "ok");
  EXPECT_TRUE(tank->lastMoved);
  lua_register(L, "Quat", &MakeQuat);
  ASSERT_EQ(run("e:Teleport(Vec3(9, 0, 0), Quat(0, 0, 0, 1), Vec3(1, 1, 1))"), "ok");
  EXPECT_FALSE(tank->lastMoved) << "a teleport is a placement";
  EXPECT_EQ(tank->GetTransform().position, Vec3(9, 0, 0));
  // A wrong mode argument comes back as the script's error text, which makes the run return
  // something other than "ok".
  const std::string bad = run("e:AddForceAtPos(Vec3(1, 0, 0), Vec3(0, 0, 0), 'x')");
  EXPECT_NE(bad.find("number expected"), std::string::npos) << bad;
}

}  // namespace
}  // namespace Engine_Entity_EntityPhysics_test

}  // namespace entitytest
