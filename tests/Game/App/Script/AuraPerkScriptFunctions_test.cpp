// Aura lists, perk setters and the deployed test from scripts, over a running level with a recording
// perk service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Game/CarParts/CarPerks.h"
#include "Game/Entity/AuraHolder.h"

namespace Game_App_Script_AuraPerkScriptFunctions_test {
namespace auraperk_test {

// Scripts call the aura and perk functions on a crate in a running level, and the tests compare
// what comes back as text. Auras are real entities whose handles are put straight into the
// target's holder, so lookups go through the same lists the functions read. Perk calls end in this
// recorder, which keeps the values after their conversion from script numbers. The fixture
// installs it for each test, and one test removes it halfway to see what the functions do without
// a service.
class RecordingPerks final : public CarPerks {
 public:
  bool SetPerkStack(EngineEntity& e, i32 stack) override {
    stacks.emplace_back(&e, stack);
    return true;
  }
  bool SetPerkValue(EngineEntity& e, f32 value) override {
    values.emplace_back(&e, value);
    return true;
  }
  // With the pointer left null no entity matches, so the answer is false until a test names one.
  bool IsDeployed(const EngineEntity& e) const override { return &e == deployed; }
  std::vector<std::pair<EngineEntity*, i32>> stacks;
  std::vector<std::pair<EngineEntity*, f32>> values;
  const EngineEntity* deployed = nullptr;
};

class AuraPerkScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    EntityDefEntry aura;
    aura.nameId = NameTable::Intern(StringView("AuraEntity"));
    aura.classRecord = &AuraEntity::s_class;
    // MakeAura looks this definition up by the same name, so it has to be added before the first
    // aura is made.
    EntityDefTable::Get()->AddDefinitions(&aura, 1);
    // The service points at a member of the fixture, so TearDown has to take it out before the
    // fixture is destroyed.
    CarPerks::Install(&m_perks);
    m_target = Crate();
    SetGlobal("target", m_target);
  }
  void TearDown() override {
    CarPerks::Install(nullptr);
    CarScriptTest::TearDown();
  }
  AuraEntity* MakeAura(const char* spell) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView("AuraEntity")));
    auto* a = static_cast<AuraEntity*>(GameLogic::MainWorld()->Container().CreateEntity(
        def, AuraEntity::s_class, Guid(), 0, 1, nullptr, Transform::Identity(), 0, nullptr, false));
    // An empty spell gives the id 0 instead of an interned empty string; the lookup by '' is
    // expected to find such an aura.
    a->m_spellId = spell[0] ? NameTable::Intern(StringView(spell)) : 0;
    return a;
  }
  void SetGlobal(const char* name, RttiBase* o) {
    ScriptSystem::Get()->PushObject(o);
    // Setting the global also pops the pushed object, so the script stack is left as it was.
    lua_setglobal(ScriptSystem::GetState(), name);
  }
  // Wrapping the call in tostring lets numbers, booleans and nil be compared as one kind of value:
  // a count of two reads "2", a missing aura "nil". A raised error comes back with the prefix
  // "error: ", so it can't be mistaken for a result.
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
  // The holder has two separate lists: auras answers the Applied functions and spellList the Hold
  // ones. That is why 'Shield', found among the held auras, is nil among the applied ones.
  AuraHolderComponent* holder = AuraHolderComponentType::GetOrAdd(m_target);
  AuraEntity* burn = MakeAura("Burn");
  AuraEntity* shield = MakeAura("Shield");
  AuraEntity* gone = MakeAura("Gone");
  AuraEntity* nameless = MakeAura("");
  holder->auras.PushBack(burn->Handle());
  holder->auras.PushBack(gone->Handle());
  holder->auras.PushBack(nameless->Handle());
  holder->spellList.PushBack(shield->Handle());
  SetGlobal("burn", burn);
  SetGlobal("shield", shield);
  SetGlobal("nameless", nameless);
  gone->Remove();  // destroyed, still in the list
  // Comparing with == inside the script checks that the very same entity returns, not just one
  // with an equal name. Argument numbers in the error texts count from zero, so #0 is the target.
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
  ASSERT_EQ(Call("SV_SetPerkStack(target, 10.9)"), "ok");
  ASSERT_EQ(Call("SV_SetPerkStack(target, -5)"), "ok");
  ASSERT_EQ(Call("SV_SetPerkStack(target, 2^40)"), "ok");
  ASSERT_EQ(Call("SV_SetPerkValue(target, 0.25)"), "ok");
  ASSERT_EQ(m_perks.stacks.size(), 3u);
  // The fraction of 10.9 is dropped, not rounded up to 11.
  EXPECT_EQ(m_perks.stacks[0].second, 10);
  EXPECT_EQ(m_perks.stacks[1].second, -5) << "no lower limit";
  // 2^40 is far above the 32-bit range and is held at its upper end instead of wrapping round.
  EXPECT_EQ(m_perks.stacks[2].second, INT32_MAX);
  ASSERT_EQ(m_perks.values.size(), 1u);
  EXPECT_EQ(m_perks.values[0].second, 0.25f);
  EXPECT_EQ(Result("SV_SetPerkStack(target, 'x')"), "error: Bad #1 argument type: float expected");
  EXPECT_EQ(Result("IsDeployedEntity(target)"), "false");
  m_perks.deployed = m_target;
  EXPECT_EQ(Result("IsDeployedEntity(target)"), "true");
  CarPerks::Install(nullptr);
  EXPECT_EQ(Result("IsDeployedEntity(target)"), "false") << "without the car module nothing is deployed";
  // Without a service the setter still returns normally to the script, and the count staying at 1
  // shows that the recorder was no longer reached.
  ASSERT_EQ(Call("SV_SetPerkValue(target, 1)"), "ok");
  EXPECT_EQ(m_perks.values.size(), 1u);
}

}  // namespace auraperk_test
}  // namespace Game_App_Script_AuraPerkScriptFunctions_test
