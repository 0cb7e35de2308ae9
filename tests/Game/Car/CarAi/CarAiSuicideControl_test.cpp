// The bot think's suicide control (what scripts and the rules ask of a car: it blows itself up) and the
// drone gate (a drone under a drone-disabling aura does not think).
#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/RelationshipTable.h"
#include "../CarTestSupport.h"

namespace Game_Car_CarAi_CarAiSuicideControl_test {
namespace {
// Tests the suicide decision at two levels: first ScriptedSuicideDue alone, fed a table of control
// states against a fixed clock of 100, then a running bot whose think must act on the decision,
// count the attempt and give up control. The fixture builds a hostile pair, makes the bot a hunter
// and steps the game until its controller is active. The tests then write the control's fields or
// apply an aura and run further steps. The drone gate is tested on the same pair. Later checks
// build on the state that earlier steps left, so the order within a test matters.
constexpr f64 kNow = 100.0;
}  // namespace

// The two times treat equality differently. A deadline of 100 at time 100 is due, but a grace
// ending at 100 is already over. Within the grace the attempts are capped: with 2 made another is
// due, with 3 it is not. A live request passes even with the control off, yet both companion
// behaviours ignore it, while a companion still obeys the suicide-now flag.
TEST(CarAiSuicideControl, WhenTheThinkBlowsTheCarUp) {
  struct Case {
    const char* what;
    u32 behavior;
    bool enabled, requestLive, allBots, now;
    f64 deadline, grace;
    u32 attempts;
    bool due;
  } cases[] = {
      {"nothing asked", BEHAVIOR_HUNTER, true, false, false, false, CarAiSuicideControl::kNever, 0.0, 0, false},
      {"the suicide-now flag", BEHAVIOR_HUNTER, true, false, false, true, CarAiSuicideControl::kNever, 0.0, 0, true},
      {"the flag, control off", BEHAVIOR_HUNTER, false, false, false, true, CarAiSuicideControl::kNever, 0.0, 0, false},
      {"the rules' every-bot flag", BEHAVIOR_PVP, true, false, true, false, CarAiSuicideControl::kNever, 0.0, 0, true},
      {"the deadline reached", BEHAVIOR_HUNTER, true, false, false, false, kNow, 0.0, 0, true},
      {"the deadline ahead", BEHAVIOR_HUNTER, true, false, false, false, kNow + 0.1, 0.0, 0, false},
      {"within the grace, 2 tries made", BEHAVIOR_HUNTER, true, false, false, false, CarAiSuicideControl::kNever,
       kNow + 1.0, 2, true},
      {"within the grace, 3 tries made", BEHAVIOR_HUNTER, true, false, false, false, CarAiSuicideControl::kNever,
       kNow + 1.0, 3, false},
      {"the grace over", BEHAVIOR_HUNTER, true, false, false, false, CarAiSuicideControl::kNever, kNow, 0, false},
      {"a live request, control off", BEHAVIOR_HUNTER, false, true, false, false, CarAiSuicideControl::kNever, 0.0, 0,
       true},
      {"a companion ignores a request", BEHAVIOR_COMPANION, true, true, false, false, CarAiSuicideControl::kNever, 0.0,
       0, false},
      {"a kamikaze companion ignores a request", BEHAVIOR_KAMIKAZE_COMPANION, false, true, false, false,
       CarAiSuicideControl::kNever, 0.0, 0, false},
      {"a companion follows the flag", BEHAVIOR_COMPANION, true, true, false, true, CarAiSuicideControl::kNever, 0.0, 0,
       true},
      {"no behaviour follows the rules", BEHAVIOR_NONE, true, false, true, false, CarAiSuicideControl::kNever, 0.0, 0,
       true},
  };
  for (const Case& c : cases) {
    // A fresh control for each row keeps one case from leaking into the next. Its request stays
    // unset, because the function is told through an argument whether the request is live.
    CarAiSuicideControl control;
    control.now = c.now;
    control.deadline = c.deadline;
    control.graceDeadline = c.grace;
    control.attempts = c.attempts;
    EXPECT_EQ(ScriptedSuicideDue(control, c.behavior, c.enabled, c.requestLive, c.allBots, kNow), c.due) << c.what;
  }
}

namespace {
class CarAiThinkGates : public car_test::HostilePairFixture {
 protected:
  // The pair, the bot a hunter whose controller runs.
  void Pair() {
    // The qualified name is needed: a plain Pair() here would call this same method again without
    // end.
    HostilePairFixture::Pair();
    bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
    Run(2);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(bot->m_aiActive);
  }
  // An aura of `type` applied to the car (its holder's own list).
  void Apply(Car* car, SpellAuraType type) {
    m_record.classRecord = &AuraEntity::s_class;
    m_record.nameId = NameTable::Intern(StringView("aura"));
    m_def.kind = static_cast<u32>(type);
    AuraEntity* a = static_cast<AuraEntity*>(GameLogic::MainWorld()->Container().CreateEntity(
        &m_record, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_NETWORK_ID,
        nullptr, false));
    ASSERT_NE(a, nullptr);
    // The aura points at the fixture's own m_def, so the definition has to outlive the aura. Since
    // m_def is shared, a second Apply with another type would also change the kind of the aura
    // applied first.
    a->m_auraDef = &m_def;
    AuraHolderComponentType::GetOrAdd(car)->auras.PushBack(a->Handle());
  }
  EntityDef m_record;
  AuraDef m_def;
};
}  // namespace

TEST_F(CarAiThinkGates, ADroneUnderADroneDisablingAuraStandsNeutral) {
  Pair();
  Apply(bot, SpellAuraType::DISABLE_DRONES);
  Run(1);
  EXPECT_TRUE(bot->m_aiActive) << "a car no skill deployed is no drone: the aura does not stop it";
  EXPECT_GT(bot->m_controlState.axes[0], 0.0f);
  // This is the only change between the two halves: the aura is already on the car, so the mark
  // alone makes the gate close.
  bot->MarkDeployedBySkill();
  Run(1);
  EXPECT_FALSE(bot->m_aiActive);
  // The axis was above 0 one step earlier, so a gate that merely skipped the think would leave the
  // bot driving on its last input. Stopping must also zero the axes.
  EXPECT_EQ(bot->m_controlState.axes[0], 0.0f);
  EXPECT_EQ(bot->m_controlState.axes[1], 0.0f);
}

TEST_F(CarAiThinkGates, TheSuicideControlBlowsTheBotUpOnlyWithItsControlOn) {
  Pair();
  bot->m_damage.suicideControlDisabled = true;
  bot->m_ai.suicideControl.now = true;
  Run(3);
  EXPECT_FALSE(bot->IsKilled()) << "scripts turned the car's suicide control off";
  EXPECT_TRUE(bot->m_aiActive);
  // A suicide refused by the control is not counted, so it uses up none of the limited attempts.
  EXPECT_EQ(bot->m_ai.suicideControl.attempts, 0u);
  // The test leaves the suicide-now flag set, so turning the control back on is enough for the
  // next step to act.
  bot->m_damage.suicideControlDisabled = false;
  Run(1);
  EXPECT_TRUE(bot->IsKilled());
  EXPECT_EQ(bot->m_ai.suicideControl.attempts, 1u);
  EXPECT_FALSE(bot->m_aiActive) << "a car that blew up hands no control on";
  Run(3);
  EXPECT_EQ(bot->m_ai.suicideControl.attempts, 1u) << "a dead car is not thought for again";
}

TEST_F(CarAiThinkGates, ALiveRequestBlowsTheBotUpAndAGoneOneDoesNot) {
  Pair();
  bot->m_damage.suicideControlDisabled = true;  // a request does not ask the car's control
  bot->m_ai.suicideControl.request = Game::MakeEntityReference(enemy);
  // The bot still holds its reference, but the entity behind it is gone, so the request no longer
  // counts as live.
  enemy->Remove();
  Run(2);
  EXPECT_FALSE(bot->IsKilled()) << "the requester is gone";
  // A second car is needed because the first requester was removed. With the control still off, a
  // live requester is what makes the difference.
  Car* requester = MakeCar(Vec3(30, 0.3f, 30));
  ASSERT_NE(requester, nullptr);
  bot->m_ai.suicideControl.request = Game::MakeEntityReference(requester);
  Run(1);
  EXPECT_TRUE(bot->IsKilled());
}
}  // namespace Game_Car_CarAi_CarAiSuicideControl_test
