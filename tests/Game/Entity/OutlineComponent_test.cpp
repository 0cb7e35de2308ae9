// Outlines: the colour rules for spectators, owned, enemy and forced outlines, and which descendants
// follow their ancestor's outline.
#include "Game/Entity/OutlineComponent.h"

#include <vector>

#include "Core/Console/CVar.h"
#include "EntityWorldFixture.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Entity_OutlineComponent_test {
namespace {
// Owned by another module in the program; declared here so the test can switch it.
CVar g_drawOutline("entities_drawOutline", "1", 0.0f, 1.0f);

// One call of the installed setter. The colour is stored even when `show` is false, so a reader
// has to look at `show` first.
struct Applied {
  EngineEntity* target;
  bool show;
  i32 colour;
};
// The hooks and the setter are lambdas without captures, so the values they answer with and the
// calls they record live at file scope. They outlast a test, and `SetUp` must therefore reset
// every one of them.
std::vector<Applied> g_applied;
i32 g_local = -1;
bool g_localInUse = false;
i32 g_mode = 1;
i32 g_query = 0;
i32 g_groups[32] = {};
EngineEntity* g_localEntity = nullptr;

class Outline : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    CVarRegistry::Init();  // the switch is found by name
    RelationshipTable::Install(&relations);
    Gameplay() = GameplayHooks{};
    Gameplay().rulesExist = [] { return true; };
    Gameplay().rulesModeByte = [] { return g_mode; };
    Gameplay().rulesModeQuery = [] { return g_query; };
    Gameplay().localPlayerSlot = [] { return g_local; };
    Gameplay().playerInUse = [](i32) { return g_localInUse; };
    Gameplay().playerGroup = [](i32 p) { return g_groups[p]; };
    Gameplay().playerEntity = [](i32) { return g_localEntity; };
    OutlineComponent::SetSetter([](EngineEntity* t, bool show, i32 c) { g_applied.push_back({t, show, c}); });
    g_applied.clear();
    g_local = -1;
    g_localInUse = false;
    g_mode = 1;
    g_query = 0;
    g_localEntity = nullptr;
    for (i32& g : g_groups) g = 0;
    // The variable is shared by all tests here, and the spectator test leaves it at "0". Without
    // the reset a later test would run with outlines switched off.
    g_drawOutline.ResetToDefault();
  }
  // The installed table is a member of this fixture, so its pointer has to be withdrawn before the
  // fixture is destroyed. The setter and hooks go as well, so that later tests do not write into
  // this record.
  void TearDown() override {
    OutlineComponent::SetSetter(nullptr);
    Gameplay() = GameplayHooks{};
    RelationshipTable::Install(nullptr);
    EntityWorldFixture::TearDown();
  }
  // The one colour applied to the owner by the last refresh, or -2 when none was applied.
  i32 OwnerColour(EngineEntity* owner) {
    // The search runs from the newest call back, so earlier refreshes may stay in the record. A
    // newest call that hides gives -1, which keeps "hidden" apart from "never called" (-2).
    for (auto it = g_applied.rbegin(); it != g_applied.rend(); ++it)
      if (it->target == owner) return it->show ? it->colour : -1;
    return -2;
  }
  RelationshipTable relations;
};

// With query 0 the group number itself comes out as the colour, and group 0 hides the outline.
// With query 3 both group 0 and group 1 give colour 2, so the query outweighs the group.
TEST_F(Outline, SpectatorsSeePlayersByTheirGroupsAndOwnersByTheirFlags) {
  EngineEntity* car = Create("car");
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  OutlineComponent* o = OutlineComponentType::GetOrAdd(car);
  struct Case {
    i32 group, query;
    i32 colour;
  } cases[] = {{2, 0, 2}, {1, 0, 1}, {0, 0, -1}, {0, 3, 2}, {1, 3, 2}};
  for (const Case& c : cases) {
    g_groups[3] = c.group;
    g_query = c.query;
    o->Refresh();
    EXPECT_TRUE(o->playerOwned);
    EXPECT_EQ(OwnerColour(car), c.colour) << c.group << " " << c.query;
  }
  // The local player's own car, under rules mode 2.
  g_mode = 2;
  // Slot 3 is the index given to the car above, which makes the car the local player's own. Group
  // 1 and query 3 are still set from the last case, yet the colour is now 0 instead of 2.
  g_local = 3;
  o->Refresh();
  EXPECT_EQ(OwnerColour(car), 0);

  // A local player in use sees no spectator colours; neither do other rules modes.
  g_applied.clear();
  // Both refreshes must leave the setter uncalled, which is more than hiding: a call with `show`
  // false would also put an entry in the record.
  g_localInUse = true;
  o->Refresh();
  g_localInUse = false;
  g_mode = 3;
  o->Refresh();
  EXPECT_TRUE(g_applied.empty());

  // With the outline switch off the owner's own flags decide: forced 1, wanted 0, none hidden.
  g_mode = 1;
  g_local = -1;
  g_drawOutline.SetString(StringView("0"));
  o->forcedOutline = true;
  o->Refresh();
  // The car still has player index 3. Only the switch changed, so `playerOwned` is worked out anew
  // by each refresh and does not stick.
  EXPECT_FALSE(o->playerOwned);
  EXPECT_EQ(OwnerColour(car), 1);
  o->forcedOutline = false;
  o->outlineWanted = true;
  o->Refresh();
  EXPECT_EQ(OwnerColour(car), 0);
  o->outlineWanted = false;
  o->Refresh();
  EXPECT_EQ(OwnerColour(car), -1);
}

TEST_F(Outline, EnemiesOfTheLocalPlayerGetTheEnemyColour) {
  BaseEntity* mine = static_cast<BaseEntity*>(Create("mine"));
  BaseEntity* other = static_cast<BaseEntity*>(Create("other"));
  mine->SetRelationshipGroup(1);
  other->SetRelationshipGroup(2);
  // The relationship is set from the local entity's group 1 towards group 2. Value 2 brings out
  // the enemy colour, and 0 below takes it away.
  relations.SetRelationship(1, 2, 2);
  g_localEntity = mine;
  OutlineComponent* o = OutlineComponentType::GetOrAdd(other);
  o->enemyOutline = true;
  o->Apply();
  EXPECT_EQ(OwnerColour(other), 2);
  relations.SetRelationship(1, 2, 0);
  // `enemyOutline` is still set, so the flag alone is not enough: `Apply` looks the relationship
  // up again on each call.
  o->Apply();
  EXPECT_EQ(OwnerColour(other), -1) << "a friend: no enemy outline";
}

TEST_F(Outline, DescendantsWithTheirOwnOutlineKeepIt) {
  EngineEntity* root = Create("root");
  EngineEntity* a = Create("a");
  EngineEntity* b = Create("b");
  EngineEntity* aChild = Create("a_child");
  EngineEntity* bChild = Create("b_child");
  ASSERT_TRUE(root->AttachChild(a));
  ASSERT_TRUE(root->AttachChild(b));
  ASSERT_TRUE(a->AttachChild(aChild));
  ASSERT_TRUE(b->AttachChild(bChild));
  // Only `b` gets a component, and `b_child` has none. That `b_child` is missing from the targets
  // too shows that the walk stops at `b` and does not merely skip it.
  OutlineComponentType::GetOrAdd(b);
  OutlineComponent* o = OutlineComponentType::GetOrAdd(root);
  OutlineComponent::Targets targets;
  o->CollectTargets(targets);
  ASSERT_EQ(targets.Size(), 3u);
  EXPECT_EQ(targets[0], root);
  EXPECT_EQ(targets[1], a);
  EXPECT_EQ(targets[2], aChild) << "depth first; b and what hangs below it keep their own";
  o->forcedOutline = true;
  o->Apply();
  // The setter is called once per collected target, so three targets give three calls, all with
  // the forced colour 1.
  ASSERT_EQ(g_applied.size(), 3u);
  for (const Applied& x : g_applied) EXPECT_TRUE(x.show && x.colour == 1);
}

TEST_F(Outline, RefreshAllRunsOnlyWhileTheGameServicesAreConnected) {
  EngineEntity* car = Create("car");
  OutlineComponentType::GetOrAdd(car)->forcedOutline = true;
  // The result is true here as well, so it does not tell whether anything was refreshed. Only the
  // empty record shows that the forced outline was left alone.
  EXPECT_TRUE(OutlineComponent::RefreshAll());
  EXPECT_TRUE(g_applied.empty());
  Gameplay().gameServicesConnected = [] { return true; };
  EXPECT_TRUE(OutlineComponent::RefreshAll());
  EXPECT_EQ(OwnerColour(car), 1);
}
}  // namespace
}  // namespace Game_Entity_OutlineComponent_test
