// The music manager as the game reaches it: playlists by name, the loading music's fade, the play
// mode, battle music and its fades. Start-up installs the playlist manager (PlaylistMusic.h) while
// the game runs; without one the game has no music. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Base/StringView.h"

class MusicManager {
 public:
  virtual ~MusicManager() = default;
  // Everything stops at once.
  virtual void Stop() = 0;
  // Switches to the named playlist, fading its first track in over `fadeIn` seconds.
  virtual void PlayPlaylist(StringView name, f32 fadeIn) = 0;
  // The current track and the battle music fade out over `seconds`.
  virtual void FadeToStop(f32 seconds) = 0;
  virtual void SetPlayMode(f32 value) = 0;
  // Only the battle music fades out over `seconds` ("battle music stopped with fade.").
  virtual void FadeOutBattleMusic(f32 seconds) = 0;
  // The battle music starts ("Battle music started."), and its battle mode switches on or off.
  virtual void StartBattleMusic() {}
  virtual void SwitchBattleMode(bool on) { (void)on; }
  // The music pauses, fading out over `seconds` ("Fade to pause start.").
  virtual void PauseMusic(f32 seconds) { (void)seconds; }
  // The current cue is keyed off when it has sustain points (it then plays on to its end).
  virtual void KeyOffSustainedCue() {}
  // Once per frame from the sound update.
  virtual void Update(f32 seconds) { (void)seconds; }

  // The installed manager, or null.
  static MusicManager* Get();
  static void Set(MusicManager* manager);
};
