// The client's game UI until its controller exists: it takes the calls the game makes into the UI layer
// (a level loaded, HUD changes, sounds, markers, hints, character messages, fades, UI events, a lost
// battle connection), answers them as the layer's defaults do — so the game behaves as with no UI — and
// counts them for the run's closing line. Installed by the client's game start, removed at its shutdown.
// Main thread only.
#pragma once
#include "Game/UI/GameUi.h"

class GameUiStandIn final : public GameUi {
 public:
  struct Counts {
    u32 levelsLoaded = 0;
    u32 levelActivations = 0;  // inactive → active
    u32 resets = 0;
    u32 defsReloads = 0;
    u32 viewedPlayer = 0;
    u32 carsSpawned = 0;
    u32 disconnects = 0;
    u32 hud = 0;  // state, ultimate progress, task list, new tasks, threats, colours
    u32 sounds = 0;
    u32 markers = 0;
    u32 hintsShown = 0;
    u32 hintsClosed = 0;
    u32 characterMessages = 0;
    u32 fades = 0;
    u32 uiEvents = 0;
  };

  void SetLevelActive(bool active) override;
  void OnResetLevelBegin(bool reload) override;
  void OnDefsReloaded() override { ++m_counts.defsReloads; }
  void OnViewedPlayerChanged() override { ++m_counts.viewedPlayer; }
  bool TakeCycleViewedPlayer(bool) override { return false; }

  void OnLevelLoaded(const LevelLoadRequest& request) override;
  void OnBattleDisconnected(u32 reason) override;
  void OnPlayerCarSpawned(u32 slot) override;
  void OnHudStateChanged() override;
  void OnUltimateProgressChanged() override;
  void OnHudTasksChanged() override;
  void OnHudTaskAdded(i32 id) override;
  void PlayUiSound(const char* name) override;
  void OnHudThreatAlert(const Vec3* positions, u32 count) override;
  void OnHudColorChanged(const CVar& variable) override;
  void OnCustomHudMarkerSet(i32 player, u32 markerDefIdx, const Vec3& position, i32 targetId, u32 previousOwners,
                            bool failed, bool wanted) override;
  void ShowUiHint(UiHint hint) override;
  void CloseUiHint(UiHint hint) override;
  void ShowCharacterMsg(const char* text, const char* title, const char* icon, const char* sound, f32 time, u32 color,
                        const char* colorName, const char* userName, bool force, const char* voice,
                        bool fromScript) override;
  void FadeScreen(bool toBlack, f32 seconds) override;
  void EndScreenFade() override;
  void PostUiEvent(const char* name, const char* first, const char* second) override;

  const Counts& Told() const { return m_counts; }
  // "-- game ui: ..." with the counts, at INFO.
  void LogCounts() const;

 private:
  Counts m_counts;
  bool m_levelActive = false;
};
