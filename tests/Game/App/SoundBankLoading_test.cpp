#include "Game/App/SoundBankLoading.h"

#include <gtest/gtest.h>

#include "Engine/Entity/FakeSoundSystem.h"

namespace Game_App_SoundBankLoading_test {
namespace {

// Bank groups whose jobs complete when the test says so; requests of the rest group are counted.
struct Banks final : FakeSoundSystem {
  bool requested[2] = {true, false};
  bool loaded[2] = {false, false};
  u32 progress[2] = {0, 0};
  u32 restRequests = 0;
  bool BankGroupRequested(BankGroup g) const override { return requested[g]; }
  void RequestBankGroup(BankGroup g) override {
    requested[g] = true;
    if (g == BANKS_REST) ++restRequests;
  }
  bool BankGroupLoaded(BankGroup g) const override { return loaded[g]; }
  u32 BankGroupProgress(BankGroup g) const override { return progress[g]; }
};

bool g_materials = true;
bool MaterialsReady() { return g_materials; }

class SoundBankLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_materials = true;
    SetGameMaterialsReadyCheck(&MaterialsReady);
  }
  void TearDown() override { SetGameMaterialsReadyCheck(nullptr); }
  BankLoadingState m_state{1, 0, 0};
};

TEST_F(SoundBankLoadingTest, FrameStartsTheSecondPassOnceTheFirstAndTheMaterialsAreReady) {
  Banks banks;
  banks.progress[SoundSystem::BANKS_MAIN_MENU] = 40;
  const u64 waiting = IsFirstBanksReady();
  EXPECT_FALSE(BankReadyIsDone(waiting));
  EXPECT_EQ(BankReadyProgress(waiting), 40u);

  UpdateBankLoading(m_state);
  EXPECT_EQ(m_state.firstPass, 0) << "the first pass is still loading";
  EXPECT_EQ(banks.restRequests, 0u);

  banks.loaded[SoundSystem::BANKS_MAIN_MENU] = true;
  g_materials = false;
  UpdateBankLoading(m_state);
  EXPECT_EQ(m_state.firstPass, BankLoadingState::kFinished);
  EXPECT_EQ(banks.restRequests, 0u) << "the game materials hold the second pass back";

  g_materials = true;
  UpdateBankLoading(m_state);
  EXPECT_EQ(banks.restRequests, 1u);
  EXPECT_EQ(m_state.secondPass, BankLoadingState::kStarted);

  banks.progress[SoundSystem::BANKS_REST] = 7;
  EXPECT_EQ(IsRemainingBanksReady(), 7u << 8);
  UpdateBankLoading(m_state);
  EXPECT_EQ(m_state.secondPass, BankLoadingState::kStarted);
  banks.loaded[SoundSystem::BANKS_REST] = true;
  UpdateBankLoading(m_state);
  EXPECT_EQ(m_state.secondPass, BankLoadingState::kStarted | BankLoadingState::kFinished);
  EXPECT_TRUE(BankReadyIsDone(IsRemainingBanksReady()));

  // Started once: neither the frame nor the level loader asks again.
  LoadRemainingBanks(m_state);
  UpdateBankLoading(m_state);
  EXPECT_EQ(banks.restRequests, 1u);
}

TEST_F(SoundBankLoadingTest, ReadinessWithoutSoundOrWithoutAJob) {
  {
    // No sound service at all: everything is ready and the passes run through without a job.
    EXPECT_TRUE(BankReadyIsDone(IsFirstBanksReady()));
    EXPECT_TRUE(BankReadyIsDone(IsRemainingBanksReady()));
    UpdateBankLoading(m_state);
    UpdateBankLoading(m_state);
    EXPECT_EQ(m_state.firstPass, BankLoadingState::kFinished);
    EXPECT_EQ(m_state.secondPass, BankLoadingState::kStarted | BankLoadingState::kFinished);
  }
  Banks banks;
  // The rest group was never asked for: no job, so nothing to wait for.
  EXPECT_TRUE(BankReadyIsDone(IsRemainingBanksReady()));
  EXPECT_FALSE(BankReadyIsDone(IsFirstBanksReady()));
  banks.enabled = false;
  EXPECT_TRUE(BankReadyIsDone(IsFirstBanksReady()));
  BankLoadingState state{1, 0, 0};
  UpdateBankLoading(state);
  EXPECT_EQ(banks.restRequests, 0u) << "sound off queues nothing";
  EXPECT_EQ(state.secondPass, BankLoadingState::kStarted);
  // Without an effects library in use the effects are ready.
  EXPECT_TRUE(BankReadyIsDone(IsEffectsReady()));
}

}  // namespace
}  // namespace Game_App_SoundBankLoading_test
