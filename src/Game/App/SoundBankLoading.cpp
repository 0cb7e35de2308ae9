/*
 * Steps the sound bank load forward by polling, without blocking. UpdateBankLoading runs each
 * frame: it waits for the main-menu group, then for the particle effects or the game materials,
 * and then calls LoadRemainingBanks. Later calls poll the rest group until it is loaded. Progress
 * lives in the caller's BankLoadingState, while the materials check is one pointer shared by the
 * whole process.
 */
#include "Game/App/SoundBankLoading.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Sound/SoundSystem.h"

namespace {
bool (*g_materialsReady)() = nullptr;

SoundSystem* EnabledSound() {
  SoundSystem* sound = SoundSystem::Get();
  return sound && sound->Enabled() ? sound : nullptr;
}

// Done when sound is off, the group's job was never started or it has completed.
u64 GroupReady(SoundSystem::BankGroup group) {
  const SoundSystem* sound = EnabledSound();
  if (!sound || !sound->BankGroupRequested(group) || sound->BankGroupLoaded(group)) return kBankReadyDone;
  // The shift leaves bit 0 clear, so a running job never reads as done: progress 50 gives 12800,
  // which BankReadyProgress turns back into 50.
  return static_cast<u64>(sound->BankGroupProgress(group)) << 8;
}

bool EffectsLibraryInUse(const ParticlesLibrary* library) {
  return library && (library->PreloadsUi() || library->PreloadsWorld());
}
}  // namespace

void SetGameMaterialsReadyCheck(bool (*ready)()) { g_materialsReady = ready; }

u64 IsFirstBanksReady() { return GroupReady(SoundSystem::BANKS_MAIN_MENU); }
u64 IsRemainingBanksReady() { return GroupReady(SoundSystem::BANKS_REST); }

u64 IsEffectsReady() {
  const ParticlesLibrary* library = ParticlesLibrary::Get();
  if (!EffectsLibraryInUse(library)) return kBankReadyDone;
  return library->ArePreloadedEffectsReady() ? kBankReadyDone : 0;
}

void LoadRemainingBanks(BankLoadingState& state) {
  if (state.secondPass & BankLoadingState::kStarted) return;
  // The sound service's rest group is the remaining list: the voice systems' banks join it when
  // they register theirs with the service.
  if (SoundSystem* sound = EnabledSound()) {
    CORE_LOG(LOG_INFO, "Load bank: the rest of them");
    sound->RequestBankGroup(SoundSystem::BANKS_REST);
  }
  // Set even when sound is off and nothing was requested; the rest group then counts as ready, so
  // the second pass still finishes.
  state.secondPass |= BankLoadingState::kStarted;
}

void UpdateBankLoading(BankLoadingState& state) {
  CORE_CHECK(state.inUse != 0);
  if (!(state.secondPass & BankLoadingState::kStarted)) {
    if (!(state.firstPass & BankLoadingState::kFinished)) {
      if (!BankReadyIsDone(IsFirstBanksReady())) return;
      state.firstPass |= BankLoadingState::kFinished;
    }
    const ParticlesLibrary* library = ParticlesLibrary::Get();
    // Only one of the two is asked: a library with preload lists decides alone, and the materials
    // check is not called.
    const bool ready = EffectsLibraryInUse(library) ? library->ArePreloadedEffectsReady()
                                                    : (!g_materialsReady || g_materialsReady());
    if (ready) LoadRemainingBanks(state);
    return;
  }
  if (!(state.secondPass & BankLoadingState::kFinished) && BankReadyIsDone(IsRemainingBanksReady()))
    state.secondPass |= BankLoadingState::kFinished;
}
