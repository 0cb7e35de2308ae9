/*
 * Plays background tracks from a shuffled playlist and a battle track over them, with the fades
 * run by timers. Requests start or stop tracks and set timers; Update then moves the volumes,
 * starts the next track after the gap and pauses or stops what has faded out. The state hangs on
 * three handles (current, fading, battle), which are tested against the sound system because a
 * track can end by itself. StartMusicManager binds the playlists before it installs the manager,
 * and console commands reach it through MusicManager::Get.
 */
#include "Engine/Sound/PlaylistMusic.h"

#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/TextTime.h"
#include "Engine/Sound/SoundSystem.h"

namespace {

bool OnDebugLogChanged(CVar* variable, void*) {
  if (auto* music = dynamic_cast<PlaylistMusicManager*>(MusicManager::Get())) music->SetDebugLog(variable->Int() != 0);
  return true;
}

CVar s_debugLogVar("musicManager_DebugLog", CVAR_INT, "0", 0, OnDebugLogChanged);

// This name differs from the one in PlayModeParam only in case: this one is sent to the battle
// track, the other to the background track.
u32 BattleModeParam() {
  static const u32 id = NameTable::Intern(StringView("PlayMode"));
  return id;
}
u32 PlayModeParam() {
  static const u32 id = NameTable::Intern(StringView("playmode"));
  return id;
}

PlaylistMusicManager* s_installed = nullptr;

}  // namespace

// Swaps each value from the second on with one at or before it: for three values i = 1 draws j
// from 0 to 1, then i = 2 draws from 0 to 2. Empty and single-value lists draw no number.
void ShuffleIndices(std::vector<u32>& values) {
  const size_t n = values.size();
  for (size_t i = 1; i < n; ++i) {
    const u32 j = SharedRandom::NextRaw() % static_cast<u32>(i + 1);
    std::swap(values[i], values[j]);
  }
}

PlaylistMusicManager::PlaylistMusicManager() : m_debugLog(s_debugLogVar.Int() != 0) {}

PlaylistMusicManager::~PlaylistMusicManager() {
  Stop();
  m_battleTable.Release();
  m_music.Release();
  m_playlist.Release();
  m_currentName.Clear();
}

// Drops the old tables first, so a failed bind leaves no playlists rather than stale ones. A
// missing BattleMusic is no failure here; StartBattleMusic reports it when battle music is asked
// for.
bool PlaylistMusicManager::BindPlaylists(const ScriptTable& globals, StringView fileName) {
  m_music.Release();
  m_battleTable.Release();
  ScriptTable music;
  if (!globals.IsValid() || !globals.GetTable("Music", music)) {
    CORE_LOG(LOG_ERROR, "MusicManager: failed to find Musics table");
    CORE_LOG(LOG_WARNING, "[Sound::Init] Can't read playlists from '%.*s'", static_cast<int>(fileName.len),
             fileName.ptr);
    return false;
  }
  m_music = music;
  ScriptTable battle;
  if (m_music.GetTable("BattleMusic", battle)) m_battleTable = battle;
  return true;
}

void PlaylistMusicManager::DebugLog(const char* text) const {
  if (!m_debugLog) return;
  CORE_LOG(LOG_INFO, "MusicManager (%s): %s", IsValid(m_battle) ? "bttl" : "dflt", text);
}

bool PlaylistMusicManager::IsValid(i32 handle) {
  const SoundSystem* sound = SoundSystem::Get();
  return handle >= 0 && sound && sound->IsLive(handle) && sound->IsEventValid(handle);
}

void PlaylistMusicManager::SetVolume(i32 handle, f32& slot, f32 volume) {
  // The instance refuses volumes outside [0, 1].
  slot = std::clamp(volume, 0.0f, 1.0f);
  if (SoundSystem* sound = SoundSystem::Get(); sound && handle >= 0) sound->SetVolume(handle, slot);
}

void PlaylistMusicManager::StopByHandle(i32 handle) {
  if (SoundSystem* sound = SoundSystem::Get(); sound && handle >= 0 && sound->IsLive(handle)) sound->Stop(handle);
}

void PlaylistMusicManager::StopImmediate(i32 handle) {
  if (SoundSystem* sound = SoundSystem::Get(); sound && handle >= 0 && sound->IsLive(handle))
    sound->StopImmediate(handle);
}

// Returns -1 when the track has no sound name, sound is off or the new instance is not valid. On
// success it reloads the gap timer, which Update counts down only while no background track is
// valid.
i32 PlaylistMusicManager::StartTrack(const ScriptTable& track) {
  const char* name = nullptr;
  if (!track.GetString("sound", name) || !name || !name[0]) return -1;
  SoundSystem* sound = SoundSystem::Get();
  if (!sound || !sound->Enabled()) return -1;
  const i32 handle = sound->InitInstance(NameTable::Intern(StringView(name)), CuePlayParams{});
  if (!IsValid(handle)) return -1;
  m_gapTimer = m_timeBetweenTracks;
  return handle;
}

bool PlaylistMusicManager::TryStartCurrentAt(i32 position) {
  ScriptTable track;
  if (position < 0 || static_cast<size_t>(position) >= m_order.size()) return false;
  if (!m_playlist.GetTableAt(static_cast<i32>(m_order[static_cast<size_t>(position)]), track)) return false;
  const i32 handle = StartTrack(track);
  if (handle < 0) return false;
  m_current = handle;
  m_currentVolume = 1.0f;
  m_position = position;
  return true;
}

void PlaylistMusicManager::SetBattlePlayMode(i32 mode) {
  m_battleMode = mode;
  if (SoundSystem* sound = SoundSystem::Get(); sound && IsValid(m_battle))
    sound->SetParamValue(m_battle, BattleModeParam(), static_cast<f32>(mode));
}

void PlaylistMusicManager::PlayPlaylist(StringView name, f32 fadeIn) {
  if (IsValid(m_battle)) {
    DebugLog("battle music stopped with tail.");
    SetBattlePlayMode(0);
    StopByHandle(m_battle);
  }
  // While the delay set by SetPause runs, the request is dropped, though battle music has already
  // been stopped above.
  if (m_pauseDelayTimer > 0.0f) return;
  // The same playlist goes on with its current track instead of being shuffled again; a pending
  // pause fade is cancelled and a pause lifted.
  if (!m_currentName.Empty() && m_currentName == name) {
    m_fadeInTimer = fadeIn;
    m_pauseFadeTimer = 0.0f;
    if (m_paused) SetPause(false);
  } else {
    // Runs before m_fadeTime is reset, so the old fade time decides whether the old track stops at
    // once.
    FadeOutCurrent();
    m_currentName.Clear();
    m_playlist.Release();
    m_fadeInTimer = fadeIn;
    m_timeBetweenTracks = 0.0f;
    m_fadeTime = 1.0f;
    m_pauseFadeTimer = 0.0f;
    if (!m_music.IsValid()) return;
    const String key(name);
    ScriptTable playlist;
    if (!m_music.GetTable(key.c_str(), playlist)) {
      CORE_LOG(LOG_ERROR, "MusicManager: Can't find playlist '%s'", key.c_str());
      return;
    }
    const i32 n = playlist.Length();
    if (n <= 0) {
      CORE_LOG(LOG_ERROR, "MusicManager: Playlist '%s' is empty", key.c_str());
      return;
    }
    // Both are read before a track starts: StartTrack copies the gap into its timer, and the new
    // fade time also sets how fast the old track fades out.
    playlist.GetFloat("time_between_tracks", m_timeBetweenTracks);
    playlist.GetFloat("fade_time", m_fadeTime);
    m_playlist = playlist;
    m_currentName.Assign(name);
    m_order.resize(static_cast<size_t>(n));
    for (i32 i = 0; i < n; ++i) m_order[static_cast<size_t>(i)] = static_cast<u32>(i);
    ShuffleIndices(m_order);
    if (m_fadeTime <= 0.0f) {
      StopByHandle(m_fading);
      m_fading = -1;
    }
    // Takes the first track in shuffled order that starts. When none does, Stop drops the
    // playlist, or Update would keep trying it.
    bool started = false;
    for (i32 p = 0; p < n && !started; ++p) started = TryStartCurrentAt(p);
    if (started) {
      DebugLog("Deafult music started.");
    } else {
      Stop();
    }
  }
  if (IsValid(m_current) && m_fadeInTimer > 0.0f) SetVolume(m_current, m_currentVolume, 0.0f);
}

// Only one track can fade at a time, so the one still fading is stopped. The moved track keeps its
// present volume: one that was only faded in to 0.5 fades out from 0.5 without a jump.
void PlaylistMusicManager::FadeOutCurrent() {
  DebugLog("Fade started");
  StopByHandle(m_fading);
  m_fading = m_current;
  m_fadingVolume = m_currentVolume;
  m_current = -1;
  if (m_fadeTime <= 0.0f) {
    StopByHandle(m_fading);
    m_fading = -1;
  }
}

void PlaylistMusicManager::Next() {
  if (!m_playlist.IsValid()) return;
  const i32 n = std::min(m_playlist.Length(), static_cast<i32>(m_order.size()));
  if (n <= 0) return;
  // With three tracks and start 1 this tries 2, then 0, and ends on coming back to 1; with one
  // track, position 0 is tried again. When none starts, m_gapTimer is not reloaded, so Update
  // tries again on its next call.
  const i32 start = m_position;
  i32 position = (start + 1) % n;
  bool started = false;
  // Every position but the start, then the start itself only when it was never tried (n = 1).
  for (i32 tried = 0; tried < n && !started; ++tried) {
    if (position == start && tried > 0) break;
    started = TryStartCurrentAt(position);
    if (!started) position = (position + 1) % n;
  }
  if (!started) {
    m_position = start;
    return;
  }
  if (m_playMode != 0.0f) SetPlayMode(m_playMode);
}

void PlaylistMusicManager::Stop() {
  StopByHandle(m_current);
  StopByHandle(m_fading);
  m_current = -1;
  m_fading = -1;
  m_position = 0;
  m_playlist.Release();
  m_gapTimer = 0.0f;
  m_timeBetweenTracks = 0.0f;
  m_currentName.Clear();
  m_pauseFadeTimer = 0.0f;
  StopImmediate(m_battle);
}

void PlaylistMusicManager::FadeToStop(f32 seconds) {
  DebugLog("Fade to stop start.");
  if (IsValid(m_current)) {
    // Set first because FadeOutCurrent stops the track at once when the time is zero or less.
    m_fadeTime = seconds;
    FadeOutCurrent();
    m_playlist.Release();
    m_timeBetweenTracks = 0.0f;
    m_currentName.Clear();
  }
  DebugLog("battle music stopped with fade.");
  m_battleFadeTime = seconds;
  m_pauseDelayTimer = 0.0f;
  // A stop without a fade takes the battle music too, as it does the current track.
  if (seconds <= 0.0f) StopImmediate(m_battle);
}

void PlaylistMusicManager::FadeOutBattleMusic(f32 seconds) {
  DebugLog("battle music stopped with fade.");
  m_battleFadeTime = seconds;
}

void PlaylistMusicManager::FadeToPause(f32 seconds) {
  // Update and StartBattleMusic can ask again while a fade runs; this test keeps it from starting
  // over.
  if (m_paused || m_pauseFadeTimer > 0.0f) return;
  DebugLog("Fade to pause start.");
  // The fade-in would otherwise raise the same volume that the pause fade lowers.
  m_fadeInTimer = 0.0f;
  m_pauseFadeTimer = seconds;
  if (seconds <= 0.0f) SetPause(true);
}

// The flag is set even without a current track, which keeps Update from starting one. With a
// track, pausing and resuming both reload the delay that blocks PlayPlaylist.
void PlaylistMusicManager::SetPause(bool paused) {
  DebugLog(paused ? "Pause set" : "Pause cancel");
  m_paused = paused;
  if (IsValid(m_current)) {
    if (SoundSystem* sound = SoundSystem::Get()) sound->Pause(m_current, paused);
    f32 delay = 0.0f;
    m_playlist.GetFloat("pause_delay", delay);
    m_pauseDelayTimer = delay;
  }
}

void PlaylistMusicManager::SetPlayMode(f32 value) {
  m_playMode = value;
  SoundSystem* sound = SoundSystem::Get();
  if (sound && m_current >= 0 && sound->IsLive(m_current)) sound->SetParamValue(m_current, PlayModeParam(), value);
}

void PlaylistMusicManager::StartBattleMusic() {
  if (!m_battleTable.IsValid() || m_battleTable.IsEmpty()) {
    if (!m_battleMissingLogged) CORE_LOG(LOG_ERROR, "MusicManager: Can't find BattleMusic playlist");
    m_battleMissingLogged = true;
    return;
  }
  // Cancels a fade-out in progress, so asking for battle music again brings the playing track back
  // to full volume.
  m_battleFadeTime = 0.0f;
  if (IsValid(m_battle)) {
    SetVolume(m_battle, m_battleVolume, 1.0f);
    FadeToPause(m_fadeTime);
    return;
  }
  const i32 n = m_battleTable.Length();
  if (n <= 0) return;
  // The search begins after the last position played: with three tracks and position 0 it tries 1,
  // then 2, and ends at 0. The remainder keeps a stored position within the table's present
  // length.
  const u32 start = m_battlePosition % static_cast<u32>(n);
  u32 position = (start + 1) % static_cast<u32>(n);
  i32 handle = -1;
  for (i32 tried = 0; tried < n; ++tried) {
    if (position == start && tried > 0) break;
    ScriptTable track;
    if (m_battleTable.GetTableAt(static_cast<i32>(position), track)) handle = StartTrack(track);
    if (handle >= 0) break;
    position = (position + 1) % static_cast<u32>(n);
  }
  m_battlePosition = handle >= 0 ? position : start;
  if (handle < 0) return;
  m_battle = handle;
  m_battleVolume = 1.0f;
  DebugLog("Battle music started.");
  SetBattlePlayMode(0);
  FadeToPause(m_fadeTime);
}

void PlaylistMusicManager::SetBattleMode(i32 mode) {
  if (!IsValid(m_battle)) return;
  if (m_battleMode != mode) DebugLog("battle music switched mode.");
  SetBattlePlayMode(mode);
}

void PlaylistMusicManager::KeyOffSustainedCue() {
  SoundSystem* sound = SoundSystem::Get();
  if (sound && IsValid(m_current) && sound->HasKeyOff(m_current)) sound->KeyOff(m_current);
}

void PlaylistMusicManager::Update(f32 seconds) {
  const f32 dt = std::clamp(seconds, 0.0f, kMaxFrameStep);
  if (IsValid(m_battle) && !m_paused && m_pauseFadeTimer <= 0.0f) FadeToPause(m_fadeTime);
  // The gap is counted only once the track is over: 2 seconds take about 20 calls at the 0.1 step
  // limit. A play_once playlist stops here instead of moving on.
  if (!m_paused && m_pauseFadeTimer <= 0.0f && !IsValid(m_current) && m_playlist.IsValid()) {
    m_gapTimer -= dt;
    if (m_gapTimer <= 0.0f) {
      DebugLog("Trying to switch on another default track.");
      bool once = false;
      m_playlist.GetBool("play_once", once);
      if (once)
        Stop();
      else
        Next();
    }
  }
  // Scaling by the time left gives a straight line: from volume 1 with 0.5 s left and steps of
  // 0.1, the volume is 0.8, then 0.8 * (1 - 0.1 / 0.4) = 0.6. The last step pauses the track
  // instead.
  if (m_pauseFadeTimer > 0.0f) {
    const f32 r = m_pauseFadeTimer;
    if (!IsValid(m_current)) {
      SetPause(true);
      m_pauseFadeTimer = 0.0f;
    } else {
      if (dt >= r)
        SetPause(true);
      else
        SetVolume(m_current, m_currentVolume, m_currentVolume * (1.0f - dt / r));
      m_pauseFadeTimer = r - dt;
    }
  }
  if (m_fadeInTimer > 0.0f && IsValid(m_current)) {
    const f32 r = m_fadeInTimer;
    const f32 v = m_currentVolume;
    SetVolume(m_current, m_currentVolume, dt >= r ? 1.0f : v + (dt / r) * (1.0f - v));
    m_fadeInTimer = r - dt;
  }
  // Falls at a fixed rate, so a track that begins its fade at 0.5 with a fade time of 1 s is
  // stopped after about 0.5 s.
  if (IsValid(m_fading)) {
    const f32 v = m_fadeTime > 0.0f ? m_fadingVolume - dt / m_fadeTime : 0.0f;
    if (v <= 0.0f) {
      StopByHandle(m_fading);
      m_fading = -1;
    } else {
      SetVolume(m_fading, m_fadingVolume, v);
    }
  }
  // The delay stands still while battle music plays, so what is left of it runs after that music
  // ends.
  if (!IsValid(m_battle) && m_pauseDelayTimer > 0.0f) m_pauseDelayTimer -= dt;
  if (IsValid(m_battle) && m_battleFadeTime > 0.0f) {
    const f32 v = std::min(m_battleVolume, 1.0f) - dt / m_battleFadeTime;
    if (v <= 0.0f) {
      StopImmediate(m_battle);
      m_battle = -1;
    } else {
      SetVolume(m_battle, m_battleVolume, v);
    }
  }
}

// Walks the table from its start on each call. The index counts every entry, also those whose key
// gives no text, for which this returns false.
bool PlaylistMusicManager::GetPlaylistName(u32 index, String& out) const {
  if (!m_music.IsValid()) return false;
  ScriptTableIterator it(m_music);
  u32 i = 0;
  for (bool more = it.Begin(); more; more = it.Next(), ++i) {
    if (i != index) continue;
    const char* key = nullptr;
    if (!it.GetKeyString(key)) return false;
    out.Assign(key);
    return true;
  }
  return false;
}

u32 PlaylistMusicManager::PlaylistCount() const {
  return m_music.IsValid() ? static_cast<u32>(m_music.CountEntries()) : 0u;
}

void StartMusicManager() {
  if (s_installed) return;
  s_installed = new PlaylistMusicManager();
  s_installed->Stop();
  const StringView file(PlaylistMusicManager::kPlaylistFile);
  if (ScriptSystem* scripts = ScriptSystem::Get()) {
    scripts->ExecFile(file, ScriptSystem::kExecOptional);
    s_installed->BindPlaylists(scripts->Globals(), file);
  } else {
    s_installed->BindPlaylists(ScriptTable(), file);
  }
  // Installed last, so callers of MusicManager::Get first see the manager after its playlists were
  // bound.
  MusicManager::Set(s_installed);
}

void StopMusicManager() {
  if (!s_installed) return;
  // Uninstalled before it is deleted, so Get cannot return a dangling pointer; another manager
  // installed meanwhile is left in place.
  if (MusicManager::Get() == s_installed) MusicManager::Set(nullptr);
  delete s_installed;
  s_installed = nullptr;
}

void UpdateMusicManager(f32 seconds) {
  if (MusicManager* music = MusicManager::Get()) music->Update(std::min(seconds, PlaylistMusicManager::kMaxFrameStep));
}

namespace {

// The console's hands on the music: a playlist by name, the next track, a stop and a pause. Play and
// pause need a sound service; the manager's own operations change nothing without one.
PlaylistMusicManager* ConsoleMusic() { return dynamic_cast<PlaylistMusicManager*>(MusicManager::Get()); }

void MusicPlayCommand(const CmdArgs& args) {
  if (!SoundSystem::Get()) return;
  if (args.Count() != 2) {
    ConsolePrint("Usage: /s_musicPlay <playlist_name>");
    return;
  }
  if (MusicManager* music = MusicManager::Get()) music->PlayPlaylist(args.Arg(1), 0.0f);
}

void CompletePlaylistNames(CmdCompletionRequest& request) {
  const PlaylistMusicManager* music = ConsoleMusic();
  if (!music) return;
  const u32 count = music->PlaylistCount();
  String name;
  for (u32 i = 0; i < count; ++i) {
    if (!music->GetPlaylistName(i, name)) continue;
    if (!request.Report(name.c_str())) return;
  }
}

void MusicNextCommand(const CmdArgs&) {
  PlaylistMusicManager* music = ConsoleMusic();
  if (!music || music->Paused()) return;
  // Must come before Next, which overwrites m_current and would leave the old track playing with
  // no handle to stop it.
  music->FadeOutCurrent();
  music->Next();
}

void MusicPauseCommand(const CmdArgs& args) {
  if (!SoundSystem::Get()) return;
  if (args.Count() != 2) {
    ConsolePrint("Usage: /s_musicPause <0|1>");
    return;
  }
  if (PlaylistMusicManager* music = ConsoleMusic()) music->SetPause(ParseBool(args.ArgText(1)));
}

ConsoleCommand s_musicPlay("s_musicPlay", MusicPlayCommand, CompletePlaylistNames);
ConsoleCommand s_musicNext("s_musicNext", MusicNextCommand);
ConsoleCommand s_musicStop("s_musicStop", [](const CmdArgs&) {
  if (MusicManager* music = MusicManager::Get()) music->Stop();
});
ConsoleCommand s_musicPause("s_musicPause", MusicPauseCommand);

}  // namespace
