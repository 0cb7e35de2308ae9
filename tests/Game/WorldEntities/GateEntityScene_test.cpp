// The gate entity on a real physics world: spawn and bodies, the proximity rule with an obstruction,
// actions, death, the reset and the replicated record between two copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/Services/GateServices.h"
#include "PhysicsSceneFixture.h"

extern "C" {
#include <lua.h>
}

namespace Game_WorldEntities_GateEntityScene_test {
namespace {

struct FakeGateServices final : GateServices {
  EngineEntity* PlayerEntity(u32 slot) const override { return players[slot]; }
  void RefreshObstacles(GateEntity& gate) override { refreshed.push_back(gate.Obstacles().Active()); }
  void EntityKilled(EngineEntity& e) override { killed.push_back(&e); }
  void PlayBlowEffect(EngineEntity& e) override { blown.push_back(&e); }
  EngineEntity* players[GateState::kPlayerSlots] = {};
  std::vector<u32> refreshed;  // the active mask at each navigation update
  std::vector<EngineEntity*> killed, blown;
};

// A gate of four metres by two (bounds ±1 scaled by (2, 1, 1) around y = 1) with a static box body,
// one door leaf that switches off while open, a car clip, and a bad entry.
constexpr const char* kGateDef = R"({
  auto_open_distance = 5, auto_close_distance = 10, destroy_on_killed = true,
  physics = { mass = 5 },
  additional_physics = {
    { box_min = V(-1, -1, -0.2), box_max = V(1, 1, 0.2), disable_on_open = true, mass = 1 },
    { box_min = V(-1, -1, -1), box_max = V(1, 1, 1), car_clip = true },
    { box_min = V(0, 0, 0), box_max = V(1, 0, 1) },
  } })";

class GateEntityScene : public PhysicsSceneFixture, public ILogListener {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class, &AnimatedEntity::s_class, &Breakable::s_class, &GateEntity::s_class});
    LogDispatcher::AddListener(this, LOG_ERROR);
    gameentitytest::RegisterVec3Constructor();
    RegisterEntityCoreComponentTypes();
    RegisterNavigationComponentTypes();
    OpenWorld();
    GateServices::Install(&services);
    g_FrameTimer.gameTime = 10.0;
  }
  void TearDown() override {
    GateServices::Install(nullptr);
    PhysicsSceneFixture::TearDown();
    LogDispatcher::RemoveListener(this);
    g_FrameTimer.gameTime = 0.0;
  }
  void Write(u32, const char*, int, const char* text) override { errors.emplace_back(text); }
  bool LoggedContaining(const std::string& part) const {
    for (const std::string& e : errors)
      if (e.find(part) != std::string::npos) return true;
    return false;
  }

  GateEntity* MakeGate(const char* text, bool replica = false, const Vec3& at = Vec3(0, 1, 0), u32 model = 0) {
    tables.push_back(std::make_unique<ScriptTable>(gameentitytest::DefinitionTable(text)));
    defs.push_back(std::make_unique<EntityDef>());
    EntityDef& def = *defs.back();
    def.classRecord = &GateEntity::s_class;
    def.nameId = entitytest::Name("iron_gate");
    def.scriptTable = tables.back().get();
    def.solidType = 2;  // a box of the bounds
    def.physicsFlags = ENTITY_PHYSICS_STATIC;
    def.damageable = true;
    def.health = 50.0f;
    def.model = model;
    EngineEntity* e =
        world.Container().CreateEntity(&def, GateEntity::s_class, entitytest::MakeGuid(++seed),
                                       entitytest::Name("gate"), 3, nullptr, Place(at), 0, nullptr, false);
    // Without a game network the copy is marked by hand; what it reads does not depend on the mark.
    if (e && replica) e->m_stateFlags |= ENTITY_REPLICA;
    EXPECT_TRUE(e && e->IsA(GateEntity::s_class));
    return static_cast<GateEntity*>(e);
  }
  EngineEntity* MakePlayer(const Vec3& at) {
    playerDef.classRecord = &BaseEntity::s_class;
    playerDef.nameId = entitytest::Name("player_def");
    return world.Container().CreateEntity(&playerDef, BaseEntity::s_class, entitytest::MakeGuid(++seed),
                                          entitytest::Name("player"), 3, nullptr, Place(at), 0, nullptr, false);
  }
  void Frame(GateEntity* gate, f64 seconds = 0.1) {
    g_FrameTimer.gameTime += seconds;
    gate->Think();
  }
  static bool InWorld(const RigidObject* body) { return body->world != nullptr && !body->IsDestroyed(); }

  FakeGateServices services;
  std::unique_ptr<entitytest::FakeModelManager> models;
  std::unique_ptr<Scene> scene;
  EntityDef playerDef;
  std::vector<std::unique_ptr<ScriptTable>> tables;
  std::vector<std::unique_ptr<EntityDef>> defs;
  std::vector<std::string> errors;
};

TEST_F(GateEntityScene, SpawnBuildsTheBodiesAndTakesTheObstacleFromThem) {
  GateEntity* gate = MakeGate(kGateDef);
  ASSERT_TRUE(gate);
  EXPECT_TRUE(gate->IsThinkEnabled());
  EXPECT_TRUE(LoggedContaining("'iron_gate': invalid physics box additional_physics[ 3 ]"));
  const RigidObjectComponent* c = gate->GetRigidObject();
  ASSERT_TRUE(c->mainBody);
  ASSERT_EQ(gate->AdditionalBodies().Size(), 2u);
  const GateEntity::AdditionalBody& leaf = gate->AdditionalBodies()[0];
  const GateEntity::AdditionalBody& clip = gate->AdditionalBodies()[1];
  EXPECT_TRUE(leaf.switchable);
  EXPECT_TRUE(clip.carClip);
  EXPECT_EQ(clip.body->Group(), GateEntity::kCarClipGroup);
  EXPECT_EQ(leaf.body->Group(), 0u);
  EXPECT_EQ(leaf.body->owner, gate);
  EXPECT_TRUE(InWorld(leaf.body) && InWorld(clip.body));
  // Mass 1 is raised to 10; no mass at all is the immovable default.
  EXPECT_NEAR(1.0f / leaf.body->body->getInvMass(), GateEntity::kMinimumAdditionalMass, 1e-3f);
  EXPECT_NEAR(1.0f / clip.body->body->getInvMass(), GateEntity::kMinimumMass, 1.0f);
  // The physics bounds leave the car clip out; the obstacle is every body's own box.
  for (u32 axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR((&gate->PhysicsBounds().minimum.x)[axis], -1.0f, 1e-5f);
    EXPECT_NEAR((&gate->PhysicsBounds().maximum.x)[axis], 1.0f, 1e-5f);
  }
  ASSERT_EQ(gate->Obstacles().Boxes().Size(), 1u);
  EXPECT_EQ(gate->Obstacles().Active(), 1u);
  EXPECT_EQ(gate->Obstacles().DisableOnOpen(), 1u);
  EXPECT_TRUE(StaticObstacleComponentType::Get(gate));
  EXPECT_TRUE(AggroTargetComponentType::Get(gate));
  EXPECT_FALSE(gate->State().Open());
}

TEST_F(GateEntityScene, PlayersOpenAndCloseItAndSomethingInTheWayHoldsItOpen) {
  GateEntity* gate = MakeGate(kGateDef);
  ASSERT_TRUE(gate);
  const RigidObject* leaf = gate->AdditionalBodies()[0].body;
  EngineEntity* player = MakePlayer(Vec3(4, 1, 0));
  services.players[6] = player;
  Frame(gate);
  EXPECT_TRUE(gate->State().Open());
  EXPECT_FALSE(InWorld(leaf));  // the leaf swings away with the opening
  EXPECT_TRUE(InWorld(gate->AdditionalBodies()[1].body));
  ASSERT_EQ(services.refreshed.size(), 1u);
  EXPECT_EQ(services.refreshed[0], 0u);  // the physics obstacle is gone while open

  // Within the close distance it stays open; beyond it, it closes.
  ASSERT_TRUE(player->SetPos(Vec3(8, 1, 0)));
  Frame(gate);
  EXPECT_TRUE(gate->State().Open());
  ASSERT_TRUE(player->SetPos(Vec3(20, 1, 0)));

  // A crate in the gateway (not the gate's, not a breakable) keeps it open and the rule waits 5 s.
  RigidObject* crate = Box(physics, physics_test::At(0.5f, 1.0f, 0.0f), Vec3(0.3f, 0.3f, 0.3f), 1.0f, 0);
  Frame(gate);
  EXPECT_TRUE(gate->State().Open());
  EXPECT_DOUBLE_EQ(gate->State().NextAutoCheck(), g_FrameTimer.gameTime + 5.0);
  Forget(crate);
  crate->Destroy();
  Frame(gate, 1.0);
  EXPECT_TRUE(gate->State().Open());  // still waiting
  Frame(gate, 4.5);
  EXPECT_FALSE(gate->State().Open());
  EXPECT_TRUE(InWorld(leaf));
  EXPECT_EQ(services.refreshed.back(), 1u);
}

TEST_F(GateEntityScene, ActionsDeathAndTheReset) {
  GateEntity* gate = MakeGate(kGateDef);
  ASSERT_TRUE(gate);
  ActionEventQueue::FireNow(gate, StringView("OpenGate"), StringView(""));
  EXPECT_TRUE(gate->State().TargetOpen());
  EXPECT_FALSE(gate->State().Open());  // the think plays it
  ActionEventQueue::FireNow(gate, StringView("ForceOpenGate"), StringView(""));
  EXPECT_TRUE(gate->State().Open());
  // The immediate forms leave the masks and the bodies as they were.
  EXPECT_EQ(gate->Obstacles().Active(), 1u);
  EXPECT_TRUE(InWorld(gate->AdditionalBodies()[0].body));
  EXPECT_TRUE(services.refreshed.empty());
  ActionEventQueue::FireNow(gate, StringView("CloseGate"), StringView(""));
  Frame(gate);
  EXPECT_FALSE(gate->State().Open());

  GateEntity::ResetAll();
  EXPECT_FALSE(gate->State().Open());
  ActionEventQueue::FireNow(gate, StringView("ForceOpenGate"), StringView(""));
  GateEntity::ResetAll();
  EXPECT_FALSE(gate->State().Open());  // "default_open" is false

  // Killed with "destroy_on_killed": destroyed once, hidden, without its extra bodies, obstacles open.
  HealthComponent::Kill(gate);
  EXPECT_TRUE(gate->State().Destroyed());
  EXPECT_TRUE(gate->AdditionalBodies().Empty());
  EXPECT_TRUE(gate->GetRigidObject()->boneBodies.Empty());
  EXPECT_TRUE(gate->GetRigidObject()->mainBody);
  EXPECT_TRUE(gate->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  EXPECT_EQ(gate->Obstacles().Active(), 0u);
  EXPECT_EQ(services.blown.size(), 1u);
  EXPECT_EQ(services.killed.size(), 1u);
  gate->DestroyGate();
  EXPECT_EQ(services.blown.size(), 1u);
  // A destroyed gate still takes a target but never moves.
  ActionEventQueue::FireNow(gate, StringView("OpenGate"), StringView(""));
  Frame(gate);
  EXPECT_TRUE(gate->State().TargetOpen());
  EXPECT_FALSE(gate->State().Open());
}

TEST_F(GateEntityScene, TheClientCopyFollowsTheRecord) {
  GateEntity* server = MakeGate(kGateDef);
  GateEntity* client = MakeGate(kGateDef, true, Vec3(50, 1, 0));
  ASSERT_TRUE(server && client);
  server->ShowInHud(true);
  server->SetTargetOpen(true);
  server->DestroyGate();

  BitStream bits, copy;
  BitStreamDelta out(nullptr, &copy, &bits, nullptr);
  server->WriteNetState(SnapshotContext(), out);
  BitStream in(bits.data, bits.BytesUsed());
  BitStream inCopy;
  BitStreamDelta reader(nullptr, &inCopy, nullptr, &in);
  ASSERT_TRUE(client->ReadNetState(SnapshotContext(), reader));
  EXPECT_TRUE(client->State().TargetOpen());
  EXPECT_TRUE(client->State().Destroyed());
  EXPECT_TRUE(client->AdditionalBodies().Empty());
  EXPECT_TRUE(HudComponentType::Get(client));
  EXPECT_TRUE(services.blown.size() == 1u && services.blown[0] == server);  // the client plays no effects

  // A record cut short changes nothing on a fresh copy.
  GateEntity* late = MakeGate(kGateDef, true, Vec3(90, 1, 0));
  BitStream cut(bits.data, 2);
  BitStream cutCopy;
  BitStreamDelta shortReader(nullptr, &cutCopy, nullptr, &cut);
  EXPECT_FALSE(late->ReadNetState(SnapshotContext(), shortReader));
  EXPECT_FALSE(late->State().Destroyed());
  EXPECT_EQ(late->AdditionalBodies().Size(), 2u);
}

}  // namespace

namespace {

TEST_F(GateEntityScene, ADefaultOpenGateStartsAndResetsOpenWithItsLeafAway) {
  GateEntity* gate = MakeGate(R"({ default_open = true,
    additional_physics = { { box_min = V(-1, -1, -0.2), box_max = V(1, 1, 0.2), disable_on_open = true } } })");
  ASSERT_TRUE(gate);
  EXPECT_TRUE(gate->State().Open() && gate->State().TargetOpen());
  ASSERT_EQ(gate->AdditionalBodies().Size(), 1u);
  EXPECT_FALSE(InWorld(gate->AdditionalBodies()[0].body));
  EXPECT_EQ(gate->Obstacles().Active(), 0u);  // the physics obstacle is open too
  ActionEventQueue::FireNow(gate, StringView("ForceCloseGate"), StringView(""));
  EXPECT_FALSE(gate->State().Open());
  GateEntity::ResetAll();
  EXPECT_TRUE(gate->State().Open());
  // Releasing the physics destroys the switched-off leaf too, without putting it back into the world.
  const RigidObject* leaf = gate->AdditionalBodies()[0].body;
  gate->ReleasePhysics();
  EXPECT_TRUE(leaf->IsDestroyed());
  EXPECT_FALSE(leaf->world);
  EXPECT_TRUE(gate->AdditionalBodies().Empty());
  EXPECT_FALSE(gate->GetRigidObject()->HasBodies());
}

TEST_F(GateEntityScene, TheTargetSwitchesAddAnAggroTargetOnlyWhenBothHoldAndNeverRemoveIt) {
  GateEntity* gate = MakeGate(R"({ no_target = true })");
  ASSERT_TRUE(gate);
  EXPECT_FALSE(AggroTargetComponentType::Get(gate));  // damageable, but no target
  gate->SetDamageable(false);
  gate->SetTargetable(true);
  EXPECT_FALSE(AggroTargetComponentType::Get(gate));  // targetable, but no longer damageable
  gate->SetDamageable(true);
  EXPECT_TRUE(AggroTargetComponentType::Get(gate));
  gate->SetTargetable(false);
  gate->SetDamageable(false);
  EXPECT_TRUE(AggroTargetComponentType::Get(gate));
  gate->ShowInHud(true);
  EXPECT_TRUE(HudComponentType::Get(gate));
  gate->ShowInHud(false);
  EXPECT_FALSE(HudComponentType::Get(gate));
}

// A gate whose model carries occluder geometry: its box is the model's with the leaves' swing (twice
// as wide), and its mesh item takes that box; the occluder stands in the scene at the gate while it is
// shut, hides while the gate moves, stands open or is destroyed, follows the gate, takes its view mask
// and leaves the scene with it.
TEST_F(GateEntityScene, TheModelsOccluderStandsInTheSceneWhileTheGateIsShut) {
  // Both outlive the world, which lets go of its entities' poses and models when it shuts down.
  scene = std::make_unique<Scene>(StringView("test"), Scene::CreationParams{});
  models = std::make_unique<entitytest::FakeModelManager>();
  world.SetScene(scene.get());
  RenderModel& model = models->Add("models/iron_gate", 1, 0);
  for (const Vec4& v : {Vec4(-1, 0, 0, 1), Vec4(1, 0, 0, 1), Vec4(1, 2, 0, 1), Vec4(-1, 2, 0, 1)})
    model.occluderVertices.PushBack(v);
  for (u16 i : {0, 1, 2, 2, 3, 0}) model.occluderIndices.PushBack(i);
  model.occluderMin = Vec3(-1, 0, 0);
  model.occluderMax = Vec3(1, 2, 0);
  GateEntity* gate = MakeGate("{ physics = { mass = 5 } }", false, Vec3(0, 1, 0), entitytest::Name("models/iron_gate"));
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->m_localBoundsMin, Vec3(-2, -2, -3));
  EXPECT_EQ(gate->m_localBoundsMax, Vec3(2, 2, 3));
  ASSERT_TRUE(scene->IsItemHandleValid(gate->m_sceneItem));
  const SceneContainer& mesh = scene->Container(SceneItemKind(gate->m_sceneItem));
  const u32 meshDense = mesh.Resolve(gate->m_sceneItem);
  EXPECT_EQ(mesh.BoundsMin(meshDense), Vec3(-2, -1, -3));
  EXPECT_EQ(mesh.BoundsMax(meshDense), Vec3(2, 3, 3));

  OccluderContainer& occluders = scene->Occluders();
  const SceneItemHandle h = gate->Occluder();
  ASSERT_TRUE(occluders.IsValidHandle(h));
  EXPECT_EQ(occluders.Item(h).indexCount, 6u);
  EXPECT_EQ(occluders.WorldVertices(h)[2], Vec4(1, 3, 0, 1));
  auto hidden = [&] { return occluders.IsHidden(occluders.Resolve(h)); };
  EXPECT_FALSE(hidden());

  gate->SetTargetOpen(true);
  Frame(gate);
  EXPECT_TRUE(gate->OccluderHidden());
  EXPECT_TRUE(hidden());
  gate->SetTargetOpen(false);
  Frame(gate);
  EXPECT_FALSE(hidden()) << "shut again";

  Transform moved = Place(Vec3(5, 1, 0));
  ASSERT_TRUE(gate->SetTransform(moved));
  EXPECT_EQ(occluders.WorldVertices(h)[2], Vec4(6, 3, 0, 1));
  gate->SetLayerMask(0x5);
  EXPECT_EQ(occluders.UserFlags(occluders.Resolve(h)), gate->m_extraLayerMask | 0x5u);

  gate->DestroyGate();
  Frame(gate);
  EXPECT_TRUE(hidden());
  gate->Remove();
  EXPECT_EQ(gate->Occluder(), kNoSceneItem);
  occluders.RunRemovals();
  EXPECT_EQ(occluders.Count(), 0u);
  scene->Container(SceneItemKind(gate->m_sceneItem)).RunRemovals();
}

}  // namespace
}  // namespace Game_WorldEntities_GateEntityScene_test
