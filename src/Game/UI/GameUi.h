// The game interface controller as the game logic and the level road reach it: what the level's life
// tells the UI each frame, at a load and at a reset, and the one request the UI may take for itself (cycling the viewed
// player). The game UI's start-up installs its controller; until then (and in programs without a UI) nobody is told and
// nothing is taken.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/UI/UiHints.h"

struct LevelLoadRequest;
struct Vec3;

class CVar;
class GameUi {
 public:
  virtual ~GameUi() = default;
  // Every game-logic update, first: whether a level is active.
  virtual void SetLevelActive(bool active) = 0;
  // A level reset begins (`reload`: the same level comes again).
  virtual void OnResetLevelBegin(bool reload) = 0;
  // A level reset read the entity definitions again.
  virtual void OnDefsReloaded() = 0;
  // After every request to view a player slot, whether the slot changed or not.
  virtual void OnViewedPlayerChanged() = 0;
  // True: the UI handles the request to cycle the viewed player itself (the game logic then does not).
  virtual bool TakeCycleViewedPlayer(bool forward) = 0;
  // The level road: the map of the request has loaded (its assets may still be coming), and whether
  // the UI's own assets for the level are in (the road waits for it).
  virtual void OnLevelLoaded(const LevelLoadRequest&) {}
  virtual bool IsReady() const { return true; }
  // The garage's decoration page, asked for when a hangar drive ends into decorating.
  virtual void ShowDecorationPage() {}
  // A client's battle connection ended with the reason (a `DisconnectReason`): the UI shows its
  // message under "DISCONNECT_" followed by the reason's text.
  virtual void OnBattleDisconnected(u32 reason) { (void)reason; }
  // The server announced the slot's car (the slot has a car now).
  virtual void OnPlayerCarSpawned(u32 slot) { (void)slot; }

  // Whether the local user waits in a matchmaking queue (the queue's cool-down, a queued party or
  // custom-game lobby).
  virtual bool IsPlayerInQueue() const { return false; }
  // The UI desktop's current input device: 1 keyboard and mouse, 2 to 6 the gamepad kinds; 0 when
  // there is no desktop.
  virtual u32 InputDeviceKind() const { return 0; }
  // The game module the user plays in (an `EGameModule` value; 0 the main one).
  virtual i32 CurrentGameModule() const { return 0; }

  // The battle HUD's record changed (its state, the ultimate progress alone, its task list), a task
  // is new, a hint's sound plays, threats to show on the map.
  virtual void OnHudStateChanged() {}
  virtual void OnUltimateProgressChanged() {}
  virtual void OnHudTasksChanged() {}
  virtual void OnHudTaskAdded(i32 id) { (void)id; }
  virtual void PlayUiSound(const char* name) { (void)name; }
  virtual void OnHudThreatAlert(const Vec3* positions, u32 count) { (void)positions, (void)count; }
  // A HUD colour variable changed (the HUD colour listener), and the UI's styles are to be built again
  // from the colours.
  virtual void OnHudColorChanged(const CVar& variable) { (void)variable; }
  virtual void RefreshStyles() {}
  // A custom HUD marker was set (player -1: a system marker) or the local player's attempt failed;
  // the target is a network id (-1: a place). The HUD announces it; the default ignores it.
  virtual void OnCustomHudMarkerSet(i32 player, u32 markerDefIdx, const Vec3& position, i32 targetId,
                                    u32 previousOwners, bool failed, bool wanted) {
    (void)player, (void)markerDefIdx, (void)position, (void)targetId, (void)previousOwners, (void)failed, (void)wanted;
  }

  // The tutorial hints scripts show and close; the hint shown now (UiHint::None: none).
  virtual void ShowUiHint(UiHint hint) { (void)hint; }
  virtual void CloseUiHint(UiHint hint) { (void)hint; }
  virtual UiHint CurrentUiHint() const { return UiHint::None; }

  // A character message (portrait line) for the HUD's queue: text, title, icon, sound, seconds shown,
  // packed colour (opaque), colour name, user name, whether it pushes past the queue, voice sentence;
  // `fromScript` is true for the scripts' messages. Clearing empties the queue.
  virtual void ShowCharacterMsg(const char* text, const char* title, const char* icon, const char* sound, f32 time,
                                u32 color, const char* colorName, const char* userName, bool force, const char* voice,
                                bool fromScript) {
    (void)text, (void)title, (void)icon, (void)sound, (void)time, (void)color, (void)colorName, (void)userName,
        (void)force, (void)voice, (void)fromScript;
  }
  virtual void ClearCharacterMsgQueue() {}
  // The skill-test run the local player follows changed its state; the screen fades to opaque black
  // (or back) over `seconds`, or its fade ends at once.
  virtual void OnSkillTestChanged() {}
  virtual void FadeScreen(bool toBlack, f32 seconds) { (void)toBlack, (void)seconds; }
  virtual void EndScreenFade() {}
  // A named UI event of the battle ("TiebreakStarted", "Exploration_Location", ...) with up to two text
  // parameters (null when not given).
  virtual void PostUiEvent(const char* name, const char* first, const char* second) {
    (void)name, (void)first, (void)second;
  }
  // The tutorial's control window, and the HUD window's brawl mode.
  virtual void ShowTutorialControlWnd() {}
  virtual void SetBrawlMode(bool brawl) { (void)brawl; }
  // The map is drawn again (its size setting was reset).
  virtual void RefreshMap() {}
  // The quick-message wheel opens or closes as its pad button goes down or up; whether it is open.
  virtual void ShowQuickMsgWheel(bool open) { (void)open; }
  virtual bool IsQuickMsgWheelOpen() const { return false; }

  // The installed controller, or null.
  static GameUi* Get();
  static void Set(GameUi* ui);
};
