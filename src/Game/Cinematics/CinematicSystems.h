// The cinematics' and developer tools' systems that live while the world systems exist: the cinematic
// network state and manager, the sentence systems, the car movement recorder, the voice-line group
// object and the developer tools' runtime objects. Each keeps what the world systems' create, reset
// and destroy steps reach; the cinematics themselves fill them as they land.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/GameEntity/CinematicEditorDocument.h"

#include <memory>

class CinematicManager;
struct StringView;
class XmlDocument;
class XmlNode;

// What a cinematic sequence's command does, by its "type" text (kCinematicCommandTypeNames, in this
// order from 1).
enum CinematicCommandType : u32 {
  CINEMATIC_CMD_FADE_OUT = 1,
  CINEMATIC_CMD_FADE_IN,
  CINEMATIC_CMD_CAMERA_ANIMATION,
  CINEMATIC_CMD_SPAWN_PLAYER_CAR,
  CINEMATIC_CMD_SPAWN_CAR,
  CINEMATIC_CMD_CAR_MOVEMENT,
  CINEMATIC_CMD_REPLACE_CAR,
  CINEMATIC_CMD_ACTION_EVENT,
  CINEMATIC_CMD_LOCK_TARGET_AND_FIRE,
  CINEMATIC_CMD_GATE_ACTION,
  CINEMATIC_CMD_BEAM_EFFECT,
  CINEMATIC_CMD_PHRASE,
  CINEMATIC_CMD_LISTENER,
  CINEMATIC_CMD_SOUND,
  CINEMATIC_CMD_BATTLE_MUSIC,
  CINEMATIC_CMD_SPAWN_ENTITY,
  CINEMATIC_CMD_APPLY_MUTATOR,
  CINEMATIC_CMD_ANIMATE_GLOW,
  CINEMATIC_CMD_CAMERA_SHAKE,
  CINEMATIC_CMD_DEPTH_OF_FIELD,
  CINEMATIC_CMD_SOUND_LOOP_3D,
  CINEMATIC_CMD_CALCINATION,
  CINEMATIC_CMD_CONSOLE_COMMAND,
};
inline constexpr u32 kCinematicCommandTypeCount = 23;
extern const char* const kCinematicCommandTypeNames[kCinematicCommandTypeCount];
// The type number of a "type" text (exact length and bytes), 0 for none.
u32 CinematicCommandTypeOf(const char* text);

// One command of a loaded sequence: only its type and start are read at load; the rest is read from
// its element in the sequence's kept document when it is performed.
struct CinematicCommand {
  u32 type = 0;
  f32 startTime = 0.0f;
  XmlNode element;
};

// A loaded cinematic sequence: the header of its "Cinematic" element, its document kept whole and
// its commands in file order.
struct CinematicSequence {
  String name;  // as the caller gave it, at most 260 characters
  f32 length = 0.0f;
  String soundSnapshot;
  bool useMusicPlaylist = false;
  f32 fadeInDelayAfterStop = 0.0f;
  XmlDocument document;
  Vector<CinematicCommand> commands;
};

// The script precache's cinematic step: the sequence of that name (loaded from its file when the
// manager does not hold it yet) adds its assets; nothing without a manager or a readable file.
void PrecacheCinematicSequence(struct PreservedAssetSet& collector, StringView name);

// The cinematic the server plays, as replicated to clients, and which players play which cinematic
// (one entry per player slot, filled from the server's cinematic start messages).
class CinematicNetState : public GlobalSystem<CinematicNetState> {
 public:
  static constexpr u32 kSlots = 32;
  struct SlotEntry {
    bool playing = false;
    u32 syncId = 0;
    bool flag = false;  // skip waiting: a player who finishes is let go at once
    SharedString cinematic;
    // The server's record: 1 playing, 2 skip asked, 3 finished and waiting (0 none); when it finished
    // (real time, seconds).
    u32 state = 0;
    f64 finishTime = 0.0;
  };
  // The player records' states.
  enum : u32 { SLOT_NONE = 0, SLOT_PLAYING = 1, SLOT_SKIP = 2, SLOT_FINISHED = 3 };
  // A finished player waits this long (real time) for the others before the server lets all go.
  static constexpr f64 kWaitOthersSeconds = 3.0;
  // What the server did with synchronised cinematics (the battle run's figures).
  struct ServerFigures {
    u32 started = 0, players = 0, ended = 0, released = 0, stoppedByPlayers = 0, timeouts = 0, stopsTold = 0;
  };
  // The requests clients sent about their cinematics (the cinematics' rules act on them as they land).
  struct Request {
    u32 client = 0;
    u32 syncId = 0;
    bool bit = false;
  };
  void Reset() {
    m_cinematic = SharedString();
    m_applied = SharedString();
    for (SlotEntry& e : m_slots) e = SlotEntry();
  }
  // Server: the next sync id (never 0; the first after start is 2).
  u32 NextSyncId() {
    m_syncIdCounter = m_syncIdCounter == 0xFFFFFFFFu ? 1u : m_syncIdCounter + 1u;
    return m_syncIdCounter;
  }
  void SetSyncIdCounter(u32 value) { m_syncIdCounter = value; }
  // Server: the players of `slots` that `keep` accepts (in the game, no bot) start the cinematic;
  // their records are set and each is sent the start (CinematicMessages). The sync id, or 0 when no
  // player was kept (no sync id is used then).
  using SlotFilter = bool (*)(u32 slot);
  u32 SV_StartPlay(const u32* slots, u32 count, const SharedString& name, bool skipWaiting, SlotFilter keep);
  // Server: a player's sequence ended (192) at real time `now`; a player stopped his own (193).
  void SV_OnClientEnded(u32 client, u32 syncId, f64 now);
  void SV_OnClientStopped(u32 client, u32 syncId, bool stoppedByServer);
  // Server: every player of the sync id lets go once all have finished.
  void SV_StopAllIfFinished(u32 syncId);
  // Server: the player's record is cleared and his client told to stop (194).
  void SV_StopPlayer(u32 client, u32 syncId);
  // Server, once a frame: players who waited too long for the others are let go, with all of theirs;
  // then the stops of the frame are told (a stop of a synchronised sequence is reported).
  void SV_Update(f64 now);
  // Who hears of each player's stop: the rules' hook and the scripts' "SV_OnCinematicStop" (installed
  // with the world systems; nobody without it).
  using StopListener = void (*)(i32 player, const char* cinematicName, bool report);
  static void SetStopListener(StopListener listener) { s_stopListener = listener; }
  const ServerFigures& Figures() const { return m_figures; }
  const SlotEntry& Slot(u32 slot) const { return m_slots[slot < kSlots ? slot : 0]; }
  void MarkPlaying(u32 slot, const SharedString& cinematic, u32 syncId, bool flag) {
    if (slot < kSlots) m_slots[slot] = SlotEntry{true, syncId, flag, cinematic};
  }
  // Server: a player's skip or stop request and a player's own stop of the cinematic of a sync id. A
  // player who stopped it no longer plays it.
  void SV_OnSkipRequest(u32 client, u32 syncId) { m_lastSkip = Request{client, syncId, false}; }
  void SV_OnStopRequest(u32 client, u32 syncId) { m_lastStop = Request{client, syncId, false}; }
  void SV_OnPlayerStopped(u32 client, u32 syncId, bool bit) {
    m_lastStopped = Request{client, syncId, bit};
    if (client < kSlots && m_slots[client].playing && m_slots[client].syncId == syncId) m_slots[client] = SlotEntry();
  }
  const Request& LastSkipRequest() const { return m_lastSkip; }
  const Request& LastStopRequest() const { return m_lastStop; }
  const Request& LastPlayerStop() const { return m_lastStopped; }
  SharedString& Cinematic() { return m_cinematic; }
  // Once a frame: a replicated cinematic that changed since the last update starts on the manager;
  // one that went empty ends the manager's.
  void Update(CinematicManager& manager);

 private:
  SharedString m_cinematic;
  SharedString m_applied;
  SlotEntry m_slots[kSlots];
  struct StopEvent {
    u32 player = 0;
    u32 syncId = 0;  // 0: the player stopped it himself (not reported)
    SharedString cinematic;
  };
  static inline StopListener s_stopListener = nullptr;
  u32 m_syncIdCounter = 1;
  ServerFigures m_figures;
  Vector<StopEvent> m_stopEvents;
  Request m_lastSkip, m_lastStop, m_lastStopped;
};

// A car of a cinematic where the cinematic ends: its entity tag, position and direction (from the
// movement record its track names, at the cinematic's end or the record's last frame), its design name.
struct CinematicCarEnd {
  SharedString tag;
  Vec3 position;
  Vec3 direction;
  SharedString design;
};

// The camera layer's part in a sequence's commands (CinematicManager::CameraLayer).
struct CinematicCameraLayer {
  bool (*play)(const char* name, u32 anchor, f32 scale, f32 seek) = nullptr;
  void (*stop)() = nullptr;
  void (*shake)(f32 duration, f32 intensity, bool damping) = nullptr;
};

class CinematicManager : public GlobalSystem<CinematicManager> {
 public:
  // Reads the cars of a cinematic at its end, loading the cinematic when needed; false when it cannot
  // be loaded. The cinematics module installs it with its file loader (none yet: no cinematic loads).
  using CarsEndReader = bool (*)(const SharedString& name, Vector<CinematicCarEnd>& out);
  static void InstallCarsEndReader(CarsEndReader reader) { s_carsEndReader = reader; }
  bool GetCarsEndPosDir(const SharedString& name, Vector<CinematicCarEnd>& out) const {
    out.Clear();
    return s_carsEndReader && s_carsEndReader(name, out);
  }
  // Told when a cinematic starts or ends (the game logic's hook).
  using Callback = void (*)(bool started);
  explicit CinematicManager(Callback callback) : m_callback(callback) {}
  ~CinematicManager();

  // The play states of a sequence (State()).
  enum : u32 { STATE_NONE = 0, STATE_PREPAIRING = 1, STATE_PLAYING = 2, STATE_FINISHING = 3, STATE_WAITING_OTHER = 4 };
  struct PlayFlags {
    bool showCinematicScreen = true;
    bool allowCameraAnimations = true;
  };
  // The camera layer's part in a sequence's commands, installed by the application's camera frame:
  // start the named camera animation bound to an entity (0xFFFFFFFF none) with a time scale and seek
  // it to a time (false for a name it does not know), stop it, shake the camera.
  using CameraLayer = CinematicCameraLayer;
  static void InstallCameraLayer(const CameraLayer& layer) { s_cameraLayer = layer; }
  static const CameraLayer& InstalledCameraLayer() { return s_cameraLayer; }
  // Starts a sequence (loaded before, or from its file with a warning): Prepairing behind a fade to
  // black, then its commands on time, Finishing behind the fade, and the end: a sequence the server
  // synchronises (sync id not 0) tells the server and waits for it; a local one stops. False, with
  // the reason logged, while another plays or when the file does not load.
  bool PlaySequence(StringView name, PlayFlags flags, u32 syncId);
  // The playing sequence finishes early (only while Prepairing or Playing).
  void Skip();
  // Ends the sequence at once and gives back what it took (camera, input, listener); the server is
  // told unless it stopped it.
  void Stop(bool stoppedByServer);
  const CinematicSequence* Sequence() const { return m_sequence; }
  u32 SyncId() const { return m_syncId; }
  f32 Elapsed() const { return m_elapsed; }
  bool CameraAnimationStarted() const { return m_cameraStarted; }
  // Sent with the state changes when set (off at start).
  void SetStateLogging(bool on) { m_stateLogging = on; }
  // What this process played (the battle run's figures).
  struct Figures {
    u32 played = 0, commands = 0, cameraAnimations = 0, shakes = 0, consoleLines = 0, fades = 0, listeners = 0;
    u32 finished = 0, stopped = 0, stoppedByServer = 0, playingFrames = 0;
  };
  const Figures& PlayFigures() const { return m_figures; }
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
  // While set the world waits for the cinematic (the timed breaks, for one).
  void SetHoldsWorld(bool hold) { m_holdsWorld = hold; }
  bool HoldsWorld() const { return m_holdsWorld; }
  // While set the cinematic player has the music to itself (its own music commands).
  void SetHoldsMusic(bool hold) { m_holdsMusic = hold; }
  bool HoldsMusic() const { return m_holdsMusic; }
  // Whether the running cinematic's loaded sequence keeps the mode's playlist playing.
  bool CurrentUsesMusicPlaylist() const;
  // Once a frame: the current cinematic's time runs on; a sequence's states and commands advance.
  void Update(f32 dt);
  // Carries out one command of the playing sequence at sequence time `t`.
  void PerformFrameCommand(const CinematicCommand& command, f32 t);
  f64 CinematicTime() const { return m_time; }
  // The debriefing presentation's own flag: while set, a level start leaves the scene's light-group
  // mask as the presentation chose it.
  void SetPresentationKeepsLights(bool keep) { m_presentationKeepsLights = keep; }
  bool PresentationKeepsLights() const { return m_presentationKeepsLights; }
  // No cinematic runs afterwards; a running one is reported ended. The world is no longer held.
  void Reset();

  // What a running cinematic takes over from the player, set by the cinematic player while it plays
  // (nothing sets them before that player exists): the main view's camera (the animated one), the
  // input (the scripted control context), and the listener: mode 1 hears from `listenerEntity`
  // (the camera when it no longer resolves), mode 2 from `listenerPoint`, any other mode from the
  // camera; `listenerDirection` is the listener's forward then.
  struct Takeover {
    bool camera = false;
    bool input = false;
    u32 listenerMode = 0;
    u32 listenerEntity = 0xFFFFFFFFu;  // EntityHandle
    Vec3 listenerPoint;
    Vec3 listenerDirection;
  };
  Takeover& Takes() { return m_takes; }
  const Takeover& Takes() const { return m_takes; }
  bool Running() const { return HasCurrentCinematic(); }

  // The folder of the level being loaded or played; sequence files live in its "cinematics" folder.
  void SetMapFolder(StringView folder) { m_mapFolder = FilePath(folder); }
  const FilePath& MapFolder() const { return m_mapFolder; }
  // <map folder>/cinematics/<name>.xml, cut at 260 characters.
  FilePath MakeSequencePath(StringView name) const;
  // The loaded sequence of that name (exact length and bytes), or null.
  CinematicSequence* FindSequence(StringView name) const;
  // Fills (or refills) the sequence of that name from a parsed document: the first top-level
  // "Cinematic" element's header and every child element whose "type" names a command. Null, with
  // "CinematicManager::Load. Wrong file '...' format", for a document without one.
  CinematicSequence* Load(StringView name, const XmlDocument& document);
  // Reads and loads the sequence file of that name; null when it cannot be read or parsed ("Cinematics::
  // Load. Failed to read file '...'" when `report`), the sequence loaded before of that name kept.
  CinematicSequence* LoadFile(StringView name, bool report);
  // What the sequence will spawn, added to a precache set: the "SpawnCar" designs (through the
  // script precache's design step), the "BeamEffect" effects, the "SpawnEntity" definitions.
  static void CollectAssets(const CinematicSequence& sequence, struct PreservedAssetSet& collector);
  // A level unloads: the running cinematic ends and every loaded sequence goes.
  void UnloadAll();
  u32 SequenceCount() const { return m_sequences.Size(); }

 private:
  static inline CarsEndReader s_carsEndReader = nullptr;
  static inline CameraLayer s_cameraLayer;
  void StartPlaying();
  void LogState(const char* text) const;
  Callback m_callback;
  CinematicSequence* m_sequence = nullptr;
  PlayFlags m_flags;
  u32 m_syncId = 0;
  f32 m_elapsed = 0.0f;
  u32 m_nextCommand = 0;
  f32 m_stateTimer = 0.0f;
  bool m_cameraStarted = false;
  bool m_skipped = false;
  bool m_fadeInPending = false;
  f64 m_fadeInAt = 0.0;
  f64 m_listenerUntil = 0.0;
  bool m_stateLogging = false;
  Figures m_figures;
  FilePath m_mapFolder;
  Vector<std::unique_ptr<CinematicSequence>> m_sequences;
  SharedString m_current;
  f64 m_time = 0.0;
  bool m_holdsWorld = false;
  bool m_holdsMusic = false;
  u32 m_state = 0;
  bool m_levelStarted = false;
  bool m_levelStartFlag = false;
  bool m_presentationKeepsLights = false;
  Takeover m_takes;
};

// One key of a camera path: its time (seconds from the animation's start), the camera's position and
// rotation, its horizontal field of view (radians), and how the segment that starts here is
// interpolated.
struct CameraAnimationKey {
  f32 time = 0.0f;
  Vec3 position;
  Quat rotation = Quat::Identity();
  f32 fov = 0.0f;
  bool catmullRom = false;
};

struct CameraAnimationPose {
  Vec3 position;
  Quat rotation = Quat::Identity();
  f32 fov = 0.0f;
};

// The frame a path's keys are given in, relative to the entity the camera follows: world axes offset
// by its position, its position and yaw, its full transform, or its yaw with positions in units of
// half its bounding box around the box centre. The file names them as the enumerators read.
enum class RelativeMovementType : u8 {
  OnlyPosition = 0,
  OnlyYawRotation = 1,
  FullRotation = 2,
  BoxSizeYawRotation = 3,
};

// A keyframed camera path. The keys stay in the order they were given; `Evaluate` looks for the
// segment that holds the time. A path recorded with a battle for its replay is marked for replays and
// starts at its replay start time (seconds of replay time).
struct CameraAnimation {
  SharedString name;
  // 0 places the keys by the quaternion rules, any other value by the matrix rules. A path made in
  // code is 1; one read from a file has the file's value, 0 when it gives none.
  i32 version = 1;
  // The file it came from (CameraAnimations::Source); 0 for one made in code.
  i32 source = 0;
  RelativeMovementType relativeMovement = RelativeMovementType::OnlyPosition;
  bool rollLocked = false;
  Vector<CameraAnimationKey> keys;
  bool forReplays = false;
  f64 replayStartTime = 0.0;
  f32 time = 0.0f;  // the time it was set to

  // Playback, driven by the camera animation player. The clock is real time with `realTimeClock`,
  // else game time; t = (clock - startTime) x timeScale, the pause time standing in for the clock
  // while paused; reversed plays from the end: t = duration - t.
  enum PlayState : u32 { PLAYING = 0, PAUSED = 1, STOPPED = 2 };
  PlayState playState = STOPPED;
  f64 startTime = 0.0, pauseTime = 0.0;
  bool paused = true;
  bool realTimeClock = false;
  bool reversed = false;
  f32 timeScale = 1.0f;
  f32 PlayTime(f64 clock) const;

  // The last key's time minus the first one's; 0 with fewer than two keys.
  f32 Duration() const;
  void SetTime(f32 t) { time = t; }
  // The pose at `time`, held to the first and the last key (linear, or Catmull-Rom through the
  // neighbours for the positions); the rest pose without keys.
  CameraAnimationPose Evaluate() const;

  // One "animation" element of a camera-animation file. False, with the reason logged at ERROR
  // with `where` and the element's line, for a movement type or a key interpolation the format does
  // not name; `out` is then not to be used. A key whose numbers are not finite or whose rotation has
  // no length is logged the same way and dropped. A missing "pos" or "rot" is logged and read as
  // zero / the identity.
  static bool ReadFromXml(const XmlDocument& doc, XmlNode element, const char* where, CameraAnimation& out);
};

// The camera-animation list: cleared and read again from up to three files at every level start
// while camera animations are enabled. The list keeps which files it read, from which source, and the
// animations the cinematic system holds, one of which may be the current one.
class CameraAnimations : public GlobalSystem<CameraAnimations> {
 public:
  static constexpr u32 kNone = 0xFFFFFFFFu;
  // Where a file is read from: the data-source root, the game data, the user folder.
  enum Source : u32 { SOURCE_DATA_ROOT = 0, SOURCE_GAME_DATA = 1, SOURCE_USER = 2 };
  static constexpr const char* kFileName = "camera-animations.xml";
  // A file asked for, whether or not it existed and read.
  struct File {
    SharedString path;
    Source source = SOURCE_DATA_ROOT;
  };
  void SetEnabled(bool on) { m_enabled = on; }
  bool Enabled() const { return m_enabled; }
  // Forgets the files and the animations; none is current afterwards.
  void Clear();
  // Clear, then the three files in order: the level folder's, the game data's and the user folder's,
  // so that a name defined in several resolves to the level's copy first. The user file only once
  // the user folders are known.
  void Reload(StringView levelFolder);
  // Appends the animations of one file (through the virtual file system), each tagged with `source`.
  // A missing file adds nothing without a message; a file that does not parse adds nothing and logs
  // "Can't read '...'" and the parser's context. False in both cases. Animations read before stay.
  bool LoadFile(StringView path, Source source);
  // The same for a parsed document; `where` names it in messages. Animations that do not read are
  // logged and skipped; the others are appended in document order. Returns how many were appended.
  u32 LoadDocument(const XmlDocument& doc, const char* where, Source source);
  const Vector<File>& Files() const { return m_files; }
  // The first animation of that exact name, kNone when there is none.
  u32 Find(const char* name) const;

  // Appends an animation; its index.
  u32 Add(const CameraAnimation& animation);
  u32 Count() const { return m_animations.Size(); }
  CameraAnimation& At(u32 index) { return m_animations[index]; }
  // An index out of range (kNone) leaves none current.
  void SetCurrent(u32 index) { m_current = index; }
  CameraAnimation* Current() { return m_current < m_animations.Size() ? &m_animations[m_current] : nullptr; }

  // The replay camera's follow: when the current animation is marked for replays and its replay start
  // time s has s < replayTime < s + its duration, it is set to replayTime − s and its pose written to
  // `out`. False otherwise (`out` untouched).
  bool PoseForReplay(f64 replayTime, CameraAnimationPose& out);

 private:
  bool m_enabled = true;
  Vector<File> m_files;
  Vector<CameraAnimation> m_animations;
  u32 m_current = kNone;
};

// The battle talk's settings: the script table a level names (its "sentence_def", "SentenceDef" by
// default) and the sound banks its language table lists, held while the table stays selected.
class SentenceSystem : public GlobalSystem<SentenceSystem> {
 public:
  static constexpr const char* kDefaultDefinition = "SentenceDef";
  SentenceSystem() = default;
  // Gives the held banks back.
  ~SentenceSystem();
  SentenceSystem(const SentenceSystem&) = delete;
  SentenceSystem& operator=(const SentenceSystem&) = delete;

  // When `definition` is not the selected table: every sentence stops, the table is selected and the
  // system restarts (reset, settings in `language`, banks). False when it was selected already.
  bool SelectDefinition(const SharedString& definition, u32 language);
  const SharedString& Selected() const { return m_definition; }
  // Reads the selected table's banks: "sound_bank" (one name or a list) of its "language_<code>"
  // table, English when that language has none. A missing table is logged and changes nothing.
  void LoadSettings(u32 language);
  // Gives every held bank back and holds those the settings name.
  void LoadBanks();
  void StopAll() { m_playing = false; }

  // The voice line player the sentence subsystem installs (its lines, queues and subtitles); until it
  // is installed a sentence asked for is not heard. Sentence numbers: 35 TEAM_PERFECT_SHOT, ...
  struct LinePlayer {
    void (*play)(u32 number, const ScriptTable& params) = nullptr;
    void (*playCommander)(const char* name, const ScriptTable& params) = nullptr;
  };
  static void SetLinePlayer(const LinePlayer& player);
  // A character sentence with its script parameter table.
  void Play(u32 number, const ScriptTable& params);
  // A commander sentence by name ("CMDR_VICTORY", ...) with its script parameter table.
  void PlayCommander(const char* name, const ScriptTable& params);

  // The level's play state starts over; the selected table and its banks stay.
  void Reset() { StopAll(); }
  const Vector<u32>& BankNames() const { return m_bankNames; }  // NameTable ids
  u32 Language() const { return m_language; }

 private:
  void ReleaseBanks();

  SharedString m_definition;
  u32 m_language = 0;
  bool m_playing = false;
  Vector<u32> m_bankNames;
  Vector<u32> m_banks;  // the sound service's references, one per name (0: none)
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
// The in-game cinematic editor's document, which lives with the world systems; a level's unload
// resets it.
class CinematicEditorRuntime : public GlobalSystem<CinematicEditorRuntime> {
 public:
  CinematicEditorWindow& Editor() { return m_editor; }

 private:
  CinematicEditorWindow m_editor;
};
