// The replay manager: holds one recorded battle (being recorded, loaded for playback or kept after a
// recording for download), writes and reads its file (ReplayFile.h), records frames and snapshots of
// the registered static objects, and moves a finished replay from a battle server to a client over the
// battle connection in chunks of 10,240 bytes (message 195).
//
// Download, client side: `StartDownload` asks for chunk 0 and returns a future; every answer is checked
// before a byte is kept: the file name must be a bare name (no "/", "\\", ":", "..", no leading "."),
// and is stored with the ".qzreplay" extension in the replays folder; the announced total must not
// exceed 512 MiB and must not change between chunks; a chunk must start at its place and end within
// the total; the bytes received must equal the total when the last chunk says there is no more. Any
// breach fails the download (GENERIC) with a log line saying what was wrong. No answer for 10 s fails
// it with TIMEOUT (`CheckDownloadTimeout`, called every frame).
//
// Snapshot objects: the static replicated objects (ids 0–255) and world systems (256–511) register a
// `ReplayReplicable`; every other id is a replicated entity (a `BaseEntity` with a network id), whose
// payload is its own net state (`BaseEntity::WriteNetState`) followed by its component section, and
// whose entry ends in its definition's index. A keyframe also holds the removed level entities and
// the entity id of each of the 32 player slots (docs/replay-format.md).
//
// Main thread only. One manager per process, created by the game stage; tests make their own.
#pragma once
#include <unordered_map>
#include <vector>

#include "Core/ErrorCode.h"
#include "Core/Futures/Future.h"
#include "Core/Guid.h"
#include "Core/Text/FilePath.h"
#include "Core/Time/Clock.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/App/AsyncArchivator.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/App/ReplayFile.h"

class BitStreamDelta;
class BaseEntity;
class EngineEntity;
class EntityWorld;
struct SnapshotContext;

inline constexpr u8 kReplayChunkMessageId = 195;
inline constexpr u32 kReplayChunkSize = 10240;
inline constexpr f64 kReplayChunkTimeoutSeconds = 10.0;
inline constexpr u8 kFirstRecordedMessageId = 152;
// 1/15 s as the single-precision value the snapshot clock steps by.
inline constexpr f64 kReplaySnapshotInterval = static_cast<f64>(1.0f / 15.0f);
inline constexpr f32 kReplayKeyframeInterval = 5.0f;

// A static replicated object or world system as the snapshots see it.
class ReplayReplicable {
 public:
  virtual ~ReplayReplicable() = default;
  virtual u32 ReplicationChannelCount() const = 0;
  // `argument` is 32 for replay snapshots.
  virtual void WriteReplicationChannel(u32 channel, BitStreamDelta& delta, u32 argument) = 0;
  virtual void ReadReplicationChannel(u32 channel, BitStreamDelta& delta) = 0;
};

// How the manager reaches the battle connection (the network system fills it on each side).
class ReplayDownloadLink {
 public:
  virtual ~ReplayDownloadLink() = default;
  virtual void SendToServer(const BitStream& message) = 0;
  virtual void SendToClient(u32 clientSlot, const BitStream& message) = 0;
};

// The replicated components of an entity, as its snapshot entry carries them: the ids (below 128,
// rising, in the entity's component order) of the components whose replication bit is set, and each
// one's own data. The component replication of the entity tables fills it; while it is not installed
// an entity counts as having no components (its entry has no component section).
struct ReplayComponentHooks {
  // Every component of the entity, in its list order: ids[i], and whether it replicates; returns the
  // count (at most `capacity`).
  u32 (*components)(EngineEntity& entity, u8* ids, bool* replicated, u32 capacity) = nullptr;
  // The context is the entity's own (its channel 0, the snapshot's server time).
  void (*write)(EngineEntity& entity, u8 id, const SnapshotContext& context, BitStreamDelta& stream) = nullptr;
  // `hasData` false: the entry carries nothing for this component.
  void (*read)(EngineEntity& entity, u8 id, const SnapshotContext& context, BitStreamDelta& stream,
               bool hasData) = nullptr;
};

// The entity reference of each player slot (the player table fills it; until then no slot holds one).
struct ReplayPlayerSlotHooks {
  u32 (*networkId)(u32 slot) = nullptr;  // kNoNetworkId: none
  void (*set)(u32 slot, u32 levelSerial, u32 networkId) = nullptr;
};

class ReplayManager {
 public:
  enum State : u32 { STATE_IDLE = 0, STATE_RECORDING = 1, STATE_PLAYING = 2, STATE_KEPT_FOR_DOWNLOAD = 3 };

  ReplayManager();
  ~ReplayManager();
  ReplayManager(const ReplayManager&) = delete;
  ReplayManager& operator=(const ReplayManager&) = delete;

  // ---- what the program is (compared with a file's header)
  void SetProgramVersion(StringView version) { m_programVersion = version; }
  StringView ProgramVersion() const { return m_programVersion.View(); }
  // A hash set here stands; otherwise the program's current definitions hash is taken (a recording
  // server never sets one, and its files must still match the clients' definitions).
  void SetGameDataHash(u64 hash) {
    m_gameDataHash = hash;
    m_gameDataHashSet = true;
  }
  u64 GameDataHash() const;
  // Tests point the replays folder elsewhere; empty: `GetReplaysFolder`.
  void SetReplaysFolder(StringView folder) { m_replaysFolder = folder; }
  FilePath ReplaysFolder() const;
  void SetDownloadLink(ReplayDownloadLink* link) { m_link = link; }
  // The world replayed entities are made in (null: the game logic's main world).
  void SetEntityWorld(EntityWorld* world) { m_world = world; }
  static void SetComponentHooks(const ReplayComponentHooks& hooks) { s_components = hooks; }
  static void SetPlayerSlotHooks(const ReplayPlayerSlotHooks& hooks) { s_playerSlots = hooks; }
  // The recorded blob's cap: the file format's 512 MiB; tests lower it.
  void SetDataLimit(u32 bytes) { m_dataLimit = bytes < kReplayMaxDataSize ? bytes : kReplayMaxDataSize; }

  // ---- file
  void WriteReplay(std::vector<u8>& out);
  void Save();
  ErrorCode Load(StringView path);
  // Load's checks and state change over bytes already in memory (the file's content).
  ErrorCode LoadBytes(StringView path, const u8* data, u64 size);

  // ---- recording
  void StartRecord(StringView gameName, const LevelLoadRequest& level);
  // Merged into the record parameters (an existing key takes the new value); they stay until Reset.
  void AddRecordParams(const Dict& params);
  const Dict& RecordParams() const { return m_recordParams; }
  void RecordTick();
  void AddFrame(const BitStream& stream, u32 type);
  void RecordBroadcastMessage(const BitStream& message, bool reliable);
  // A message the server broadcast: replayed after every seek when its sender asked for it, else
  // kept as reliable (reliable ordered) or transient.
  void RecordBroadcast(const BitStream& message, u32 reliability, bool replay);
  void RecordPersistentMessage(const BitStream& message);
  // A dedicated battle server (the network system active with session type 1) keeps the stopped
  // recording in memory for its clients to download; any other side lets it go.
  void StopRecording(bool save);
  void RegisterStatic(u32 id, ReplayReplicable* object);
  void RegisterWorldSystem(u32 id, ReplayReplicable* object);

  void Reset();

  // ---- playback (static objects and messages; entities follow with the entity container)
  // The client's game-message handler that recorded messages are played into.
  void SetMessageHandler(void (*handler)(BitStream& message, void* user), void* user) {
    m_messageHandler = handler;
    m_messageUser = user;
  }
  void StartPlay();
  // Applies the frames whose time is below `position`; the last one pauses playback.
  void PlayUntil(f32 position, bool skipTransient);
  void Seek(f32 position);
  void SeekToFrame(i32 frame);
  void StepToPreviousKeyframe();
  void StepToNextKeyframe();
  void SetPlaybackSpeed(f32 scale);
  void StopPlay();
  // Frame handler while playing: plays up to the game clock's position.
  void PlayTick();
  i32 CurrentFrame() const { return m_currentFrame; }

  // ---- download
  ResultFuture StartDownload();
  void SendReplayChunk(u32 clientSlot, u32 chunkIndex);
  void DownloadChunkReceive(BitStream& message);
  // Frame handler: fails a download whose awaited chunk is overdue.
  void CheckDownloadTimeout();
  // Level stop.
  void CancelDownload();
  bool IsDownloading() const { return m_expectedChunk >= 0; }

  // ---- background archive
  // Packs the held replay (as `WriteReplay` gives it, named after the replay's path) into a zip at
  // `archivePath` on worker queue 0; the future completes on the frame after the job finished (OK, or
  // GENERIC when the archive could not be written). One job at a time: a second ask fails with
  // PENDING. A manager destroyed with a pending job waits for it and fails the future with
  // OPERATION_CANCELLED.
  ResultFuture ArchiveReplay(StringView archivePath);
  // Frame handler: completes the job's future once its thread has finished.
  void PollArchive();
  bool IsArchivePending() const { return m_archiveTask != nullptr; }
  // The last finished job's result.
  bool ArchiveSucceeded() const { return m_archiveResult; }

  // ---- state
  State GetState() const { return m_state; }
  StringView Path() const { return m_path.View(); }
  const LevelLoadRequest& Level() const { return m_level; }
  const std::vector<ReplayFrame>& Frames() const { return m_content.frames; }
  const std::vector<u8>& Blob() const { return m_content.blob; }
  const std::vector<u32>& Keyframes() const { return m_keyframes; }
  const std::vector<u32>& PersistentFrames() const { return m_persistent; }
  f64 RecordStartTime() const { return m_content.recordStartTime; }
  f32 ReplayTime() const { return m_replayTime; }
  const std::vector<u8>& TransferBuffer() const { return m_transfer; }
  // While playing: the cars the playback has shown, and how many of them went more than `metres` from
  // where they first stood.
  u32 PlaybackCarCount() const { return static_cast<u32>(m_playbackCars.size()); }
  u32 Seeks() const { return m_seeks; }
  u32 SlotEntitiesCarried() const { return m_hookCounts.slots; }
  u32 SlotEntitiesResolved() const { return m_hookCounts.slotsResolved; }
  u32 ComponentSections() const { return m_hookCounts.sections; }
  u32 ComponentsCarried() const { return m_hookCounts.components; }
  u32 PlaybackCarsMoved(f32 metres) const;
  // The file a finished download wrote (empty before).
  StringView DownloadedPath() const { return m_downloadedPath.View(); }

 private:
  struct RecordedState {
    u32 id = 0;
    ReplayReplicable* object = nullptr;
    BitStream state;
    u32 snapshot = 0xFFFFFFFFu;
  };
  struct Registered {
    u32 id;
    ReplayReplicable* object;
  };
  // A car the playback made or moved: where it first stood and the farthest it went from there, for the
  // playback's closing line.
  struct PlaybackCar {
    u32 networkId;
    f32 first[3];
    f32 farthest;
  };

  // An entity placed in the level's files that has a network id: a seek makes it again from its element.
  struct StartupEntity {
    Guid guid;
    u32 networkId = 0;
    const char* def = nullptr;  // the element's "Def" (held by the scene document); null until matched
    XmlNode node;
  };

  void ResetRecordedStates();
  // Playback start: the level's scene documents and the startup network entities found in them.
  void InitStartupNetworkEntities();
  u32 RespawnStartupNetworkEntities();
  // Every live root entity with a network id goes, and the container lets them go at once.
  u32 RemoveNetworkEntities();
  void WriteSnapshotFrame(bool keyframe);
  // One entity and its replicated children, depth-first.
  void WriteEntityTree(BaseEntity& entity, BitStream& delta, BitStream* full);
  void WriteEntityState(BaseEntity& entity, BitStream& delta, BitStream* full);
  // False: the entry's bytes are damaged and the rest of the frame is left.
  bool ReadEntityEntry(u32 networkId, BitStream& payload, u16 defIndex);
  void ReadKeyframeTail(BitStream& in);
  void ReadSnapshotFrame(u32 frame);
  void PlayMessageFrame(u32 frame);
  void PlayFramesBelow(f32 position, bool skipTransient);
  void JumpToKeyframe(u32 keyframeFrame);
  void FailDownload(ErrorCode code);
  void FinishDownload(StringView fileName);
  void RequestChunk(u32 index);

  FilePath m_path;
  LevelLoadRequest m_level;
  f32 m_replayTime = 0;
  f32 m_lastKeyframeTime = 0;
  u32 m_snapshotCounter = 0;
  f64 m_nextSnapshotTime = 0;
  State m_state = STATE_IDLE;
  ReplayContent m_content;  // start time, frames, blob; the level fields are copied from m_level to write
  std::vector<RecordedState*> m_staticStates;
  std::unordered_map<u32, RecordedState> m_entityStates;  // by network id
  std::vector<Registered> m_statics;
  std::vector<Registered> m_worldSystems;
  std::vector<u32> m_keyframes;
  std::vector<u32> m_persistent;
  Dict m_recordParams;
  i32 m_currentFrame = -1;
  bool m_dataFull = false;
  u32 m_dataLimit = kReplayMaxDataSize;  // the blob reached the file's limit; later frames are dropped
  f64 m_playbackBase = 0;
  f32 m_savedTimeScale = 1;
  f64 m_replayedServerTime = 0;
  std::vector<PlaybackCar> m_playbackCars;
  u32 m_seeks = 0;  // seeks made in this playback (its closing line counts them)
  u32 m_lastSeekRemoved = 0, m_lastSeekRespawned = 0;  // the last jump's entities, for its log line
  // What the player slots and the component sections carried, for the closing lines of a recording and
  // a playback: keyframe slots holding an entity, entity entries with a component section and the
  // components with data in them; on playback also the slots whose entity was there once set.
  struct HookCounts {
    u32 slots = 0, slotsResolved = 0, sections = 0, components = 0;
  };
  HookCounts m_hookCounts;
  XmlDocument m_scenes[2];  // the level's "scene.mxml" and "scene_generated.mxml" while playing
  std::vector<StartupEntity> m_startupEntities;
  BitStream m_deltaScratch;
  BitStream m_fullScratch;
  void (*m_messageHandler)(BitStream& message, void* user) = nullptr;
  void* m_messageUser = nullptr;

  String m_programVersion;
  u64 m_gameDataHash = 0;
  bool m_gameDataHashSet = false;
  FilePath m_replaysFolder;
  ReplayDownloadLink* m_link = nullptr;
  EntityWorld* m_world = nullptr;

  std::vector<u8> m_transfer;
  u32 m_totalSize = 0;
  i32 m_expectedChunk = -1;
  ResultPromise m_downloadPromise;
  AsyncArchivator::ArchiveTask* m_archiveTask = nullptr;
  bool m_archiveResult = false;
  ResultPromise m_archivePromise;
  f64 m_deadline = 0;
  FilePath m_downloadedPath;

  static ReplayComponentHooks s_components;
  static ReplayPlayerSlotHooks s_playerSlots;
};

// The game user directory joined with "replays"; outside the client the product name in it becomes
// the agent name.
FilePath GetReplaysFolder();

class CmdArgs;
// The recording's file name: the map, "_<gameplay>" when there is one, then "_<session id>" (and
// "_<levels loaded>" above 1) when a game session id exists, else "_MM-DD_hh-mm-ss" of `localTime`.
String BuildReplayGameName(StringView mapName, StringView gameplay, u64 sessionId, u32 levelsLoaded,
                           const BrokenDownTime& localTime);

// `replay_seek <seconds>`.
void ReplaySeekCommand(ReplayManager& manager, const CmdArgs& args);
// `replay_play [path]`: the given file, or "replay.qzreplay" in the replays folder.
void ReplayPlayCommand(ReplayManager& manager, const CmdArgs& args);
// `replay_archive [name]`: the replay being recorded or played packed in the background into the zip
// `name` (a bare file name; default: the replay's own name with ".zip") in the replays folder. Refused
// with an ERROR without a replay, for a name with a folder part, or while another job runs.
void ReplayArchiveCommand(ReplayManager& manager, const CmdArgs& args);

// A file name that a peer may choose: not empty, no "/", "\\", ":", "..", not starting with ".".
bool IsBareReplayFileName(StringView name);
