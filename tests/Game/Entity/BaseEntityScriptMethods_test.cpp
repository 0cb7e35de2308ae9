// BaseEntity's script methods called from Lua: health, suicide, sounds, children, using, stealth,
// ownership, player control and despawning.
#include <lua.hpp>

#include <string>

#include "Core/Script/ScriptSystem.h"
#include "DamageFixture.h"
#include "Game/Entity/UsableObjects.h"

// A class that answers stealth and ownership itself, as cars do.
namespace Game_Entity_BaseEntityScriptMethods_test {
// The answers are public fields, so a test changes them between two script calls. With the
// defaults a drone is visible and has no owner, which the script sees as nil.
class OwnedEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  bool IsStealthed() const override { return stealthed; }
  EntityHandle GetOwnerHandle() const override { return owner; }
  bool stealthed = false;
  EntityHandle owner = kNoEntityHandle;
};
DURN_RTTI_CLASS(OwnedEntity, BaseEntity);

namespace {

class BaseEntityScript : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    Rtti::RegisterClass(&OwnedEntity::s_class);
    ownedDef.classRecord = &OwnedEntity::s_class;
    ownedDef.nameId = NameTable::Intern(StringView("owned"));
    ASSERT_TRUE(ScriptSystem::Create());
    // Valid only between Create and Shutdown, so it is fetched anew for each test and must not be
    // used after TearDown has shut the scripts down.
    L = ScriptSystem::GetState();
  }
  void TearDown() override {
    // The hook is static and would outlive the test. The entities go next, while the Lua state
    // they were pushed into still exists, and the base fixture comes last because it was set up
    // first.
    BaseEntity::s_levelHooks.despawn = nullptr;
    world.Container().Clear();
    ScriptSystem::Shutdown();
    DamageFixture::TearDown();
  }
  void Global(const char* name, EngineEntity* e) {
    ScriptSystem::Get()->PushObject(e);
    lua_setglobal(L, name);
  }
  // Runs the chunk and answers the global `result` as text ("nil" when unset).
  std::string Run(const char* chunk) {
    // Globals survive from one chunk to the next, so without this reset a chunk that sets nothing
    // would answer with the previous result.
    lua_pushnil(L);
    lua_setglobal(L, "result");
    // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT macros;
    // after a failed chunk the answer is normally "nil".
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk, StringView("test"), false)) << chunk;
    lua_getglobal(L, "result");
    // Booleans are sorted out first because lua_tostring gives a null pointer for them, which
    // std::string must not receive. The result therefore has to be nil, a boolean, a number or a
    // string. The text is copied before the pop, as Lua owns the characters.
    std::string text = lua_isnil(L, -1)       ? "nil"
                       : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                              : std::string(lua_tostring(L, -1));
    lua_pop(L, 1);
    return text;
  }
  // A BaseEntity without a health component.
  EngineEntity* Bare(const char* name) {
    return world.Container().CreateEntity(&baseDef, BaseEntity::s_class, Guid(), NameTable::Intern(StringView(name)), 3,
                                          nullptr, Transform::Identity(), 0, nullptr, false);
  }
  OwnedEntity* Owned(const char* name) {
    return static_cast<OwnedEntity*>(world.Container().CreateEntity(&ownedDef, OwnedEntity::s_class, Guid(),
                                                                    NameTable::Intern(StringView(name)), 3, nullptr,
                                                                    Transform::Identity(), 0, nullptr, false));
  }
  lua_State* L = nullptr;
  EntityDef ownedDef;
};

TEST_F(BaseEntityScript, HealthIsSetWithinItsMaximum) {
  Global("tank", Fighter("tank", 1, 100.0f));
  Global("crate", Bare("crate"));
  struct Case {
    const char* chunk;
    const char* result;
  } cases[] = {
      {"tank:SetHealth(250) result = tank:GetHealth()", "100"},
      {"tank:SetHealth(40) result = tank:GetHealth()", "40"},
      {"tank:SetMaxHealth(30) result = tank:GetHealth() .. '/' .. tank:GetMaxHealth()", "30/30"},
      {"tank:SetMaxHealth(80) result = tank:GetHealth() .. '/' .. tank:GetMaxHealth()", "30/80"},
      // without a health component the setters do nothing and the answers are 0
      {"crate:SetHealth(5) result = crate:GetHealth() .. '/' .. crate:GetMaxHealth()", "0/0"},
  };
  // The rows share one tank and depend on their order: 250 is cut to the maximum of 100, lowering
  // the maximum to 30 pulls 40 down to 30, and raising it to 80 leaves the health at 30.
  for (const Case& c : cases) EXPECT_EQ(Run(c.chunk), c.result) << c.chunk;
}

TEST_F(BaseEntityScript, SuicideKillsThroughTheHealth) {
  BaseEntity* tank = Fighter("tank", 1, 100.0f);
  Global("tank", tank);
  Run("tank:Suicide()");
  EXPECT_EQ(Health(tank)->Health(), 0.0f);
  EXPECT_TRUE(tank->m_stateFlags & ENTITY_DEAD);
}

TEST_F(BaseEntityScript, ChildrenComeInLinkOrder) {
  BaseEntity* car = Fighter("car");
  BaseEntity* gun = Fighter("gun");
  BaseEntity* wheel = Fighter("wheel");
  ASSERT_TRUE(car->AttachChild(gun));
  ASSERT_TRUE(car->AttachChild(wheel));
  Global("car", car);
  Global("gun", gun);
  std::string order;
  // The expected order is read from the native sibling links and not written out, so the test
  // holds whether AttachChild puts new children first or last.
  for (EngineEntity* c = car->FirstChild(); c; c = c->NextSibling())
    order += std::string(c->GetName().ptr, c->GetName().len) + ",";
  EXPECT_EQ(Run("local t = car:GetChildrenArray() local s = '' for i = 1, #t do s = s .. t[i]:GetName() .. ',' end "
                "result = s"),
            order);
  // A childless entity gives an empty table and not nil, so scripts can loop over it without a
  // check.
  EXPECT_EQ(Run("result = #gun:GetChildrenArray()"), "0");
  EXPECT_EQ(Run("car:StopAllSounds() result = 1"), "1") << "no emitter: nothing to stop";
}

TEST_F(BaseEntityScript, UsingIsSwitchedForEveryPlayerOnlyWithAUsableComponent) {
  EngineEntity* door = Bare("door");
  // Only the door gets the component; the crate stays without one to show that the script call
  // then passes quietly.
  UsableComponent* u = UsableComponentType::GetOrAdd(door);
  Global("door", door);
  Global("crate", Bare("crate"));
  Run("door:EnableUsing(false)");
  EXPECT_EQ(u->enabledMask, 0u);
  Run("door:EnableUsing(true)");
  EXPECT_EQ(u->enabledMask, UsableComponent::kAllPlayers);
  EXPECT_EQ(Run("crate:EnableUsing(true) result = 1"), "1") << "nothing to switch";
}

TEST_F(BaseEntityScript, StealthAndOwnerComeFromTheClass) {
  OwnedEntity* drone = Owned("drone");
  BaseEntity* car = Fighter("car");
  Global("drone", drone);
  Global("car", car);
  // The car is an ordinary BaseEntity, so these are the base class's own answers: not stealthed
  // and no owner.
  EXPECT_EQ(Run("result = car:IsInStealth()"), "false");
  EXPECT_EQ(Run("result = tostring(car:GetOwnerEntity())"), "nil");
  EXPECT_EQ(Run("result = tostring(drone:GetOwnerEntity())"), "nil");
  drone->stealthed = true;
  drone->owner = car->Handle();
  EXPECT_EQ(Run("result = drone:IsInStealth()"), "true");
  EXPECT_EQ(Run("result = drone:GetOwnerEntity():GetName()"), "car");
  // An owner that has gone resolves to nothing.
  const EntityHandle gone = car->Handle();
  car->Remove();
  world.Container().SweepPendingDeletes();
  drone->owner = gone;
  EXPECT_EQ(Run("result = tostring(drone:GetOwnerEntity())"), "nil");
}

TEST_F(BaseEntityScript, PlayerControlAsksTheGameLogic) {
  BaseEntity* car = Fighter("car");
  BaseEntity* mob = Fighter("mob");
  Global("car", car);
  Global("mob", mob);
  EXPECT_EQ(Run("result = car:IsControlledByPlayer()"), "false") << "no game logic: nobody controls it";
  // Static, since a lambda that captures nothing can reach it and still serve as a plain function.
  static const EngineEntity* s_controlled;
  s_controlled = car;
  // The hook answers a player index, with -1 for nobody. Index 0 is a real player, so a script
  // method that tested the number for truth would fail on the car.
  Gameplay().controllingPlayer = [](const EngineEntity* e) { return e == s_controlled ? 0 : -1; };
  EXPECT_EQ(Run("result = car:IsControlledByPlayer()"), "true");
  EXPECT_EQ(Run("result = mob:IsControlledByPlayer()"), "false");
}

TEST_F(BaseEntityScript, DespawnGoesToTheGameEntityLayer) {
  // Static for the lambda's sake, and therefore cleared by hand in case the test runs more than
  // once in a process.
  static std::vector<BaseEntity*> s_despawned;
  s_despawned.clear();
  BaseEntity* car = Fighter("car");
  Global("car", car);
  Run("car:Despawn()");  // no layer installed: the entity stays
  EXPECT_FALSE(car->IsRemoved());
  BaseEntity::s_levelHooks.despawn = [](BaseEntity& e) { s_despawned.push_back(&e); };
  Run("car:Despawn()");
  // Exactly one entry: the call made before the hook was installed is not kept and delivered
  // later.
  EXPECT_EQ(s_despawned, std::vector<BaseEntity*>{car});
}

}  // namespace
}  // namespace Game_Entity_BaseEntityScriptMethods_test
