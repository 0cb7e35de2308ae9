// The cinematics' and developer tools' systems that live while the world systems exist: the cinematic
// network state and manager, the sentence systems, the car movement recorder, the voice-line group
// object and the developer tools' runtime objects. Each keeps what the world systems' create, reset
// and destroy steps reach; the cinematics themselves fill them as they land.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Types/SharedString.h"

class CinematicNetState : public GlobalSystem<CinematicNetState> {
 public:
  void Reset() { m_cinematic = SharedString(); }
  SharedString& Cinematic() { return m_cinematic; }

 private:
  SharedString m_cinematic;
};

class CinematicManager : public GlobalSystem<CinematicManager> {
 public:
  // Told when a cinematic starts or ends (the game logic's hook).
  using Callback = void (*)(bool started);
  explicit CinematicManager(Callback callback) : m_callback(callback) {}
  Callback GetCallback() const { return m_callback; }
  void Play(const SharedString& name);
  const SharedString& Current() const { return m_current; }
  bool HasCurrentCinematic() const { return !m_current.Empty(); }
  // The cinematic's state value (1: the level may start around it).
  u32 State() const { return m_state; }
  void SetState(u32 state) { m_state = state; }
  // The cinematic state flag that the manager and the debriefing presentation read, set when a level
  // starts outside a cinematic.
  void SetLevelStartedFlag() { m_levelStarted = true; }
  bool LevelStartedFlag() const { return m_levelStarted; }
  // The flag the manager clears at every level start.
  void SetLevelStartFlag() { m_levelStartFlag = true; }
  void ClearLevelStartFlag() { m_levelStartFlag = false; }
  bool LevelStartFlag() const { return m_levelStartFlag; }
  // The debriefing presentation's own flag: while set, a level start leaves the scene's light-group
  // mask as the presentation chose it.
  void SetPresentationKeepsLights(bool keep) { m_presentationKeepsLights = keep; }
  bool PresentationKeepsLights() const { return m_presentationKeepsLights; }
  // No cinematic runs afterwards; a running one is reported ended.
  void Reset();

 private:
  Callback m_callback;
  SharedString m_current;
  u32 m_state = 0;
  bool m_levelStarted = false;
  bool m_levelStartFlag = false;
  bool m_presentationKeepsLights = false;
};

// The camera-animation list: cleared and read again from up to three files at every level start
// while camera animations are enabled. The animations' contents are the cinematic system's; the
// list keeps which files it read, from which source.
class CameraAnimations : public GlobalSystem<CameraAnimations> {
 public:
  // Where a file is read from: the data-source root, the game data, the user folder.
  enum Source : u32 { SOURCE_DATA_ROOT = 0, SOURCE_GAME_DATA = 1, SOURCE_USER = 2 };
  struct File {
    SharedString path;
    Source source = SOURCE_DATA_ROOT;
  };
  void SetEnabled(bool on) { m_enabled = on; }
  bool Enabled() const { return m_enabled; }
  void Clear() { m_files.Clear(); }
  void Load(const char* path, Source source);
  const Vector<File>& Files() const { return m_files; }

 private:
  bool m_enabled = true;
  Vector<File> m_files;
};

class SentenceSystem : public GlobalSystem<SentenceSystem> {
 public:
  void Select(const SharedString& definition) { m_definition = definition; }
  const SharedString& Selected() const { return m_definition; }
  void Reset() { m_definition = SharedString(); }

 private:
  SharedString m_definition;
};

// The character sentence system's set record.
class CharacterSentenceSet : public GlobalSystem<CharacterSentenceSet> {
 public:
  explicit CharacterSentenceSet(const SharedString& setName) : m_setName(setName) {}
  const SharedString& SetName() const { return m_setName; }

 private:
  SharedString m_setName;
};

// Records car movements into "*.bin" files of the level's "movementrecords" folder and plays them back.
class CarMovementRecorder : public GlobalSystem<CarMovementRecorder> {
 public:
  Vector<u32>& Records() { return m_records; }
  void StartPlayback() { m_playing = true; }
  bool PlaybackStarted() const { return m_playing; }
  void StopPlayback() { m_playing = false; }
  // Recording and playback stop.
  void Stop() {
    m_recording = false;
    m_playing = false;
  }
  void StartRecording() { m_recording = true; }
  bool Recording() const { return m_recording; }
  void Reset() {
    Stop();
    m_records.Clear();
  }
  // Records not written yet hold the level's loading back.
  bool RecordsPending() const { return !m_records.Empty(); }

 private:
  Vector<u32> m_records;
  bool m_playing = false;
  bool m_recording = false;
};

class VoiceLineGroup : public GlobalSystem<VoiceLineGroup> {
 public:
  static constexpr const char* kMainGroup = "MAIN_GROUP";
  using Callback = void (*)(const SharedString& line);
  explicit VoiceLineGroup(Callback callback) : m_callback(callback) {}
  // Stops the named group's lines (flags 1: at once).
  void StopGroup(const SharedString& group, u32 flags);
  void ReleaseGroup(const SharedString& group);
  bool Playing(const SharedString& group) const;
  void Play(const SharedString& group);

 private:
  Callback m_callback;
  Vector<SharedString> m_playing;
};

// The developer tools' objects that live with a level (windows, the automatic test runner).
class DevToolRuntime : public GlobalSystem<DevToolRuntime> {};
class CinematicEditorRuntime : public GlobalSystem<CinematicEditorRuntime> {};
