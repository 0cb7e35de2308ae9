// The HUD's one-shot calls on a client: a threat alert reaches the game UI with at most 64 finite
// positions, a task id and a hint sound as sent.
#include "Game/Gameplay/Modes/HudStateCalls.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Entity/GameRpc.h"
#include "Game/UI/GameUi.h"
#include "Game/UI/QuietGameUi.h"

namespace Game_Gameplay_Modes_HudStateCalls_test {
namespace {

// Stands in for the game UI and keeps what the HUD calls hand it, so that hand-built RpcCall
// records can be followed from handler to UI. The other tests check the game mode that the
// installed hooks report and the layout of a written threat alert. The UI pointer and the hooks
// are global, so a test that sets them puts the earlier UI back and uninstalls the hooks when it
// ends.
struct RecordingUi : QuietGameUi {
  void OnHudTaskAdded(i32 id) override { tasks.push_back(id); }
  void PlayUiSound(const char* name) override { sounds.emplace_back(name); }
  // The positions are copied, because the pointer is the caller's and is read again here after the
  // handler has returned.
  void OnHudThreatAlert(const Vec3* positions, u32 count) override { alerts.assign(positions, positions + count); }
  std::vector<i32> tasks;
  std::vector<std::string> sounds;
  std::vector<Vec3> alerts;
};

TEST(HudStateCalls, ClientHandlersReachTheGameUiWithinBounds) {
  RecordingUi ui;
  GameUi* before = GameUi::Get();
  GameUi::Set(&ui);
  HudStateCalls::Install();

  RpcCall task;
  task.u32s[0] = 12;
  HudStateCalls::OnHudSetTask(task);
  RpcCall hint;
  hint.strings[0] = String("ding");
  HudStateCalls::OnGameHintSound(hint);
  // A call with no string set plays nothing, which is why "ding" stays the single sound recorded.
  RpcCall silent;
  HudStateCalls::OnGameHintSound(silent);

  // Position i has x, y and z all equal to i, so a kept position tells which entry it came from.
  // Entry 1 gets a NaN in z alone, which is enough to lose the whole position.
  std::vector<RpcCall::Triple> triples(70);
  for (u32 i = 0; i < 70; ++i)
    for (u32 k = 0; k < 3; ++k) triples[i].v[k] = std::bit_cast<u32>(f32(i));
  triples[1].v[2] = std::bit_cast<u32>(NAN);
  RpcCall alert;
  alert.triples = triples.data();
  alert.listCount = 70;
  HudStateCalls::OnThreatAlert(alert);

  EXPECT_EQ(ui.tasks, (std::vector<i32>{12}));
  EXPECT_EQ(ui.sounds, (std::vector<std::string>{"ding"}));
  // The limit counts kept positions: 70 sent less one dropped leaves 69, and 64 of them are shown.
  // Cutting to 64 before dropping would have left 63.
  ASSERT_EQ(ui.alerts.size(), 64u) << "at most 64 shown";
  // Entry 2 moves up into the place of the dropped entry 1, so x is 2 here.
  EXPECT_EQ(ui.alerts[1].x, 2.0f) << "the position that is not finite is dropped";

  HudStateCalls::Uninstall();
  GameUi::Set(before);
}

// The HUD state's game mode is the running rules' mode number: a HUD task mode's state goes to its
// clients, another mode's stays on the server.
TEST(HudStateCalls, TheGameModeIsTheRulesModeNumber) {
  HudStateCalls::Install();
  HudStateHooks* hooks = GameplayHudState::Hooks();
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(hooks->GameMode(), 0) << "no rules";
  {
    // The rules live in this inner scope. The hook reads their mode at the time of the call, so
    // changing gameplayType between calls changes the answer.
    GameplayRules_Kep rules;
    for (i32 mode : {i32(Rules::MODE_FREE_FOR_ALL), i32(Rules::MODE_PVE), i32(Rules::MODE_TEAM_CHANGE), 18, 3}) {
      rules.gameplayType = mode;
      EXPECT_EQ(hooks->GameMode(), mode);
    }
    rules.gameplayType = Rules::MODE_FREE_FOR_ALL;
    EXPECT_TRUE(GameplayHudState::IsHudTaskMode(hooks->GameMode()));
    rules.gameplayType = 18;  // a team deathmatch
    EXPECT_FALSE(GameplayHudState::IsHudTaskMode(hooks->GameMode()));
  }
  HudStateCalls::Uninstall();
}

TEST(HudStateCalls, TheThreatAlertMessageCarriesCountThenFloatBits) {
  const Vec3 p[2] = {Vec3(1, 2, 3), Vec3(-4, 5.5f, 6)};
  BitStream m;
  HudStateCalls::WriteThreatAlert(m, p, 2);
  // The reads follow the order of writing: a leading byte, the call's name hash, a variable-length
  // count, then three 32-bit words for each position. The two unchecked reads step over y and z of
  // the first position to reach x of the second.
  EXPECT_EQ(m.ReadU8Value(), 164u);
  EXPECT_EQ(m.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("HudThreatAlert")));
  EXPECT_EQ(m.ReadVarUInt32(), 2u);
  EXPECT_EQ(std::bit_cast<f32>(m.ReadUInt32Value()), 1.0f);
  m.ReadUInt32Value();
  m.ReadUInt32Value();
  EXPECT_EQ(std::bit_cast<f32>(m.ReadUInt32Value()), -4.0f);
}

}  // namespace
}  // namespace Game_Gameplay_Modes_HudStateCalls_test
