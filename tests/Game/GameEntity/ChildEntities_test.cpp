/*
 * Spawns entities from small script definitions and checks the children that their "children"
 * tables produce. The fixture turns a Lua table into entity definitions, and the tests then drive
 * ChildSpawner either directly on a parent or through the spawn step that the game hooks install.
 * Between them they cover the choice and placement of elements, the stops for loops and depth,
 * replicas, relationship groups and precaching. The hooks, the installed definition table and the
 * precache handler are global state, so a test that sets them has to put them back before it ends.
 */
#include "Game/GameEntity/ChildEntities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/GameEntitySpawn.h"
#include "Game/GameEntity/SceneEntitiesLoader.h"

namespace Game_GameEntity_ChildEntities_test {
namespace {

// The tower mixes good and bad elements; 0/0 gives a NaN offset. mirror lists itself, loop_a and
// loop_b list each other, and d0 to d12 form a chain without repeats, so only the depth limit can
// end it.
const char* const kDefs = R"(Def = {
  tower = { children = {
    { def = "turret", offset = V(0, 2, 0), ypr = "90 0 0", joint = "" },
    { def = "turret", model = "models/ignored.model", rot = Q(0, 0, 0, 2), ypr = "90 0 0" },
    { def = "nosuch" },
    { effect = "particles/smoke" },
    { def = "turret", offset = V(0/0, 0, 0) },
    { def = "flag" },
    { inherit_view_distance = true },
  } },
  turret = {},
  flag = {},
  holder = { relationship_group = 3, children = { { model = "models/flag.model" } } },
  mirror = { children = { { def = "mirror" }, { def = "turret" } } },
  loop_a = { children = { { def = "loop_b" } } },
  loop_b = { children = { { def = "loop_a" } } },
  d0 = { children = { { def = "d1" } } }, d1 = { children = { { def = "d2" } } },
  d2 = { children = { { def = "d3" } } }, d3 = { children = { { def = "d4" } } },
  d4 = { children = { { def = "d5" } } }, d5 = { children = { { def = "d6" } } },
  d6 = { children = { { def = "d7" } } }, d7 = { children = { { def = "d8" } } },
  d8 = { children = { { def = "d9" } } }, d9 = { children = { { def = "d10" } } },
  d10 = { children = { { def = "d11" } } }, d11 = { children = { { def = "d12" } } },
  d12 = { children = { { def = "turret" } } },
})";

// Does not check its numbers, so the NaN in the tower's offset reaches the spawner. The return
// value is the count of results left on the Lua stack.
int MakeVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L, Vec3(static_cast<f32>(lua_tonumber(L, 1)), static_cast<f32>(lua_tonumber(L, 2)),
                                      static_cast<f32>(lua_tonumber(L, 3))));
  return 1;
}
// Takes x, y, z, w as given and does not normalise, which lets a definition hold a quaternion of
// length 2.
int MakeQuat(lua_State* L) {
  Quat q;
  q.x = static_cast<f32>(lua_tonumber(L, 1));
  q.y = static_cast<f32>(lua_tonumber(L, 2));
  q.z = static_cast<f32>(lua_tonumber(L, 3));
  q.w = static_cast<f32>(lua_tonumber(L, 4));
  ScriptValueAccess::PushQuat(L, q);
  return 1;
}

// Fixture that builds the definition table anew for each test, with every definition on the
// BaseEntity class. No game hooks are installed here, so creating an entity spawns no children
// until a test calls a spawner or installs them.
class ChildEntities : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    world.Init(nullptr, nullptr);
    // V and Q must exist before the definitions run, because the script calls them while building
    // its tables.
    lua_register(L, "V", &MakeVec3);
    lua_register(L, "Q", &MakeQuat);
    ASSERT_EQ(Run(kDefs), "ok");
    lua_getglobal(L, "Def");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    std::vector<std::string> names;
    ScriptTableIterator it(table);
    for (bool more = it.Begin(); more; more = it.Next()) {
      const char* key = nullptr;
      if (it.GetKeyString(key)) names.emplace_back(key);
    }
    // Lua walks a table in no fixed order; sorting gives the definitions the same order on every
    // run.
    std::sort(names.begin(), names.end());
    std::vector<EntityDefEntry> entries(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      entries[i].nameId = NameTable::Intern(StringView(names[i].c_str()));
      entries[i].classRecord = &BaseEntity::s_class;
      ASSERT_TRUE(table.GetTable(names[i].c_str(), entries[i].table));
    }
    defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
  }
  void TearDown() override {
    // Entities point at their definitions and the definitions hold script tables, so the world
    // goes first, then the definitions, and the script state last.
    world.Shutdown();
    EXPECT_TRUE(defs.Clear());
    EntitySystem::Shutdown();
    ScriptFixture::TearDown();
  }
  BaseEntity* Spawn(const char* def, EntityWorld* in = nullptr) {
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    EXPECT_NE(d, nullptr) << def;
    EntityWorld& w = in ? *in : world;
    return static_cast<BaseEntity*>(w.Container().CreateEntity(d, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                               Transform::Identity(), 0, nullptr, false));
  }
  // Follows first children only, which gives the full depth just for definitions with a single
  // child per level, such as the d chain.
  static int Levels(const EngineEntity* e) {
    int levels = 0;
    for (; e->FirstChild(); e = e->FirstChild()) ++levels;
    return levels;
  }
  // Lists definition names in sibling order, so comparing with a vector checks the spawn order as
  // well.
  static std::vector<std::string> ChildDefs(const EngineEntity& e) {
    std::vector<std::string> out;
    for (EngineEntity* c = e.FirstChild(); c; c = c->NextSibling())
      out.emplace_back(NameTable::GetText(c->Def()->nameId));
    return out;
  }

  EntityWorld world;
  EntityDefTable defs;
};

TEST_F(ChildEntities, ElementsPickTheirKindAndPlacement) {
  BaseEntity* tower = Spawn("tower");
  ChildSpawner spawner(&defs);
  TestLog log;
  Vector<EntityHandle> handles;
  // Seven elements give three children. The handle list gets one entry per spawned child, with no
  // gaps for the skipped ones.
  spawner.SpawnChildren(*tower, &handles);
  // def wins over model; the unknown definition, the effect and the bad offset are skipped.
  EXPECT_EQ(ChildDefs(*tower), (std::vector<std::string>{"turret", "turret", "flag"}));
  ASSERT_EQ(handles.Size(), 3u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'tower': Can't spawn child Entity with def 'nosuch'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "'tower': Can't spawn child effect 'particles/smoke'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "'tower': child 'turret' has an offset that is not finite"));

  EngineEntity* first = tower->FirstChild();
  EXPECT_EQ(first->GetLocalTransform().position, Vec3(0, 2, 0));
  const Quat yaw = Quat::FromYawPitchRoll(90, 0, 0);
  const Quat& r = first->GetLocalTransform().rotation;
  // A quaternion and its negative are the same rotation, so the absolute dot product is compared
  // with 1 instead of the components.
  EXPECT_NEAR(std::fabs(r.x * yaw.x + r.y * yaw.y + r.z * yaw.z + r.w * yaw.w), 1.0f, 1e-5f);
  EXPECT_EQ(first->ParentBone(), 0);
  // rot wins over ypr and is normalised.
  EngineEntity* second = first->NextSibling();
  // Q(0, 0, 0, 2) scales down to (0, 0, 0, 1), the identity; the element's ypr would have given a
  // 90 degree yaw.
  EXPECT_EQ(second->GetLocalTransform().rotation, Quat::Identity());
  EXPECT_EQ(second->GetLocalTransform().scale, Vec3::One());
}

TEST_F(ChildEntities, ADefinitionOnTheSpawnChainIsNotSpawnedAgain) {
  ChildSpawner spawner(&defs);
  TestLog log;
  BaseEntity* mirror = Spawn("mirror");
  // mirror's first element is itself and is refused, yet the turret after it still spawns: a
  // refused element does not end the list.
  spawner.SpawnChildren(*mirror, nullptr);
  EXPECT_EQ(ChildDefs(*mirror), (std::vector<std::string>{"turret"}));
  EXPECT_TRUE(log.Has(LOG_ERROR, "'mirror': child def 'mirror' is already being spawned above it"));

  BaseEntity* a = Spawn("loop_a");
  spawner.SpawnChildren(*a, nullptr);
  ASSERT_EQ(ChildDefs(*a), (std::vector<std::string>{"loop_b"}));
  // loop_b is spawned under loop_a, but its own child would be loop_a again, so it stays empty.
  EXPECT_EQ(a->FirstChild()->ChildCount(), 0);
  // The same spawner served both roots; a depth of 0 shows that each call undid its nesting,
  // errors included.
  EXPECT_EQ(spawner.Depth(), 0u);
}

// A chain of 13 distinct definitions: eleven levels of children, then the depth limit, said once.
TEST_F(ChildEntities, NestingStopsAtElevenLevels) {
  ChildSpawner spawner(&defs);
  TestLog log;
  BaseEntity* root = Spawn("d0");
  spawner.SpawnChildren(*root, nullptr);
  int levels = 0;
  const EngineEntity* e = root;
  while (e->FirstChild()) {
    e = e->FirstChild();
    ++levels;
  }
  // The root d0 is not counted: d1 to d11 are the eleven levels. d12 is refused, and the error
  // names d11, the parent whose children were not spawned.
  EXPECT_EQ(levels, 11);
  EXPECT_STREQ(NameTable::GetText(e->Def()->nameId), "d11");
  EXPECT_EQ(log.Count(LOG_ERROR, "Too deep entity children 'd11', perhaps infinite loop"), 1);
}

TEST_F(ChildEntities, AReplicaLeavesNetworkedChildrenToTheServer) {
  // Find returns a const definition, hence the cast. The table belongs to the fixture, so the
  // change ends with this test.
  const_cast<EntityDef*>(defs.Find(NameTable::Intern(StringView("turret"))))->networkKind = 1;
  BaseEntity* tower = Spawn("tower");
  tower->m_stateFlags |= ENTITY_REPLICA;
  ChildSpawner spawner(&defs);
  TestLog log;
  spawner.SpawnChildren(*tower, nullptr);
  // Both well-formed turrets are left out because their definition is now networked, while flag is
  // not and is spawned locally. Leaving them out is no failure, so no spawn error is expected for
  // them.
  EXPECT_EQ(ChildDefs(*tower), (std::vector<std::string>{"flag"}));
  EXPECT_FALSE(log.Has(LOG_ERROR, "def 'turret'"));
  tower->m_stateFlags &= ~ENTITY_REPLICA;
}

// With the game layer's spawn step installed, creating an entity spawns its children through its
// world's spawner, each once; a world without services spawns none.
TEST_F(ChildEntities, TheSpawnStepUsesTheWorldsOwnSpawner) {
  // Has to outlive its attachment to the world, which is why it is detached at the end of the
  // test, before this local is destroyed.
  GameEntityServices services(&defs);
  AttachGameEntityServices(&world, &services);
  InstallGameEntityHooks();
  EntityWorld other;
  other.Init(nullptr, nullptr);
  {
    TestLog log;
    BaseEntity* tower = Spawn("tower");
    EXPECT_EQ(ChildDefs(*tower), (std::vector<std::string>{"turret", "turret", "flag"}));
    BaseEntity* root = Spawn("d0");
    EXPECT_EQ(Levels(root), 11);
    EXPECT_EQ(log.Count(LOG_ERROR, "Too deep entity children 'd11', perhaps infinite loop"), 1);
    EXPECT_EQ(services.children.Depth(), 0u);
    // The hooks are shared by both worlds, but this one has no services attached, so the same
    // tower definition gets no children.
    EXPECT_EQ(Spawn("tower", &other)->ChildCount(), 0);
  }
  // Children take the group of what they are attached to; an independent one keeps its own.
  BaseEntity* tower = Spawn("tower");
  ASSERT_TRUE(tower->SetRelationshipGroup(4));
  BaseEntity* loner = Spawn("flag");
  // Flag and group are set before attaching, since attaching is the moment a child takes its
  // parent's group. The loner keeps 9, and the follower changes to 4.
  loner->m_setupFlags |= ENTITY_SETUP_INDEPENDENT;
  ASSERT_TRUE(loner->SetRelationshipGroup(9));
  tower->AttachChild(loner);
  EXPECT_EQ(loner->RelationshipGroup(), 9);
  BaseEntity* follower = Spawn("flag");
  tower->AttachChild(follower);
  EXPECT_EQ(follower->RelationshipGroup(), 4);

  // The hooks are static members of BaseEntity and would stay installed for later tests.
  BaseEntity::s_levelHooks = BaseEntity::LevelHooks();
  BaseEntity::s_netHooks = BaseEntity::NetStateHooks();
  AttachGameEntityServices(&world, nullptr);
  EXPECT_EQ(FindGameEntityServices(&world), nullptr);
  // Shut down here because TearDown knows only the fixture's world, and the tower in this one
  // still uses a definition that TearDown clears.
  other.Shutdown();
}

// A model child is a plain entity: not of the parent's class, and without the parent's keys.
TEST_F(ChildEntities, AModelChildIsAPlainEntity) {
  BaseEntity* holder = Spawn("holder");
  ChildSpawner spawner(&defs);
  spawner.SpawnChildren(*holder, nullptr);
  ASSERT_EQ(holder->ChildCount(), 1);
  // Compared by address: the child uses the one shared plain definition, so the holder's
  // relationship_group of 3 is not among its keys.
  EXPECT_EQ(holder->FirstChild()->Def(), &PlainEntityDef());
  EXPECT_EQ(holder->FirstChild()->GetClass(), &BaseEntity::s_class);
}

// Precaching walks the same tables: a definition element through its class's routine (not its model),
// a model element's model, every element's effect; a definition that holds itself ends.
TEST_F(ChildEntities, PrecachingWalksTheChildrenTables) {
  InstallGameEntityHooks();
  // The precache routine is given one definition and no table, so the child names it meets are
  // looked up in the installed one.
  EntityDefTable::Install(&defs);
  // Runs the routine registered for the definition's class on an empty set, so each result holds
  // only what that one definition brings in.
  const auto precache = [&](const char* name) {
    PreservedAssetSet set;
    const EntityDef* def = defs.Find(NameTable::Intern(StringView(name)));
    PrecacheHandler routine = PrecacheHandlerTable::Find(def->classRecord);
    EXPECT_EQ(routine, &PrecacheGameEntity);
    if (routine) routine(set, *def, nullptr);
    return set;
  };
  const PreservedAssetSet tower = precache("tower");
  EXPECT_EQ(tower.effects, std::vector<u32>{NameTable::Intern(StringView("particles/smoke"))});
  // The second turret element also names models/ignored.model; its def decides, so that model must
  // not show up.
  EXPECT_TRUE(tower.models.empty()) << "a def element's model is not consulted";
  EXPECT_EQ(precache("holder").models, std::vector<u32>{NameTable::Intern(StringView("models/flag.model"))});
  EXPECT_TRUE(precache("mirror").models.empty());
  EXPECT_TRUE(precache("loop_a").effects.empty());
  // Undoes the global setup: the table pointer must not outlast the fixture's table, and the
  // handler registered for BaseEntity is cleared along with the hooks.
  EntityDefTable::Install(nullptr);
  BaseEntity::s_levelHooks = BaseEntity::LevelHooks();
  BaseEntity::s_netHooks = BaseEntity::NetStateHooks();
  PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);
}

TEST(ChildEntityText, YawPitchRoll) {
  Quat q;
  EXPECT_TRUE(ParseYawPitchRoll("90 0 0", q));
  EXPECT_EQ(q, Quat::FromYawPitchRoll(90, 0, 0));
  // Leading blanks, signs, decimals and exponents are accepted; 3e1 is read as 30.
  EXPECT_TRUE(ParseYawPitchRoll("  10.5 -20 3e1", q));
  EXPECT_EQ(q, Quat::FromYawPitchRoll(10.5f, -20, 30));
  EXPECT_FALSE(ParseYawPitchRoll("90 0", q));
  EXPECT_FALSE(ParseYawPitchRoll("", q));
  // 1e999 is too large for a floating-point value, and the text is refused instead of yielding an
  // infinite angle.
  EXPECT_FALSE(ParseYawPitchRoll("1e999 0 0", q));
}

}  // namespace
}  // namespace Game_GameEntity_ChildEntities_test
