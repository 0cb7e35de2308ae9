// Voice lines with their script tables: a commander sentence at the end of a battle reaches the line
// player with the gameplay table and its named win reason; a numbered line goes by its number; a
// perfect shot that is not the local player's is not told; nothing is asked for without a sentence
// system.
#include "Game/Gameplay/Script/ScriptSentences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Entity/ScriptDefs.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarLiftingJack.h"
#include "Game/Cinematics/CinematicSystems.h"

namespace Game_Gameplay_Script_ScriptSentences_test {
namespace {

struct Heard {
  std::string name;
  u32 number = 0;
  std::string winReason;
  bool gameModeSet = false;
  bool hasTarget = false;
};
std::vector<Heard>& Lines() {
  static std::vector<Heard> lines;
  return lines;
}

Heard Describe(const ScriptTable& params) {
  Heard h;
  ScriptTable target;
  h.hasTarget = params.GetTable("target", target);
  ScriptTable gameplay;
  if (params.GetTable("gameplay", gameplay)) {
    const char* reason = nullptr;
    h.winReason = gameplay.GetString("winReason", reason) && reason ? reason : "<nil>";
    h.gameModeSet = !gameplay.IsNil("gameMode");
  }
  return h;
}

class ScriptSentencesTest : public ScriptEntityFixture {
 protected:
  void SetUp() override {
    ScriptEntityFixture::SetUp();
    Lines().clear();
    SentenceSystem::LinePlayer player;
    player.play = [](u32 number, const ScriptTable& params) {
      Heard h = Describe(params);
      h.number = number;
      Lines().push_back(h);
    };
    player.playCommander = [](const char* name, const ScriptTable& params) {
      Heard h = Describe(params);
      h.name = name;
      Lines().push_back(h);
    };
    SentenceSystem::SetLinePlayer(player);
    ScriptSentences::Install();
  }
  void TearDown() override {
    ScriptSentences::Remove();
    SentenceSystem::SetLinePlayer({});
    if (SentenceSystem::Exists()) SentenceSystem::Destroy();
    ScriptEntityFixture::TearDown();
  }
};

TEST_F(ScriptSentencesTest, ACommanderSentenceCarriesTheGameplayTableWithItsNamedWinReason) {
  ASSERT_NE(Rules::RulesExternal().playCommanderSentence, nullptr) << "the rules reach the sentences";
  Dict params;
  params.SetInt("winReason", 2);
  Rules::RulesExternal().playCommanderSentence("CMDR_VICTORY", params);
  EXPECT_TRUE(Lines().empty()) << "no sentence system, nothing asked for";

  SentenceSystem::Create();
  Rules::RulesExternal().playCommanderSentence("CMDR_VICTORY", params);
  params.SetInt("winReason", 9999);
  Rules::RulesExternal().playCommanderSentence("CMDR_DRAW", params);
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[0].name, "CMDR_VICTORY");
  EXPECT_EQ(Lines()[0].winReason, "MORE_CARS_LEFT");
  EXPECT_FALSE(Lines()[0].gameModeSet) << "without battle rules the gameplay holds only the win reason";
  EXPECT_EQ(Lines()[1].winReason, "<nil>") << "a reason without a name";

  // A numbered line (a boss's arrival) goes by its number.
  ASSERT_NE(Rules::RulesExternal().playCommanderSentenceKind, nullptr);
  Rules::RulesExternal().playCommanderSentenceKind(11);
  ASSERT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Lines()[2].number, 11u);
  EXPECT_EQ(Lines()[2].name, "");
  Lines().pop_back();

  // A hit that no local player's car made is no perfect shot of ours.
  ScriptSentences::PlayPerfectShot(3, nullptr);
  ScriptSentences::PlayPerfectShot(40, nullptr);
  EXPECT_EQ(Lines().size(), 2u);

  // The jack's line of a lift goes to the line player by its number.
  ASSERT_NE(CarLiftingJackHooks().speakSentence, nullptr);
  CarLiftingJackHooks().speakSentence(30, Vec3(1, 2, 3));
  ASSERT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Lines()[2].number, 30u);
  // The line on a car that lost its running gear goes by its number with the car as its target.
  ASSERT_NE(CarRefresh().movementLossSentence, nullptr);
  Car car;
  CarRefresh().movementLossSentence(car, 32);
  ASSERT_EQ(Lines().size(), 4u);
  EXPECT_EQ(Lines()[3].number, 32u);
  EXPECT_TRUE(Lines()[3].hasTarget);
  ScriptSentences::Remove();
  EXPECT_EQ(CarLiftingJackHooks().speakSentence, nullptr);
  EXPECT_EQ(CarRefresh().movementLossSentence, nullptr);
}

}  // namespace
}  // namespace Game_Gameplay_Script_ScriptSentences_test
