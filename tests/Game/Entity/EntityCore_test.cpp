// The entity core end to end without a renderer or physics library: definitions read from script data,
// BaseEntity objects spawned from them with bodies from a recording physics stand-in, every storage
// dumped, and everything torn down again.
#include <algorithm>
#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "FakePhysics.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Entity_EntityCore_test {
namespace {

// Each entry aims at one outcome: crate, ball and pillar get a box, a sphere and a capsule from
// solid types 2, 3 and 4. The statue asks for type 1 without naming a model, so its body fails
// with errors. The ghost has a solid type but is neither dynamic nor static, and gets no body. The
// prop's path sits in a Lua long bracket so its backslashes are not read as escapes.
const char* const kFixtureDefs = R"(Def = {
  crate = { physics = { solid_type = 2, dynamic = true, mass = 40 }, relationship_group = 2, health = 100 },
  ball = { physics = { solid_type = 3, dynamic = true } },
  pillar = { physics = { solid_type = 4, static = true }, fadeGroup = "Important" },
  prop = { model = [[models\props\barrel.model]], physics = { dynamic = true } },
  statue = { physics = { solid_type = 1, static = true } },
  ghost = { physics = { solid_type = 2 } },
})";

// Googletest builds a new fixture object for each test, so world, definitions, relations and
// recorded bodies start fresh. The relation table and the body maker are installed globally by
// pointer to members, which is why TearDown has to uninstall them before the object dies.
class EntityCore : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // The registry is emptied before BaseEntity is registered, so classes left by an earlier test
    // cannot mix with this one's.
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    RelationshipTable::Install(&relations);
    BaseEntity::SetBodyMaker(&maker);
    // Comes last because it needs the script state from ScriptFixture and stamps the entries with
    // the class registered above.
    LoadDefinitions();
  }
  void TearDown() override {
    BaseEntity::SetBodyMaker(nullptr);
    RelationshipTable::Install(nullptr);
    world.Shutdown();
    // Clear refuses while an entity still uses a definition, so it has to follow the world's
    // shutdown; true here also shows that no user was left behind.
    EXPECT_TRUE(defs.Clear());
    EntitySystem::Shutdown();
    ScriptFixture::TearDown();
  }
  // What the game logic's loader does: every entry of `Def`, sorted by name, as a BaseEntity.
  void LoadDefinitions() {
    ASSERT_EQ(Run(kFixtureDefs), "ok");
    lua_getglobal(L, "Def");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    std::vector<std::string> names;
    {
      // The inner block ends the iterator before the same table is read again by key below.
      ScriptTableIterator it(table);
      for (bool more = it.Begin(); more; more = it.Next()) {
        const char* key = nullptr;
        // Keys that are not strings are skipped, and the text is copied so the names outlive the
        // iteration.
        if (it.GetKeyString(key)) names.emplace_back(key);
      }
    }
    // Lua walks a table in no fixed order. Sorting makes each definition's index repeatable, which
    // the index checks rely on.
    std::sort(names.begin(), names.end());
    std::vector<EntityDefEntry> entries(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      entries[i].nameId = NameTable::Intern(StringView(names[i].c_str(), static_cast<u32>(names[i].size())));
      entries[i].classRecord = &BaseEntity::s_class;
      // A failed lookup leaves the function before AddDefinitions, so a half-filled list never
      // reaches the table.
      ASSERT_TRUE(table.GetTable(names[i].c_str(), entries[i].table));
    }
    defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
  }
  // Creates an entity from a loaded definition at the identity transform. With flags 0 the body is
  // made during creation; ENTITY_CREATE_NO_PHYSICS puts that off until InitPhysics is called. The
  // cast holds because BaseEntity's own class record is passed in.
  BaseEntity* Spawn(const char* def, const char* name, u32 flags = 0) {
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    EXPECT_NE(d, nullptr) << def;
    return static_cast<BaseEntity*>(world.Container().CreateEntity(d, BaseEntity::s_class, Guid(),
                                                                   NameTable::Intern(StringView(name)), 3, nullptr,
                                                                   Transform::Identity(), flags, nullptr, false));
  }

  EntityWorld world;
  EntityDefTable defs;
  RelationshipTable relations;
  // Stands in for the physics library: it logs each body it makes as text and counts the ones
  // still alive.
  fakephysics::RecordingMaker maker;
};

TEST_F(EntityCore, DefinitionsSpawnBodiedEntitiesThatDumpAndTearDown) {
  // Sorted by name: ball 0, crate 1, ghost 2, pillar 3, prop 4, statue 5.
  ASSERT_EQ(defs.Count(), 6u);
  EXPECT_EQ(defs.Find(NameTable::Intern(StringView("crate")))->index, 1u);
  EXPECT_EQ(defs.Find(NameTable::Intern(StringView("statue")))->index, 5u);
  // The script wrote backslashes; the definition stores the path with forward slashes.
  EXPECT_EQ(std::string(NameTable::GetText(defs.Find(NameTable::Intern(StringView("prop")))->model)),
            "models/props/barrel.model");

  // Has to exist before the spawns, because the statue's errors are logged while it is being
  // created.
  TestLog log;
  BaseEntity* crate = Spawn("crate", "crate_1");
  BaseEntity* ball = Spawn("ball", "ball_1");
  BaseEntity* pillar = Spawn("pillar", "pillar_1");
  BaseEntity* prop = Spawn("prop", "prop_1");
  BaseEntity* statue = Spawn("statue", "statue_1");
  BaseEntity* ghost = Spawn("ghost", "ghost_1");
  // Default bounds are the unit cube around the origin.
  EXPECT_EQ(maker.log, (std::vector<std::string>{"box:10:m40:f2", "sphere:10:m10:f2", "capsule:10:m10:f1"}));
  EXPECT_NE(crate->GetRigidObject()->mainBody, nullptr);
  EXPECT_NE(ball->GetRigidObject()->mainBody, nullptr);
  EXPECT_NE(pillar->GetRigidObject()->mainBody, nullptr);
  // No collision model yet: the prop (solid not given) has none without a word, the statue says so.
  EXPECT_FALSE(prop->HasComponent(RigidObjectComponent::s_typeId));
  // The ghost's solid type alone is not enough: without the dynamic or static key no body is made.
  EXPECT_FALSE(ghost->HasComponent(RigidObjectComponent::s_typeId));
  EXPECT_TRUE(log.Has(LOG_ERROR, "statue_1: No collision model for entity def 'statue'. model ''"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "statue_1: Failed to initialize physics for entity def 'statue'"));
  EXPECT_FALSE(log.Has(LOG_ERROR, "prop_1"));
  EXPECT_FALSE(statue->HasComponent(RigidObjectComponent::s_typeId));

  // Puts the crate in group 2, as its definition says, and the ball in group 4. Level 2 between
  // those groups is what makes the pair hostile.
  ASSERT_TRUE(crate->SetRelationshipGroup(defs.Find(NameTable::Intern(StringView("crate")))->relationshipGroup));
  ASSERT_TRUE(ball->SetRelationshipGroup(4));
  relations.SetRelationship(2, 4, 2);
  EXPECT_TRUE(IsHostileTo(crate, ball));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(crate, 3));
  AggroTargetComponentType::GetOrAdd(crate);
  AggroTargetComponentType::GetOrAdd(ball);

  // Drops the spawn messages, so the matches below can only come from the dump.
  log.Clear();
  DumpComponentStorages(world);
  EXPECT_TRUE(log.Has(LOG_INFO, "Dumping RigidObjectComponent (id:"));
  // Three bodies: crate, ball and pillar. The other totals follow from the components added above,
  // one player index and two aggro targets, and a storage with nothing in it is still dumped, with
  // total 0.
  EXPECT_TRUE(log.Has(LOG_INFO, "********** End dumping RigidObjectComponent. total components 3."));
  EXPECT_TRUE(log.Has(LOG_INFO, "********** End dumping PlayerIndexComponent. total components 1. pageCount 1."));
  EXPECT_TRUE(log.Has(LOG_INFO, "********** End dumping AggroTargetComponent. total components 2. pageCount 1."));
  EXPECT_TRUE(log.Has(LOG_INFO, "********** End dumping SoundEmitter. total components 0."));

  // Definitions stay while entities use them; removal gives every body back.
  EXPECT_FALSE(defs.Clear());
  for (BaseEntity* e : {crate, ball, pillar, prop, statue, ghost}) e->Remove();
  world.Container().SweepPendingDeletes();
  // The count reaches zero only if the sweep gave back all three recorded bodies.
  EXPECT_EQ(maker.live, 0);
}

// A body asked for while the model is loading is noted on the load component instead of being made
// or failing.
TEST_F(EntityCore, AModelStillLoadingGetsItsBodyLater) {
  BaseEntity* prop = Spawn("prop", "loading_prop", ENTITY_CREATE_NO_PHYSICS);
  auto* loads = EngineStorageOf<EntityModelLoadComponent>(world);
  ASSERT_TRUE(loads);
  // Added by hand to play a load in progress. It must be there before InitPhysics, which looks for
  // it to decide whether to wait.
  EntityModelLoadComponent* load = loads->GetOrAdd(prop);
  prop->InitPhysics();
  EXPECT_TRUE(load->state & kModelLoadPhysicsRequested);
  EXPECT_TRUE(maker.log.empty());
  loads->Remove(prop);
  prop->Remove();
  world.Container().SweepPendingDeletes();
}

}  // namespace

namespace {

TEST_F(EntityCore, ScriptMethodsOfBaseEntity) {
  BaseEntity* crate = Spawn("crate", "crate_s");
  BaseEntity* ball = Spawn("ball", "ball_s");
  // Lives on the stack and outside the definition table, so the entity made from it has to be
  // removed and swept before this test returns.
  EntityDef plainDef;
  plainDef.classRecord = &EngineEntity::s_class;
  plainDef.nameId = NameTable::Intern(StringView("plain_def"));
  EngineEntity* plain = world.Container().CreateEntity(&plainDef, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                       Transform::Identity(), 0, nullptr, false);
  // Guards the premise of the neutral checks below: they mean something only if this entity really
  // is no BaseEntity.
  ASSERT_FALSE(plain->IsA(BaseEntity::s_class));
  ScriptSystem::Get()->PushObject(plain);
  lua_setglobal(L, "plain");
  ScriptSystem::Get()->PushObject(crate);
  lua_setglobal(L, "crate");
  ScriptSystem::Get()->PushObject(ball);
  lua_setglobal(L, "ball");
  // Run reports only whether the chunk succeeded, so the two results go through globals. Group 5
  // is accepted and 65 is refused.
  ASSERT_EQ(Run("ok1 = crate:SetRelationshipGroup(5); ok2 = ball:SetRelationshipGroup(65)"), "ok");
  EXPECT_EQ(Eval("ok1"), "true");
  EXPECT_EQ(Eval("ok2"), "false");
  EXPECT_EQ(Eval("crate:GetRelationshipGroup()"), "5");
  // The refused 65 left the ball in group 0, so the pair to set is 5 and 0.
  relations.SetRelationship(5, 0, 2);
  EXPECT_EQ(Eval("crate:IsHostileToMe(ball)"), "true");
  EXPECT_EQ(Eval("crate:IsFriendlyToMe(ball)"), "false");
  // An engine entity that is not a BaseEntity is neutral: neither hostile nor friendly.
  relations.SetRelationship(5, 5, 0);
  EXPECT_EQ(Eval("crate:IsHostileToMe(plain)"), "false");
  EXPECT_EQ(Eval("crate:IsFriendlyToMe(plain)"), "false");
  // Without a player index component the answer is -1; once one is set, its value comes back.
  EXPECT_EQ(Eval("crate:GetPlayerIdx()"), "-1");
  PlayerIndexComponent::SetPlayerIndex(crate, 6);
  EXPECT_EQ(Eval("crate:GetPlayerIdx()"), "6");
  EXPECT_EQ(Eval("crate:IsInTouchList(ball)"), "false");
  // Puts the handle straight into the contact list, since no simulation runs here to report a
  // touch.
  crate->GetRigidObject()->touching.PushBack(ball->Handle());
  EXPECT_EQ(Eval("crate:IsInTouchList(ball)"), "true");
  // Neither call returns anything to check, so their effects are read from the entity's fields:
  // the AI think bit is cleared and the layer mask becomes 2.
  ASSERT_EQ(Run("crate:EnableAiThink(false); crate:ChangeGameLayer('Cinematic')"), "ok");
  EXPECT_FALSE(crate->m_stateFlags & kEntityStateAiThink);
  EXPECT_EQ(crate->m_layerMask, 2u);
  // Engine methods still answer on a BaseEntity.
  EXPECT_EQ(Eval("crate:GetName()"), "crate_s");
  crate->GetRigidObject()->touching.Clear();
  // The casts give the list one element type, as plain is only an EngineEntity. Sweeping here also
  // ends plain while plainDef still exists.
  for (EngineEntity* e : {static_cast<EngineEntity*>(crate), static_cast<EngineEntity*>(ball), plain}) e->Remove();
  world.Container().SweepPendingDeletes();
}

}  // namespace

namespace {

TEST_F(EntityCore, RelationshipTableThroughScripts) {
  // SetUp registers only BaseEntity, so this class has to be registered before its object is
  // pushed to scripts.
  Rtti::RegisterClass(&RelationshipTable::s_class);
  ScriptSystem::Get()->PushObject(&relations);
  lua_setglobal(L, "RelationshipTable");
  // Set as (7, 3) and read back as (3, 7): a relation belongs to the pair, whichever group comes
  // first.
  EXPECT_EQ(Eval("RelationshipTable:SetRelationship(7, 3, 2)"), "true");
  EXPECT_EQ(Eval("RelationshipTable:GetRelationship(3, 7)"), "2");
  // Scripts work on the fixture's own table, not a copy, so C++ sees the change.
  EXPECT_EQ(relations.GetRelationship(3, 7), 2);
  // Level 3 is refused: the call returns false, logs the reason and leaves the pair at 1, the
  // level of a pair nobody has set.
  EXPECT_EQ(Eval("RelationshipTable:SetRelationship(1, 2, 3)"), "false");
  EXPECT_TRUE(LoggedContaining("Cannot set relationship 3 between groups 1, 2!"));
  EXPECT_EQ(relations.GetRelationship(1, 2), 1);
  EXPECT_EQ(Eval("RelationshipTable:SetRelationship(1, 70, 0)"), "false");
  // Reading with a group out of range gives the same 1 as an unset pair.
  EXPECT_EQ(Eval("RelationshipTable:GetRelationship(-1, 4)"), "1");
}

}  // namespace
}  // namespace Game_Entity_EntityCore_test
