// A car's activation of its parts through the parts' classes: which parts are handled, the frame's event
// count, the skills' perk totals and the item use of the car's player.
#include <map>

#include "CarTestSupport.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Car_CarActivation_test {
namespace caractivation_test {

using car_test::CarFixture;

// Parts are told apart by their handles; every call is recorded.
struct Recorder final : CarPartActivation {
  // A part with no entry here answers Other, so a test lists only the parts whose class matters to
  // it.
  std::map<EntityHandle, CarPartClass> classes;
  std::map<EntityHandle, bool> perkReports, activatable;
  // Four places are set aside for each perk index, so keys stay distinct while the component is
  // below 4: index 17, component 2 gives 70.
  std::map<EntityHandle, std::map<u32, f32>> perks;  // index * 4 + component -> value
  std::map<EntityHandle, CarSkillPerkTotals> totals;
  std::map<EntityHandle, CarSkillKind> kinds;
  // The answer Activate gives. The car counts an item use only when it is true.
  bool fixedSecond = false, changes = true;
  std::vector<std::string> calls;

  CarPartClass ClassOf(const EngineEntity& p) const override {
    auto it = classes.find(p.Handle());
    return it == classes.end() ? CarPartClass::Other : it->second;
  }
  bool IsActivatable(const EngineEntity& p) const override { return activatable.count(p.Handle()) != 0; }
  bool PerkReportsActivation(EngineEntity& p) override { return perkReports.count(p.Handle()) != 0; }
  void AddUseCount(EngineEntity&, u32 count) override { calls.push_back("use " + std::to_string(count)); }
  bool Activate(EngineEntity& p, u32) override {
    calls.push_back("activate " + std::to_string(p.Handle()));
    return changes;
  }
  void NotifyPerkActivated(EngineEntity&) override { calls.push_back("perk"); }
  void CountItemUse(i32 slot, EngineEntity&) override { calls.push_back("item " + std::to_string(slot)); }
  // A part without a kind has no totals and answers null. Otherwise the entry is created on first
  // request with its default values, which are a product of 1 and sums of 0.
  CarSkillPerkTotals* SkillTotals(EngineEntity& p, CarSkillKind* kind, bool* active, bool* fixed) override {
    auto it = kinds.find(p.Handle());
    if (it == kinds.end()) return nullptr;
    *kind = it->second;
    *active = true;
    *fixed = fixedSecond;
    return &totals[p.Handle()];
  }
  // A missing perk or component answers false and leaves the output untouched.
  bool PerkValue(const EngineEntity& p, u32 index, u32 component, f32* out) const override {
    auto it = perks.find(p.Handle());
    if (it == perks.end()) return false;
    auto v = it->second.find(index * 4 + component);
    if (v == it->second.end()) return false;
    *out = v->second;
    return true;
  }
};

class CarActivation : public CarFixture {
 protected:
  void TearDown() override {
    // The installed pointer refers to a member of this fixture, so it is taken out before the
    // fixture is destroyed, and already before the base class tears down the cars.
    CarPartActivation::Install(nullptr);
    Gameplay().playerInUse = nullptr;
    Gameplay().rulesExist = nullptr;
    CarFixture::TearDown();
  }
  Recorder m_parts;
};

TEST_F(CarActivation, TheFramesEventsActivateTheActivatablePartsWithTheirCount) {
  StartYard();
  CarPartActivation::Install(&m_parts);
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->Think();
  // Every part is made from the same Decor definition; the recorder alone decides which class a
  // part seems to have.
  CarPart* decor = AsCarPart(Make("Decor", At(Vec3(0, 2, 0)), nullptr));
  CarPart* plain = AsCarPart(Make("Decor", At(Vec3(0, 2, 1)), nullptr));
  ASSERT_TRUE(car->AddPart(decor) && car->AddPart(plain));
  m_parts.classes[decor->Handle()] = CarPartClass::ActiveDecor;
  m_parts.activatable[decor->Handle()] = true;
  m_parts.activatable[plain->Handle()] = true;  // activatable, but of no class that activation handles
  // Two of three events count (bit 1 or 2 set: not counted).
  car->AddActivationEvent(0x1);
  car->AddActivationEvent(0x2);
  car->AddActivationEvent(0x0);
  car->Think();
  // The events are gathered into one activation that carries their number, not one activation per
  // event. The plain part does not appear because its class is Other.
  const std::vector<std::string> expected = {"use 2", "activate " + std::to_string(decor->Handle())};
  EXPECT_EQ(m_parts.calls, expected);
  // The list is emptied; events that do not count activate nothing.
  m_parts.calls.clear();
  car->Think();
  car->AddActivationEvent(0x4);
  car->Think();
  EXPECT_TRUE(m_parts.calls.empty());
}

TEST_F(CarActivation, APerkReportAndTheOwnersItemUse) {
  StartYard();
  CarPartActivation::Install(&m_parts);
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* perked = AsCarPart(Make("Decor", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(car->AddPart(perked));
  // The part's class is Other, so its perk report alone lets it through. The report is also why a
  // perk notice follows the activation.
  m_parts.perkReports[perked->Handle()] = true;
  Gameplay().rulesExist = [] { return true; };
  Gameplay().playerInUse = [](i32 slot) { return slot == 3; };
  struct Case {
    i32 owner;
    bool changes;
    bool counted;
  };
  // An item use needs both a changed part and an owner whose slot is in use. Slot 3 with a change
  // counts, slot 3 without one does not, slot 4 is not in use, and -1 stands for no owner. The
  // activation and the perk notice happen in all four cases.
  for (const Case& c : {Case{3, true, true}, Case{3, false, false}, Case{4, true, false}, Case{-1, true, false}}) {
    m_parts.calls.clear();
    m_parts.changes = c.changes;
    car->m_ownerPlayer = c.owner;
    car->OnPartActivated(*perked, 0, 1);
    std::vector<std::string> expected = {"activate " + std::to_string(perked->Handle()), "perk"};
    if (c.counted) expected.push_back("item 3");
    EXPECT_EQ(m_parts.calls, expected) << c.owner << " " << c.changes;
  }
}

TEST_F(CarActivation, AnActiveSkillsPerkTotalsAreSummedOnceAndTheProductHeldAtZero) {
  StartYard();
  CarPartActivation::Install(&m_parts);
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* skill = AsCarPart(Make("Decor", At(Vec3(0, 2, 0)), nullptr));
  CarPart* a = AsCarPart(Make("Decor", At(Vec3(0, 2, 1)), nullptr));
  CarPart* b = AsCarPart(Make("Decor", At(Vec3(0, 2, 2)), nullptr));
  ASSERT_TRUE(car->AddPart(skill) && car->AddPart(a) && car->AddPart(b));
  m_parts.classes[skill->Handle()] = CarPartClass::CarSkill;
  // The first total adds component 0 of perk 17: 0.5 + 0.25 = 0.75. The product multiplies its
  // component 2: 2 × -1 = -2, held at 0. The second total adds component 0 of perk 18: 3 + 1 = 4.
  m_parts.perks[a->Handle()] = {{17 * 4 + 0, 0.5f}, {17 * 4 + 2, 2.0f}, {18 * 4 + 0, 3.0f}};
  m_parts.perks[b->Handle()] = {{17 * 4 + 0, 0.25f}, {17 * 4 + 2, -1.0f}, {18 * 4 + 0, 1.0f}};
  struct Case {
    CarSkillKind kind;
    bool fixedSecond;
    CarSkillPerkTotals expected;
  };
  const Case cases[] = {
      {CarSkillKind::Spell, false, {0.75f, 0.0f, 4.0f}},   // 2 × -1 is held at 0
      {CarSkillKind::Shield, true, {0.75f, 0.0f, 0.0f}},   // a fixed second total stays 0
      {CarSkillKind::Other, false, {0.0f, 1.0f, 0.0f}},    // not a skill that keeps totals
  };
  for (const Case& c : cases) {
    // Totals from the round before would be taken as already set and kept, so each case starts
    // from a fresh entry.
    m_parts.totals.clear();
    m_parts.kinds[skill->Handle()] = c.kind;
    m_parts.fixedSecond = c.fixedSecond;
    car->UpdatePartPerkTotals(*skill);
    const CarSkillPerkTotals& t = m_parts.totals[skill->Handle()];
    EXPECT_FLOAT_EQ(t.first, c.expected.first) << static_cast<int>(c.kind);
    EXPECT_FLOAT_EQ(t.product, c.expected.product) << static_cast<int>(c.kind);
    EXPECT_FLOAT_EQ(t.second, c.expected.second) << static_cast<int>(c.kind);
  }
  // Totals once set are kept.
  m_parts.totals.clear();
  m_parts.kinds[skill->Handle()] = CarSkillKind::Spell;
  m_parts.totals[skill->Handle()] = CarSkillPerkTotals{9.0f, 1.0f, 0.0f};
  car->UpdatePartPerkTotals(*skill);
  EXPECT_FLOAT_EQ(m_parts.totals[skill->Handle()].first, 9.0f);
  // The perks would give 4 here. The 0 shows that the whole set is left alone once filled, not
  // just the first total.
  EXPECT_FLOAT_EQ(m_parts.totals[skill->Handle()].second, 0.0f);
}

// A kill the car is credited with is the frame's activation event: a car's kill counts, a nested car's
// or a car deployed by a skill does not; the event reaches the car's activatable parts on its next think.
TEST_F(CarActivation, AKillOfACarSetsOffTheKillersDecorationsOnItsNextThink) {
  StartYard();
  CarPartActivation::Install(&m_parts);
  Car* killer = MakeCar(Vec3(0, 0.3f, 0));
  Car* victim = MakeCar(Vec3(0, 0.3f, -20));
  Car* nested = MakeCar(Vec3(0, 0.3f, 20));
  ASSERT_TRUE(killer && victim && nested);
  killer->Think();
  CarPart* decor = AsCarPart(Make("Decor", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(killer->AddPart(decor));
  m_parts.classes[decor->Handle()] = CarPartClass::ActiveDecor;
  m_parts.activatable[decor->Handle()] = true;
  nested->m_nestedCar = true;
  // The nested car's kill is tried alone first, so the empty call list can only be due to it.
  killer->RecordKill(nested);
  killer->Think();
  EXPECT_TRUE(m_parts.calls.empty());
  killer->RecordKill(victim);
  // The same victim counts again: two kills of it and one of the nested car give a use count of 2.
  killer->RecordKill(victim);
  killer->RecordKill(nested);
  killer->Think();
  const std::vector<std::string> expected = {"use 2", "activate " + std::to_string(decor->Handle())};
  EXPECT_EQ(m_parts.calls, expected);
}

// A bot's hit sets off its launchers and activated decorations (one use each), and nothing else; a
// player's car, or a hit on the car itself, sets off none.
TEST_F(CarActivation, ABotsHitSetsOffItsDecorationsAndAPlayersDoesNot) {
  StartYard();
  CarPartActivation::Install(&m_parts);
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  Car* enemy = MakeCar(Vec3(0, 0.3f, -20));
  ASSERT_TRUE(car && enemy);
  CarPart* launcher = AsCarPart(Make("Decor", At(Vec3(0, 2, 0)), nullptr));
  CarPart* decor = AsCarPart(Make("Decor", At(Vec3(0, 2, 1)), nullptr));
  CarPart* skill = AsCarPart(Make("Decor", At(Vec3(0, 2, -1)), nullptr));
  ASSERT_TRUE(car->AddPart(launcher) && car->AddPart(decor) && car->AddPart(skill));
  m_parts.classes[launcher->Handle()] = CarPartClass::FireworkDevice;
  m_parts.classes[decor->Handle()] = CarPartClass::ActiveDecor;
  m_parts.classes[skill->Handle()] = CarPartClass::CarSkill;
  // Whether the car belongs to a bot is asked of the player slot it carries, so it needs one that
  // the hook below recognises.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 5));
  Gameplay().playerIsBot = [](i32 slot) { return slot == 5; };
  car->ShowDecorationsOnHit(enemy);
  // The launcher is activated without a use count, the decoration gets its count of 1 before it is
  // activated, and the skill part is passed over although its class is known.
  const std::vector<std::string> expected = {"activate " + std::to_string(launcher->Handle()), "use 1",
                                             "activate " + std::to_string(decor->Handle())};
  EXPECT_EQ(m_parts.calls, expected);
  m_parts.calls.clear();
  // The car is still a bot's for these two calls, so their silence comes from the target being the
  // car itself or null. Only the third call tests the player's case.
  car->ShowDecorationsOnHit(car);
  car->ShowDecorationsOnHit(nullptr);
  Gameplay().playerIsBot = [](i32) { return false; };
  car->ShowDecorationsOnHit(enemy);
  EXPECT_TRUE(m_parts.calls.empty());
  // TearDown clears the other two rule hooks but not this one, so the test puts it back itself.
  Gameplay().playerIsBot = nullptr;
}

}  // namespace caractivation_test
}  // namespace Game_Car_CarActivation_test
