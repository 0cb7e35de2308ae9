// Scripted spell casts, bullets at listed targets and spawn-area positions, over a running level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Game/Car/Car.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/WorldEntities/SpawnSpot.h"

namespace Game_Gameplay_Script_SpellBulletScriptFunctions_test {
namespace {

// Calls the script functions for spell casts, bullets and spawn positions from Lua source text and
// checks what comes back, what is logged and what changed in the level. The fixture fills the
// tables the calls look names up in (spells, the aura definition), creates two crates and binds
// them to Lua globals, so that a call can name them. Each test then hands a call string to Call,
// compares its outcome text and reads a returned value from the global `r`. Spot creates spawn
// spots from one shared definition, with or without the area keys, so those keys must stay alive
// as long as the spots.
class SpellBulletScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    // SetUp runs for each test while class records are static, so registration is skipped once an
    // earlier test in the same process has done it.
    if (!SpawnSpot::s_class.IsRegistered()) Rtti::RegisterClass(&SpawnSpot::s_class);
    // The file has to be in place before OnFileLoaded runs, or 'Guard' would be as unknown to the
    // casts as 'Nope'.
    Put("gamedata/spell/spell.xml",
        "<SpellList><Spell name=\"Guard\" aura=\"PROTECTION\" duration=\"30\"/></SpellList>");
    SpellDefTable::OnFileLoaded();
    m_crate = Crate();
    m_other = Crate();
    SetGlobal("crate", m_crate);
    SetGlobal("other", m_other);
    // The keys are written in Lua and fetched as a table handle, so the chunk must run before
    // GetTable can find the global.
    ASSERT_TRUE(Lua("AreaSpotKeys = { spawn_area = true, area_radius = 10 }"));
    ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("AreaSpotKeys", m_areaKeys));
    m_spotDef.classRecord = &SpawnSpot::s_class;
    m_spotDef.nameId = NameTable::Intern(StringView("test_spot"));
    // A cast's aura is made from its own definition.
    if (!SpellAuraEntity::s_class.IsRegistered()) Rtti::RegisterClass(&SpellAuraEntity::s_class);
    EntityDefEntry aura;
    aura.nameId = NameTable::Intern(StringView("SpellAuraEntity"));
    aura.classRecord = &SpellAuraEntity::s_class;
    EntityDefTable::Get()->AddDefinitions(&aura, 1);
  }
  void TearDown() override {
    // The spell table is global and would carry 'Guard' into later tests. The table handle is
    // dropped here too, before the base fixture's own teardown begins.
    SpellDefTable::Get().Clear();
    m_areaKeys = ScriptTable();
    CarScriptTest::TearDown();
  }
  // PushObject leaves the object on top of the Lua stack, and lua_setglobal pops it into the named
  // global, so the stack ends at its former height.
  static void SetGlobal(const char* name, RttiBase* o) {
    ScriptSystem::Get()->PushObject(o);
    lua_setglobal(ScriptSystem::GetState(), name);
  }
  // The definition is a member rewritten on each call: scriptTable takes the address of m_areaKeys
  // for an area and null for a plain spot. A failed creation is recorded but still returns null,
  // since EXPECT_NE does not stop the test.
  SpawnSpot* Spot(bool area, const Vec3& at) {
    m_spotDef.scriptTable = area ? &m_areaKeys : nullptr;
    Transform t = Transform::Identity();
    t.position = at;
    auto* spot = static_cast<SpawnSpot*>(GameLogic::MainWorld()->Container().CreateEntity(
        &m_spotDef, SpawnSpot::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
    EXPECT_NE(spot, nullptr);
    return spot;
  }
  // The call's Vec3 result in the global `r`; false when it gave none.
  static bool Result(Vec3& out) { return ScriptSystem::Get()->Globals().GetVec3("r", out); }
  // Decimal text of the handle, ready to be spliced into Lua source as a number.
  static std::string Id(const EngineEntity* e) { return std::to_string(e->Handle()); }

  EngineEntity* m_crate = nullptr;
  EngineEntity* m_other = nullptr;
  ScriptTable m_areaKeys;
  EntityDef m_spotDef;
};

// Argument checks and every refusal: exact texts, the logged line, nothing cast or fired.
TEST_F(SpellBulletScript, RefusalsNameTheirCauseAndFailTheCall) {
  // A number expected to match no entity. It is kept as text because it is joined into the call
  // strings.
  const std::string stale = "999999";
  // An empty result accepts whatever text the failure raises, as long as it is not "ok"; the
  // logged line then identifies the cause. Rows with a null error expect the raised text alone and
  // nothing in the log.
  struct Case {
    std::string call;
    const char* result;  // "ok" or the raised text
    const char* error;   // the logged line's start, or null
  } cases[] = {
      {"SV_SpellCast('Guard', crate, -1)", "Not enough arguments: 4 expected, but got just 3", nullptr},
      {"SV_SpellCast(1, crate, -1, TestVec3(0,0,0))", "Bad #0 argument type: string expected", nullptr},
      {"SV_SpellCast('Guard', 1, -1, TestVec3(0,0,0))", "Bad #1 argument type: object expected", nullptr},
      {"SV_SpellCast('Guard', crate, 'x', TestVec3(0,0,0))", "Bad #2 argument type: float expected", nullptr},
      {"SV_SpellCast('Guard', crate, -1, 5)", "Bad #3 argument type: Vec3 expected", nullptr},
      // No message of its own: the last argument is raised.
      {"SV_SpellCast('Nope', crate, -1, TestVec3(0,0,0))", "", "SV_SellCast: invalid spellName 'Nope'"},
      {"SV_SpellCast('Guard', crate, " + stale + ", TestVec3(0,0,0))", "", "SV_SellCast: cannot find targetEntity by id 999999"},
      {"SV_SpellCast('Guard', crate, -1, TestVec3(0,0,0), 'me')", "Bad #4 argument type: float expected", nullptr},
      {"FireBullets('Crate', crate, TestVec3(0,0,0))", "Not enough arguments: 4 expected, but got just 3", nullptr},
      {"FireBullets('Crate', crate, TestVec3(0,0,0), 'x')", "Bad #3 argument type: float expected", nullptr},
      {"FireBullets('Crate', crate, TestVec3(0,0,0), " + Id(m_other) + ", 1)", "Bad #4 argument type: bool expected",
       nullptr},
      {"FireBullets('Crate', 'no', TestVec3(0,0,0), 1)", "Bad #1 argument type: object expected", nullptr},
      {"FireBullets('Crate', crate, TestVec3(0,0,0), {" + Id(m_other) + ", " + stale + "})", "",
       "FireBullet: cannot find targetEntity by id 999999"},
      {"FireBullets('Crate', crate, TestVec3(0,0,0), {" + Id(m_other) + ", 'x'})", "",
       "FireBullet: cannot find targetEntity by id -1"},
      {"FireBullets('NoDef', crate, TestVec3(0,0,0), " + Id(m_other) + ")", "",
       "FireBullet: unknown projectile definition 'NoDef'."},
  };
  for (const Case& c : cases) {
    // A fresh capture for each row, so a line logged by one call cannot satisfy or spoil the check
    // of the next.
    LogLines log;
    const std::string r = Call(c.call);
    if (*c.result)
      EXPECT_EQ(r, c.result) << c.call;
    else
      EXPECT_NE(r, "ok") << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
  EXPECT_EQ(AuraHolderComponent::Get(m_crate), nullptr) << "no refused cast reached the crate";
}

TEST_F(SpellBulletScript, ANinthBulletTargetRefusesTheWholeCall) {
  // Each of the eight entries ends in a comma, which Lua allows before a closing brace, so the
  // string works alone and with a ninth id appended. The ids are all the same entity, so repeats
  // count towards the limit.
  std::string eight, nine;
  for (int i = 0; i < 8; ++i) eight += Id(m_other) + ",";
  nine = eight + Id(m_other);
  {
    LogLines log;
    EXPECT_NE(Call("FireBullets('Crate', crate, TestVec3(0,0,0), {" + nine + "})"), "ok");
    ExpectOnlyError(log, "FireBullet: too many targets (max 8).", "nine");
  }
  {
    LogLines log;
    EXPECT_EQ(Call("FireBullets('Crate', crate, TestVec3(0,0,0), {" + eight + "}, true)"), "ok");
    // A single target may be given as a bare number instead of a list, and the trailing bool may
    // be left out.
    EXPECT_EQ(Call("FireBullets('Crate', crate, TestVec3(0,0,0), " + Id(m_other) + ")"), "ok");
    ExpectOnlyError(log, nullptr, "eight and one");
  }
}

TEST_F(SpellBulletScript, ACastWithoutTargetGivesTheInflictorItsAura) {
  // The crate gets its aura holder before the cast, so there is one to look into afterwards.
  // Target id -1 names nobody, and the aura goes to the inflictor.
  AuraHolderComponentType::GetOrAdd(m_crate);
  LogLines log;
  EXPECT_EQ(Call("SV_SpellCast('Guard', crate, -1, TestVec3(0,0,0))"), "ok");
  ExpectOnlyError(log, nullptr, "cast");
  EXPECT_TRUE(AuraHolderComponent::HasAura(AuraHolderComponent::Get(m_crate),
                                           static_cast<u32>(SpellAuraType::PROTECTION)));
  EXPECT_NE(Global("r"), nullptr) << "the aura is the call's value";
}

TEST_F(SpellBulletScript, SpawnAreaPositionsTakeTheCarFirstAndAvoidCarsOfItsLayers) {
  Car* car = static_cast<Car*>(m_spawning.MakeCar());
  ASSERT_NE(car, nullptr);
  // Layer bit 0 only; the blocker's masks further down are chosen against this value.
  car->m_layerMask = 1;
  SetGlobal("car", car);
  SpawnSpot* plain = Spot(false, Vec3(5, 2, 7));
  SetGlobal("plain", plain);
  {
    LogLines log;
    // Both arguments are valid objects in the wrong order, so it is their classes that get
    // refused.
    EXPECT_NE(Call("SpawnSpot_FindRandomPos(plain, car)"), "ok");
    ExpectOnlyError(log, "Invalid params", "spot first");
  }
  EXPECT_EQ(Call("SpawnSpot_FindRandomPos(car, plain)"), "ok");
  Vec3 r;
  ASSERT_TRUE(Result(r));
  // A plain spot returns its own position unchanged, without the lift an area adds.
  EXPECT_EQ(r.x, 5.0f);
  EXPECT_EQ(r.y, 2.0f);
  EXPECT_EQ(r.z, 7.0f);

  // Without a mesh every attempt tests the spot itself lifted by half the car's height + 0.75.
  SpawnSpot* area = Spot(true, Vec3(40, 0, 40));
  SetGlobal("area", area);
  EXPECT_EQ(Call("SpawnSpot_FindRandomPos(car, area)"), "ok");
  ASSERT_TRUE(Result(r));
  EXPECT_FLOAT_EQ(r.x, 40.0f);
  // The spot lies at height 0, so 1.75 is 0.75 plus 1.0 for half the car's height.
  EXPECT_FLOAT_EQ(r.y, 1.75f);
  EXPECT_FLOAT_EQ(r.z, 40.0f);

  // A car of another layer does not block; one sharing a layer bit covers every attempt.
  Transform there = Transform::Identity();
  // Exactly the point the previous call returned, so the blocker sits on the place that each
  // attempt tests.
  there.position = Vec3(40, 1.75f, 40);
  EngineEntity* blocker = m_spawning.MakeCar();
  blocker->SetTransform(there);
  // 1 & 2 is 0, so the two cars share no layer.
  blocker->m_layerMask = 2;
  EXPECT_EQ(Call("SpawnSpot_FindRandomPos(car, area)"), "ok");
  EXPECT_TRUE(Result(r)) << "a car of another layer does not block";
  // 3 & 1 is 1, so one common bit is enough to block, although the masks differ.
  blocker->m_layerMask = 3;
  // Finding no room is not a script error: the call still succeeds and simply leaves no position
  // in `r`, not even the one from the call before.
  EXPECT_EQ(Call("SpawnSpot_FindRandomPos(car, area)"), "ok");
  EXPECT_FALSE(Result(r)) << "16 blocked attempts give no value";
}

}  // namespace
}  // namespace Game_Gameplay_Script_SpellBulletScriptFunctions_test
