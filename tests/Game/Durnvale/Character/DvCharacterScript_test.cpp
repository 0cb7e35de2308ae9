// The character from the level's scripts and its behaviour tree: the script methods called from Lua,
// the hand-over of the frame input to the tree, and what the tree's controller hears and keeps.
#include <lua.hpp>

#include <map>
#include <string>

#include "../CharacterFixture.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptValue.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DamageInfo.h"

namespace Game_Durnvale_Character_DvCharacterScript_test {
namespace {

// A tree that walks its character forward and aims at a fixed point.
class WalkingController : public DvCharacterBehaviorController {
 public:
  // Writes the input afresh on each update, so a test can tell whether the tree ran from what is
  // left in m_control.
  void UpdateCharacter(EngineEntity& character) override {
    ++updates;
    AsCharacter(&character)->m_control.forward = 1.0f;
  }
  // Leaves *out untouched when there is no target, so a caller has to look at the result before it
  // uses the vector.
  bool TargetPosition(Vec3* out) const override {
    if (hasTarget) *out = target;
    return hasTarget;
  }
  // Sums the damage over all calls, so a test that hurts the character twice would read the total.
  void OnDamaged(EngineEntity&, const DamageInfo&, f32 damage) override { damageHeard += damage; }
  int updates = 0;
  bool hasTarget = false;
  Vec3 target;
  f32 damageHeard = 0.0f;
};

// Records by entity handle; the tree "walk" gets a controller, "idle" a record without one.
class FakeScheduler : public BehaviorScheduler {
 public:
  // The controller lives inside the record by value. A std::map keeps its elements in place, so a
  // reference to it stays good while other records come and go, until this record is erased.
  struct Record {
    std::string tree;
    bool withController = false;
    WalkingController controller;
    std::string speedParameter;
    std::map<std::string, double> blackboard;
  };
  // An unknown name is refused before the map is touched, so the entity keeps the tree it had.
  bool SetBehavior(const char* name, EngineEntity& entity, const ScriptTable* parameters) override {
    const std::string tree(name);
    if (tree != "walk" && tree != "idle") return false;
    // Makes the record or reuses the one that is there. Going from "walk" to "idle" therefore
    // keeps the update count and the blackboard, and withController alone decides whether the
    // controller can be reached.
    Record& r = records[entity.Handle()];
    r.tree = tree;
    r.withController = tree == "walk";
    i32 speed = 0;
    // The tests in C++ pass null parameters. Without a "speed" entry the earlier text stays; {
    // speed = 7 } gives "7".
    if (parameters && parameters->GetInt("speed", speed)) r.speedParameter = std::to_string(speed);
    return true;
  }
  // Counts the call even when there is no record to erase, which lets a test see a repeated clear
  // arrive.
  void ClearBehavior(EngineEntity& entity) override {
    ++cleared;
    records.erase(entity.Handle());
  }
  // Keeps the handles in order of removal, apart from the count of clears, so a test can tell a
  // tree taken away from an entity that is gone.
  void RemoveEntity(EngineEntity& entity) override {
    removed.push_back(entity.Handle());
    records.erase(entity.Handle());
  }
  bool HasRecord(u32 entity) const override { return records.count(entity) != 0; }
  // Null means either no record or a record without a controller; HasRecord tells the two apart.
  DvCharacterBehaviorController* CharacterController(u32 entity) override {
    auto it = records.find(entity);
    return it != records.end() && it->second.withController ? &it->second.controller : nullptr;
  }
  // Takes numbers, and strings that Lua can convert to one. Any other value, or an entity without
  // a tree, gives false and stores nothing.
  bool SetBlackboardValue(EngineEntity& entity, const char* name, lua_State* L, int index) override {
    auto it = records.find(entity.Handle());
    if (it == records.end() || !lua_isnumber(L, index)) return false;
    it->second.blackboard[name] = lua_tonumber(L, index);
    return true;
  }
  bool PushBlackboardValue(EngineEntity& entity, const char* name, lua_State* L) override {
    auto it = records.find(entity.Handle());
    // The count check comes before operator[], which would otherwise add the missing name with a
    // value of 0. On false nothing has been pushed on the Lua stack; on true there is exactly one
    // value more.
    if (it == records.end() || !it->second.blackboard.count(name)) return false;
    lua_pushnumber(L, it->second.blackboard[name]);
    return true;
  }
  std::map<u32, Record> records;
  std::vector<u32> removed;
  int cleared = 0;
};

class CharacterScript : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    ASSERT_EQ(Run("Def = { mob = { damageable = true, health = 100, weapons = { 'rifle' } }, rifle = { slot_type = 'Primary' }, "
                  "pistol = { slot_type = 'Secondary' }, rocket = { slot_type = 'Heavy' } }"),
              "ok");
    AddDefs({"rifle", "pistol", "rocket"}, &DvCharacterWeapon::s_class);
    AddDefs({"mob"}, &DvCharacter::s_class);
    // Registers the address of a fixture member, so it has to be taken back before the fixture is
    // destroyed.
    BehaviorScheduler::Set(&scheduler);
  }
  void TearDown() override {
    // Both settings are static and outlive the test. Left as they were, the next test could meet a
    // pointer to a destroyed scheduler or an AI layer that is switched off.
    BehaviorScheduler::Set(nullptr);
    BehaviorScheduler::SetAiLayerActive(true);
    CharacterFixture::TearDown();
  }
  void Global(const char* name, EngineEntity* e) {
    sys->PushObject(e);
    lua_setglobal(L, name);
  }
  // Scripts hold vectors as values of the engine's own type.
  void GlobalVec3(const char* name, const Vec3& v) {
    ScriptMethodArgs(L).PushVec3(v);
    lua_setglobal(L, name);
  }
  // Starts from -1 in each component so that a failed read is not mistaken for a zero vector. The
  // expectation does not return early, so the pop still balances the stack.
  Vec3 ReadGlobalVec3(const char* name) {
    lua_getglobal(L, name);
    Vec3 v(-1, -1, -1);
    EXPECT_TRUE(ScriptValueAccess::ReadVec3(L, -1, v)) << name;
    lua_pop(L, 1);
    return v;
  }
  FakeScheduler scheduler;
};

TEST_F(CharacterScript, BehaviourTreesAreGivenAndTakenFromScripts) {
  DvCharacter* c = Spawn("mob");
  Global("c", c);
  // Turned off first, so that the flag checked below can have come from BT_SetBehavior alone.
  c->EnableAiThink(false);
  EXPECT_EQ(Eval("c:BT_SetBehavior('walk', { speed = 7 })"), "true");
  ASSERT_TRUE(scheduler.HasRecord(c->Handle()));
  EXPECT_EQ(scheduler.records[c->Handle()].speedParameter, "7");
  EXPECT_TRUE(c->m_stateFlags & kEntityStateAiThink);  // the tree thinks from now on
  EXPECT_EQ(Eval("c:BT_SetBehavior('no such tree')"), "false");
  EXPECT_EQ(Eval("c:BT_SetBehavior('')"), "true");
  EXPECT_EQ(scheduler.cleared, 1);
  EXPECT_FALSE(scheduler.HasRecord(c->Handle()));
  // The record is already gone, yet nil still reaches ClearBehavior and reports success: the count
  // goes from 1 to 2.
  EXPECT_EQ(Eval("c:BT_SetBehavior(nil)"), "true");
  EXPECT_EQ(scheduler.cleared, 2);

  // A client copy and a game without behaviour trees refuse.
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags | ENTITY_REPLICA);
  EXPECT_EQ(Eval("c:BT_SetBehavior('walk')"), "false");
  // The flag goes before the scheduler does, so each refusal has a single cause.
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags & ~ENTITY_REPLICA);
  BehaviorScheduler::Set(nullptr);
  EXPECT_EQ(Eval("c:BT_SetBehavior('walk')"), "false");
  BehaviorScheduler::Set(&scheduler);
  // Neither refused call may have left a record behind.
  EXPECT_FALSE(scheduler.HasRecord(c->Handle()));

  // The blackboard of the tree: written and read back; nothing without a tree.
  EXPECT_EQ(Eval("select('#', c:BT_GetBBValue('alertness'))"), "0");
  // "idle" has no controller, which shows that the blackboard needs just the record. 0.25 is exact
  // in binary and reads back as the same text.
  ASSERT_EQ(Run("c:BT_SetBehavior('idle') c:BT_SetBBValue('alertness', 0.25)"), "ok");
  EXPECT_EQ(Eval("c:BT_GetBBValue('alertness')"), "0.25");

  c->Remove();
  // The earlier clears do not show up here; they went through ClearBehavior.
  ASSERT_EQ(scheduler.removed.size(), 1u);
  EXPECT_EQ(scheduler.removed[0], c->Handle());
}

TEST_F(CharacterScript, TheTreeDrivesTheCharacterWhileItAndTheAiLayerThink) {
  DvCharacter* c = Spawn("mob");
  ASSERT_TRUE(c->SetBehavior("walk", nullptr));
  // This reference stays valid through the later change to "idle", because that reuses the record.
  WalkingController& tree = scheduler.records[c->Handle()].controller;
  const Vec3 start = c->BodyPosition();
  Steps(30);
  EXPECT_EQ(tree.updates, 30);
  EXPECT_LT(c->BodyPosition().z, start.z - 1.0f);  // forward is -z at a camera yaw of 0

  // Without the AI layer, or without the character's own AI think, the input is cleared.
  struct Case {
    bool layer;
    bool think;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& k : cases) {
    BehaviorScheduler::SetAiLayerActive(k.layer);
    c->EnableAiThink(k.think);
    // Set to 1 by hand: with the tree not updated, a 0 after the step can come from nothing but
    // the clearing.
    c->m_control.forward = 1.0f;
    const int before = tree.updates;
    Step();
    EXPECT_EQ(tree.updates, before);
    EXPECT_EQ(c->m_control.forward, 0.0f);
  }

  // A tree record without a controller leaves the input to others.
  BehaviorScheduler::SetAiLayerActive(true);
  ASSERT_TRUE(c->SetBehavior("idle", nullptr));
  // 0.5 differs from the 1 that the controller writes and from the 0 of a cleared input, so either
  // one would show.
  c->m_control.forward = 0.5f;
  Step();
  EXPECT_EQ(c->m_control.forward, 0.5f);
}

TEST_F(CharacterScript, AnAiCharacterOutOfTheSceneDiesAtItsCheck) {
  DvCharacter* c = Spawn("mob", Vec3(4200.0f, 1.0f, 0.0f));
  // The tree is given before the step so that the death has a record to remove.
  ASSERT_TRUE(c->SetBehavior("walk", nullptr));
  Step();
  EXPECT_TRUE(c->IsDead());
  EXPECT_EQ(scheduler.records.count(c->Handle()), 0u);  // its removal forgot it
}

TEST_F(CharacterScript, ABodilessCharacterFacesWhereItsTreeAims) {
  DvCharacter* c = Spawn("mob", Vec3(0, 1, 0), false);
  c->ReleasePhysics();
  ASSERT_EQ(c->m_body, nullptr);
  EXPECT_TRUE(c->IsFacingTarget());  // no tree: it aims where it stands
  ASSERT_TRUE(c->SetBehavior("idle", nullptr));
  EXPECT_FALSE(c->IsFacingTarget());  // a tree without a controller aims nowhere
  ASSERT_TRUE(c->SetBehavior("walk", nullptr));
  WalkingController& tree = scheduler.records[c->Handle()].controller;
  EXPECT_FALSE(c->IsFacingTarget());  // no target
  // The targets in front are level with the character at y = 1, so the angle comes from x and z
  // alone: atan(0.5 / 10) is about 2.9 degrees, atan(2 / 10) about 11.3. The limit lies somewhere
  // between. In the last case the float nearest to 1.0000001 is about 1.2e-7 above 1, so the
  // offset is not quite zero and still must not count as a direction.
  struct Case {
    Vec3 target;
    bool facing;
  } cases[] = {
      {Vec3(0, 1, -10), true},          // straight ahead
      {Vec3(0.5f, 1, -10), true},       // 2.9 degrees off
      {Vec3(2, 1, -10), false},         // 11 degrees off
      {Vec3(0, 1, 10), false},          // behind
      {Vec3(0, 1.0000001f, 0), false},  // on the character
  };
  for (const Case& k : cases) {
    tree.hasTarget = true;
    tree.target = k.target;
    EXPECT_EQ(c->IsFacingTarget(), k.facing) << k.target.x << "," << k.target.z;
  }
}

TEST_F(CharacterScript, TheTreeHearsOfDamageAndLosesItsForcedEnemyAtDeath) {
  DvCharacter* c = Spawn("mob");
  DvCharacter* enemy = Spawn("mob", Vec3(5, 0, 0));
  DvCharacter* gone = Spawn("mob", Vec3(-5, 0, 0));
  Global("c", c);
  Global("enemy", enemy);
  Global("gone", gone);
  ASSERT_TRUE(c->SetBehavior("walk", nullptr));
  WalkingController& tree = scheduler.records[c->Handle()].controller;

  ASSERT_EQ(Run("c:ForceSetEnemy(nil)"), "ok");
  EXPECT_EQ(tree.forcedEnemy, DvCharacterBehaviorController::kNoEnemy);
  ASSERT_EQ(Run("c:ForceSetEnemy(enemy)"), "ok");
  EXPECT_EQ(tree.forcedEnemy, enemy->Handle());
  EXPECT_EQ(tree.enemy, enemy->Handle());
  // Sets the flag directly, which marks the character dead without running the rest of a death.
  gone->m_stateFlags = static_cast<u8>(gone->m_stateFlags | ENTITY_DEAD);
  ASSERT_EQ(Run("c:ForceSetEnemy(gone)"), "ok");  // a dead target is not taken
  EXPECT_EQ(tree.forcedEnemy, enemy->Handle());
  ASSERT_EQ(Run("c:ForceResetEnemy()"), "ok");
  EXPECT_EQ(tree.forcedEnemy, DvCharacterBehaviorController::kNoEnemy);
  EXPECT_EQ(tree.enemy, DvCharacterBehaviorController::kNoEnemy);

  ASSERT_EQ(Run("c:ForceSetEnemy(enemy)"), "ok");
  // 10 of 100 health, so the character survives this hit and the tree's record is still there to
  // be read.
  HealthComponent::ApplyDamageToEntity(c, DamageInfo(enemy, enemy, 10.0f, DMG_GENERIC));
  EXPECT_GT(tree.damageHeard, 0.0f);
  // Taken before the kill. The death erases the record, so from there on the controller reference
  // must not be used, and the checks go by the handle.
  const u32 handle = c->Handle();
  HealthComponent::Kill(c);
  EXPECT_TRUE(c->IsDead());
  EXPECT_EQ(scheduler.records.count(handle), 0u);
  EXPECT_EQ(scheduler.removed.back(), handle);
}

TEST_F(CharacterScript, SpeedsAndJumpStrengthFromScripts) {
  DvCharacter* c = Spawn("mob");
  Global("c", c);
  // The cases build on one another: each expected text holds the limits left by the cases before
  // it. After the walk limit is set to 3, refusing -1 leaves "3 12.5 0.5". 0/0 is NaN and 1/0
  // infinity, and both are refused, while 0 is a valid limit.
  struct Case {
    const char* chunk;
    const char* value;  // the limits afterwards: walk, sprint, jump
    bool refused;
  } cases[] = {
      {"c:SetWalkMaxSpeed(3)", "3 33 1", false},        {"c:SetSprintMaxSpeed(12.5)", "3 12.5 1", false},
      {"c:SetJumpForceCoef(0.5)", "3 12.5 0.5", false}, {"c:SetWalkMaxSpeed(-1)", "3 12.5 0.5", true},
      {"c:SetSprintMaxSpeed(0/0)", "3 12.5 0.5", true}, {"c:SetJumpForceCoef(1/0)", "3 12.5 0.5", true},
      {"c:SetWalkMaxSpeed(0)", "0 12.5 0.5", false},
  };
  for (const Case& k : cases) {
    errors.clear();
    // A refused value is reported in the error log and raises no script error, so the chunk ends
    // with "ok" either way.
    ASSERT_EQ(Run(k.chunk), "ok") << k.chunk;
    char text[64];
    std::snprintf(text, sizeof text, "%g %g %g", static_cast<double>(c->m_walkSpeedLimit),
                  static_cast<double>(c->m_sprintSpeedLimit), static_cast<double>(c->m_jumpForceFactor));
    EXPECT_EQ(std::string(text), k.value) << k.chunk;
    EXPECT_EQ(ErrorsWith("refuses"), k.refused ? 1u : 0u) << k.chunk;
  }
  EXPECT_NE(Run("c:SetWalkMaxSpeed('fast')"), "ok");  // not a number: the script error
  EXPECT_EQ(c->m_walkSpeedLimit, 0.0f);

  // Written straight into the field, with components that are exact in binary, so the comparison
  // below can ask for equality.
  c->m_measuredVelocity = Vec3(1.5f, -2.0f, 0.25f);
  ASSERT_EQ(Run("v = c:GetCharacterVelocity()"), "ok");
  EXPECT_EQ(ReadGlobalVec3("v"), Vec3(1.5f, -2.0f, 0.25f));
  // The expected text is cut to a whole number, so a maximum speed with a fraction would not
  // match.
  EXPECT_EQ(Eval("c:GetCurrentMaxSpeed()"), std::to_string(static_cast<int>(c->GetCurrentMaxSpeed())));
}

TEST_F(CharacterScript, JumpsComeFromTheGroundOfTheServersCharacter) {
  DvCharacter* c = Spawn("mob");
  DvCharacter* copy = Spawn("mob", Vec3(10, 0, 0));
  copy->m_stateFlags = static_cast<u8>(copy->m_stateFlags | ENTITY_REPLICA);
  Global("c", c);
  Global("copy", copy);
  Steps(15);  // settle on the floor
  ASSERT_TRUE(c->Controller()->OnGround());
  GlobalVec3("up", Vec3(0, 6, 0));
  GlobalVec3("high", Vec3(0, 60, 0));
  GlobalVec3("broken", Vec3(0, NAN, 0));
  ASSERT_EQ(Run("c:SV_Jump(up)"), "ok");
  // The call just files a request; the body leaves the ground in the next step.
  EXPECT_EQ(c->m_requestedActionState, kActionJump);
  // This comes before a step has used up the first request and must not replace it. The script
  // gets no error for it.
  ASSERT_EQ(Run("c:SV_Jump(high)"), "ok");  // one at a time
  Step();
  EXPECT_GT(c->BodyPosition().y, 0.05f);
  EXPECT_LT(c->BodyPosition().y, 0.5f);  // 6 m/s, not 60

  errors.clear();
  ASSERT_EQ(Run("copy:SV_Jump(up)"), "ok");
  EXPECT_NE(copy->m_requestedActionState, kActionJump);
  EXPECT_EQ(ErrorsWith("SV_Jump called on a client copy"), 1u);
  ASSERT_EQ(Run("c:SV_Jump(broken)"), "ok");
  EXPECT_EQ(ErrorsWith("SV_Jump refuses"), 1u);
  // A number in place of a vector is a script error, unlike the NaN vector above, which is logged
  // and ignored.
  EXPECT_NE(Run("c:SV_Jump(5)"), "ok");
}

// A script's impulse pushes the character's body whether it stands or flies, and starts no jump.
TEST_F(CharacterScript, ImpulsesPushTheBodyOnTheGroundAndInTheAir) {
  DvCharacter* c = Spawn("mob");
  Global("c", c);
  Steps(15);
  ASSERT_TRUE(c->Controller()->OnGround());
  GlobalVec3("push", Vec3(3, 0, 0));
  GlobalVec3("up", Vec3(0, 6, 0));
  GlobalVec3("broken", Vec3(NAN, 0, 0));
  // The checks compare differences, since the body need not be at rest. A push of 3 has to add 3
  // to the x velocity.
  const f32 before = c->Controller()->GetLinearVelocity().x();
  ASSERT_EQ(Run("c:ApplyImpulse(push)"), "ok");
  EXPECT_NEAR(c->Controller()->GetLinearVelocity().x() - before, 3.0f, 1e-4f);
  EXPECT_NE(c->m_requestedActionState, kActionJump);

  ASSERT_EQ(Run("c:SV_Jump(up)"), "ok");
  Step();
  Step();
  ASSERT_FALSE(c->Controller()->OnGround());
  const f32 flying = c->Controller()->GetLinearVelocity().x();
  ASSERT_EQ(Run("c:ApplyImpulse(push)"), "ok");
  EXPECT_NEAR(c->Controller()->GetLinearVelocity().x() - flying, 3.0f, 1e-4f);

  errors.clear();
  const f32 held = c->Controller()->GetLinearVelocity().x();
  ASSERT_EQ(Run("c:ApplyImpulse(broken)"), "ok");
  // Exact equality also catches a NaN that reached the body, because NaN compares unequal to
  // everything.
  EXPECT_EQ(c->Controller()->GetLinearVelocity().x(), held);
  EXPECT_EQ(ErrorsWith("ApplyImpulse refuses"), 1u);
}

TEST_F(CharacterScript, WeaponCommandsFromScripts) {
  DvCharacter* c = Spawn("mob");
  Global("c", c);
  EXPECT_EQ(Eval("c:SV_CmdSelectWeapon(0)"), "false");  // already out
  EXPECT_EQ(Eval("c:SV_CmdSelectWeapon(5)"), "false");  // no such slot
  // -1 puts the weapon away: no slot is active afterwards, and the rifle itself is told so.
  EXPECT_EQ(Eval("c:SV_CmdSelectWeapon(-1)"), "true");
  EXPECT_EQ(c->m_activeWeapon, -1);
  EXPECT_FALSE(c->WeaponAt(0)->IsActive());
  // The mob's definition lists just the rifle, so this gives it a new weapon and takes it in hand.
  // The 'Heavy' slot type lands at index 2.
  EXPECT_EQ(Eval("c:SV_CmdEquipWeapon('rocket')"), "true");
  EXPECT_EQ(c->m_activeWeapon, 2);
  EXPECT_TRUE(c->WeaponAt(2)->IsActive());
  EXPECT_EQ(Eval("c:SV_CmdEquipWeapon('no such gun')"), "false");
  EXPECT_EQ(c->m_activeWeapon, 2);
  // A missing name is a script error, whereas an unknown one merely returns false.
  EXPECT_NE(Run("c:SV_CmdEquipWeapon()"), "ok");

  c->m_stateFlags = static_cast<u8>(c->m_stateFlags | ENTITY_REPLICA);
  EXPECT_EQ(Eval("c:SV_CmdSelectWeapon(0)"), "false");
  EXPECT_EQ(c->m_activeWeapon, 2);
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags & ~ENTITY_REPLICA);
  // The same command that was refused above now works, so the replica flag was the reason.
  EXPECT_EQ(Eval("c:SV_CmdSelectWeapon(0)"), "true");
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterScript_test
