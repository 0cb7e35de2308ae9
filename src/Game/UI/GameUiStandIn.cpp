/*
 * Counts the game's calls into the UI and passes most of them on to the base class, so that what
 * the game gets back is the same as with the defaults. The counters only grow: each handler adds
 * to one field of m_counts, and several HUD notifications share a single field. LogCounts turns
 * the totals into one log line. The only other state is the last level-active flag, which
 * SetLevelActive needs to tell a change from a repetition.
 */
#include "Game/UI/GameUiStandIn.h"

#include "Core/Base/Log.h"

void GameUiStandIn::SetLevelActive(bool active) {
  // The call comes every update, so only the step from inactive to active counts: false, true,
  // true, false, true gives 2. The flag must be stored after this test, or no step would be seen.
  if (active && !m_levelActive) ++m_counts.levelActivations;
  m_levelActive = active;
}

// The base method is pure virtual, so there is no default to pass this on to.
void GameUiStandIn::OnResetLevelBegin(bool) { ++m_counts.resets; }

void GameUiStandIn::OnLevelLoaded(const LevelLoadRequest& request) {
  ++m_counts.levelsLoaded;
  GameUi::OnLevelLoaded(request);
}

void GameUiStandIn::OnBattleDisconnected(u32 reason) {
  ++m_counts.disconnects;
  GameUi::OnBattleDisconnected(reason);
}

void GameUiStandIn::OnPlayerCarSpawned(u32 slot) {
  ++m_counts.carsSpawned;
  GameUi::OnPlayerCarSpawned(slot);
}

// This and the other HUD notifications add to the same counter, so one change reported through two
// of them counts twice.
void GameUiStandIn::OnHudStateChanged() {
  ++m_counts.hud;
  GameUi::OnHudStateChanged();
}

void GameUiStandIn::OnUltimateProgressChanged() {
  ++m_counts.hud;
  GameUi::OnUltimateProgressChanged();
}

void GameUiStandIn::OnHudTasksChanged() {
  ++m_counts.hud;
  GameUi::OnHudTasksChanged();
}

void GameUiStandIn::OnHudTaskAdded(i32 id) {
  ++m_counts.hud;
  GameUi::OnHudTaskAdded(id);
}

void GameUiStandIn::PlayUiSound(const char* name) {
  ++m_counts.sounds;
  GameUi::PlayUiSound(name);
}

void GameUiStandIn::OnHudThreatAlert(const Vec3* positions, u32 count) {
  ++m_counts.hud;
  GameUi::OnHudThreatAlert(positions, count);
}

void GameUiStandIn::OnHudColorChanged(const CVar& variable) {
  ++m_counts.hud;
  GameUi::OnHudColorChanged(variable);
}

void GameUiStandIn::OnCustomHudMarkerSet(i32 player, u32 markerDefIdx, const Vec3& position, i32 targetId,
                                         u32 previousOwners, bool failed, bool wanted) {
  ++m_counts.markers;
  GameUi::OnCustomHudMarkerSet(player, markerDefIdx, position, targetId, previousOwners, failed, wanted);
}

void GameUiStandIn::ShowUiHint(UiHint hint) {
  ++m_counts.hintsShown;
  GameUi::ShowUiHint(hint);
}

void GameUiStandIn::CloseUiHint(UiHint hint) {
  ++m_counts.hintsClosed;
  GameUi::CloseUiHint(hint);
}

void GameUiStandIn::ShowCharacterMsg(const char* text, const char* title, const char* icon, const char* sound, f32 time,
                                     u32 color, const char* colorName, const char* userName, bool force,
                                     const char* voice, bool fromScript) {
  ++m_counts.characterMessages;
  GameUi::ShowCharacterMsg(text, title, icon, sound, time, color, colorName, userName, force, voice, fromScript);
}

void GameUiStandIn::FadeScreen(bool toBlack, f32 seconds) {
  ++m_counts.fades;
  GameUi::FadeScreen(toBlack, seconds);
}

// Shares the counter with FadeScreen: a fade that is started and then ended at once adds 2.
void GameUiStandIn::EndScreenFade() {
  ++m_counts.fades;
  GameUi::EndScreenFade();
}

void GameUiStandIn::PostUiEvent(const char* name, const char* first, const char* second) {
  ++m_counts.uiEvents;
  GameUi::PostUiEvent(name, first, second);
}

void GameUiStandIn::LogCounts() const {
  const Counts& c = m_counts;
  // The arguments must stay in the order of the format's labels, and each needs its own %u; all
  // are u32.
  CORE_LOG(LOG_INFO,
           "-- game ui: levels loaded %u, level activations %u, resets %u, viewed player %u, cars spawned %u, "
           "hud changes %u, sounds %u, markers %u, hints shown %u closed %u, character messages %u, fades %u, "
           "ui events %u, disconnects %u",
           c.levelsLoaded, c.levelActivations, c.resets, c.viewedPlayer, c.carsSpawned, c.hud, c.sounds, c.markers,
           c.hintsShown, c.hintsClosed, c.characterMessages, c.fades, c.uiEvents, c.disconnects);
}
