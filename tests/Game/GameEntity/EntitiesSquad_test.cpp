// The squad of AI-driven entities: who belongs to it and what they add up to, the grid it moves in,
// the threats it remembers for its members, the members it spawns from definitions and the script
// methods that reach all of it; and that a squad without living members removes itself.
#include "Game/GameEntity/EntitiesSquad.h"
#include "Game/GameEntity/LevelContentDeclarations.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "GameEntityFixtures.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Console/CVar.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

extern "C" {
#include <lua.h>
}

namespace Game_GameEntity_EntitiesSquad_test {
namespace {

// Writes down the trees it is asked for and keeps one blackboard value per entity.
class RecordingScheduler final : public BehaviorScheduler {
 public:
  // The call is written down before the answer is chosen, so a refused request shows up in `calls`
  // as well. Only the tree name "missing" is refused, which gives the tests a failing case to ask
  // for.
  bool SetBehavior(const char* name, EngineEntity& entity, const ScriptTable*) override {
    calls.push_back(std::string("set ") + name + " " + std::string(entity.GetName().sv()));
    return std::string(name) != "missing";
  }
  void ClearBehavior(EngineEntity& entity) override { calls.push_back("clear " + std::string(entity.GetName().sv())); }
  void RemoveEntity(EngineEntity&) override {}
  bool HasRecord(u32) const override { return false; }
  DvCharacterBehaviorController* CharacterController(u32) override { return nullptr; }
  // Values are keyed by name alone and the entity is ignored, so two entities writing the same
  // name would overwrite each other here. Whatever sits at `index` is stored as a number.
  bool SetBlackboardValue(EngineEntity&, const char* name, lua_State* L, int index) override {
    blackboard[name] = lua_tonumber(L, index);
    return true;
  }
  // An unknown name returns false with nothing pushed; a known one leaves exactly one number on
  // the Lua stack.
  bool PushBlackboardValue(EngineEntity&, const char* name, lua_State* L) override {
    auto it = blackboard.find(name);
    if (it == blackboard.end()) return false;
    lua_pushnumber(L, it->second);
    return true;
  }
  std::vector<std::string> calls;
  std::map<std::string, double> blackboard;
};

class EntitiesSquadTest : public testing::Test {
 protected:
  // Classes and component types are registered before the world starts and before any entity is
  // made. The relationship and definition tables are members of the fixture that are installed
  // globally by pointer, so TearDown has to uninstall them before the fixture goes away.
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &EntitiesSquad::s_class}) Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    ASSERT_TRUE(ScriptSystem::Create());
    RelationshipTable::Install(&relations);
    squadDef.classRecord = &EntitiesSquad::s_class;
    squadDef.nameId = NameTable::Intern(StringView("squad_def"));
    mobDef.classRecord = &BaseEntity::s_class;
    mobDef.nameId = NameTable::Intern(StringView("mob"));
    mobDef.health = 40.0f;
    // Only "mob" is listed in the definition table. The squad's own definition is handed straight
    // to Make, and a script asking for any other name finds no entry.
    EntityDefEntry entries[1];
    entries[0].nameId = mobDef.nameId;
    entries[0].classRecord = &BaseEntity::s_class;
    defs.AddDefinitions(entries, 1);
    EntityDefTable::Install(&defs);
    g_FrameTimer.gameTime = 50.0;
  }
  // The scheduler is dropped first because tests install one that is local to the test body and
  // already destroyed by now. A removed squad clears its tree through the scheduler, so shutting
  // the world down with the old pointer still set could reach a dead object. The game clock is
  // global too and goes back to 0 for later tests.
  void TearDown() override {
    BehaviorScheduler::Set(nullptr);
    EntityDefTable::Install(nullptr);
    RelationshipTable::Install(nullptr);
    world.Shutdown();
    ScriptSystem::Shutdown();
    EntitySystem::Shutdown();
    g_FrameTimer.gameTime = 0.0;
  }
  EngineEntity* Make(const EntityDef& def, const ClassDescriptor& cls, const char* name, const Vec3& at) {
    return gameentitytest::MakeEntityAt(world, def, cls, name, at, seed);
  }
  EntitiesSquad* Squad(const Vec3& at = Vec3()) {
    return static_cast<EntitiesSquad*>(Make(squadDef, EntitiesSquad::s_class, "squad", at));
  }
  // A mob with its own health (none when `health` is 0), damageable.
  BaseEntity* Mob(const char* name, const Vec3& at, f32 health) {
    auto* e = static_cast<BaseEntity*>(Make(mobDef, BaseEntity::s_class, name, at));
    if (health > 0.0f) {
      HealthComponent* h = HealthComponentType::GetOrAdd(e);
      // Health and maximum start equal, so a fresh mob adds the same amount to both of the squad's
      // sums.
      h->resists.health = h->resists.maxHealth = health;
      e->m_setupFlags |= kEntityDamageable;
    }
    return e;
  }
  static void Hit(EngineEntity* target, EngineEntity* attacker, f32 amount) {
    // The target must have a health component, since the result of Get is used unchecked; mobs
    // made with 0 health can therefore only attack.
    HealthComponentType::Get(target)->ApplyDamage(DamageInfo(attacker, attacker, amount, DMG_GENERIC));
  }
  static bool Run(const std::string& chunk) {
    return ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("test"), true);
  }
  static void Publish(const char* name, RttiBase* object) {
    // PushObject leaves the object on top of the Lua stack and lua_setglobal pops it again, so the
    // stack ends as it began.
    ScriptSystem::Get()->PushObject(object);
    lua_setglobal(ScriptSystem::GetState(), name);
  }
  // Reads a script global as a number and pops it, keeping the stack balanced. lua_tonumber turns
  // nil and booleans into 0, which is why the chunks convert their booleans with `and 1 or 0`
  // before storing them.
  static double Global(const char* name) {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, name);
    const double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  }

  EntityWorld world;
  RelationshipTable relations;
  EntityDef squadDef, mobDef;
  EntityDefTable defs;
  u8 seed = 0;
};

// Follows the sums through joining, damage, removal and leaving. What a member brought as its
// maximum on joining is what the squad later subtracts, so the maximum cannot drift when the
// member's own value changes.
TEST_F(EntitiesSquadTest, MembersAddUpAndLeave) {
  EntitiesSquad* squad = Squad();
  BaseEntity* a = Mob("a", Vec3(0, 0, 0), 100.0f);
  BaseEntity* b = Mob("b", Vec3(6, 0, 0), 50.0f);
  BaseEntity* c = Mob("c", Vec3(0, 0, 9), 0.0f);
  for (BaseEntity* m : {a, b, c}) EXPECT_TRUE(squad->IncludeMember(m));
  EXPECT_FALSE(squad->IncludeMember(b)) << "already a member";
  EXPECT_FALSE(squad->IncludeMember(nullptr));
  EXPECT_EQ(squad->MemberCount(), 3u);
  squad->UpdateStats();
  // The third mob has no health component, yet it counts as living; it just adds nothing to the
  // sums, 100 + 50 + 0.
  EXPECT_EQ(squad->LivingCount(), 3u);
  EXPECT_FLOAT_EQ(squad->Health(), 150.0f);
  EXPECT_FLOAT_EQ(squad->MaxHealth(), 150.0f);
  // The centre is the plain average of the three positions: x = (0 + 6 + 0) / 3 = 2 and z = (0 + 0
  // + 9) / 3 = 3. The member without health weighs as much as the others.
  EXPECT_EQ(squad->GetTransform().position, Vec3(2, 0, 3)) << "the squad stands at its members' centre";

  // A member whose maximum grew meanwhile still takes only what it brought when it leaves.
  HealthComponentType::Get(b)->resists.maxHealth = 80.0f;
  // Current health follows the hit, 70 + 50 = 120, while the maximum stays at 150 although one
  // member's own maximum is now 80.
  Hit(a, c, 30.0f);
  squad->UpdateStats();
  EXPECT_FLOAT_EQ(squad->Health(), 120.0f);
  EXPECT_FLOAT_EQ(squad->MaxHealth(), 150.0f);

  // The share of 100 goes without waiting for UpdateStats, 150 - 100 = 50. The member list is not
  // compacted at that moment, so code walking it by index must expect GetMember to return null.
  a->Remove();
  EXPECT_FLOAT_EQ(squad->MaxHealth(), 50.0f) << "a removed member takes its share at once";
  EXPECT_EQ(squad->MemberCount(), 3u) << "its handle stays until the stale ones are dropped";
  EXPECT_EQ(squad->GetMember(0), nullptr);
  squad->UpdateStats();
  EXPECT_EQ(squad->LivingCount(), 2u);
  squad->ExcludeRemovedMembers();
  EXPECT_EQ(squad->MemberCount(), 2u);

  // Leaving takes back the 50 this member joined with, which ends at exactly 0; subtracting its
  // present maximum of 80 would give -30. A second exclusion finds no such member and returns
  // false.
  EXPECT_TRUE(squad->ExcludeMember(b));
  EXPECT_FALSE(squad->ExcludeMember(b));
  EXPECT_FLOAT_EQ(squad->MaxHealth(), 0.0f);
  Hit(b, c, 5.0f);  // no longer heard by the squad
  // Excluding a member also takes the squad off its damage listeners, so later hits have nobody
  // left to call.
  EXPECT_EQ(HealthComponentType::Get(b)->damagedListeners.Size(), 0u);
  // By now only the mob without health is still a member.
  squad->Disband();
  EXPECT_EQ(squad->MemberCount(), 0u);
  EXPECT_FALSE(c->IsRemoved()) << "disbanded members stay in the level";
}

// Offsets from the destination: with the destination 20 ahead along -z, "dir" is -z and "right" is +x.
TEST_F(EntitiesSquadTest, TheFormationIsAGridTenApartAroundTheDestination) {
  struct Case {
    u32 members;
    std::vector<std::pair<u32, Vec3>> offsets;  // member index, offset
  };
  // The numbers fit a grid of side s, here 3, 2 and 1: member i stands (i / s - (s - 1) / 2) * 10
  // along right and (i % s - (s - 1) / 2) * 10 along dir, with integer i / s. For five members,
  // index 4 gives (2 - 0.5) * 10 = 15 along right and (0 - 0.5) * 10 = -5 along dir, which is z =
  // +5 because dir is -z.
  const Case cases[] = {
      {9, {{0, Vec3(-10, 0, 10)}, {4, Vec3(0, 0, 0)}, {8, Vec3(10, 0, -10)}, {2, Vec3(-10, 0, -10)}}},
      // Two columns, three rows: centred as for two rows, so the third row is 15 along right.
      {5, {{0, Vec3(-5, 0, 5)}, {1, Vec3(-5, 0, -5)}, {4, Vec3(15, 0, 5)}}},
      {1, {{0, Vec3(0, 0, 0)}}},
  };
  for (const Case& c : cases) {
    EntitiesSquad* squad = Squad();
    EXPECT_FALSE(squad->MoveFormation(Vec3(0, 0, -20))) << "no members, no formation";
    for (u32 i = 0; i < c.members; ++i)
      squad->IncludeMember(Mob("m", Vec3(static_cast<f32>(i % 3), 0, static_cast<f32>(i / 3)), 10.0f));
    // The squad is put at its members' centre before the destination is measured from it. The
    // heading is then exactly -z for each member count, and the expected offsets need no rotation.
    squad->UpdateStats();
    const Vec3 destination = squad->GetTransform().position + Vec3(0, 0, -20);
    ASSERT_TRUE(squad->MoveFormation(destination));
    EXPECT_TRUE(squad->IsMoving());
    EXPECT_EQ(squad->Destination(), destination);
    for (const auto& [index, offset] : c.offsets) {
      // Offsets live in the squad's own Member record, which is looked up by the entity's handle,
      // not on the entity.
      const EntitiesSquad::Member* m = squad->FindMember(squad->GetMember(index)->Handle());
      ASSERT_NE(m, nullptr);
      EXPECT_NEAR(m->offset.x, offset.x, 1e-4f) << c.members << " " << index;
      EXPECT_NEAR(m->offset.z, offset.z, 1e-4f) << c.members << " " << index;
    }
    squad->CancelMoving();
    EXPECT_FALSE(squad->IsMoving());
    // Cancelling also zeroes the offsets, so nothing of the old grid is left for the next move.
    EXPECT_EQ(squad->FindMember(squad->GetMember(0)->Handle())->offset, Vec3());
    squad->RemoveMembers();
    squad->Remove();
  }
}

// Whoever hurts a member is remembered with the damage, a killer with the member's maximum health;
// a friend of the squad's group is not.
TEST_F(EntitiesSquadTest, ItRemembersWhoHurtsOrKillsItsMembersUnlessAFriend) {
  // The squad's group is 1. Group 2 is declared its friend and group 3 has no declared
  // relationship, so the two attackers differ only in how the squad's group regards them.
  EntitiesSquad* squad = Squad();
  squad->SetRelationshipGroup(1);
  BaseEntity* mob = Mob("mob", Vec3(), 60.0f);
  BaseEntity* victim = Mob("victim", Vec3(3, 0, 0), 20.0f);
  BaseEntity* friendly = Mob("friendly", Vec3(9, 0, 0), 0.0f);
  BaseEntity* stranger = Mob("stranger", Vec3(-9, 0, 0), 0.0f);
  friendly->SetRelationshipGroup(2);
  stranger->SetRelationshipGroup(3);
  ASSERT_TRUE(relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Friend)));
  squad->IncludeMember(mob);
  squad->IncludeMember(victim);
  const EnemyMemory* memory = EnemyMemory::Get(squad);
  ASSERT_NE(memory, nullptr) << "the squad keeps its own memory";

  Hit(mob, friendly, 10.0f);
  EXPECT_EQ(memory->Find(friendly->Handle()), nullptr);
  // The first hostile hit opens the record and later ones add to it, whichever member was hit; the
  // pointer to the memory is fetched once and read again after each hit.
  Hit(mob, stranger, 10.0f);
  ASSERT_NE(memory->Find(stranger->Handle()), nullptr);
  EXPECT_FLOAT_EQ(memory->Find(stranger->Handle())->damage, 10.0f);
  Hit(victim, stranger, 25.0f);  // the 20 it had left, and the kill counts its maximum of 20 more
  EXPECT_FLOAT_EQ(memory->Find(stranger->Handle())->damage, 10.0f + 20.0f + 20.0f);
}

// Runs the script methods in three stages: spawning with no scheduler installed, then everything
// that needs one, then the refusals of a replica. The member count carries over from stage to
// stage.
TEST_F(EntitiesSquadTest, ScriptsSpawnAndAskTheSquad) {
  RecordingScheduler scheduler;
  EntitiesSquad* squad = Squad(Vec3(4, 0, 4));
  squad->SetRelationshipGroup(5);
  Publish("squad", squad);
  // The unknown definition and the entry that is not a table are skipped without failing the call:
  // it still reports success and the two valid mobs join.
  ASSERT_TRUE(Run("ok = squad:SpawnMembers({ { def = 'mob', count = 2 }, { def = 'nobody' }, 'junk' }) and 1 or 0"));
  EXPECT_EQ(Global("ok"), 1.0);
  ASSERT_EQ(squad->MemberCount(), 2u);
  for (u32 i = 0; i < 2; ++i) {
    const auto* member = static_cast<const BaseEntity*>(squad->GetMember(i));
    EXPECT_EQ(member->RelationshipGroup(), 5);
    EXPECT_EQ(member->GetTransform().position, Vec3(4, 0, 4)) << "at the squad without a navigation mesh";
  }
  EXPECT_EQ(squad->LivingCount(), 2u) << "counted right after spawning";

  BehaviorScheduler::Set(&scheduler);
  // The mob definition names 40 health, but the spawned mobs add none of it to the squad, so the
  // sums checked below are this guard's 70 alone.
  ASSERT_TRUE(squad->IncludeMember(Mob("guard", Vec3(), 70.0f)));  // the only one with health of its own
  // Two mobs from the first spawn, the guard and one patrolling mob make four. Indices start at 0,
  // so GetMember(n) is one past the end and yields nil. Including the first member again is
  // refused just as it is from C++.
  ASSERT_TRUE(
      Run("squad:SpawnMembers({ { def = 'mob', behavior = { name = 'patrol' } } })\n"
          "n, living = squad:GetMembersNum(), squad:GetLivingMembersNum()\n"
          "first, past = squad:GetMember(0), squad:GetMember(n)\n"
          "listed = #squad:GetMembersList()\n"
          "hasFirst = (first ~= nil) and 1 or 0\n"
          "hasPast = (past ~= nil) and 1 or 0\n"
          "again = squad:IncludeMember(first) and 1 or 0\n"
          "set = squad:BT_SetBehavior('hunt') and 1 or 0\n"
          "cleared = squad:BT_SetBehavior('') and 1 or 0\n"
          "failed = squad:BT_SetBehavior('missing') and 1 or 0\n"
          "squad:BT_SetBBValue('alert', 3)\n"
          "alert = squad:BT_GetBBValue('alert')\n"
          "squad:MoveSquad(squad:GetSquadDestination())\n"
          "moving = squad:IsSquadMoving() and 1 or 0\n"
          "health, maxHealth = squad:GetSquadHealth(), squad:GetSquadMaxHealth()"));
  EXPECT_EQ(Global("n"), 4.0);
  EXPECT_EQ(Global("living"), 4.0);
  EXPECT_EQ(Global("listed"), 4.0);
  EXPECT_EQ(Global("hasFirst"), 1.0);
  EXPECT_EQ(Global("hasPast"), 0.0);
  EXPECT_EQ(Global("again"), 0.0);
  EXPECT_EQ(Global("set"), 1.0);
  EXPECT_EQ(Global("cleared"), 1.0);
  EXPECT_EQ(Global("failed"), 0.0);
  EXPECT_EQ(Global("alert"), 3.0);
  // Moving to the destination the squad already has still counts as a move.
  EXPECT_EQ(Global("moving"), 1.0);
  EXPECT_EQ(Global("health"), 70.0);
  EXPECT_EQ(Global("maxHealth"), 70.0);
  // The spawned member's tree is set during the spawn, ahead of the squad's own requests.
  // Blackboard calls are not written down, so they leave no gap here.
  const std::vector<std::string> heard = {"set patrol mob", "set hunt squad", "clear squad", "set missing squad"};
  EXPECT_EQ(scheduler.calls, heard);

  // A replica spawns nothing and takes no tree.
  squad->m_stateFlags |= ENTITY_REPLICA;
  // The chunk itself must run without a script error; the refusal arrives as a false return value,
  // and the count stays at four.
  ASSERT_TRUE(
      Run("r1 = squad:SpawnMembers({ { def = 'mob' } }) and 1 or 0\n"
          "r2 = squad:BT_SetBehavior('hunt') and 1 or 0"));
  EXPECT_EQ(Global("r1"), 0.0);
  EXPECT_EQ(Global("r2"), 0.0);
  EXPECT_EQ(squad->MemberCount(), 4u);
  squad->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);

  ASSERT_TRUE(Run("squad:RemoveMembers()"));
  EXPECT_EQ(squad->MemberCount(), 0u);
  squad->Remove();
  // The last call heard before this was "set missing squad", so a clear at the end can only come
  // from the removal.
  EXPECT_EQ(scheduler.calls.back(), "clear squad") << "a removed squad drops its tree";
}

// The think after the last living member went removes the squad; a replica waits for its server.
TEST_F(EntitiesSquadTest, ASquadWithoutLivingMembersRemovesItself) {
  // Neither squad starts with members, and the replica never gets one, so being a replica is all
  // that keeps it alive when it thinks.
  EntitiesSquad* squad = Squad();
  EntitiesSquad* replica = Squad();
  replica->m_stateFlags |= ENTITY_REPLICA;
  BaseEntity* last = Mob("last", Vec3(), 10.0f);
  squad->IncludeMember(last);
  // A think with a living member must not remove the squad; this guards against a check that fires
  // too early.
  squad->Think();
  EXPECT_FALSE(squad->IsRemoved());
  last->m_stateFlags |= ENTITY_DEAD;  // dead, not yet removed
  squad->Think();
  EXPECT_TRUE(squad->IsRemoved());
  // The squad removes only itself; the dead member is left for others to clear away.
  EXPECT_FALSE(last->IsRemoved());
  replica->Think();
  EXPECT_FALSE(replica->IsRemoved());
  replica->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
  replica->Remove();
  last->m_stateFlags &= static_cast<u8>(~ENTITY_DEAD);
  last->Remove();
}

// What the scheduler gives the squad as its behaviour's controller.
class ControllerScheduler final : public BehaviorScheduler {
 public:
  bool SetBehavior(const char*, EngineEntity&, const ScriptTable*) override { return true; }
  void ClearBehavior(EngineEntity&) override {}
  void RemoveEntity(EngineEntity&) override {}
  bool HasRecord(u32) const override { return true; }
  DvCharacterBehaviorController* CharacterController(u32) override { return nullptr; }
  // Hands out the same controller for any entity id and keeps ownership of it, so the scheduler
  // must outlive its installation.
  RttiBase* BehaviorController(u32) override { return &controller; }
  bool SetBlackboardValue(EngineEntity&, const char*, lua_State*, int) override { return false; }
  bool PushBlackboardValue(EngineEntity&, const char*, lua_State*) override { return false; }
  // Tests write the move target, state and path straight into this object, then let the squad's
  // think read them.
  EntitiesSquadBehaviorController controller;
};

// While its behaviour's controller asks for a move, the squad's think lays its formation out toward the
// next waypoint; an idle controller leaves it standing.
TEST_F(EntitiesSquadTest, ItsThinkFollowsTheControllersNextWaypoint) {
  ControllerScheduler scheduler;
  BehaviorScheduler::Set(&scheduler);
  EntitiesSquad* squad = Squad();
  squad->IncludeMember(Mob("m", Vec3(), 10.0f));
  squad->Think();
  EXPECT_FALSE(squad->IsMoving());
  // One think updates the controller exactly once, even while it asks for no move.
  EXPECT_EQ(scheduler.controller.updated, 1);
  scheduler.controller.moveTarget = Vec3(30, 0, 0);
  scheduler.controller.moveState = EntitiesSquadBehaviorController::kPlan;
  squad->Think();
  EXPECT_TRUE(squad->IsMoving());
  EXPECT_EQ(squad->Destination(), Vec3(30, 0, 0)) << "straight at the target without a navigation mesh";
  // Uninstalled while the local scheduler is still alive, so the global pointer never dangles.
  BehaviorScheduler::Set(nullptr);
}

// With the squads' AI drawing on, the think draws the path: from the squad to the next waypoint and on
// to the final point, white, half a metre up.
TEST_F(EntitiesSquadTest, ItsThinkDrawsThePathWhenAsked) {
  ControllerScheduler scheduler;
  BehaviorScheduler::Set(&scheduler);
  EntitiesSquad* squad = Squad();
  squad->IncludeMember(Mob("m", Vec3(), 10.0f));
  NavPathPoint final, next;
  final.position = Vec3(40, 0, 0);
  next.position = Vec3(20, 0, 0);
  // The controller keeps its path reversed, destination first and next waypoint last, so the final
  // point has to be pushed first. Swapping the two pushes would draw the lines in the wrong order.
  scheduler.controller.path.PushBack(final);
  scheduler.controller.path.PushBack(next);
  // The variable itself: a fixture's console may not list it (the list is rebuilt per start-up).
  CVar* draw = &Game_EntitiesSquad_Ai_Draw;
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(squad->GetScene());
  // Entries left in the scene's queue by earlier drawing would spoil the counts.
  queue.Clear();
  squad->Think();
  EXPECT_EQ(queue.Size(), 0u) << "off by default";
  // The variable is global, so it is switched on for a single think and back off before any
  // assertion can end the test early.
  draw->SetInt(1);
  squad->Think();
  draw->SetInt(0);
  Vector<DebugDrawQueue::Entry> lines;
  queue.Snapshot(lines);
  queue.Clear();
  // Two path points give two segments: squad to the next waypoint, then from there to the final
  // point. The only member is at the origin, so each end has y = 0 + 0.5.
  ASSERT_EQ(lines.Size(), 2u);
  const Vec3 at = squad->GetTransform().position;
  EXPECT_EQ(lines[0].from, Vec3(at.x, at.y + 0.5f, at.z));
  EXPECT_EQ(lines[0].to, Vec3(20, 0.5f, 0));
  EXPECT_EQ(lines[1].from, Vec3(20, 0.5f, 0));
  EXPECT_EQ(lines[1].to, Vec3(40, 0.5f, 0));
  for (const DebugDrawQueue::Entry& l : lines) EXPECT_EQ(l.argb, 0xffffffffu);
  BehaviorScheduler::Set(nullptr);
}

}  // namespace
}  // namespace Game_GameEntity_EntitiesSquad_test
