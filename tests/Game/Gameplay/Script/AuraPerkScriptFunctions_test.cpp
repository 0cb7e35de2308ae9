// Aura lists, perk setters and the deployed test from scripts, over a running level with a recording
// perk service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Game/Car/Car.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/Turret.h"
#include "Game/WorldEntities/Services/CarPerks.h"
#include "Game/Entity/AuraHolder.h"

namespace Game_Gameplay_Script_AuraPerkScriptFunctions_test {
namespace auraperk_test {

// Runs Lua calls in a level to check the aura queries, the perk setters and IsDeployedEntity.
// Entities are put into Lua globals, a call is run, and its result is read back as text from the
// global r. The first fixture installs this recording service, which shows the arguments after
// their conversion from Lua; the second keeps the service of the level start and reads the perk
// fields of a real car and part. CarPerks holds one installed service at a time, so the recording
// one has to be taken out again.
class RecordingPerks final : public CarPerks {
 public:
  // Stores the stack as it arrives, without a limit, so the tests see the script function's own
  // conversion.
  bool SetPerkStack(EngineEntity& e, i32 stack) override {
    stacks.emplace_back(&e, stack);
    return true;
  }
  bool SetPerkValue(EngineEntity& e, f32 value) override {
    values.emplace_back(&e, value);
    return true;
  }
  bool IsDeployed(const EngineEntity& e) const override { return &e == deployed; }
  std::vector<std::pair<EngineEntity*, i32>> stacks;
  std::vector<std::pair<EngineEntity*, f32>> values;
  // The one entity reported as deployed; with null none is.
  const EngineEntity* deployed = nullptr;
};

// Adds an aura definition and a target entity to the script fixture, with the recorder in place of
// the real perk service.
class AuraPerkScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    // The base comes first: its level start installs a perk service of its own, which would
    // otherwise replace the recorder.
    CarScriptTest::SetUp();
    EntityDefEntry aura;
    aura.nameId = NameTable::Intern(StringView("AuraEntity"));
    aura.classRecord = &AuraEntity::s_class;
    EntityDefTable::Get()->AddDefinitions(&aura, 1);
    CarPerks::Install(&m_perks);
    m_target = Crate();
    SetGlobal("target", m_target);
  }
  void TearDown() override {
    // The recorder is a member of the fixture, so it must be out before the object dies, or a
    // dangling pointer would stay installed.
    CarPerks::Install(nullptr);
    CarScriptTest::TearDown();
  }
  // An empty text gives spell id 0, which makes an aura without a name. The definition has to be
  // in the table already, which SetUp sees to.
  AuraEntity* MakeAura(const char* spell) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView("AuraEntity")));
    auto* a = static_cast<AuraEntity*>(GameLogic::MainWorld()->Container().CreateEntity(
        def, AuraEntity::s_class, Guid(), 0, 1, nullptr, Transform::Identity(), 0, nullptr, false));
    a->m_spellId = spell[0] ? NameTable::Intern(StringView(spell)) : 0;
    return a;
  }
  void SetGlobal(const char* name, RttiBase* o) {
    ScriptSystem::Get()->PushObject(o);
    lua_setglobal(ScriptSystem::GetState(), name);
  }
  // Goes through Lua's tostring, so nil, booleans and numbers all compare as text. A failed call
  // returns its message after "error: ", so one table can hold results and errors.
  static std::string Result(const std::string& call) {
    const std::string r = Call("tostring(" + call + ")");
    if (r != "ok") return "error: " + r;
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", s);
    return s ? s : "";
  }
  RecordingPerks m_perks;
  EngineEntity* m_target = nullptr;
};

TEST_F(AuraPerkScript, AurasByListAndSpellName) {
  AuraHolderComponent* holder = AuraHolderComponentType::GetOrAdd(m_target);
  AuraEntity* burn = MakeAura("Burn");
  AuraEntity* shield = MakeAura("Shield");
  AuraEntity* gone = MakeAura("Gone");
  AuraEntity* nameless = MakeAura("");
  // The two lists feed different queries: "auras" the applied ones, "spellList" the held ones.
  // That is why 'Shield' is found as held but not as applied.
  holder->auras.PushBack(burn->Handle());
  holder->auras.PushBack(gone->Handle());
  holder->auras.PushBack(nameless->Handle());
  holder->spellList.PushBack(shield->Handle());
  SetGlobal("burn", burn);
  SetGlobal("shield", shield);
  SetGlobal("nameless", nameless);
  // The list keeps a handle that no longer leads to an entity. Of its three entries two are
  // counted, and a search for 'Gone' finds nothing.
  gone->Remove();  // destroyed, still in the list
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"#GetAppliedAuras(target)", "2"},  // the removed aura is skipped
      {"GetAppliedAuras(target)[1] == burn", "true"},
      {"#GetHoldAuras(target)", "1"},
      {"GetHoldAuraBySpellName(target, 'Shield') == shield", "true"},
      {"GetAppliedAuraBySpellName(target, 'Burn') == burn", "true"},
      {"GetAppliedAuraBySpellName(target, 'burn')", "nil"},  // case kept
      {"GetAppliedAuraBySpellName(target, 'Shield')", "nil"},
      {"GetAppliedAuraBySpellName(target, '') == nameless", "true"},
      {"GetAppliedAuraBySpellName(target, 'Gone')", "nil"},
      {"#GetAppliedAuras(burn)", "0"},  // no holder: an empty list
      {"GetAppliedAuras('target')", "error: Bad #0 argument type: object expected"},
      {"GetHoldAuraBySpellName(target)", "error: Not enough arguments: 2 expected, but got just 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Result(c.call), c.result) << c.call;
}

TEST_F(AuraPerkScript, PerkSettersAndDeployedEntitiesThroughTheCarModule) {
  // Fractions are cut off, so 10.9 arrives as 10. In the third call 2^40 does not fit an i32 and
  // arrives as INT32_MAX instead of wrapping.
  ASSERT_EQ(Call("SV_SetPerkStack(target, 10.9)"), "ok");
  ASSERT_EQ(Call("SV_SetPerkStack(target, -5)"), "ok");
  ASSERT_EQ(Call("SV_SetPerkStack(target, 2^40)"), "ok");
  ASSERT_EQ(Call("SV_SetPerkValue(target, 0.25)"), "ok");
  ASSERT_EQ(m_perks.stacks.size(), 3u);
  EXPECT_EQ(m_perks.stacks[0].second, 10);
  EXPECT_EQ(m_perks.stacks[1].second, -5) << "no lower limit";
  EXPECT_EQ(m_perks.stacks[2].second, INT32_MAX);
  ASSERT_EQ(m_perks.values.size(), 1u);
  EXPECT_EQ(m_perks.values[0].second, 0.25f);
  // Argument numbers in the messages count from 0, so #1 is the second argument.
  EXPECT_EQ(Result("SV_SetPerkStack(target, 'x')"), "error: Bad #1 argument type: float expected");
  EXPECT_EQ(Result("IsDeployedEntity(target)"), "false");
  m_perks.deployed = m_target;
  EXPECT_EQ(Result("IsDeployedEntity(target)"), "true");
  CarPerks::Install(nullptr);
  EXPECT_EQ(Result("IsDeployedEntity(target)"), "false") << "without the car module nothing is deployed";
  // Without a service the setter still succeeds and does nothing; the recorder keeps its single
  // value.
  ASSERT_EQ(Call("SV_SetPerkValue(target, 1)"), "ok");
  EXPECT_EQ(m_perks.values.size(), 1u);
}

// The program's own perk service over the car entity, as the level start installs it.
class CarPerkScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    // The class may still be registered from an earlier test, so this is done only when needed.
    if (!CarPart::s_class.IsRegistered()) Rtti::RegisterClass(&CarPart::s_class);
    EntityDefEntry defs[2];
    defs[0].nameId = NameTable::Intern(StringView("PerkCar"));
    defs[0].classRecord = &Car::s_class;
    defs[1].nameId = NameTable::Intern(StringView("PerkPart"));
    defs[1].classRecord = &CarPart::s_class;
    EntityDefTable::Get()->AddDefinitions(defs, 2);
    // The casts below hold because each definition names the very class that is passed along with
    // it.
    m_car = static_cast<Car*>(Make("PerkCar", Car::s_class));
    m_part = static_cast<CarPart*>(Make("PerkPart", CarPart::s_class));
    m_crate = Crate();
    Set("car", m_car);
    Set("part", m_part);
    Set("crate", m_crate);
  }
  // Looks the definition up by name, so it must have been added to the table before.
  EngineEntity* Make(const char* defName, const ClassDescriptor& cls) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView(defName)));
    return GameLogic::MainWorld()->Container().CreateEntity(def, cls, Guid(), 0, 1, nullptr, Transform::Identity(), 0,
                                                            nullptr, false);
  }
  static void Set(const char* name, RttiBase* o) {
    ScriptSystem::Get()->PushObject(o);
    lua_setglobal(ScriptSystem::GetState(), name);
  }
  Car* m_car = nullptr;
  CarPart* m_part = nullptr;
  EngineEntity* m_crate = nullptr;
};

TEST_F(CarPerkScript, SettersHoldTheDefinitionsUpperLimitOnCarsAndParts) {
  ASSERT_NE(CarPerks::Get(), nullptr) << "the level start installs the car's perk service";
  ASSERT_NE(m_car, nullptr);
  ASSERT_NE(m_part, nullptr);
  // Only the car gets a definition with limits. The part stays without one, which lets the cases
  // compare both.
  m_car->perk.hasDef = true;
  m_car->perk.maxStack = 3;
  m_car->perk.maxValue = 0.5f;
  // The cases run in order on the same entities, and each row gives the full state after its call.
  // A column that repeats the row above is something the call must not touch.
  struct Case {
    const char* call;
    i32 carStack;
    f32 carValue;
    i32 partStack;
    f32 partValue;
  } cases[] = {
      {"SV_SetPerkStack(car, 10)", 3, 0.0f, 0, 0.0f},      // lowered to "max_stack"
      {"SV_SetPerkStack(car, -5)", -5, 0.0f, 0, 0.0f},     // no lower limit
      {"SV_SetPerkStack(car, 2.9)", 2, 0.0f, 0, 0.0f},     // truncated
      {"SV_SetPerkValue(car, 2)", 2, 0.5f, 0, 0.0f},       // lowered to "perk_max_value"
      {"SV_SetPerkValue(part, 7.5)", 2, 0.5f, 0, 7.5f},    // no perk definition: as given
      {"SV_SetPerkStack(part, 40)", 2, 0.5f, 40, 7.5f},
      {"SV_SetPerkStack(crate, 1)", 2, 0.5f, 40, 7.5f},    // neither car nor part: left alone
      {"SV_SetPerkValue('car', 1)", 2, 0.5f, 40, 7.5f},    // an argument error changes nothing
  };
  for (const Case& c : cases) {
    // The result is ignored on purpose, since the last case is meant to fail; only the fields are
    // compared.
    Call(c.call);
    EXPECT_EQ(m_car->perk.stack, c.carStack) << c.call;
    EXPECT_EQ(m_car->perk.value, c.carValue) << c.call;
    EXPECT_EQ(m_part->perk.stack, c.partStack) << c.call;
    EXPECT_EQ(m_part->perk.value, c.partValue) << c.call;
  }
  // Joins both answers into one string, so a single read of r covers the car and the crate.
  ASSERT_EQ(Call("tostring(IsDeployedEntity(car)) .. tostring(IsDeployedEntity(crate))"), "ok");
  const char* r = nullptr;
  ScriptSystem::Get()->Globals().GetString("r", r);
  EXPECT_STREQ(r, "falsefalse") << "a car placed by no other car, and an entity that is no car";

  // Drones and turrets are always placed by a car.
  for (const ClassDescriptor* cls : {&Quadrocopter::s_class, &Turret::s_class}) {
    if (!cls->IsRegistered()) Rtti::RegisterClass(const_cast<ClassDescriptor*>(cls));
    EntityDefEntry def;
    def.nameId = NameTable::Intern(StringView(cls->Name()));
    // The loop holds const pointers while registration and the definition entry take mutable ones,
    // hence the casts.
    def.classRecord = const_cast<ClassDescriptor*>(cls);
    EntityDefTable::Get()->AddDefinitions(&def, 1);
    EngineEntity* deployed = Make(cls->Name(), *cls);
    ASSERT_NE(deployed, nullptr) << cls->Name();
    Set("deployed", deployed);
    // No placing car was set for this entity, so the answer follows from its class alone.
    ASSERT_EQ(Call("tostring(IsDeployedEntity(deployed))"), "ok");
    ScriptSystem::Get()->Globals().GetString("r", r);
    EXPECT_STREQ(r, "true") << cls->Name();
  }
}

}  // namespace auraperk_test
}  // namespace Game_Gameplay_Script_AuraPerkScriptFunctions_test
