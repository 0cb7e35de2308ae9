// Usable objects: which object each user finds, the lists of current users and the tree upkeep.
#include "Game/Entity/UsableObjects.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "EntityWorldFixture.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Entity_UsableObjects_test {
namespace {
using Durnvale::EInteractionUserType;

class UsableWorld : public EntityWorldFixture {
 protected:
  WorldSetup* Systems() override {
    RegisterGameWorldSystemClasses();
    return &setup;
  }
  void SetUp() override {
    EntityWorldFixture::SetUp();
    system = UsableObjectsSystem::Of(&world);
    ASSERT_NE(system, nullptr);
    g_FrameTimer.gameTime = 10.0;
    EngineFlags::SetBattleClient(false);  // the authority searches for every user
  }
  void TearDown() override {
    EntityWorldFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
    EngineFlags::SetBattleClient(wasClient);
  }
  EngineEntity* At(const Vec3& p) {
    Transform t = Transform::Identity();
    t.position = p;
    return Create("", t);
  }
  UsableComponent* Object(const Vec3& p, EInteractionUserType type = EInteractionUserType::All, f32 radius = 10.0f,
                          bool priority = false) {
    UsableComponent* u = UsableComponentType::GetOrAdd(At(p));
    u->userType = type;
    u->useRadius = radius;
    u->priority = priority;
    u->staticOnly = false;
    return u;
  }
  InteractionUserComponent* User(const Vec3& p, EInteractionUserType type = EInteractionUserType::Car, i32 slot = -1) {
    EngineEntity* e = At(p);
    if (slot >= 0) PlayerIndexComponent::SetPlayerIndex(e, slot);
    InteractionUserComponent* u = InteractionUserComponentType::GetOrAdd(e);
    u->userType = type;
    return u;
  }
  EngineEntity* Found(const InteractionUserComponent* u) { return FoundUsableObject(*u); }

  GameWorldSetup setup;
  UsableObjectsSystem* system = nullptr;
  bool wasClient = EngineFlags::IsBattleClient();
};

TEST_F(UsableWorld, APriorityObjectInRangeWinsOverANearerPlainOne) {
  UsableComponent* near = Object(Vec3(1, 0, 0));
  UsableComponent* bombSite = Object(Vec3(6, 0, 0), EInteractionUserType::All, 10.0f, true);
  UsableComponent* nearerSite = Object(Vec3(-3, 0, 0), EInteractionUserType::All, 10.0f, true);
  InteractionUserComponent* user = User(Vec3(0, 0, 0));
  system->Update();
  EXPECT_EQ(Found(user), nearerSite->entity) << "among priority objects the nearer";
  nearerSite->entity->Remove();
  system->Update();
  EXPECT_EQ(Found(user), bombSite->entity);
  ASSERT_EQ(bombSite->users.Size(), 1u);
  EXPECT_EQ(bombSite->users[0], user->entity->Handle());
  EXPECT_TRUE(near->users.Empty());
}

TEST_F(UsableWorld, UserTypesAndPlayerSlotsDecideWhoMayUse) {
  struct Case {
    EInteractionUserType object, user;
    bool found;
  } cases[] = {
      {EInteractionUserType::Car, EInteractionUserType::Car, true},
      {EInteractionUserType::All, EInteractionUserType::Car, true},
      {EInteractionUserType::Character, EInteractionUserType::Car, false},
      {EInteractionUserType::Car, EInteractionUserType::Character, false},
      {EInteractionUserType::All, EInteractionUserType::Character, true},
  };
  for (const Case& c : cases) {
    UsableComponent* o = Object(Vec3(0, 0, 2), c.object);
    InteractionUserComponent* u = User(Vec3(0, 0, 0), c.user);
    system->Update();
    EXPECT_EQ(Found(u) == o->entity, c.found) << int(c.object) << " by " << int(c.user);
    o->entity->Remove();
    u->entity->Remove();
    world.Container().SweepPendingDeletes();
  }
  // Only slot 2 may use it: the user of slot 1 never finds it, the user of slot 2 does.
  UsableComponent* o = Object(Vec3(0, 0, 2));
  o->enabledMask = 1u << 2;
  InteractionUserComponent* slot1 = User(Vec3(0, 0, 0), EInteractionUserType::Car, 1);
  InteractionUserComponent* slot2 = User(Vec3(0, 1, 0), EInteractionUserType::Car, 2);
  system->Update();
  EXPECT_EQ(Found(slot1), nullptr);
  EXPECT_EQ(Found(slot2), o->entity);
  // A use time still ahead and an exclusive holder refuse the slot too.
  o->useTimes[2] = 11.0;
  system->Update();
  EXPECT_EQ(Found(slot2), nullptr);
  o->useTimes[2] = 0.0;
  o->enabledMask = UsableComponent::kAllPlayers;
  o->exclusiveUser = 1;
  system->Update();
  EXPECT_EQ(Found(slot1), o->entity);
  EXPECT_EQ(Found(slot2), nullptr);
  // Out of the use radius: nothing.
  o->exclusiveUser = -1;
  o->useRadius = 2.1f;
  system->Update();
  EXPECT_EQ(Found(slot1), o->entity);
  EXPECT_EQ(Found(slot2), nullptr) << "2.24 away with a radius of 2.1";
}

TEST_F(UsableWorld, TheSeventeenthUserOfOneObjectIsNotListed) {
  UsableComponent* o = Object(Vec3(0, 0, 0));
  for (int i = 0; i < 17; ++i) User(Vec3(0.1f * i, 0, 0));
  system->Update();
  EXPECT_EQ(o->users.Size(), 16u);
  system->Update();
  EXPECT_EQ(o->users.Size(), 16u) << "rebuilt from empty each frame";
}

TEST_F(UsableWorld, AMovingObjectKeepsItsBoxUntilItMovedATenthAway) {
  UsableComponent* o = Object(Vec3(0, 0, 0), EInteractionUserType::All, 1.0f);
  // Far objects put the search on the trees (a handful is tested in turn).
  UsableComponent* filler = nullptr;
  for (u32 i = 0; i < UsableObjectsSystem::kLinearLimit; ++i) filler = Object(Vec3(500.0f + 30.0f * i, 0, 0));
  // The user's box is the point x = 2.05 (flat bounds along x).
  InteractionUserComponent* u = User(Vec3(2.05f, 0, 0));
  u->entity->m_localBoundsMin = Vec3(0, -1, -1);
  u->entity->m_localBoundsMax = Vec3(0, 1, 1);
  system->Update();
  EXPECT_EQ(system->NewProxyCount(), 0u) << "updated once: moved from the new set";
  EXPECT_EQ(system->ProxyCount(), 1u + UsableObjectsSystem::kLinearLimit);
  // Steps of 1/16: the box follows at 0.125 and 0.25 only.
  for (int frame = 1; frame <= 4; ++frame) {
    o->entity->SetPos(Vec3(0.0625f * frame, 0, 0));
    system->Update();
  }
  EXPECT_EQ(Found(u), nullptr);
  o->useRadius = 2.0f;  // 1.75 away: in range, but the box stays 0.25 ± 1 ...
  o->entity->SetPos(Vec3(0.3125f, 0, 0));
  system->Update();
  EXPECT_EQ(Found(u), nullptr);
  o->entity->SetPos(Vec3(0.375f, 0, 0));  // ... until the object is 0.125 from where the box was made
  system->Update();
  EXPECT_EQ(Found(u), o->entity);
  // A static object is never refitted: its box stays where it was made.
  UsableComponent* fixed = Object(Vec3(-10, 0, 0), EInteractionUserType::All, 1.0f);
  fixed->staticOnly = true;
  system->Update();
  fixed->entity->SetPos(Vec3(2.0f, 0, 0));
  o->entity->SetPos(Vec3(10, 0, 0));
  system->Update();
  EXPECT_EQ(Found(u), nullptr) << "0.05 away, but its box is still at -10";
  fixed->entity->Remove();
  o->entity->Remove();
  filler->entity->Remove();
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(system->ProxyCount(), UsableObjectsSystem::kLinearLimit - 1) << "the proxies went with their components";
  // With a handful left the search tests each proxy: the same answers.
  UsableComponent* back = Object(Vec3(2.5f, 0, 0), EInteractionUserType::All, 1.0f);
  system->Update();
  EXPECT_EQ(Found(u), back->entity);
}

// A handful of objects is searched proxy by proxy, more through the trees: the same answers for users
// whose box lies away from their position, turned or scaled, and for one whose box only touches.
TEST_F(UsableWorld, AHandfulOfObjectsIsSearchedAsTheTreesWould) {
  UsableComponent* o = Object(Vec3(0, 0, 0), EInteractionUserType::All, 3.0f);  // its box: -3..3
  const Quat half = Quat::FromAxisAngle(Vec3(0, 1, 0), 3.14159265f);
  const Vec3 one(1, 1, 1);
  struct Case {
    const char* what;
    Vec3 position;
    Quat rotation;
    Vec3 scale, lo, hi;
    bool found;
  } cases[] = {
      {"bounds around its position", Vec3(2, 0, 0), Quat::Identity(), one, Vec3(-1, -1, -1), one, true},
      {"bounds ahead of it: x 4..5", Vec3(2, 0, 0), Quat::Identity(), one, Vec3(2, -1, -1), Vec3(3, 1, 1), false},
      {"the same turned back: x -1..0", Vec3(2, 0, 0), half, one, Vec3(2, -1, -1), Vec3(3, 1, 1), true},
      {"touching the box at x 3", Vec3(2, 0, 0), Quat::Identity(), one, Vec3(1, -1, -1), Vec3(2, 1, 1), true},
      {"x 3.4..3.9", Vec3(2.9f, 0, 0), Quat::Identity(), one, Vec3(0.5f, -1, -1), Vec3(1, 1, 1), false},
      {"scaled down into it: x 2.95..3", Vec3(2.9f, 0, 0), Quat::Identity(), Vec3(0.1f, 1, 1), Vec3(0.5f, -1, -1),
       Vec3(1, 1, 1), true},
      {"scaled up past it: x 4..6.5", Vec3(1.5f, 0, 0), Quat::Identity(), Vec3(5, 1, 1), Vec3(0.5f, -1, -1),
       Vec3(1, 1, 1), false},
      {"in its box but out of its radius", Vec3(2.5f, 0, 2.5f), Quat::Identity(), one, Vec3(-1, -1, -1), one, false},
  };
  Vector<InteractionUserComponent*> users;
  for (const Case& c : cases) {
    InteractionUserComponent* u = User(c.position);
    Transform t = u->entity->GetTransform();
    t.rotation = c.rotation;
    t.scale = c.scale;
    ASSERT_TRUE(u->entity->SetTransform(t)) << c.what;
    u->entity->m_localBoundsMin = c.lo;
    u->entity->m_localBoundsMax = c.hi;
    users.PushBack(u);
  }
  system->Update();
  for (u32 i = 0; i < users.Size(); ++i) EXPECT_EQ(Found(users[i]) == o->entity, cases[i].found) << cases[i].what;
  for (u32 i = 0; i < UsableObjectsSystem::kLinearLimit; ++i) Object(Vec3(500.0f + 30.0f * i, 0, 0));
  system->Update();
  for (u32 i = 0; i < users.Size(); ++i)
    EXPECT_EQ(Found(users[i]) == o->entity, cases[i].found) << cases[i].what << ", through the trees";
}

// The search over a handful of objects keeps each user's reach bound between frames; a user whose
// bounds or scale change is searched with the new ones. The object's proxy stays where the object was
// made (static objects are not refreshed), so only a box that reaches back to it finds it.
TEST_F(UsableWorld, AUserWhoseBoundsOrScaleChangeIsSearchedWithTheNewOnes) {
  UsableComponent* o = Object(Vec3(0, 0, 0), EInteractionUserType::All, 3.0f);  // its proxy: -3..3
  o->staticOnly = true;
  system->Update();
  Transform moved = o->entity->GetTransform();
  moved.position = Vec3(5, 0, 0);
  ASSERT_TRUE(o->entity->SetTransform(moved));
  InteractionUserComponent* u = User(Vec3(6, 0, 0));  // in the object's radius, away from its proxy
  const Vec3 one(1, 1, 1), small(0.1f, 0.1f, 0.1f);
  struct Step {
    const char* what;
    Vec3 scale, lo, hi;
    bool found;
  } const steps[] = {
      {"small bounds around it", one, -small, small, false},
      {"bounds reaching back: x 2..3", one, Vec3(-4, -0.1f, -0.1f), Vec3(-3, 0.1f, 0.1f), true},
      {"scaled down: x 4..4.5", Vec3(0.5f, 1, 1), Vec3(-4, -0.1f, -0.1f), Vec3(-3, 0.1f, 0.1f), false},
      {"scaled back up", one, Vec3(-4, -0.1f, -0.1f), Vec3(-3, 0.1f, 0.1f), true},
      {"small again", one, -small, small, false},
      {"reaching back once more", one, Vec3(-4, -0.1f, -0.1f), Vec3(-3, 0.1f, 0.1f), true},
  };
  for (const Step& step : steps) {
    Transform t = u->entity->GetTransform();
    t.scale = step.scale;
    ASSERT_TRUE(u->entity->SetTransform(t)) << step.what;
    u->entity->m_localBoundsMin = step.lo;
    u->entity->m_localBoundsMax = step.hi;
    system->Update();
    EXPECT_EQ(Found(u) == o->entity, step.found) << step.what;
  }
}

TEST_F(UsableWorld, ParallelSearchesFindWhatSerialOnesFind) {
  for (int i = 0; i < 40; ++i)
    Object(Vec3(3.0f * (i % 8), 0, 3.0f * (i / 8)), EInteractionUserType::All, 2.0f + (i % 3), i % 7 == 0);
  Vector<InteractionUserComponent*> users;
  for (int i = 0; i < 13; ++i) users.PushBack(User(Vec3(1.7f * i, 0, 0.9f * i)));
  system->Update();
  EXPECT_FALSE(system->LastMatchParallel());
  Vector<EntityHandle> serial;
  for (InteractionUserComponent* u : users) serial.PushBack(u->found);
  u32 foundCount = 0;
  for (EntityHandle h : serial) foundCount += h != kNoEntityHandle;
  EXPECT_GT(foundCount, 5u);

  TaskGraphSettings settings;
  settings.workerCount = 3;
  ASSERT_NE(TaskGraph::Create(settings), nullptr);
  system->Update();
  EXPECT_TRUE(system->LastMatchParallel());
  for (u32 i = 0; i < users.Size(); ++i) EXPECT_EQ(users[i]->found, serial[i]) << "user " << i;
  TaskGraph::Destroy();
}

TEST_F(UsableWorld, TheUserStoreGrowsInStepsOf16) {
  InteractionUserComponent* first = User(Vec3(0, 0, 0));
  auto* storage = InteractionUserComponentType::StorageOf(first->entity);
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->GrowthChunk(), 16u);
  for (int i = 1; i < 16; ++i) User(Vec3(static_cast<f32>(i), 0, 0));
  EXPECT_EQ(storage->Records().Capacity(), 16u);
  InteractionUserComponent* seventeenth = User(Vec3(16, 0, 0));
  EXPECT_EQ(storage->Records().Capacity(), 32u);
  // Pooled records stay where they were.
  EXPECT_EQ(storage->Find(first->entity), first);
  EXPECT_EQ(storage->Find(seventeenth->entity), seventeenth);
}

TEST_F(UsableWorld, UsableByAnswersEveryPlayerForSlotsOutsideTheRange) {
  UsableComponent u;
  u.enabledMask = 0;
  EXPECT_TRUE(u.IsUsableBy(-1));
  EXPECT_TRUE(u.IsUsableBy(32));
  EXPECT_FALSE(u.IsUsableBy(0));
  EXPECT_FALSE(u.IsUsableBy(31));
}
}  // namespace

namespace {

// Records each debug box by its centre; sees only what lies at x below 50.
struct SeenBoxes final : DebugDrawView {
  void AddLine(const Vec3&, const Vec3&, u32) override { ++lines; }
  bool MaySee(const Vec3& centre, f32) const override { return centre.x < 50.0f; }
  u32 lines = 0;
};
SeenBoxes* g_boxes = nullptr;

TEST_F(UsableWorld, TheDebugModeDrawsTheObjectsTheViewMaySee) {
  SeenBoxes view;
  g_boxes = &view;
  DebugDrawView::InstallResolver([](void* v) -> DebugDrawView* { return v == &g_boxes ? g_boxes : nullptr; });
  for (const Vec3& p : {Vec3(0, 0, 0), Vec3(20, 0, 0), Vec3(80, 0, 0)}) {
    UsableComponent* u = Object(p);
    u->entity->m_localBoundsMin = Vec3(-1, -1, -1);
    u->entity->m_localBoundsMax = Vec3(1, 1, 1);
  }
  struct Case {
    i32 mode;
    u32 lines;
  } cases[] = {{0, 0}, {1, 2 * 12}};  // off; on: the two boxes in view, twelve edges each
  for (const Case& k : cases) {
    Game_UsableObjects_Debug.SetInt(k.mode);
    view.lines = 0;
    system->DrawDebug(&g_boxes);
    EXPECT_EQ(view.lines, k.lines) << k.mode;
  }
  system->DrawDebug(nullptr);  // no view resolves: nothing
  Game_UsableObjects_Debug.SetInt(0);
  DebugDrawView::InstallResolver(nullptr);
  g_boxes = nullptr;
}

}  // namespace
}  // namespace Game_Entity_UsableObjects_test
