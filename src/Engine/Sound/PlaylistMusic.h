// The game's music manager: background music from the named playlists of the script table "Music",
// and over it the battle music of its playlist "BattleMusic". The tracks of a playlist play in a
// shuffled order with a gap between them; a new playlist cross-fades; battle music pauses the
// background track (with a fade) while it plays. Tracks are cue instances of the installed sound
// service; without one no track starts and every request ends as a stop.
//
// The manager keeps the volume it gave each of its three instances, as it is the only writer of
// those volumes, so its fades run the same whether or not the service reports volumes.
// Main thread only (the script tables are the main thread's).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Base/StringView.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Engine/Sound/MusicManager.h"

#include <vector>

class PlaylistMusicManager final : public MusicManager {
 public:
  static constexpr const char* kPlaylistFile = "sound/playlist.lua";
  static constexpr f32 kMaxFrameStep = 0.1f;

  PlaylistMusicManager();
  ~PlaylistMusicManager() override;
  PlaylistMusicManager(const PlaylistMusicManager&) = delete;
  PlaylistMusicManager& operator=(const PlaylistMusicManager&) = delete;

  // Binds "Music" of `globals` and its "BattleMusic". False, with the errors logged, when "Music" is
  // missing: the manager then has no playlists.
  bool BindPlaylists(const ScriptTable& globals, StringView fileName);

  void PlayPlaylist(StringView name, f32 fadeIn) override;
  void Next();
  void Stop() override;
  void FadeToStop(f32 seconds) override;
  void FadeToPause(f32 seconds);
  void SetPause(bool paused);
  void SetPlayMode(f32 value) override;
  void StartBattleMusic() override;
  void SetBattleMode(i32 mode);
  // One frame; the step is limited to kMaxFrameStep.
  void Update(f32 seconds) override;
  // The current track moves to fading (stopping the previous fading track).
  void FadeOutCurrent();

  void FadeOutBattleMusic(f32 seconds) override;
  void SwitchBattleMode(bool on) override { SetBattleMode(on ? 1 : 0); }
  void PauseMusic(f32 seconds) override { FadeToPause(seconds); }
  void KeyOffSustainedCue() override;

  // The i-th key of the music table when it is a string or a number; false otherwise.
  bool GetPlaylistName(u32 index, String& out) const;
  u32 PlaylistCount() const;
  // Logged at INFO only while the debug log flag is set.
  void DebugLog(const char* text) const;
  void SetDebugLog(bool on) { m_debugLog = on; }

  // What the manager holds, for the console and tests.
  i32 CurrentTrack() const { return m_current; }
  i32 FadingTrack() const { return m_fading; }
  i32 BattleTrack() const { return m_battle; }
  bool Paused() const { return m_paused; }
  StringView CurrentPlaylistName() const { return m_currentName.View(); }
  f32 CurrentVolume() const { return m_currentVolume; }
  f32 FadingVolume() const { return m_fadingVolume; }
  f32 BattleVolume() const { return m_battleVolume; }
  f32 PauseDelayTimer() const { return m_pauseDelayTimer; }
  const std::vector<u32>& TrackOrder() const { return m_order; }

 private:
  i32 StartTrack(const ScriptTable& track);
  bool TryStartCurrentAt(i32 position);
  static bool IsValid(i32 handle);
  static void SetVolume(i32 handle, f32& slot, f32 volume);
  static void StopByHandle(i32 handle);
  static void StopImmediate(i32 handle);
  void SetBattlePlayMode(i32 mode);

  ScriptTable m_music;
  ScriptTable m_playlist;
  std::vector<u32> m_order;
  i32 m_position = 0;
  String m_currentName;
  i32 m_current = -1;
  i32 m_fading = -1;
  ScriptTable m_battleTable;
  u32 m_battlePosition = 0;
  i32 m_battle = -1;
  f32 m_battleFadeTime = 0.0f;
  bool m_paused = false;
  f32 m_gapTimer = 0.0f;
  f32 m_timeBetweenTracks = 0.0f;
  f32 m_fadeTime = 1.0f;
  f32 m_pauseFadeTimer = 0.0f;
  f32 m_fadeInTimer = 0.0f;
  f32 m_pauseDelayTimer = 0.0f;
  f32 m_playMode = 0.0f;
  bool m_debugLog = false;
  bool m_battleMissingLogged = false;
  i32 m_battleMode = 0;
  f32 m_currentVolume = 1.0f;
  f32 m_fadingVolume = 1.0f;
  f32 m_battleVolume = 1.0f;
};

// Start-up and shutdown of the one manager: creates it (debug log from `musicManager_DebugLog`),
// stops it, runs the playlist script when a script system exists, binds the playlists and installs
// it. Shutdown uninstalls and destroys it.
void StartMusicManager();
void StopMusicManager();
// The sound update's call of the installed manager.
void UpdateMusicManager(f32 seconds);
// Shuffles the values with the program's shared generator.
void ShuffleIndices(std::vector<u32>& values);
