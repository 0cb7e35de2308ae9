// The character's behaviour controller and movement nodes over real trees, characters and physics:
// walks that follow the controller's request to their target (straight at it when there is no way), random
// walks over a fake navigation mesh, jumps, dodges, suicide timing, settings and behaviour switches.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../../Core/FileSystem/TempDir.h"
#include "../CharacterFixture.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/UI/NodeCanvas.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/AI/BehaviorDebugRecorder.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/AI/Editor/BehaviorEditor.h"
#include "Game/AI/BehaviorTreeScheduler.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacterBehaviorNodes.h"
#include "Game/Durnvale/EntitiesSquadBehaviorNodes.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Players/PlayerTable.h"
#include "Game/GameEntity/EntitiesSquad.h"
#include "Game/GameEntity/EntitiesSquadBehaviorController.h"
#include "Game/GameEntity/LevelComponents.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/ProjectileLead.h"

namespace Game_Durnvale_Character_DvCharacterBehaviorNodes_test {
// A game entity that can hide from its enemies, as a stealthed car does.
class HidingEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  bool IsStealthed() const override { return hidden; }
  bool hidden = true;
};
DURN_RTTI_CLASS(HidingEntity, BaseEntity);

namespace {

// Routes as the tests lay them; counts the random walks asked for.
class FakeNavigation final : public SquadNavigation {
 public:
  bool FindPlaceForRespawn(const Vec3&, const Vec3&, Vec3&) override { return false; }
  bool FindRandomPointAroundCircle(const Vec3&, f32, Vec3&) override { return false; }
  bool BuildRoute(const Vec3& from, const Vec3& to, Vector<NavPathPoint>& out, const Vec3& heading) override {
    ++routes;
    lastTo = to;
    lastHeading = heading;
    if (!reachable || (refused && to == *refused)) return false;
    NavPathPoint end, mid, start;
    end.position = to;
    end.flags = NavPathPoint::kRouteCorner;
    mid.position = Vec3((from.x + to.x) * 0.5f, to.y, (from.z + to.z) * 0.5f);
    start.position = from;
    out.PushBack(end);
    out.PushBack(mid);
    if (withStart) out.PushBack(start);
    return true;
  }
  bool IsLineBlocked(const Vec3&, const Vec3&) override { return blocked; }
  bool BuildAnyRoute(const Vec3& from, const Vec3& direction, f32 minRadius, f32, f32 targetLength,
                     Vector<NavPathPoint>& out) override {
    ++anyRoutes;
    lastDirection = direction;
    lastMin = minRadius;
    lastMax = targetLength;
    if (!reachable) return false;
    const Vec3 d = direction.Normalized();
    NavPathPoint end, start;
    end.position = from + d * targetLength;
    start.position = from;
    out.PushBack(end);
    out.PushBack(start);
    return true;
  }
  u32 Revision() const override { return revision; }

  bool reachable = true;
  bool blocked = false;
  bool withStart = false;          // routes begin with the point they start from
  const Vec3* refused = nullptr;   // a target without a way
  int routes = 0;
  Vec3 lastTo, lastHeading;
  u32 revision = 7;
  int anyRoutes = 0;
  Vec3 lastDirection;
  f32 lastMin = 0.0f, lastMax = 0.0f;
};

std::string Behavior(const std::string& blackboard, const std::string& nodes, const std::string& values = "",
                     const std::string& properties = "") {
  return "<?xml version=\"1.0\"?>\n<Behavior><Blackboard controller=\"DvCharacter\">" + blackboard +
         "<Entry key=\"done\" type=\"int32_t\" access_read=\"true\"/></Blackboard><Nodes>" + nodes +
         "</Nodes><Values>" + values + "</Values><Properties>" + properties + "</Properties></Behavior>\n";
}
// Sequence(node 1, done := 1); Selector fallback done := 2 when node 1 fails.
std::string Probe(const std::string& node, const std::string& values = "", const std::string& properties = "") {
  return Behavior("",
                  "<Node id=\"0\" name=\"Selector\" root=\"true\"><Child id=\"4\"/><Child id=\"3\"/></Node>" +
                      node +
                      "<Node id=\"2\" name=\"Set Value\" template=\"int32_t\"/><Node id=\"3\" name=\"Set Value\" "
                      "template=\"int32_t\"/><Node id=\"4\" name=\"Sequence\"><Child id=\"1\"/><Child id=\"2\"/></Node>",
                  "<Value node=\"2\" input=\"input\" value=\"1\"/><Value node=\"3\" input=\"input\" value=\"2\"/>" + values,
                  "<Property from_blackboard=\"done\" to_node=\"2\" to_input=\"output\"/><Property "
                  "from_blackboard=\"done\" to_node=\"3\" to_input=\"output\"/>" +
                      properties);
}
std::string Hex(f32 f) {
  u32 bits;
  std::memcpy(&bits, &f, 4);
  char text[16];
  std::snprintf(text, sizeof(text), "%x", bits);
  return text;
}
std::string Vec(const Vec3& v) { return Hex(v.x) + " " + Hex(v.y) + " " + Hex(v.z); }

class CharacterNodes : public CharacterFixture {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) {
      CmdStringList::Clear();
      CmdSystem::Init();
    }
    CharacterFixture::SetUp();
    ASSERT_EQ(Run("Def = { bot = { health = 100, damageable = true, physics = { mass = 80 } },"
                  "  stiff = { health = 100, can_jump = false },"
                  "  armed = { health = 100, weapons = { 'rifle', 'pistol' } },"
                  "  rifle = { slot_type = 'Primary', ai_settings = { burst_duration_min = 0 } },"
                  "  pistol = { slot_type = 'Secondary' } }"),
              "ok");
    AddDefs({"rifle", "pistol"}, &DvCharacterWeapon::s_class);
    AddDefs({"bot", "stiff", "armed"}, &DvCharacter::s_class);
    dir.Put("data/datasources.txt", "* .\n");
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
    scheduler = std::make_unique<BehaviorTreeScheduler>();
    BehaviorScheduler::Set(scheduler.get());
  }
  void TearDown() override {
    g_FrameTimer.gameDelta = 0.0f;
    SquadNavigation::Set(nullptr);
    for (DvCharacter* c : spawned)
      if (!c->IsRemoved()) scheduler->RemoveBehavior(c->Handle());
    scheduler.reset();
    BehaviorScheduler::Set(nullptr);
    FileSystem::UnmountAll();
    CharacterFixture::TearDown();
  }
  void Put(const std::string& name, const std::string& text) { dir.Put("data/gamedata/behaviors/" + name + ".xml", text); }
  // The character runs the tree `name`; its controller.
  DvCharacterTreeController* Give(DvCharacter* c, const char* name, const ScriptTable* settings = nullptr) {
    const bool set = c->SetBehavior(name, settings);
    EXPECT_TRUE(set) << name;
    if (!set)
      for (auto& e : errors)
        if (e.second.find("material") == std::string::npos) ADD_FAILURE() << e.second;
    instance = scheduler->FindInstance(c->Handle());
    EXPECT_NE(instance, nullptr);
    return instance ? static_cast<DvCharacterTreeController*>(instance->Controller()) : nullptr;
  }
  // One frame: the trees, then the characters' physics and update.
  void Frame() {
    scheduler->Update();
    Step();
  }
  i32 Done() {
    i32 v = 0;
    instance = scheduler->FindInstance(spawned.back()->Handle());
    if (instance) GetEntityBlackboardValue(*instance, kBehaviorInt, "done", &v);
    return v;
  }

  TempDir dir;
  std::unique_ptr<BehaviorTreeScheduler> scheduler;
  BehaviorTreeInstance* instance = nullptr;
};

TEST_F(CharacterNodes, ControllerTypeAndNodesNeedACharacterTree) {
  const BehaviorControllerRecord* r =
      BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers).Find(StringView("DvCharacter"));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->description, "Orc character controller");
  // A tree without the character controller may not use a character node.
  Put("plain", "<?xml version=\"1.0\"?>\n<Behavior><Nodes><Node id=\"0\" name=\"Walk\" root=\"true\"/></Nodes></Behavior>");
  DvCharacter* c = Spawn("bot");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->SetBehavior("plain", nullptr));
}

TEST_F(CharacterNodes, WalkFollowsTheRequestToItsTarget) {
  Put("walk", Probe("<Node id=\"1\" name=\"Walk\"/>", "<Value node=\"1\" input=\"destination\" value=\"" +
                                                         Vec(Vec3(6, 0, 0)) + "\"/>"));
  DvCharacter* c = Spawn("bot");
  DvCharacterTreeController* controller = Give(c, "walk");
  ASSERT_NE(controller, nullptr);
  Frame();
  EXPECT_EQ(controller->moveMode, u32(DvCharacterTreeController::kMoveToTarget));
  EXPECT_EQ(controller->moveTarget, Vec3(6, 0, 0));
  int frames = 0;
  while (Done() == 0 && frames < 300) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(Done(), 1) << c->GetTransform().position.x;
  const Vec3 p = c->GetTransform().position;
  EXPECT_LT(std::hypot(p.x - 6.0f, p.z), CharacterArrivalRadius(*c) + 0.05f);
  EXPECT_GT(frames, 10);  // it walked there
}

TEST_F(CharacterNodes, WalkWithoutAWayHeadsStraightForItsTarget) {
  FakeNavigation nav;
  nav.reachable = false;
  SquadNavigation::Set(&nav);
  Put("walk", Probe("<Node id=\"1\" name=\"Walk\"/>", "<Value node=\"1\" input=\"destination\" value=\"" +
                                                         Vec(Vec3(6, 0, 0)) + "\"/>"));
  DvCharacter* c = Spawn("bot");
  DvCharacterTreeController* controller = Give(c, "walk");
  ASSERT_NE(controller, nullptr);
  Frame();
  Frame();
  // No way on the mesh: the route is the target itself, the final point of its walk.
  ASSERT_EQ(controller->route.Size(), 1u);
  EXPECT_EQ(controller->route[0].position, Vec3(6, 0, 0));
  EXPECT_NE(controller->route[0].flags & NavPathPoint::kDestination, 0u);
  for (int i = 0; i < 300 && Done() == 0; ++i) Frame();
  EXPECT_EQ(Done(), 1);
  const Vec3 p = c->GetTransform().position;
  EXPECT_LT(std::hypot(p.x - 6.0f, p.z), CharacterArrivalRadius(*c) + 0.05f);
  // Already within the radius: Success without touching the request.
  Put("here", Probe("<Node id=\"1\" name=\"Walk\"/>", "<Value node=\"1\" input=\"destination\" value=\"" +
                                                         Vec(Vec3(p.x, 0, p.z)) + "\"/>"));
  DvCharacterTreeController* again = Give(c, "here");
  ASSERT_NE(again, nullptr);
  Frame();
  EXPECT_EQ(Done(), 1);
  EXPECT_EQ(again->moveMode, u32(DvCharacterTreeController::kMoveNone));
}

// Over a mesh the next point is passed inside a box the capsule sets (5 radii across, the capsule's
// height and 2 m up and down; ten times that for a wide point), a corner the character is about to
// pass anyway is skipped, and a point that must not be skipped stays.
TEST_F(CharacterNodes, RoutePointsArePassedInsideTheCapsulesArrivalBox) {
  FakeNavigation nav;
  SquadNavigation::Set(&nav);
  DvCharacter* c = Spawn("bot");
  ASSERT_FLOAT_EQ(c->m_params.capsuleRadius, 0.4f);
  ASSERT_FLOAT_EQ(c->m_params.capsuleHeight, 1.0f);
  DvCharacterTreeController controller;
  const struct {
    Vec3 next;
    u32 flags;
    Vec3 after;
    u32 left;
  } cases[] = {
      {Vec3(1.9f, 0, 0), 0, Vec3(30, 0, 0), 1},                               // inside 2 m
      {Vec3(0, 0, -2.1f), NavPathPoint::kDestination, Vec3(30, 0, 0), 2},    // outside, may not be skipped
      {Vec3(1.9f, 4.0f, 0), 0, Vec3(30, 0, 0), 2},                           // above 1.8 + 2 m
      {Vec3(19, 0, 0), NavPathPoint::kWideArrival, Vec3(30, 0, 0), 1},        // a wide point's box
      {Vec3(21, 0, 0), NavPathPoint::kWideArrival, Vec3(22, 0, 0), 2},        // beyond it: kept, no skip
      {Vec3(2.5f, 0, 0), 0, Vec3(2.9f, 0, 0), 1},                            // the next lies within 3 m
      {Vec3(2.5f, 0, 0), 0, Vec3(3.1f, 0, 0), 2},                            // beyond 3 m
      {Vec3(2.5f, 0, 0), NavPathPoint::kWait, Vec3(2.9f, 0, 0), 2},           // exempt from the skip
      {Vec3(3, 0, 0), NavPathPoint::kNearerOfTwo, Vec3(2.5f, 0, 0), 1},       // the one after is nearer
      {Vec3(3, 0, 0), NavPathPoint::kNearerOfTwo, Vec3(3.5f, 0, 0), 2},
  };
  for (const auto& k : cases) {
    controller.ResetMove();
    controller.moveMode = DvCharacterTreeController::kMoveAlongRoute;
    NavPathPoint after, next;
    after.position = k.after;
    next.position = k.next;
    next.flags = k.flags;
    controller.route.PushBack(after);
    controller.route.PushBack(next);
    controller.UpdateCharacter(*c);
    EXPECT_EQ(controller.route.Size(), k.left) << k.next.x << " " << k.next.y << " " << k.next.z << " " << k.flags;
    // The character heads for what is next.
    EXPECT_EQ(c->m_control.yawRequest, true);
    EXPECT_NEAR(c->m_control.forward, 1.0f, 1e-5f);
  }
}

// A blocked line in mode 2 re-plans only the leg up to the next route corner, at most once a second;
// the leg's points go in front of the rest.
TEST_F(CharacterNodes, ABlockedLineReplansTheLegToTheNextRouteCorner) {
  FakeNavigation nav;
  nav.blocked = true;
  nav.withStart = true;
  SquadNavigation::Set(&nav);
  DvCharacter* c = Spawn("bot");
  DvCharacterTreeController controller;
  controller.moveMode = DvCharacterTreeController::kMoveAlongRoute;
  NavPathPoint final, corner, a, b;
  final.position = Vec3(60, 0, 0);
  corner.position = Vec3(30, 0, 0);
  corner.flags = DvCharacterTreeController::kRandomRouteFlag;
  a.position = Vec3(20, 0, 10);
  b.position = Vec3(10, 0, 10);
  for (const NavPathPoint& p : {final, corner, a, b}) controller.route.PushBack(p);
  const f64 now = g_FrameTimer.gameTime;
  controller.UpdateCharacter(*c);
  ASSERT_EQ(controller.route.Size(), 3u);
  EXPECT_EQ(controller.route[0].position, final.position);
  EXPECT_EQ(controller.route[1].position, corner.position);
  EXPECT_EQ(nav.lastTo, corner.position);
  EXPECT_NEAR(controller.route[2].position.x, 15.0f, 1e-4f);  // the leg's middle; its start was dropped
  EXPECT_EQ(controller.navigationRevision, 7u);
  EXPECT_DOUBLE_EQ(controller.nextPathCheck, now + 1.0);
  nav.routes = 0;
  controller.UpdateCharacter(*c);
  EXPECT_EQ(nav.routes, 0) << "within the second";
  g_FrameTimer.gameTime = now + 1.0;
  controller.UpdateCharacter(*c);
  EXPECT_EQ(nav.routes, 1);
  g_FrameTimer.gameTime = now;
}

// With DvCharacter.Ai.Draw above 0 the route is drawn from the character to the next point and on to
// the final one, half a metre up.
TEST_F(CharacterNodes, TheRouteIsDrawnWhenAsked) {
  DvCharacter* c = Spawn("bot", Vec3(1, 0, 2));
  DvCharacterTreeController controller;
  controller.moveMode = DvCharacterTreeController::kMoveAlongRoute;
  NavPathPoint final, next;
  final.position = Vec3(40, 0, 0);
  next.position = Vec3(20, 0, 0);
  controller.route.PushBack(final);
  controller.route.PushBack(next);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(c->GetScene());
  queue.Clear();
  controller.UpdateCharacter(*c);
  EXPECT_EQ(queue.Size(), 0u) << "off by default";
  DvCharacter_Ai_Draw.SetInt(1);
  controller.UpdateCharacter(*c);
  DvCharacter_Ai_Draw.SetInt(0);
  Vector<DebugDrawQueue::Entry> lines;
  queue.Snapshot(lines);
  queue.Clear();
  ASSERT_EQ(lines.Size(), 2u);
  const Vec3 at = c->GetTransform().position;
  EXPECT_EQ(lines[0].from, Vec3(at.x, at.y + 0.5f, at.z));
  EXPECT_EQ(lines[0].to, Vec3(20, 0.5f, 0));
  EXPECT_EQ(lines[1].to, Vec3(40, 0.5f, 0));
}

TEST_F(CharacterNodes, WalkRandomLaysARouteAndFailsWhenTheMeshChanges) {
  FakeNavigation nav;
  SquadNavigation::Set(&nav);
  // "direction" linked to a position that has no value: the character's facing is taken.
  std::string wander = Probe("<Node id=\"1\" name=\"Walk Random\"/>", "<Value node=\"1\" input=\"max_distance\" value=\"" +
                                                                  Hex(20.0f) + "\"/>",
                             "<Property from_proxy_output=\"0\" to_node=\"1\" to_input=\"direction\"/>");
  wander.replace(wander.find("<Values>"), 0, "<Proxies><Proxy id=\"0\" name=\"Get Position\"/></Proxies>");
  Put("wander", wander);
  DvCharacter* c = Spawn("bot");
  DvCharacterTreeController* controller = Give(c, "wander");
  ASSERT_NE(controller, nullptr);
  scheduler->Update();
  EXPECT_EQ(nav.anyRoutes, 1);
  EXPECT_EQ(nav.lastMin, 1.0f);
  EXPECT_EQ(nav.lastMax, 20.0f);
  EXPECT_NEAR(nav.lastDirection.z, -1.0f, 1e-6f);  // no direction: the character's facing
  EXPECT_EQ(controller->moveMode, u32(DvCharacterTreeController::kMoveAlongRoute));
  ASSERT_EQ(controller->route.Size(), 2u);
  EXPECT_EQ(controller->route[0].flags & DvCharacterTreeController::kRandomRouteFlag, 0x80u);
  EXPECT_EQ(controller->moveTarget, controller->route[0].position);
  Step();
  Frame();
  EXPECT_EQ(Done(), 0);
  nav.revision = 8;  // rebuilt under the route
  Frame();
  EXPECT_EQ(Done(), 2);
  EXPECT_EQ(controller->moveMode, u32(DvCharacterTreeController::kMoveNone));
}

TEST_F(CharacterNodes, JumpToPoint) {
  // flyTime 0.2 counts as 0.5; the launch lands on the destination under the body's gravity.
  Put("jump", Probe("<Node id=\"1\" name=\"Jump To Point\"/>",
                    "<Value node=\"1\" input=\"destination\" value=\"" + Vec(Vec3(2, 0, -3)) +
                        "\"/><Value node=\"1\" input=\"flyTime\" value=\"" + Hex(0.2f) + "\"/>"));
  DvCharacter* c = Spawn("bot");
  ASSERT_NE(Give(c, "jump"), nullptr);
  Steps(10);  // settle on the floor
  ASSERT_TRUE(c->CanJump());
  const Vec3 start = c->GetTransform().position;
  scheduler->Update();  // the launch, read before a physics step changes it
  EXPECT_EQ(Done(), 1);
  EXPECT_TRUE(c->m_jumped);
  const btVector3 v = c->Controller()->GetLinearVelocity();
  const btVector3 g = c->Controller()->GetGravity();
  // Where the launch velocity takes it in 0.5 s.
  const f32 t = 0.5f;
  EXPECT_NEAR(start.x + v.x() * t + 0.5f * g.x() * t * t, 2.0f, 0.05f);
  EXPECT_NEAR(start.z + v.z() * t + 0.5f * g.z() * t * t, -3.0f, 0.05f);
  EXPECT_NEAR(start.y + v.y() * t + 0.5f * g.y() * t * t, 0.0f, 0.1f);

  // A character that may not jump fails unless forced.
  DvCharacter* stiff = Spawn("stiff", Vec3(10, 0, 0));
  ASSERT_NE(Give(stiff, "jump"), nullptr);
  scheduler->Update();
  EXPECT_EQ(Done(), 2);
}

TEST_F(CharacterNodes, SuicideKeepsTheSoonerTime) {
  // The delay comes from a blackboard entry so that the test can change it.
  std::string file = Probe("<Node id=\"1\" name=\"Commit Suicide\"/>", "<Value blackboard=\"delay\" value=\"" + Hex(5.0f) + "\"/>",
                           "<Property from_blackboard=\"delay\" to_node=\"1\" to_input=\"delay\"/>");
  file.replace(file.find("<Entry key=\"done\""), 0, "<Entry key=\"delay\" type=\"float\" access_write=\"true\"/>");
  Put("die", file);
  DvCharacter* c = Spawn("bot");
  ASSERT_NE(Give(c, "die"), nullptr);
  const f64 now = g_FrameTimer.gameTime;
  c->m_suicideCountdownEnd = now + 3.0;
  const u32 armed = CharacterFigures().acts.countdowns;
  scheduler->Update();
  EXPECT_EQ(Done(), 1);
  EXPECT_DOUBLE_EQ(c->m_suicideCountdownEnd, now + 3.0);
  EXPECT_EQ(CharacterFigures().acts.countdowns, armed);  // the sooner time kept: no new countdown
  const f32 two = 2.0f;
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorFloat, "delay", &two));
  scheduler->Update();
  EXPECT_DOUBLE_EQ(c->m_suicideCountdownEnd, now + 2.0);
  EXPECT_EQ(CharacterFigures().acts.countdowns, armed + 1);
}

TEST_F(CharacterNodes, DodgeSettingsAndImpulse) {
  Put("dodge", Probe("<Node id=\"1\" name=\"Dodge\"/>", "<Value node=\"1\" input=\"direction\" value=\"" +
                                                           Vec(Vec3(1, 0, 0)) + "\"/><Value node=\"1\" input=\"speed\" "
                                                           "value=\"" + Hex(4.0f) + "\"/><Value node=\"1\" input=\"time\" "
                                                           "value=\"" + Hex(0.3f) + "\"/>"));
  DvCharacter* c = Spawn("bot");
  ASSERT_NE(Give(c, "dodge"), nullptr);
  scheduler->Update();
  EXPECT_EQ(c->m_dodge, Vec3(4, 0, 0));
  EXPECT_FLOAT_EQ(c->m_dodgeTime, 0.3f);
  EXPECT_EQ(Done(), 0);
  for (int i = 0; i < 40 && Done() == 0; ++i) Frame();
  EXPECT_EQ(Done(), 1);  // the dodge ran out

  Put("boids", Probe("<Node id=\"1\" name=\"Set Boids Params\"/>"));
  c->m_flockingEnabled = true;
  ASSERT_NE(Give(c, "boids"), nullptr);
  scheduler->Update();
  EXPECT_FALSE(c->m_flockingEnabled);  // all three weights 0
  EXPECT_EQ(c->m_flockPeriodMin, 1.0f);
  EXPECT_EQ(c->m_flockPeriodMax, 1.5f);

  Put("speed", Probe("<Node id=\"1\" name=\"Set Character Max Speed\"/>",
                     "<Value node=\"1\" input=\"walkMaxSpeed\" value=\"" + Hex(2.5f) + "\"/>"));
  ASSERT_NE(Give(c, "speed"), nullptr);
  scheduler->Update();
  EXPECT_EQ(c->m_walkSpeedLimit, 2.5f);

  Put("jetpack", Probe("<Node id=\"1\" name=\"Set Enable Jetpack\"/>", "<Value node=\"1\" input=\"enable\" value=\"true\"/>"));
  ASSERT_NE(Give(c, "jetpack"), nullptr);
  scheduler->Update();
  EXPECT_TRUE(c->m_jetpackActive);
}

// A slowed character dodges slower by 1 + m; a positive modifier leaves the dodge speed alone.
TEST_F(CharacterNodes, DodgeFollowsTheSpeedModifier) {
  Put("dodge", Probe("<Node id=\"1\" name=\"Dodge\"/>", "<Value node=\"1\" input=\"direction\" value=\"" +
                                                           Vec(Vec3(0, 0, 1)) + "\"/><Value node=\"1\" input=\"speed\" "
                                                           "value=\"" + Hex(4.0f) + "\"/><Value node=\"1\" input=\"time\" "
                                                           "value=\"" + Hex(0.3f) + "\"/>"));
  const struct {
    f32 modifier, speed;
  } rows[] = {{-0.25f, 3.0f}, {-0.5f, 2.0f}, {0.0f, 4.0f}, {0.5f, 4.0f}};
  f32 x = 0.0f;
  for (const auto& row : rows) {
    DvCharacter* c = Spawn("bot", Vec3(x += 5.0f, 0, 0));
    c->m_speedModifier = row.modifier;
    ASSERT_NE(Give(c, "dodge"), nullptr);
    scheduler->Update();
    EXPECT_EQ(c->m_dodge, Vec3(0, 0, row.speed)) << "modifier " << row.modifier;
  }
}

TEST_F(CharacterNodes, SetBehaviorSwitchesOnceWithTheSettings) {
  Put("next", Behavior("", "<Node id=\"0\" name=\"Settings: Get Value\" template=\"int32_t\" root=\"true\"/>",
                       "<Value node=\"0\" input=\"field\" value=\"mood\"/>",
                       "<Property from_blackboard=\"done\" to_node=\"0\" to_input=\"output\"/>"));
  Put("first", Probe("<Node id=\"1\" name=\"Set Behavior\"/>", "<Value node=\"1\" input=\"name\" value=\"next\"/>"));
  ASSERT_EQ(Run("S = { mood = 7 }"), "ok");
  lua_getglobal(L, "S");
  ScriptTable settings = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  DvCharacter* c = Spawn("bot");
  ASSERT_NE(Give(c, "first", &settings), nullptr);
  scheduler->Update();
  scheduler->Update();
  instance = scheduler->FindInstance(c->Handle());
  ASSERT_NE(instance, nullptr);
  EXPECT_STREQ(instance->Tree()->NameText(), "next");
  scheduler->Update();
  // "next" read its settings: the switch carried the running instance's table.
  i32 mood = 0;
  GetEntityBlackboardValue(*instance, kBehaviorInt, "done", &mood);
  EXPECT_EQ(mood, 7);
  settings.Release();
}

// A tree that runs `node` (node 1) with the entity entry "target" bound to its pin `pin`.
std::string Targeted(const std::string& node, const char* pin, const std::string& values = "") {
  std::string file = Probe(node, values,
                           std::string("<Property from_blackboard=\"target\" to_node=\"1\" to_input=\"") + pin + "\"/>");
  file.replace(file.find("<Entry key=\"done\""), 0, "<Entry key=\"target\" type=\"Entity\" access_write=\"true\" access_read=\"true\"/>");
  return file;
}

TEST_F(CharacterNodes, ShootingFiresOnlyWithinThirtyDegrees) {
  Put("shoot", Targeted("<Node id=\"1\" name=\"Update Character Shooting\"/>", "target",
                        "<Value node=\"1\" input=\"shoot\" value=\"true\"/><Value node=\"1\" input=\"reaction_time\" "
                        "value=\"0\"/>"));
  DvCharacter* c = Spawn("armed");
  ASSERT_GE(c->m_activeWeapon, 0);
  DvCharacterShootingComponent* shooting = DvCharacterShootingComponentType::GetOrAdd(c);
  struct Row {
    f32 degrees;
    bool fires;
  };
  for (const Row& r : {Row{20.0f, true}, Row{40.0f, false}, Row{-20.0f, true}}) {
    const f32 a = r.degrees * 0.017453292f;
    DvCharacter* enemy = Spawn("bot", Vec3(10.0f * std::sin(a), 0, -10.0f * std::cos(a)));
    DvCharacterTreeController* controller = Give(c, "shoot");
    ASSERT_NE(controller, nullptr);
    const u32 handle = enemy->Handle();
    ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &handle));
    scheduler->Update();
    EXPECT_EQ(shooting->target, handle);
    EXPECT_EQ(controller->shoot, 0) << "a new target is not seen yet";
    g_FrameTimer.gameDelta = kDt;
    scheduler->Update();
    EXPECT_GT(shooting->seenTime, 0.0f);
    EXPECT_EQ(controller->shoot != 0, r.fires) << r.degrees;
    EXPECT_NEAR(controller->aimDirection.Length(), 1.0f, 1e-5f);
    enemy->Remove();
  }
  // Without "shoot" the component still follows the target, and nothing fires.
  Put("watch", Targeted("<Node id=\"1\" name=\"Update Character Shooting\"/>", "target",
                        "<Value node=\"1\" input=\"reaction_time\" value=\"" + Hex(2.0f) + "\"/>"));
  DvCharacter* enemy = Spawn("bot", Vec3(0, 0, -10));
  DvCharacterTreeController* controller = Give(c, "watch");
  const u32 handle = enemy->Handle();
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &handle));
  scheduler->Update();
  EXPECT_EQ(shooting->target, handle);
  EXPECT_EQ(shooting->reactionTime, 2.0f);
  EXPECT_EQ(controller->shoot, 0);
}

// With aim prediction the shot aims where the moving target will be when it arrives from the muzzle;
// without it, or with a weapon whose shots arrive at once, at the target itself.
TEST_F(CharacterNodes, AimPredictionLeadsAMovingTarget) {
  struct Row {
    const char* prediction;
    f32 projectileSpeed;
    bool leads;
  };
  for (const Row& r : {Row{"true", 50.0f, true}, Row{"false", 50.0f, false}, Row{"true", 0.0f, false}}) {
    SCOPED_TRACE(std::string(r.prediction) + " " + std::to_string(r.projectileSpeed));
    const std::string name = std::string("lead_") + r.prediction + std::to_string(static_cast<int>(r.projectileSpeed));
    Put(name, Targeted("<Node id=\"1\" name=\"Update Character Shooting\"/>", "target",
                         std::string("<Value node=\"1\" input=\"shoot\" value=\"true\"/><Value node=\"1\" "
                                     "input=\"aim_prediction\" value=\"") + r.prediction + "\"/>"));
    DvCharacter* c = Spawn("armed");
    ASSERT_GE(c->m_activeWeapon, 0);
    DvCharacterWeapon* weapon = c->WeaponAt(c->m_activeWeapon);
    ASSERT_NE(weapon, nullptr);
    weapon->m_ai.projectileSpeed = r.projectileSpeed;
    DvCharacterShootingComponentType::GetOrAdd(c);
    DvCharacter* enemy = Spawn("bot", Vec3(0, 0, -20));
    enemy->m_measuredVelocity = Vec3(6.0f, 0.0f, 0.0f);
    DvCharacterTreeController* controller = Give(c, name.c_str());
    ASSERT_NE(controller, nullptr);
    const u32 handle = enemy->Handle();
    ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &handle));
    g_FrameTimer.gameDelta = 0.0f;  // no step: the aim error stays at rest, the aim point is the point
    scheduler->Update();
    const Vec3 centre = enemy->GetCenter();
    const f32 t = ProjectileLeadTime(centre, weapon->GetMuzzleTransform().Translation(), enemy->m_measuredVelocity,
                                     r.projectileSpeed);
    const Vec3 expected = r.leads ? centre + enemy->m_measuredVelocity * t : centre;
    if (r.leads) {
      ASSERT_GT(t, 0.3f);  // about 20 m at 50 m/s
    }
    EXPECT_NEAR(controller->aimPoint.x, expected.x, 1e-4f);
    EXPECT_NEAR(controller->aimPoint.y, expected.y, 1e-4f);
    EXPECT_NEAR(controller->aimPoint.z, expected.z, 1e-4f);
    scheduler->RemoveBehavior(c->Handle());
    enemy->Remove();
    c->Remove();
  }
}

// The target car and its one tagged part, named to the shooting component through the car services.
EngineEntity* g_targetCar = nullptr;
EngineEntity* g_targetPart = nullptr;

class CharacterNodesOnCarParts : public CharacterNodes {
 protected:
  void SetUp() override {
    RegisterProjectileComponentTypes();
    CharacterNodes::SetUp();
    saved = GetHomingMissileServices();
    HomingMissileServices& cars = GetHomingMissileServices();
    cars.isCar = [](EngineEntity& e) { return &e == g_targetCar; };
    cars.partCount = [](EngineEntity&) { return 1u; };
    cars.partAt = [](EngineEntity&, u32 i) { return i == 0 ? g_targetPart : nullptr; };
  }
  void TearDown() override {
    GetHomingMissileServices() = saved;
    CharacterNodes::TearDown();
  }
  HomingMissileServices saved;
};

// The character turns to the target car itself, while the part it picked is where it aims and the
// bearing its shots must keep within 30 degrees.
TEST_F(CharacterNodesOnCarParts, ShootingTurnsToTheCarAndAimsAtItsPart) {
  Put("shoot", Targeted("<Node id=\"1\" name=\"Update Character Shooting\"/>", "target",
                        "<Value node=\"1\" input=\"shoot\" value=\"true\"/><Value node=\"1\" input=\"reaction_time\" "
                        "value=\"0\"/>"));
  DvCharacter* c = Spawn("armed");
  DvCharacterWeapon* weapon = c->WeaponAt(c->m_activeWeapon);
  ASSERT_NE(weapon, nullptr);
  weapon->m_aiSettings.targetTags = 0x4;
  DvCharacterShootingComponentType::GetOrAdd(c);
  DvCharacter* car = Spawn("bot", Vec3(0, 0, -10));
  g_targetCar = car;
  struct Row {
    f32 degrees;  // the part's bearing from the character's facing
    bool fires;
  };
  for (const Row& r : {Row{20.0f, true}, Row{40.0f, false}}) {
    const f32 a = r.degrees * 0.017453292f;
    DvCharacter* part = Spawn("bot", Vec3(-10.0f * std::sin(a), 0, -10.0f * std::cos(a)));
    ItemTagComponent::Add(part)->mask = 0x4;
    g_targetPart = part;
    DvCharacterTreeController* controller = Give(c, "shoot");
    ASSERT_NE(controller, nullptr);
    const u32 handle = car->Handle();
    ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &handle));
    g_FrameTimer.gameDelta = 0.0f;
    scheduler->Update();
    g_FrameTimer.gameDelta = kDt;
    scheduler->Update();
    const Vec3 toCar = car->GetCenter() - c->GetTransform().position;
    const Vec3 facing = Vec3(toCar.x, 0.0f, toCar.z).Normalized();
    EXPECT_NEAR(controller->aimDirection.x, facing.x, 1e-5f) << r.degrees;
    EXPECT_NEAR(controller->aimDirection.z, facing.z, 1e-5f) << r.degrees;
    EXPECT_LT((controller->aimPoint - part->GetCenter()).Length(), (controller->aimPoint - car->GetCenter()).Length());
    EXPECT_EQ(controller->shoot != 0, r.fires) << r.degrees;
    scheduler->RemoveBehavior(c->Handle());
    part->Remove();
  }
  g_targetCar = g_targetPart = nullptr;
}

TEST_F(CharacterNodes, SelectWeapon) {
  DvCharacter* c = Spawn("armed");
  ASSERT_EQ(c->m_activeWeapon, 0);
  struct Row {
    u32 index;
    i32 done;
    i32 active;
  };
  for (const Row& r : {Row{0, 1, 0}, Row{1, 1, 1}, Row{5, 2, 1}, Row{0xFFFFFFFFu, 1, -1}}) {
    Put("weapon", Probe("<Node id=\"1\" name=\"Select Weapon\"/>",
                        "<Value node=\"1\" input=\"weaponIndex\" value=\"" + std::to_string(r.index) + "\"/>"));
    ASSERT_NE(Give(c, "weapon"), nullptr);
    scheduler->Update();
    EXPECT_EQ(Done(), r.done) << r.index;
    EXPECT_EQ(c->m_activeWeapon, r.active) << r.index;
    scheduler->RemoveBehavior(c->Handle());
    scheduler->ShutdownLevel();
  }
}

TEST_F(CharacterNodes, EnemyChoiceDropsFriendsAndPrefersTheRecent) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Put("enemy", Targeted("<Node id=\"1\" name=\"Update Character Enemy\"/>", "enemy"));
  DvCharacter* c = Spawn("bot");
  DvCharacter* friendly = Spawn("bot", Vec3(3, 0, 0));
  DvCharacter* near = Spawn("bot", Vec3(5, 0, 0));
  DvCharacter* far = Spawn("bot", Vec3(0, 0, 40));
  near->SetRelationshipGroup(1);
  far->SetRelationshipGroup(1);
  EnemyMemory* memory = EnemyMemoryType::GetOrAdd(c);
  ASSERT_NE(memory, nullptr);
  const f64 now = g_FrameTimer.gameTime;
  memory->FindOrAdd(friendly).lastSeen = now;
  memory->FindOrAdd(far).lastSeen = now - 0.5;   // seen within a second of the nearer one
  memory->FindOrAdd(near).lastSeen = now - 1.0;
  DvCharacterTreeController* controller = Give(c, "enemy");
  ASSERT_NE(controller, nullptr);
  const u32 start = friendly->Handle();
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &start));
  scheduler->Update();
  u32 chosen = 0;
  ASSERT_TRUE(GetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &chosen));
  EXPECT_EQ(chosen, near->Handle());  // the friend went at once; within 1 s the nearer wins
  EXPECT_TRUE(controller->hasEnemy);
  EXPECT_EQ(controller->aggroDistance, 200.0f);
  // Seen 2 s apart, the later one wins even when farther.
  memory->FindOrAdd(far).lastSeen = now + 1.0;
  g_FrameTimer.gameTime = now + 6.0;  // past the update time
  auto sight = Gameplay().lineOfSight;
  Gameplay().lineOfSight = nullptr;  // the current one is not seen: a new choice
  scheduler->Update();
  Gameplay().lineOfSight = sight;
  ASSERT_TRUE(GetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &chosen));
  EXPECT_EQ(chosen, far->Handle());
  // Older than 30 s: nobody.
  g_FrameTimer.gameTime = now + 40.0;
  scheduler->Update();
  ASSERT_TRUE(GetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &chosen));
  EXPECT_EQ(chosen, kBehaviorNoEntity);
  EXPECT_FALSE(controller->hasEnemy);
}

// A new enemy is taken up only within the detect radius; the one held is kept within the aggro
// distance.
TEST_F(CharacterNodes, EnemyChoiceTakesUpNewEnemiesWithinTheDetectRadius) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  DvCharacter* c = Spawn("bot");
  DvCharacter* far = Spawn("bot", Vec3(0, 0, -50));
  far->SetRelationshipGroup(1);
  EnemyMemoryType::GetOrAdd(c)->FindOrAdd(far).lastSeen = g_FrameTimer.gameTime;
  struct Row {
    f32 detect;
    bool chosen;
  };
  for (const Row& r : {Row{30.0f, false}, Row{60.0f, true}}) {
    const std::string name = "enemy" + std::to_string(static_cast<int>(r.detect));  // a tree is loaded once
    Put(name, Targeted("<Node id=\"1\" name=\"Update Character Enemy\"/>", "enemy",
                       "<Value node=\"1\" input=\"detect_radius\" value=\"" + Hex(r.detect) + "\"/>"));
    DvCharacterTreeController* controller = Give(c, name.c_str());
    ASSERT_NE(controller, nullptr);
    scheduler->Update();
    u32 chosen = 0;
    ASSERT_TRUE(GetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &chosen));
    EXPECT_EQ(chosen, r.chosen ? far->Handle() : kBehaviorNoEntity) << r.detect;
    if (!r.chosen) continue;
    // Held, it stays chosen beyond the detect radius while within the aggro distance.
    controller->detectRadius = 10.0f;
    EXPECT_EQ(controller->SelectEnemy(*c), far);
    // A turret is never chosen on its own.
    static const EngineEntity* s_turret;
    s_turret = far;
    const auto saved = Gameplay().isTurret;
    Gameplay().isTurret = [](const EngineEntity* e) { return e == s_turret; };
    EXPECT_EQ(controller->SelectEnemy(*c), nullptr);
    Gameplay().isTurret = saved;
    scheduler->RemoveBehavior(c->Handle());
  }
}

// A character query made from its record, its one pin bound to `handle`.
struct Query {
  explicit Query(const char* name) {
    record = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kFunctionNodes).Find(StringView(name));
    EXPECT_NE(record, nullptr) << name;
    block.Init(256, 2, 2);
    node = static_cast<BehaviorFunctionNode*>(record->create(block));
    context.memory = self;
  }
  bool Evaluate(u32* handle) {
    auto* b = reinterpret_cast<BehaviorBinding*>(reinterpret_cast<u8*>(node) + record->entries->At(0).offset);
    b->kind = kBindingReference;
    b->pointer = handle;
    return node->Evaluate(node->Output(record->type.outputType), context);
  }
  template <class T>
  T Out() {
    T v;
    std::memcpy(&v, node->Output(record->type.outputType), sizeof(T));
    return v;
  }
  const BehaviorControllerRecord* record = nullptr;
  BehaviorMemoryBlock block;
  BehaviorFunctionNode* node = nullptr;
  alignas(16) u8 self[16] = {};
  BehaviorContext context;
};

TEST_F(CharacterNodes, CharacterQueries) {
  DvCharacter* armed = Spawn("armed");
  BaseEntity::SetBodyMaker(nullptr);  // no movement body for the next one
  DvCharacter* bare = Spawn("bot", Vec3(5, 0, 0), false);
  BaseEntity::SetBodyMaker(maker);
  ASSERT_EQ(bare->Controller(), nullptr);
  u32 a = armed->Handle(), b = bare->Handle();
  Query weapon("Is Character Has Weapon");
  ASSERT_TRUE(weapon.Evaluate(&a));
  EXPECT_TRUE(weapon.Out<bool>());
  armed->WeaponAt(armed->m_activeWeapon)->m_stateFlags |= 0x10;
  ASSERT_TRUE(weapon.Evaluate(&a));
  EXPECT_FALSE(weapon.Out<bool>());  // a valid false
  armed->WeaponAt(armed->m_activeWeapon)->m_stateFlags &= ~0x10;
  ASSERT_TRUE(weapon.Evaluate(&b));
  EXPECT_FALSE(weapon.Out<bool>());
  EXPECT_FALSE(weapon.Evaluate(nullptr));  // nobody: no value

  Query range("Get Character Weapon Optiman Range");
  armed->WeaponAt(armed->m_activeWeapon)->m_ai.optimalRange = 35.0f;
  ASSERT_TRUE(range.Evaluate(&a));
  EXPECT_EQ(range.Out<f32>(), 35.0f);
  EXPECT_FALSE(range.Evaluate(&b));

  Query air("Is Character In The Air"), ground("Get Character Ground Point");
  ASSERT_TRUE(air.Evaluate(&b));
  EXPECT_FALSE(air.Out<bool>());
  ASSERT_TRUE(ground.Evaluate(&b));
  EXPECT_EQ(ground.Out<Vec3>(), Vec3());

  Query jetpack("Is Characters Jetpack Enabled");
  armed->SetJetpackActive(true);
  ASSERT_TRUE(jetpack.Evaluate(&a));
  EXPECT_TRUE(jetpack.Out<bool>());

  Query aim("Get Enemy Aim Pos");
  EXPECT_FALSE(aim.Evaluate(&a));  // a character is no car
  // A car: its position plus the aim offset of its control state.
  Rtti::RegisterClass(&AnimatedEntity::s_class);
  Rtti::RegisterClass(&Car::s_class);
  ASSERT_EQ(Run("Def.car = {}"), "ok");
  AddDefs({"car"}, &Car::s_class);
  Transform at = Transform::Identity();
  at.position = Vec3(4, 1, -9);
  Car* car = AsCar(world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("car"))), Car::s_class, Guid(),
                                                  0, 3, nullptr, at, ENTITY_CREATE_NO_PHYSICS, nullptr, false));
  ASSERT_NE(car, nullptr);
  u32 carHandle = car->Handle();
  ASSERT_TRUE(aim.Evaluate(&carHandle));
  EXPECT_EQ(aim.Out<Vec3>(), Vec3(4, 1, -9));
  car->m_controlState.aimOffset = Vec3(0.5f, 2.0f, -1.0f);
  ASSERT_TRUE(aim.Evaluate(&carHandle));
  EXPECT_EQ(aim.Out<Vec3>(), Vec3(4.5f, 3.0f, -10.0f));
  Query counter("Get Target Enemies Counter");
  EXPECT_FALSE(counter.Evaluate(&a));  // no aggro record
}

// Facing elsewhere than its path, a character walks the path sideways; with a face direction and no
// path it turns on the spot.
TEST_F(CharacterNodes, AFaceDirectionTurnsTheWalkIntoAStrafe) {
  DvCharacter* c = Spawn("bot");
  DvCharacterTreeController controller;
  NavPathPoint p;
  p.position = Vec3(10, 0, 0);  // to the left of a character facing -z (the view is left-handed)
  struct Case {
    Vec3 face;
    f32 forward, strafe, yaw;
  } cases[] = {
      {Vec3(), 1.0f, 0.0f, -90.0f},             // no face direction: straight along the path
      {Vec3(0, 0, -1), 0.0f, -1.0f, 0.0f},      // the path lies to the left
      {Vec3(0, 0, 1), 0.0f, 1.0f, 180.0f},      // and to the right when facing the other way
      {Vec3(1, 0, 0), 1.0f, 0.0f, -90.0f},      // facing along it
  };
  for (const Case& k : cases) {
    controller.moveMode = DvCharacterTreeController::kMoveAlongRoute;
    controller.route.Clear();
    controller.route.PushBack(p);
    controller.aimDirection = k.face;
    controller.UpdateCharacter(*c);
    EXPECT_NEAR(c->m_control.forward, k.forward, 1e-5f) << k.face.x << " " << k.face.z;
    EXPECT_NEAR(c->m_control.strafe, k.strafe, 1e-5f) << k.face.x << " " << k.face.z;
    EXPECT_NEAR(std::remainder(c->m_control.cameraYaw - k.yaw, 360.0f), 0.0f, 1e-3f) << k.face.x << " " << k.face.z;
  }
  controller.ResetMove();
  controller.aimDirection = Vec3(1, 0, 0);
  controller.UpdateCharacter(*c);
  EXPECT_FLOAT_EQ(c->m_control.forward, 0.01f);
  EXPECT_FLOAT_EQ(c->m_control.strafe, 0.0f);
}

// The entities the world's car walk visits in the sight test below.
std::vector<EngineEntity*> g_carWalk;

// Each frame the controller looks around: an enemy within the detect radius is spotted, one known
// already stays in sight out to the selection radius, and nothing farther is noticed.
TEST_F(CharacterNodes, TheControllerSpotsEnemiesWithinTheDetectRadiusAndKeepsKnownOnesInSight) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  DvCharacter* c = Spawn("bot");
  DvCharacter* near = Spawn("bot", Vec3(0, 0, -50));
  DvCharacter* between = Spawn("bot", Vec3(0, 0, 120));  // beyond the detect radius, within the selection one
  DvCharacter* far = Spawn("bot", Vec3(200, 0, 0));
  for (DvCharacter* e : {near, between, far}) e->SetRelationshipGroup(1);
  EnemyMemory* memory = EnemyMemoryType::GetOrAdd(c);
  ASSERT_NE(memory, nullptr);
  g_carWalk = {near, between, far};
  auto* const saved = Gameplay().forEachCar;
  Gameplay().forEachCar = [](const EntityWorld*, bool (*visit)(EngineEntity*, void*), void* context) {
    for (EngineEntity* e : g_carWalk)
      if (!visit(e, context)) return;
  };
  DvCharacterTreeController controller;
  ASSERT_EQ(controller.detectRadius, 100.0f);
  ASSERT_EQ(controller.selectionRadius, 150.0f);
  const f64 now = g_FrameTimer.gameTime;
  controller.UpdateCharacter(*c);
  ASSERT_NE(memory->Find(near->Handle()), nullptr) << "spotted within the detect radius";
  EXPECT_EQ(memory->Find(near->Handle())->lastSeen, now);
  EXPECT_EQ(memory->Find(between->Handle()), nullptr);
  EXPECT_EQ(memory->Find(far->Handle()), nullptr);
  memory->FindOrAdd(between).lastSeen = now - 10.0;
  memory->FindOrAdd(far).lastSeen = now - 10.0;
  g_FrameTimer.gameTime = now + 1.0;
  controller.UpdateCharacter(*c);
  EXPECT_EQ(memory->Find(between->Handle())->lastSeen, now + 1.0) << "known: kept in sight";
  EXPECT_EQ(memory->Find(far->Handle())->lastSeen, now - 10.0) << "beyond the selection radius";
  Gameplay().forEachCar = saved;
  g_carWalk.clear();
  g_FrameTimer.gameTime = now;
}

// A walk retargets every frame: a target 5 m or more from the route's end on some axis gets a new route
// at once, one 4.9 m off on every axis keeps the old one.
TEST_F(CharacterNodes, AWalkTargetThatMovesFiveMetresFromTheRoutesEndGetsANewRoute) {
  FakeNavigation nav;
  SquadNavigation::Set(&nav);
  DvCharacter* c = Spawn("bot");
  DvCharacterTreeController controller;
  const Vec3 first(30, 0, 0);
  const struct {
    Vec3 target;
    bool replanned;
  } cases[] = {
      {Vec3(34.9f, 4.9f, 4.9f), false}, {Vec3(25.1f, -4.9f, -4.9f), false}, {Vec3(35, 0, 0), true},
      {Vec3(30, 0, -5), true},          {Vec3(30, 5, 0), true},
  };
  for (const auto& k : cases) {
    controller.ResetMove();
    controller.moveMode = DvCharacterTreeController::kMoveToTarget;
    controller.moveTarget = first;
    controller.UpdateCharacter(*c);
    ASSERT_FALSE(controller.route.Empty());
    ASSERT_EQ(controller.route[0].position, first);
    controller.moveTarget = k.target;
    controller.UpdateCharacter(*c);
    ASSERT_FALSE(controller.route.Empty());
    EXPECT_EQ(controller.route[0].position, k.replanned ? k.target : first) << k.target.x << " " << k.target.y;
  }
}

// A hurt character remembers an attacker it may fight; with an aggro call radius the friends in its
// box hear of the attacker too, once per cooldown; radius 0 calls nobody.
TEST_F(CharacterNodes, AHurtCharacterRemembersItsAttackerAndCallsItsFriends) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  DvCharacter* c = Spawn("bot");
  DvCharacter* ally = Spawn("bot", Vec3(3, 0, 0));
  DvCharacter* farAlly = Spawn("bot", Vec3(0, 0, 40));
  DvCharacter* enemyNear = Spawn("bot", Vec3(-3, 0, 0));
  DvCharacter* attacker = Spawn("bot", Vec3(10, 0, 0));
  for (DvCharacter* e : {enemyNear, attacker}) e->SetRelationshipGroup(1);
  for (DvCharacter* e : {c, ally, farAlly, enemyNear}) ASSERT_NE(EnemyMemoryType::GetOrAdd(e), nullptr);
  AggroTargetComponentType::GetOrAdd(attacker);
  const auto remembers = [&](DvCharacter* who) {
    const EnemyMemory* m = EnemyMemory::Get(who);
    for (u32 i = 0; m && i < m->entries.Size(); ++i)
      if (m->entries[i].enemy == attacker->Handle()) return true;
    return false;
  };
  DvCharacterTreeController controller;
  DamageInfo hit(attacker, attacker, 10.0f, 0);
  hit.attackerHandle = attacker->Handle();

  // Radius 0: only the hurt one remembers.
  controller.OnDamaged(*c, hit, 10.0f);
  EXPECT_TRUE(remembers(c));
  EXPECT_FALSE(remembers(ally));

  // A friendly or untargetable attacker is not remembered at all.
  DvCharacter* friendly = Spawn("bot", Vec3(1, 0, 1));
  AggroTargetComponentType::GetOrAdd(friendly);
  DamageInfo friendlyHit(friendly, friendly, 5.0f, 0);
  friendlyHit.attackerHandle = friendly->Handle();
  controller.OnDamaged(*ally, friendlyHit, 5.0f);
  EXPECT_EQ(EnemyMemory::Get(ally)->entries.Size(), 0u);

  // Radius 20: the friend within the box hears of it, the far one and the enemy do not.
  controller.aggroCallRadius = 20.0f;
  controller.aggroCallUpdateTime = 5.0f;
  controller.OnDamaged(*c, hit, 10.0f);
  EXPECT_TRUE(remembers(ally));
  EXPECT_FALSE(remembers(farAlly));
  EXPECT_FALSE(remembers(enemyNear));
  // Within the cooldown nobody is called; after it, again.
  EnemyMemory::Get(ally)->entries.Clear();
  controller.OnDamaged(*c, hit, 10.0f);
  EXPECT_FALSE(remembers(ally));
  g_FrameTimer.gameTime += 5.0;
  controller.OnDamaged(*c, hit, 10.0f);
  EXPECT_TRUE(remembers(ally));
}

TEST_F(CharacterNodes, ClosestEnemyPlayerPrefersUnflaggedSlots) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  DvCharacter* self = Spawn("bot");
  DvCharacter* flaggedNear = Spawn("bot", Vec3(3, 0, 0));
  DvCharacter* plainFar = Spawn("bot", Vec3(30, 0, 0));
  DvCharacter* friendNearest = Spawn("bot", Vec3(1, 0, 0));
  flaggedNear->SetRelationshipGroup(1);
  plainFar->SetRelationshipGroup(1);
  PlayerTable::Clear();
  const DvCharacter* players[3] = {flaggedNear, plainFar, friendNearest};
  for (u32 i = 0; i < 3; ++i) {
    PlayerTable::Record& r = PlayerTable::At(i);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.entity = players[i]->Handle();
    r.bot = i == 0;
  }
  Query closest("Get Closest Enemy Player Entity");
  u32 h = self->Handle();
  ASSERT_TRUE(closest.Evaluate(&h));
  EXPECT_EQ(closest.Out<u32>(), plainFar->Handle());
  // A slot whose handle names nothing is found by its entity's network id, as a client knows it.
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(plainFar, 3000, 0);
  EngineFlags::SetBattleClient(wasClient);
  PlayerTable::At(1).entity = kNoEntityHandle;
  PlayerTable::At(1).entityNetId = 3000;
  ASSERT_TRUE(closest.Evaluate(&h));
  EXPECT_EQ(closest.Out<u32>(), plainFar->Handle());
  PlayerTable::At(1).entityNetId = 3002;  // no entity has that id
  ASSERT_TRUE(closest.Evaluate(&h));
  EXPECT_EQ(closest.Out<u32>(), flaggedNear->Handle());
  PlayerTable::At(1).entityNetId = 3000;
  PlayerTable::At(1).state = PlayerTable::PLAYER_LEFT;
  ASSERT_TRUE(closest.Evaluate(&h));
  EXPECT_EQ(closest.Out<u32>(), flaggedNear->Handle());
  ASSERT_TRUE(closest.Evaluate(nullptr));
  EXPECT_EQ(closest.Out<u32>(), kBehaviorNoEntity);
  PlayerTable::Clear();
}

// Squads of characters: the squad's trees run with the squad controller.
class SquadNodes : public CharacterNodes {
 protected:
  void SetUp() override {
    CharacterNodes::SetUp();
    RegisterEntitiesSquadBehaviorNodes();
    // The world again, now keeping the squads' member records.
    world.Shutdown();
    RegisterLevelComponentStorages();
    world.Init(nullptr, &setup);
    system = DvCharacterUpdateSystem::Of(&world);
    Rtti::RegisterClass(&EntitiesSquad::s_class);
    Rtti::RegisterClass(&EntitiesSquadBehaviorController::s_class);
    ASSERT_EQ(Run("Def.squad = {}"), "ok");
    AddDefs({"squad"}, &EntitiesSquad::s_class);
  }
  EntitiesSquad* MakeSquad(const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    const EntityDef* d = defs.Find(NameTable::Intern(StringView("squad")));
    EngineEntity* e = world.Container().CreateEntity(d, EntitiesSquad::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    return static_cast<EntitiesSquad*>(e);
  }
  static std::string SquadTree(const std::string& nodes, const std::string& values = "", const std::string& props = "") {
    std::string file = Probe(nodes, values, props);
    file.replace(file.find("controller=\"DvCharacter\""), std::strlen("controller=\"DvCharacter\""),
                 "controller=\"EntitiesSquad\"");
    return file;
  }
  i32 DoneOf(EngineEntity* e) {
    i32 v = 0;
    BehaviorTreeInstance* i = scheduler->FindInstance(e->Handle());
    if (i) GetEntityBlackboardValue(*i, kBehaviorInt, "done", &v);
    return v;
  }
};

TEST_F(SquadNodes, MoveSquadWaitsOutItsTimeoutAndArrivesOnlyWithinTheThreshold) {
  EntitiesSquad* squad = MakeSquad(Vec3());
  ASSERT_NE(squad, nullptr);
  ASSERT_TRUE(squad->IncludeMember(Spawn("bot")));
  Put("move", SquadTree("<Node id=\"1\" name=\"Move Squad\"/>", "<Value node=\"1\" input=\"destination\" value=\"" +
                                                                     Vec(Vec3(50, 0, 0)) + "\"/>"));
  ASSERT_TRUE(squad->SetBehavior("move", nullptr));
  auto* controller = static_cast<EntitiesSquadBehaviorController*>(scheduler->FindInstance(squad->Handle())->Controller());
  scheduler->Update();
  EXPECT_EQ(controller->moveState, EntitiesSquadBehaviorController::kPlan);
  EXPECT_EQ(controller->moveTarget, Vec3(50, 0, 0));
  controller->moveTarget = Vec3(1, 2, 3);
  g_FrameTimer.gameTime += 1.0;
  scheduler->Update();  // within the update timeout: the pins are not read
  EXPECT_EQ(controller->moveTarget, Vec3(1, 2, 3));
  g_FrameTimer.gameTime += 3.0;
  controller->path.Clear();  // the way ran out far from the goal: no arrival
  scheduler->Update();
  EXPECT_EQ(DoneOf(squad), 0);
  EXPECT_EQ(controller->moveTarget, Vec3(50, 0, 0));

  Put("here", SquadTree("<Node id=\"1\" name=\"Move Squad\"/>"));
  ASSERT_TRUE(squad->SetBehavior("here", nullptr));
  scheduler->Update();
  EXPECT_EQ(DoneOf(squad), 1);  // already within the threshold

  // An empty name fails and keeps the running behaviour.
  Put("keep", SquadTree("<Node id=\"1\" name=\"Set Behavior\"/>"));
  ASSERT_TRUE(squad->SetBehavior("keep", nullptr));
  scheduler->Update();
  EXPECT_EQ(DoneOf(squad), 2);
  EXPECT_STREQ(scheduler->FindInstance(squad->Handle())->Tree()->NameText(), "keep");
}

TEST_F(SquadNodes, SquadEnemyByRecencyThenDistance) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  EntitiesSquad* squad = MakeSquad(Vec3());
  ASSERT_TRUE(squad->IncludeMember(Spawn("bot")));
  DvCharacter* nearOne = Spawn("bot", Vec3(10, 0, 0));
  DvCharacter* farOne = Spawn("bot", Vec3(0, 0, 60));
  EnemyMemory* memory = EnemyMemory::Get(squad);
  ASSERT_NE(memory, nullptr);
  std::string tree = SquadTree("<Node id=\"1\" name=\"Update Squad Enemy\"/>", "",
                               "<Property from_blackboard=\"target\" to_node=\"1\" to_input=\"enemy\"/>");
  tree.replace(tree.find("<Entry key=\"done\""), 0, "<Entry key=\"target\" type=\"Entity\" access_read=\"true\"/>");
  Put("enemy", tree);
  const f64 now = g_FrameTimer.gameTime;
  struct Row {
    bool nearFirst;
    f64 nearSeen, farSeen;
    const DvCharacter* expected;
  };
  for (const Row& r : {Row{true, now - 0.5, now, farOne}, Row{false, now - 0.5, now, nearOne},
                       Row{true, now - 2.0, now, farOne}, Row{false, now - 2.0, now, farOne},
                       Row{true, now - 31.0, now - 31.0, nullptr}}) {
    memory->entries.Clear();
    DvCharacter* order[2] = {r.nearFirst ? nearOne : farOne, r.nearFirst ? farOne : nearOne};
    for (DvCharacter* e : order) memory->FindOrAdd(e).lastSeen = e == nearOne ? r.nearSeen : r.farSeen;
    ASSERT_TRUE(squad->SetBehavior("enemy", nullptr));
    scheduler->Update();
    u32 chosen = 0;
    ASSERT_TRUE(GetEntityBlackboardValue(*scheduler->FindInstance(squad->Handle()), kBehaviorEntity, "target", &chosen));
    EXPECT_EQ(chosen, r.expected ? r.expected->Handle() : kBehaviorNoEntity) << r.nearFirst << " " << now - r.nearSeen;
    EXPECT_EQ(squad->GetTarget(), static_cast<EngineEntity*>(const_cast<DvCharacter*>(r.expected)));
    scheduler->RemoveBehavior(squad->Handle());
  }
}

// A remembered enemy that hides (stealth) is passed over even when it is the newest and nearest.
TEST_F(SquadNodes, SquadEnemySkipsHiddenEntities) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Rtti::RegisterClass(&HidingEntity::s_class);
  EntityDef hidingDef;
  hidingDef.classRecord = &HidingEntity::s_class;
  hidingDef.nameId = NameTable::Intern(StringView("hiding"));
  EntitiesSquad* squad = MakeSquad(Vec3());
  ASSERT_TRUE(squad->IncludeMember(Spawn("bot")));
  DvCharacter* seen = Spawn("bot", Vec3(0, 0, 40));
  Transform t = Transform::Identity();
  t.position = Vec3(5, 0, 0);
  auto* hiding = static_cast<HidingEntity*>(
      world.Container().CreateEntity(&hidingDef, HidingEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
  ASSERT_NE(hiding, nullptr);
  EnemyMemory* memory = EnemyMemory::Get(squad);
  ASSERT_NE(memory, nullptr);
  std::string tree = SquadTree("<Node id=\"1\" name=\"Update Squad Enemy\"/>", "",
                               "<Property from_blackboard=\"target\" to_node=\"1\" to_input=\"enemy\"/>");
  tree.replace(tree.find("<Entry key=\"done\""), 0, "<Entry key=\"target\" type=\"Entity\" access_read=\"true\"/>");
  Put("enemy", tree);
  const f64 now = g_FrameTimer.gameTime;
  memory->FindOrAdd(seen).lastSeen = now - 0.5;
  memory->FindOrAdd(hiding).lastSeen = now;
  for (bool hidden : {true, false}) {
    hiding->hidden = hidden;
    ASSERT_TRUE(squad->SetBehavior("enemy", nullptr));
    scheduler->Update();
    EXPECT_EQ(squad->GetTarget(), hidden ? static_cast<EngineEntity*>(seen) : static_cast<EngineEntity*>(hiding));
    scheduler->RemoveBehavior(squad->Handle());
  }
}

// A squad member's enemy choice starts from the squad's target; an enemy of its own memory seen within
// the last 30 s replaces it.
TEST_F(SquadNodes, AMembersEnemyChoiceStartsFromTheSquadsTarget) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  EntitiesSquad* squad = MakeSquad(Vec3());
  DvCharacter* member = Spawn("bot");
  ASSERT_TRUE(squad->IncludeMember(member));
  DvCharacter* squadFoe = Spawn("bot", Vec3(30, 0, 0));
  DvCharacter* ownFoe = Spawn("bot", Vec3(0, 0, 20));
  ownFoe->SetRelationshipGroup(1);
  squad->SetTarget(squadFoe->Handle());
  Put("plain", Targeted("<Node id=\"1\" name=\"Update Character Enemy\"/>", "enemy"));
  DvCharacterTreeController* controller = Give(member, "plain");
  ASSERT_NE(controller, nullptr);
  EnemyMemory* memory = EnemyMemoryType::GetOrAdd(member);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(controller->SelectEnemy(*member), squadFoe);
  memory->FindOrAdd(ownFoe).lastSeen = g_FrameTimer.gameTime;
  EXPECT_EQ(controller->SelectEnemy(*member), ownFoe);
  controller->ReleaseEnemy();
}

TEST_F(SquadNodes, CharacterSquadLinkReportsEachNewEnemyOnce) {
  EntitiesSquad* squad = MakeSquad(Vec3(4, 0, 0));
  DvCharacter* member = Spawn("bot");
  DvCharacter* foe = Spawn("bot", Vec3(20, 0, 0));
  ASSERT_TRUE(squad->IncludeMember(member));
  const std::string entries =
      "<Entry key=\"squad\" type=\"Entity\" access_read=\"true\"/><Entry key=\"mine\" type=\"Entity\" "
      "access_write=\"true\"/><Entry key=\"moving\" type=\"bool\" access_read=\"true\"/><Entry key=\"off\" "
      "type=\"bool\" access_write=\"true\"/>";
  std::string tree = Behavior(entries, "<Node id=\"0\" name=\"Update Character Squad\" root=\"true\"/>", "",
                              "<Property from_blackboard=\"squad\" to_node=\"0\" to_input=\"Squad\"/><Property "
                              "from_blackboard=\"mine\" to_node=\"0\" to_input=\"My Enemy\"/><Property "
                              "from_blackboard=\"moving\" to_node=\"0\" to_input=\"Squad Moving\"/><Property "
                              "from_blackboard=\"off\" to_node=\"0\" to_input=\"Disable Update\"/>");
  Put("link", tree);
  ASSERT_NE(Give(member, "link"), nullptr);
  const u32 foeHandle = foe->Handle();
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorEntity, "mine", &foeHandle));
  scheduler->Update();
  u32 seen = 0;
  ASSERT_TRUE(GetEntityBlackboardValue(*instance, kBehaviorEntity, "squad", &seen));
  EXPECT_EQ(seen, squad->Handle());
  const EnemyMemory::Entry* entry = EnemyMemory::Get(squad)->Find(foeHandle);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->damage, 1.0f);
  scheduler->Update();  // the same enemy again: not reported twice
  EXPECT_EQ(EnemyMemory::Get(squad)->Find(foeHandle)->damage, 1.0f);
  // Disabled: the outputs stay reset and the membership is off, so walks measure from the member.
  const bool on = true;
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorBool, "off", &on));
  scheduler->Update();
  ASSERT_TRUE(GetEntityBlackboardValue(*instance, kBehaviorEntity, "squad", &seen));
  EXPECT_EQ(seen, kBehaviorNoEntity);
  EXPECT_FALSE(EntitiesSquadMemberComponentType::Get(member)->active);
}

TEST_F(SquadNodes, SquadQueries) {
  EntitiesSquad* squad = MakeSquad(Vec3());
  DvCharacter* member = Spawn("bot");
  ASSERT_TRUE(squad->IncludeMember(member));
  squad->UpdateStats();
  u32 h = squad->Handle(), m = member->Handle();
  Query living("Get Squad Living Members Num"), health("Get Squad Health");
  ASSERT_TRUE(living.Evaluate(&h));
  EXPECT_EQ(living.Out<u32>(), 1u);
  ASSERT_TRUE(health.Evaluate(&h));
  EXPECT_EQ(health.Out<f32>(), squad->Health());
  EXPECT_FALSE(living.Evaluate(&m));  // a member is no squad
  PlayerTable::Clear();
  Query closest("Get Closest Player Entity");
  ASSERT_TRUE(closest.Evaluate(nullptr));
  EXPECT_EQ(closest.Out<u32>(), kBehaviorNoEntity);
  // A player known only by its entity's network id is found all the same.
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(member, 3000, 0);
  EngineFlags::SetBattleClient(wasClient);
  PlayerTable::Record& r = PlayerTable::At(4);
  r.state = PlayerTable::PLAYER_ACTIVE;
  r.entityNetId = 3000;
  ASSERT_TRUE(closest.Evaluate(nullptr));
  EXPECT_EQ(closest.Out<u32>(), member->Handle());
  PlayerTable::Clear();
}

// One bot over the program's own nodes, frame by frame: "bot/patrol" walks two waypoints through one
// macro used twice, counts the round in a Lua node, keeps choosing its remembered enemy and aiming
// and firing at it all the while, takes its roaming distance from the settings given by
// BT_SetBehavior, then loses its random walk when the mesh is rebuilt, switches to "bot/flee" and
// removes itself.
TEST_F(CharacterNodes, BotPatrolsEngagesAndFleesEndToEnd) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  FakeNavigation nav;
  SquadNavigation::Set(&nav);
  dir.Put("data/gamedata/behaviors/bot/waypoint.xml",
          "<?xml version=\"1.0\"?>\n<BehaviorMacro><Blackboard controller=\"DvCharacter\"><Entry key=\"point\" "
          "type=\"Vec3\" public=\"true\"/></Blackboard><Nodes output_pos=\"0 50\"><Node id=\"0\" name=\"Sequence\" "
          "input=\"true\" output=\"true\" pos=\"0 0\"><Child id=\"1\"/></Node><Node id=\"1\" name=\"Walk\" pos=\"0 10\"/>"
          "</Nodes><Properties><Property from_blackboard=\"point\" to_node=\"1\" to_input=\"destination\"/></Properties>"
          "</BehaviorMacro>\n");
  const std::string board =
      "<Entry key=\"enemy\" type=\"Entity\" access_read=\"true\"/><Entry key=\"wp1\" type=\"Vec3\"/><Entry key=\"wp2\" "
      "type=\"Vec3\"/><Entry key=\"rounds\" type=\"int32_t\" access_read=\"true\"/><Entry key=\"roam\" type=\"float\" "
      "access_read=\"true\"/>";
  // 0 Selector(1 Parallel [Any](2 enemy, 3 shooting, 4 Sequence(5 roam, 6 wp1, 7 wp2, 8 count, 9 Walk Random)),
  //            10 Set Behavior "bot/flee").
  Put("bot/patrol",
      Behavior(board,
               "<Node id=\"0\" name=\"Selector\" root=\"true\"><Child id=\"1\"/><Child id=\"10\"/></Node>"
               "<Node id=\"1\" name=\"Parallel [Any]\"><Child id=\"2\"/><Child id=\"3\"/><Child id=\"4\"/></Node>"
               "<Node id=\"2\" name=\"Update Character Enemy\"/><Node id=\"3\" name=\"Update Character Shooting\"/>"
               "<Node id=\"4\" name=\"Sequence\"><Child id=\"5\"/><Child id=\"6\"/><Child id=\"7\"/><Child id=\"8\"/>"
               "<Child id=\"9\"/></Node><Node id=\"5\" name=\"Settings: Get Value\" template=\"float\"/>"
               "<Node id=\"6\" macro=\"bot/waypoint\"/><Node id=\"7\" macro=\"bot/waypoint\"/>"
               "<Node id=\"8\" lua_node=\"round\"/><Node id=\"9\" name=\"Walk Random\"/>"
               "<Node id=\"10\" name=\"Set Behavior\"/>",
               "<Value blackboard=\"wp1\" value=\"" + Vec(Vec3(0, 0, -6)) + "\"/><Value blackboard=\"wp2\" value=\"" +
                   Vec(Vec3(0, 0, -12)) + "\"/><Value node=\"3\" input=\"shoot\" value=\"true\"/><Value node=\"3\" "
                   "input=\"reaction_time\" value=\"0\"/><Value node=\"5\" input=\"field\" value=\"roam\"/>"
                   "<Value node=\"9\" input=\"direction\" value=\"" + Vec(Vec3(1, 0, 0)) + "\"/>"
                   "<Value node=\"10\" input=\"name\" value=\"bot/flee\"/>",
               "<Property from_blackboard=\"enemy\" to_node=\"2\" to_input=\"enemy\"/><Property from_blackboard=\"enemy\" "
               "to_node=\"3\" to_input=\"target\"/><Property from_blackboard=\"roam\" to_node=\"5\" to_input=\"output\"/>"
               "<Property from_blackboard=\"wp1\" to_node=\"6\" to_input=\"point\"/><Property from_blackboard=\"wp2\" "
               "to_node=\"7\" to_input=\"point\"/><Property from_blackboard=\"rounds\" to_node=\"8\" to_input=\"n\"/>"
               "<Property from_blackboard=\"roam\" to_node=\"9\" to_input=\"max_distance\"/>"));
  Put("bot/flee", Behavior("", "<Node id=\"0\" name=\"RemoveMyself\" root=\"true\"/>"));
  ASSERT_EQ(Run("BehaviorNodes = { round = { type = 'Task', properties = { { name = 'n', type = 'int32_t', "
                "ref_type = 'mut_ref' } }, Tick = function(self) self.memory.n = self.memory.n + 1 return 2 end } }"),
            "ok");
  ScriptTable luaNodes;
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("BehaviorNodes", luaNodes));
  scheduler->LuaNodes().LoadFromTable(luaNodes, false);
  luaNodes.Release();

  DvCharacter* bot = Spawn("armed");
  DvCharacter* enemy = Spawn("bot", Vec3(0, 0, -60));  // ahead, well within reach
  enemy->SetRelationshipGroup(1);
  EnemyMemoryType::GetOrAdd(bot)->FindOrAdd(enemy).lastSeen = g_FrameTimer.gameTime;
  ScriptSystem::Get()->PushObject(bot);
  lua_setglobal(L, "bot");
  ASSERT_EQ(Run("BT_SetBehavior(bot, 'bot/patrol', { roam = 15 })"), "ok");
  instance = scheduler->FindInstance(bot->Handle());
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(scheduler->MacroCount(), 1u);  // loaded once, spliced twice
  auto* controller = static_cast<DvCharacterTreeController*>(instance->Controller());
  DvCharacterShootingComponent* shooting = DvCharacterShootingComponentType::GetOrAdd(bot);
  const u32 botHandle = bot->Handle();

  // The editor opens the files the tree was built from: the same hash, and with the numbering the
  // debugger uses every id the running tree reports names a node of the document.
  BehaviorEditor doc(nullptr, NodeCanvas::Config{});
  NodeCanvas::SetCurrentEditor(doc.Canvas());
  ASSERT_TRUE(doc.LoadBehavior(StringView("bot/patrol")));
  NodeCanvas::SetCurrentEditor(nullptr);
  u64 hash = 0;
  ASSERT_TRUE(doc.CalcBehaviorHash(StringView("bot/patrol"), hash));
  EXPECT_EQ(hash, instance->Tree()->ContentHash());
  doc.AssignRuntimeIndices();
  ASSERT_EQ(doc.Nodes().size(), 2u + 11u);
  instance->SetRecorder(new BehaviorDebugRecorder(&instance->Memory()));
  auto nodeOfId = [&](u16 id) -> const EditorNode* {
    for (const EditorNode& n : doc.Nodes())
      if (n.runtimeFirst != 0xFFFF && id >= n.runtimeFirst && id <= n.runtimeLast) return &n;
    return nullptr;
  };
  const EditorNode* shootingNode = &doc.Nodes()[2 + 3];
  const EditorNode* waypoints[2] = {&doc.Nodes()[2 + 6], &doc.Nodes()[2 + 7]};
  ASSERT_EQ(shootingNode->title, String("Update Character Shooting"));
  bool walkedInBoth[2] = {false, false};

  // Each frame: while patrolling the request points at the current waypoint, the enemy stays chosen,
  // the aim is at it and the trigger held (it lies dead ahead).
  bool reachedFirst = false, shotEveryFrame = true;
  int frames = 0;
  g_FrameTimer.gameDelta = kDt;
  for (; frames < 600 && nav.anyRoutes == 0; ++frames) {
    Frame();
    instance = scheduler->FindInstance(botHandle);
    ASSERT_NE(instance, nullptr) << frames;
    if (nav.anyRoutes) break;
    ASSERT_EQ(controller->moveMode, u32(DvCharacterTreeController::kMoveToTarget)) << frames;
    const Vec3 p = bot->GetTransform().position;
    if (controller->moveTarget == Vec3(0, 0, -12)) {
      if (!reachedFirst) {
        EXPECT_LT(std::fabs(p.z + 6.0f), CharacterArrivalRadius(*bot) + 0.5f) << "left early";
      }
      reachedFirst = true;
    } else {
      ASSERT_EQ(controller->moveTarget, Vec3(0, 0, -6)) << frames;
      EXPECT_FALSE(reachedFirst) << "went back to the first point";
    }
    u32 chosen = 0;
    ASSERT_TRUE(GetEntityBlackboardValue(*instance, kBehaviorEntity, "enemy", &chosen));
    EXPECT_EQ(chosen, enemy->Handle()) << frames;
    EXPECT_EQ(shooting->target, enemy->Handle()) << frames;
    EXPECT_LT(controller->aimDirection.z, -0.99f) << frames;
    // From the second frame on: the first one with the target only starts gathering sight.
    shotEveryFrame = shotEveryFrame && (frames == 0 || controller->shoot != 0);
    // The recorder's ids: all the document's, the shooting node running, the walk inside the macro
    // node of the waypoint being walked to.
    ASSERT_NE(instance->context.recorder, nullptr);
    bool shootingRuns = false;
    for (const BehaviorDebugRecorder::Record& r : instance->context.recorder->Records()) {
      const EditorNode* n = nodeOfId(r.nodeId);
      ASSERT_NE(n, nullptr) << r.nodeId;
      shootingRuns |= n == shootingNode && r.status == kBehaviorRunning;
      const u32 walking = controller->moveTarget == Vec3(0, 0, -12) ? 1 : 0;
      if (n == waypoints[walking] && r.status == kBehaviorRunning && r.nodeId != n->runtimeInput)
        walkedInBoth[walking] = true;
    }
    EXPECT_TRUE(shootingRuns) << frames;
  }
  EXPECT_TRUE(walkedInBoth[0] && walkedInBoth[1]);
  EXPECT_TRUE(reachedFirst);
  EXPECT_TRUE(shotEveryFrame);
  EXPECT_GT(frames, 10);
  // Both waypoints done, the round counted once, the random walk laid with the settings' distance.
  const Vec3 p = bot->GetTransform().position;
  ASSERT_EQ(nav.anyRoutes, 1) << frames << " at " << p.x << " " << p.z;
  EXPECT_LT(std::hypot(p.x, p.z + 12.0f), CharacterArrivalRadius(*bot) + 0.5f);
  i32 rounds = 0;
  ASSERT_TRUE(GetEntityBlackboardValue(*instance, kBehaviorInt, "rounds", &rounds));
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(nav.lastMax, 15.0f);
  EXPECT_EQ(nav.lastDirection, Vec3(1, 0, 0));
  EXPECT_EQ(controller->moveMode, u32(DvCharacterTreeController::kMoveAlongRoute));
  Frame();
  EXPECT_STREQ(scheduler->FindInstance(botHandle)->Tree()->NameText(), "bot/patrol");
  // The mesh is rebuilt under the route: the walk fails, the bot switches to "bot/flee" and, on the
  // next tick, removes itself.
  nav.revision = 8;
  for (int i = 0; i < 4 && !bot->IsRemoved(); ++i) {
    scheduler->Update();
    if (!bot->IsRemoved()) {
      BehaviorTreeInstance* now = scheduler->FindInstance(botHandle);
      ASSERT_NE(now, nullptr);
      EXPECT_STREQ(now->Tree()->NameText(), "bot/flee");
    }
  }
  EXPECT_TRUE(bot->IsRemoved());
  EXPECT_EQ(ErrorsWith("BehaviorTree"), 0u);
}


// The cap on those fighting one target, and the count the chosen target keeps (squad fixture: its
// world keeps the aggro records).
TEST_F(SquadNodes, EnemyChoiceKeepsToTheCapAndCountsItsEnemies) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  DvCharacter* c = Spawn("bot");
  DvCharacter* crowded = Spawn("bot", Vec3(10, 0, 0));
  crowded->SetRelationshipGroup(1);
  DvAggroStatusComponentType::GetOrAdd(crowded)->enemies = 2;  // two others fight it already
  EnemyMemoryType::GetOrAdd(c)->FindOrAdd(crowded).lastSeen = g_FrameTimer.gameTime;
  for (u32 cap : {2u, 3u}) {
    const std::string name = "capped" + std::to_string(cap);
    Put(name, Targeted("<Node id=\"1\" name=\"Update Character Enemy\"/>", "enemy",
                       "<Value node=\"1\" input=\"max_enemies_on_target\" value=\"" + std::to_string(cap) + "\"/>"));
    ASSERT_NE(Give(c, name.c_str()), nullptr);
    scheduler->Update();
    u32 chosen = 0;
    ASSERT_TRUE(GetEntityBlackboardValue(*instance, kBehaviorEntity, "target", &chosen));
    EXPECT_EQ(chosen, cap == 3 ? crowded->Handle() : kBehaviorNoEntity) << cap;
    EXPECT_EQ(DvAggroStatusComponentType::Get(crowded)->enemies, cap == 3 ? 3u : 2u) << cap;
    // Dropping the tree lets the target go (the instance goes on the next update).
    scheduler->RemoveBehavior(c->Handle());
    scheduler->Update();
    EXPECT_EQ(DvAggroStatusComponentType::Get(crowded)->enemies, 2u) << cap;
  }
}


// The demo data's trees of the character's and the squad's controllers (the library's own test leaves
// them, its program part lacking their nodes): each opens in the editor and writes back byte for byte,
// loads for a character or a squad and hashes like the document, and its root's runtime id names the
// editor's root child.
struct TextOut final : IXmlWriter {
  void Write(const void* data, size_t length) override { bytes.append(static_cast<const char*>(data), length); }
  std::string bytes;
};
TEST_F(SquadNodes, TheDemoDataCharacterAndSquadTreesRoundTripAndMatchTheirRunningTrees) {
  std::string data(__FILE__);
  data = data.substr(0, data.rfind("/tests/")) + "/data";
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView(data.c_str())));
  // The demo data's Lua nodes, which its trees use: the scheduler's and, through the table they leave,
  // the editor's.
  scheduler->LoadLuaNodesInternal();
  ScriptTable luaNodes;
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("BehaviorNodes", luaNodes));
  std::vector<FilePath> files;
  FileSystem::FindArchiveFiles(files, StringView("gamedata/behaviors/*.xml"));
  u32 checked[2] = {0, 0};
  for (const FilePath& file : files) {
    SCOPED_TRACE(file.c_str());
    const StringView path = file.View();
    u8* bytesRead = nullptr;
    u64 size = 0;
    ASSERT_TRUE(FileSystem::ReadWholeFile(path, &bytesRead, &size));
    const std::string bytes(reinterpret_cast<const char*>(bytesRead), size);
    GlobalHeap::Free(bytesRead);
    const bool character = bytes.find("<Blackboard controller=\"DvCharacter\"") != std::string::npos;
    const bool squad = bytes.find("<Blackboard controller=\"EntitiesSquad\"") != std::string::npos;
    if (!character && !squad) continue;
    const StringView name(path.ptr + 19, path.len - 19 - 4);  // below the folder, without ".xml"
    const std::string nameText(name.ptr, name.len);
    BehaviorEditor doc(nullptr, NodeCanvas::Config{});
    NodeCanvas::SetCurrentEditor(doc.Canvas());
    ASSERT_TRUE(doc.LoadBehavior(name));
    XmlDocument xml;
    doc.Write(xml);
    TextOut text;
    xml.Save(text, "  ", kXmlFormatIndent);
    NodeCanvas::SetCurrentEditor(nullptr);
    EXPECT_EQ(text.bytes, bytes);
    EXPECT_TRUE(doc.IsUnmodified());
    EngineEntity* owner = character ? static_cast<EngineEntity*>(Spawn("armed")) : MakeSquad(Vec3(0, 0, 0));
    ASSERT_NE(owner, nullptr);
    BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance(nameText.c_str(), *owner, nullptr);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->Controller(), nullptr);
    EXPECT_TRUE(instance->Controller()->IsA(character ? DvCharacterTreeController::s_class
                                                      : EntitiesSquadBehaviorController::s_class));
    u64 hash = 0;
    ASSERT_TRUE(doc.CalcBehaviorHash(name, hash));
    EXPECT_EQ(hash, instance->Tree()->ContentHash());
    doc.AssignRuntimeIndices();
    const EditorNode* rootChild = nullptr;  // the target of the Root's output
    for (const EditorLink& l : doc.Links())
      for (const EditorNode& n : doc.Nodes())
        if (l.originStart == 4 && n.input.id == l.originEnd) rootChild = &n;
    ASSERT_NE(rootChild, nullptr);
    EXPECT_EQ(rootChild->runtimeInput, instance->Tree()->RootNode()->nodeId);
    ++checked[character ? 0 : 1];
  }
  EXPECT_GE(checked[0], 1u) << "the demo data holds a character's tree";
  EXPECT_GE(checked[1], 1u) << "the demo data holds a squad's tree";
}
}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterBehaviorNodes_test
