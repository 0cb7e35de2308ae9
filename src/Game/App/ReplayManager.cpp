/*
 * Records a running battle as a list of timed frames over one data blob, and plays, seeks, saves,
 * archives and transfers such recordings. RecordTick writes delta snapshots and now and then a
 * keyframe, while the broadcast functions add game messages between them. LoadBytes fills the same
 * m_content from a file, StartPlay begins playback and PlayTick feeds the frames that are due to
 * the message handler and the snapshot reader. Recording and playback share the per-object
 * baselines in m_entityStates and m_staticStates, which must be reset whenever a stream starts
 * afresh. m_state decides which calls take effect, and Reset returns it to idle.
 */
#include "Game/App/ReplayManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/GameIdentity.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/App/GameApp.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/Network/NetworkSystem.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/EntityDefs.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Network/GameMessages.h"
#include "Game/Entity/BaseEntity.h"

namespace {

constexpr u32 kMaxDownloadNameBytes = 260;  // with its terminator
// A keyframe ends with one id for each slot and stores no count, so changing this number changes
// the frame layout and makes recorded keyframes unreadable.
constexpr u32 kPlayerSlots = 32;
// The first half is multiplied before the two are combined, so that a guid with equal halves does
// not hash to zero. The bytes are copied because the guid need not be aligned for a u64.
struct GuidKeyHash {
  size_t operator()(const Guid& g) const {
    u64 a = 0, b = 0;
    std::memcpy(&a, g.bytes, 8);
    std::memcpy(&b, g.bytes + 8, 8);
    return static_cast<size_t>(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

f64 GameClock() { return g_FrameTimer.gameTime; }
// Only the download deadline runs on this clock; recording and playback times come from the game
// clock.
f64 RealClock() { return g_FrameTimer.realTime; }

bool Contains(StringView text, StringView part) {
  if (part.len > text.len) return false;
  for (u32 i = 0; i + part.len <= text.len; ++i)
    if (std::memcmp(text.ptr + i, part.ptr, part.len) == 0) return true;
  return false;
}

// The replays folder path for a game name: "/" inserted, the extension replaced, "\\" turned to "/".
FilePath ReplayPathFor(const FilePath& folder, StringView name) {
  FilePath path = folder;
  if (!path.Empty() && path[path.Length() - 1] != '/' && path[path.Length() - 1] != '\\') path.Append('/');
  path.Append(name);
  const StringView whole = path.View();
  u32 nameStart = 0;
  for (u32 i = 0; i < whole.len; ++i)
    if (whole.ptr[i] == '/' || whole.ptr[i] == '\\') nameStart = i + 1;
  // The search for the dot stops at the last separator, so a dot in a folder name is not mistaken
  // for an extension: folder "/user/v1.2" and name "arena.old" give "/user/v1.2/arena.qzreplay". A
  // name without a dot just gets the extension.
  for (u32 i = whole.len; i > nameStart; --i) {
    if (whole.ptr[i - 1] == '.') {
      path.Truncate(i - 1);
      break;
    }
  }
  path.Append(kReplayExtension);
  path.ReplaceAll("\\", "/");
  return path;
}

}  // namespace

// Keeps names that come from a server's answer or the console inside the replays folder. A leading
// dot, a separator, a colon or a zero byte refuses the name, and so does ".." in the middle, as in
// "a..b".
bool IsBareReplayFileName(StringView name) {
  if (name.empty() || name.ptr[0] == '.') return false;
  for (u32 i = 0; i < name.len; ++i) {
    const char c = name.ptr[i];
    if (c == '/' || c == '\\' || c == ':' || c == 0) return false;
  }
  return !Contains(name, "..");
}

FilePath GetReplaysFolder() {
  FilePath folder = PathJoin(Platform_GetGameUserDir().View(), "replays");
  const GameIdentityRecord& id = GameIdentity();
  // Programs of a kind other than 1 get the product name in the path replaced by the agent name,
  // and so a replays folder of their own where the two differ. An empty product name is left out,
  // as there would be nothing to search for.
  if (CurrentProgramKind() != 1 && !id.productName.Empty())
    folder.ReplaceAll(id.productName.View(), id.agentName.View());
  return folder;
}

// Both hook sets are shared by every manager. Until they are installed their pointers are tested
// and passed over, so a recording made without them has no component sections and names no entity
// in its player slots.
ReplayComponentHooks ReplayManager::s_components;
ReplayPlayerSlotHooks ReplayManager::s_playerSlots;

namespace {
// Playback hands the recorded messages to the client's own game-message handler.
void PlayToClient(BitStream& message, void*) { GameMessages::CL_OnMsg(message); }
}  // namespace

ReplayManager::ReplayManager() : m_messageHandler(&PlayToClient) { ResetRecordedStates(); }

ReplayManager::~ReplayManager() {
  for (RecordedState* s : m_staticStates) delete s;
  // The task cannot be deleted while the worker uses it, so the destructor blocks here until the
  // finished flag is set. The acquire load makes the worker's writes visible before the delete.
  if (m_archiveTask) {
    // The worker still owns the task's data until it finishes.
    while (!m_archiveTask->finished.load(std::memory_order_acquire)) std::this_thread::yield();
    delete m_archiveTask;
    m_archiveTask = nullptr;
    m_archivePromise.Cancel();
  }
}

// ---- background archive

ResultFuture ReplayManager::ArchiveReplay(StringView archivePath) {
  // One archive runs at a time: a second request gets a future that has already failed with
  // PENDING, and the first goes on undisturbed.
  if (m_archiveTask) return MakeFailedFuture<DictValue>(ErrorCode::PENDING);
  auto* task = new AsyncArchivator::ArchiveTask();
  task->replayPath = m_path.View();
  task->archivePath = archivePath;
  // The file's bytes are built here, on the calling thread, into the task's own buffer. The
  // manager may then record on or be reset while the worker packs them.
  WriteReplay(task->data);
  m_archiveTask = task;
  m_archiveResult = false;
  // The promise of an earlier archive is let go first, so the future handed out belongs to this
  // task.
  m_archivePromise.Release();
  ResultFuture future = m_archivePromise.GetFuture();
  WorkerPool::Post(0, task);
  return future;
}

// Has to be called repeatedly while an archive runs: this is where the task is freed and its
// future gets a result. The outcome is copied before the delete, and m_archiveTask is cleared
// before the promise is settled, so that a new archive is accepted by the time the result can be
// seen.
void ReplayManager::PollArchive() {
  if (!m_archiveTask || !m_archiveTask->finished.load(std::memory_order_acquire)) return;
  m_archiveResult = m_archiveTask->done;
  delete m_archiveTask;
  m_archiveTask = nullptr;
  if (m_archiveResult)
    m_archivePromise.SetOk();
  else
    m_archivePromise.SetError(ErrorCode::GENERIC);
}

// The hash written into a recording and the one a loaded file is compared with both come from
// here, so a value set on the manager affects both sides.
u64 ReplayManager::GameDataHash() const { return m_gameDataHashSet ? m_gameDataHash : GameLogic::EntityDefsHash(); }

FilePath ReplayManager::ReplaysFolder() const { return m_replaysFolder.Empty() ? GetReplaysFolder() : m_replaysFolder; }

// ---- file

void ReplayManager::WriteReplay(std::vector<u8>& out) {
  // The frames and the blob are already in m_content; the level's description is kept in m_level
  // and copied over just before writing. Save, the archive and the download all take their bytes
  // from here, so they produce the same file layout.
  m_content.clientVersion = m_programVersion;
  m_content.gameDataHash = GameDataHash();
  m_content.mapPath = m_level.mapPath;
  m_content.gameplay = m_level.gameplay;
  m_content.extra = m_level.extra;
  m_content.envSettingPreset = m_level.envSettingPreset;
  m_content.festivals = m_level.festivals;
  ::WriteReplay(m_content, out);
}

void ReplayManager::Save() {
  // The file is opened before the bytes are built, so a path that cannot be written costs no
  // serialisation. Failures are logged only; the caller gets no result.
  FileHandle file = FileSystem::OpenFile(m_path.View(), 1, 0);
  if (!file) {
    CORE_LOG(LOG_ERROR, "ReplayManager::Save(): failed to open file '%s'", m_path.c_str());
    return;
  }
  CORE_LOG(LOG_INFO, "ReplayManager::Save(): saving replay '%s' with %u frames", m_path.c_str(),
           static_cast<u32>(m_content.frames.size()));
  std::vector<u8> bytes;
  WriteReplay(bytes);
  const u32 written = file.Write(bytes.data(), static_cast<u32>(bytes.size()));
  file.Close();
  if (written != bytes.size())
    CORE_LOG(LOG_ERROR, "ReplayManager::Save(): wrote %u of %u bytes to '%s'", written, static_cast<u32>(bytes.size()),
             m_path.c_str());
}

ErrorCode ReplayManager::Load(StringView path) {
  // A network game runs while the network system is active.
  if (const NetworkSystem* network = GNetworkSystem; network && network->IsActive())
    return ErrorCode::REPLAY_MULTIPLAYER_GAME_IS_ACTIVE;
  if (path.empty()) {
    CORE_LOG(LOG_ERROR, "Replay:Load: empty replayPath");
    return ErrorCode::REPLAY_EMPTY_PATH;
  }
  const String pathText(path);
  u8* data = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &data, &size)) {
    CORE_LOG(LOG_ERROR, "Replay:Load: failed to open file '%s'", pathText.c_str());
    return ErrorCode::REPLAY_OPEN_FILE_FAIL;
  }
  const ErrorCode code = LoadBytes(path, data, size);
  // The buffer can go at once because LoadBytes keeps no pointer into it: ReadReplay copies the
  // frames and the blob out.
  GlobalHeap::Free(data);
  return code;
}

// Replaces the manager's content with the replay in the given bytes and asks for its level to be
// loaded. The state is idle afterwards; playback begins with StartPlay.
ErrorCode ReplayManager::LoadBytes(StringView path, const u8* data, u64 size) {
  const ReplayCheckContext context{m_programVersion.View(), GameDataHash(), replay_ignoreVersionCheck.Int() != 0};
  // Reading goes into a local copy, so a file that is refused leaves the manager's present replay
  // and state untouched.
  ReplayContent content;
  String message;
  const ErrorCode code = ReadReplay(data, size, context, content, message);
  const String pathText(path);
  if (code != ErrorCode::OK) {
    CORE_LOG(LOG_ERROR, "Replay:Load: failed to load replay %s: %s", pathText.c_str(), message.c_str());
    return code;
  }
  if (!message.Empty()) CORE_LOG(LOG_INFO, "%s", message.c_str());

  // Reset empties m_level and m_content, so it has to come before the new values are moved in.
  Reset();
  m_path = path;
  m_level.mapPath = content.mapPath;
  m_level.gameplay = content.gameplay;
  m_level.kind = LevelLoadRequest::KIND_REPLAY;
  m_level.extra = static_cast<Dict&&>(content.extra);
  m_level.envSettingPreset = content.envSettingPreset;
  m_level.festivals = std::move(content.festivals);
  m_content.recordStartTime = content.recordStartTime;
  m_content.frames = std::move(content.frames);
  m_content.blob = std::move(content.blob);
  // The index lists are filled in file order and therefore rise. SeekToFrame and the step
  // functions rely on that when they take the last entry that is not past a frame.
  for (u32 i = 0; i < m_content.frames.size(); ++i) {
    if (m_content.frames[i].type == REPLAY_FRAME_PERSISTENT) m_persistent.push_back(i);
    if (m_content.frames[i].type == REPLAY_FRAME_KEYFRAME) m_keyframes.push_back(i);
  }
  ResetRecordedStates();
  PostLevelLoadEvent(m_level);
  CORE_LOG(LOG_INFO, "ReplayManager::Load(): load replay '%s'", pathText.c_str());
  return ErrorCode::OK;
}

// ---- recording

void ReplayManager::StartRecord(StringView gameName, const LevelLoadRequest& level) {
  // The reset comes before the name is checked, so an empty name also ends whatever was going on
  // and leaves the manager idle. Because it empties m_level, the level passed in must not be that
  // member.
  Reset();
  if (gameName.empty()) {
    CORE_LOG(LOG_ERROR, "ReplayManager::StartRecord(): empty gameName");
    return;
  }
  m_state = STATE_RECORDING;
  m_replayTime = 0;
  m_lastKeyframeTime = 0;
  m_snapshotCounter = 0;
  // The start time is the present clock, so the first snapshot below is stamped 0.
  m_content.recordStartTime = GameClock();
  CopyLevelLoadRequest(m_level, level);
  m_path = ReplayPathFor(ReplaysFolder(), gameName);
  m_nextSnapshotTime = 0;
  ResetRecordedStates();
  // Reset clears these vectors but keeps their memory, so a later recording usually finds the room
  // there already. The blob starts with 4 MiB.
  if (m_content.frames.capacity() < 1024) m_content.frames.reserve(1024);
  if (m_content.blob.capacity() < 0x400000) m_content.blob.reserve(0x400000);
  // m_nextSnapshotTime is 0 at this point, so the first snapshot is written right away, and as a
  // keyframe. Seeking needs one near the start of the file.
  RecordTick();
  CORE_LOG(LOG_INFO, "ReplayManager::StartRecord(): starting replay record '%s'...", m_path.c_str());
}

// The parameters have to be added after StartRecord, whose Reset clears m_recordParams; earlier
// ones are logged as an error and then lost.
void ReplayManager::AddRecordParams(const Dict& params) {
  if (m_state != STATE_RECORDING) CORE_LOG(LOG_ERROR, "ReplayManager::AddRecordParams() called before StartRecord()");
  for (const Dict::Entry& e : params) m_recordParams.SetValue(SharedStringKey(e.key.View()), e.value);
}

// Map "arena", gameplay "duel", session 77 and a second level give "arena_duel_77_2"; the first
// level has no number at the end. Without a session the date and time tell the files apart: month
// 3, day 9, 14:05:07 gives "arena_duel_03-09_14-05-07".
String BuildReplayGameName(StringView mapName, StringView gameplay, u64 sessionId, u32 levelsLoaded,
                           const BrokenDownTime& t) {
  String name(mapName);
  if (!gameplay.empty()) {
    name.Append("_");
    name.Append(gameplay);
  }
  if (sessionId != 0) {
    name.AppendFormat("_%llu", static_cast<unsigned long long>(sessionId));
    if (levelsLoaded > 1) name.AppendFormat("_%d", static_cast<i32>(levelsLoaded));
  } else {
    name.AppendFormat("_%02d-%02d_%02d-%02d-%02d", t.month, t.day, t.hour, t.minute, t.second);
  }
  return name;
}

void ReplayManager::RecordTick() {
  const f64 now = GameClock();
  // The time moves on at each call, even when no snapshot is due, because messages recorded
  // between two snapshots are stamped with it.
  m_replayTime = static_cast<f32>(now - m_content.recordStartTime);
  if (now < m_nextSnapshotTime) return;
  // A last keyframe time of 0 asks for a keyframe. As the first one is itself stamped 0, the
  // snapshot after it is a keyframe too; from then on the interval decides.
  const bool keyframe = m_lastKeyframeTime == 0 || m_replayTime > m_lastKeyframeTime + kReplayKeyframeInterval;
  if (keyframe) m_lastKeyframeTime = m_replayTime;
  WriteSnapshotFrame(keyframe);
  ++m_snapshotCounter;
  // The next snapshot is counted from now and not from the moment it was due, so a long stall is
  // followed by one snapshot and not by a burst.
  m_nextSnapshotTime = now + kReplaySnapshotInterval;
}

namespace {
// An entry's payload: its length in bytes, then that many whole bytes. A payload whose bits end inside
// a byte is padded with zero bits to it, as the reader skips whole bytes: unpadded, every later entry
// of the frame was read from the wrong bit.
void AppendPayload(BitStream& out, const BitStream& payload) {
  const u32 bytes = payload.BytesUsed();
  out.WriteUInt32(bytes);
  out.AppendRange(payload, 0, payload.bitsUsed);
  // A payload of 13 bits is announced as 2 bytes, so three zero bits follow it.
  for (u32 pad = payload.bitsUsed; pad < bytes * 8; ++pad) out.WriteZero();
}
}  // namespace

// Writes one delta frame with what changed since each object's baseline and, for a keyframe, a
// second frame with the full states. An entry is the object's id, the payload length and the
// payload, with the definition index added for entities; -1 ends the list. ReadSnapshotFrame
// expects exactly this order.
void ReplayManager::WriteSnapshotFrame(bool keyframe) {
  // The frames are written into the manager's two streams, emptied here: a frame is larger than a
  // stream's own bytes, and fresh streams took two blocks from the heap every snapshot.
  BitStream& delta = m_deltaScratch;
  BitStream& full = m_fullScratch;
  delta.bitsUsed = delta.readOffset = 0;
  full.bitsUsed = full.readOffset = 0;
  const f64 clock = GameClock();
  u64 clockBits;
  std::memcpy(&clockBits, &clock, sizeof(clockBits));
  delta.Write64(clockBits);
  delta.WriteUInt32(g_FrameTimer.frameCounter);
  if (keyframe) {
    full.Write64(clockBits);
    full.WriteUInt32(g_FrameTimer.frameCounter);
  }
  for (RecordedState* s : m_staticStates) {
    // Ids below 512 mean registered objects and the rest mean entities. The reader has no other
    // mark to tell the two kinds of entry apart.
    CORE_CHECK(s->id < 512);
    BitStream payload;
    BitStream copy;
    const bool hasBaseline = s->state.BytesUsed() != 0;
    s->state.readOffset = 0;  // the baseline is read from its start each snapshot
    // The writer compares with the baseline and puts the differences into payload, while copy
    // collects the complete new state. Without a baseline everything is written.
    BitStreamDelta writer(hasBaseline ? &s->state : nullptr, &copy, &payload, nullptr);
    const u32 channels = s->object->ReplicationChannelCount();
    for (u32 c = 0; c < channels; ++c) s->object->WriteReplicationChannel(c, writer, 32);
    if (writer.changed) {
      delta.WriteCompactIndex(static_cast<i32>(s->id));
      AppendPayload(delta, payload);
      // The new state becomes the baseline only when an entry was written, so the recorder's
      // baseline moves in step with the one a player builds from the entries.
      s->state.Swap(copy);
    }
    s->snapshot = m_snapshotCounter;
    // This runs after the swap above, so the keyframe holds the state including this snapshot's
    // change. An unchanged object still gets its entry here although the delta has none.
    if (keyframe && s->state.BytesUsed() != 0) {
      // The full state is the payload of a write without a baseline.
      full.WriteCompactIndex(static_cast<i32>(s->id));
      AppendPayload(full, s->state);
    }
  }
  for (u32 i = 0; i < EntityList::Count(); ++i) {
    EngineEntity* listed = EntityList::GetByDenseIndex(i);
    if (!listed || !listed->IsA(BaseEntity::s_class)) continue;
    // The topmost replicated ancestor writes the whole tree; the others are then skipped as written.
    EngineEntity* top = listed;
    // Climbs as long as the parent is a game entity with a network id; a parent without one ends
    // the climb, as it could not be named in the frame.
    while (EngineEntity* parent = top->Parent()) {
      if (!parent->IsA(BaseEntity::s_class) || parent->NetworkId() == kNoNetworkId) break;
      top = parent;
    }
    WriteEntityTree(static_cast<BaseEntity&>(*top), delta, keyframe ? &full : nullptr);
  }
  delta.WriteCompactIndex(-1);
  // The delta goes in before the keyframe of the same moment. A seek continues with the frame
  // after the keyframe, so this order keeps it from applying the same delta again on top of the
  // full state.
  AddFrame(delta, REPLAY_FRAME_DELTA);
  if (keyframe) {
    full.WriteCompactIndex(-1);
    // A seek makes the level's startup entities again, so the keyframe must list those that were
    // gone by now; ReadKeyframeTail removes them.
    const Vector<u32>& removed = EntityList::RemovedLevelIds();
    full.WriteUInt32(removed.Size());
    for (u32 id : removed) full.WriteCompactIndex(static_cast<i32>(id));
    for (u32 slot = 0; slot < kPlayerSlots; ++slot) {
      const u32 held = s_playerSlots.networkId ? s_playerSlots.networkId(slot) : kNoNetworkId;
      if (held != kNoNetworkId) ++m_hookCounts.slots;
      // An empty slot is written as well, since the reader takes the slots by position and clears
      // those without an entity.
      full.WriteCompactIndex(static_cast<i32>(held));
    }
    AddFrame(full, REPLAY_FRAME_KEYFRAME);
  }
}

// The parent is written before its children, so that on playback it exists by the time a child's
// record refers to it by network id.
void ReplayManager::WriteEntityTree(BaseEntity& entity, BitStream& delta, BitStream* full) {
  WriteEntityState(entity, delta, full);
  for (EngineEntity* child = entity.FirstChild(); child; child = child->NextSibling())
    if (child->NetworkId() != kNoNetworkId && child->IsA(BaseEntity::s_class))
      WriteEntityTree(static_cast<BaseEntity&>(*child), delta, full);
}

namespace {

// Component ids are kept below 128, so 255 cannot be mistaken for one.
constexpr u8 kComponentSectionEnd = 255;
constexpr u32 kMaxComponents = 128;

// The entity's components in list order with ids below 128 (only those whose replication bit is set
// when `replicatedOnly`); `any` tells whether the entity has components at all.
u32 ComponentIds(const ReplayComponentHooks& hooks, EngineEntity& entity, bool replicatedOnly, u8* out, bool& any) {
  any = false;
  if (!hooks.components) return 0;
  u8 ids[kMaxComponents];
  bool replicated[kMaxComponents];
  const u32 count = hooks.components(entity, ids, replicated, kMaxComponents);
  // This counts the components before the filter. An entity that has components but none
  // replicated therefore still writes a section with just the end mark, which the reader, asking
  // the same hook, expects to find.
  any = count > 0;
  u32 n = 0;
  for (u32 i = 0; i < count && i < kMaxComponents; ++i)
    if (ids[i] < kMaxComponents && (replicated[i] || !replicatedOnly)) out[n++] = ids[i];
  return n;
}

// The index follows the payload and is not part of its announced length. The reader uses it to
// create an entity it does not have yet; 0xFFFF stands for an entity without a definition.
void WriteEntityDefIndex(BitStream& out, const EngineEntity& entity) {
  out.WriteU16(static_cast<u16>(entity.Def() ? entity.Def()->index : 0xFFFFu));
}

}  // namespace

void ReplayManager::WriteEntityState(BaseEntity& entity, BitStream& delta, BitStream* full) {
  if (entity.IsRemoved()) return;
  const u32 id = entity.NetworkId();
  RecordedState& s = m_entityStates[id];
  // An entity can be reached through its own place in the list and through its ancestor's tree.
  // The snapshot number marks it as written, so it gets one entry per snapshot.
  if (s.snapshot == m_snapshotCounter) return;
  s.id = id;
  s.snapshot = m_snapshotCounter;
  BitStream payload;
  BitStream copy;
  const bool hasBaseline = s.state.BytesUsed() != 0;
  s.state.readOffset = 0;
  BitStreamDelta writer(hasBaseline ? &s.state : nullptr, &copy, &payload, nullptr);
  SnapshotContext context;
  context.serverTime = GameClock();
  entity.WriteNetState(context, writer);
  bool anyComponents = false;
  u8 components[kMaxComponents];
  const u32 replicated = ComponentIds(s_components, entity, true, components, anyComponents);
  // The section follows the entity's own state in the same payload: an id and that component's
  // data in turn, then the end mark. The data has no length of its own, so write and read hooks
  // must use the same number of bits.
  if (anyComponents) {
    ++m_hookCounts.sections;
    m_hookCounts.components += replicated;
    for (u32 i = 0; i < replicated; ++i) {
      writer.WriteU8Sticky(components[i]);
      if (s_components.write) s_components.write(entity, components[i], context, writer);
    }
    writer.WriteU8Sticky(kComponentSectionEnd);
  }
  if (writer.changed) {
    delta.WriteCompactIndex(static_cast<i32>(id));
    AppendPayload(delta, payload);
    WriteEntityDefIndex(delta, entity);
    s.state.Swap(copy);
  }
  // The full entry is taken from the baseline after the swap, so it also covers an entity that did
  // not change in this snapshot.
  if (full && s.state.BytesUsed() != 0) {
    full->WriteCompactIndex(static_cast<i32>(id));
    AppendPayload(*full, s.state);
    WriteEntityDefIndex(*full, entity);
  }
}

// Copies the stream's bytes to the end of the blob and adds the record that points at them,
// stamped with the present m_replayTime.
void ReplayManager::AddFrame(const BitStream& stream, u32 type) {
  const u32 bytes = stream.BytesUsed();
  std::vector<u8>& blob = m_content.blob;
  // The sum is formed in 64 bits so that it cannot wrap below the limit. m_dataFull lets the
  // message through once and not at each dropped frame.
  if (u64(blob.size()) + bytes > m_dataLimit) {
    // A file above the reader's limit could never be played: the recording keeps what it has.
    if (!m_dataFull)
      CORE_LOG(LOG_ERROR, "ReplayManager::AddFrame(): replay data of '%s' reached %u bytes, later frames are dropped",
               m_path.c_str(), m_dataLimit);
    m_dataFull = true;
    return;
  }
  // The record takes the blob's size as its offset, so it has to be made before the bytes are
  // inserted.
  m_content.frames.push_back(ReplayFrame{m_replayTime, bytes, static_cast<u32>(blob.size()), type});
  // The blob grows by at least 1 MiB at a time, so that the many small frames do not each cause a
  // reallocation.
  if (blob.capacity() - blob.size() < bytes) blob.reserve(blob.size() + (bytes > 0x100000 ? bytes : 0x100000));
  const u8* data = stream.data;
  blob.insert(blob.end(), data, data + bytes);
  if (type == REPLAY_FRAME_KEYFRAME) m_keyframes.push_back(static_cast<u32>(m_content.frames.size() - 1));
}

void ReplayManager::RecordBroadcastMessage(const BitStream& message, bool reliable) {
  if (m_state != STATE_RECORDING || message.BytesUsed() == 0) return;
  // The first byte of a message is its id. Reading it is allowed because empty messages were
  // turned away above; ids under the limit are left out, and PlayMessageFrame applies the same
  // limit on playback.
  if (message.data[0] < kFirstRecordedMessageId) return;
  AddFrame(message, reliable ? REPLAY_FRAME_RELIABLE : REPLAY_FRAME_TRANSIENT);
}

void ReplayManager::RecordBroadcast(const BitStream& message, u32 reliability, bool replay) {
  // The replay flag outweighs the reliability: such a message is stored as persistent and repeated
  // after each jump to a later keyframe.
  if (replay)
    RecordPersistentMessage(message);
  else
    RecordBroadcastMessage(message, reliability == kNetReliableOrdered);
}

void ReplayManager::RecordPersistentMessage(const BitStream& message) {
  // LoadBytes gathers the frames of this type into m_persistent, from which JumpToKeyframe repeats
  // them.
  if (m_state != STATE_RECORDING || message.BytesUsed() == 0) return;
  if (message.data[0] < kFirstRecordedMessageId) return;
  AddFrame(message, REPLAY_FRAME_PERSISTENT);
}

void ReplayManager::StopRecording(bool save) {
  if (m_state != STATE_RECORDING) return;
  CORE_LOG(LOG_INFO, "ReplayManager::StopRecording: stop replay recording '%s'", m_path.c_str());
  CORE_LOG(LOG_INFO,
           "ReplayManager::StopRecording: keyframe player slots recorded %u, component sections written %u with %u "
           "components",
           m_hookCounts.slots, m_hookCounts.sections, m_hookCounts.components);
  // Saving has to come before the branch below, where Reset throws the frames away. With uploading
  // switched on, the local file is written only if the level asks for it.
  if (save && (replay_upload.Int() == 0 || m_level.repSaveLocal)) Save();
  const NetworkSystem* network = GNetworkSystem;
  // An active battle server keeps the recording, as clients may still fetch it through
  // SendReplayChunk, which answers in this state alone.
  if (network && network->IsActive() && network->SessionType() == kNetSessionBattleServer)
    m_state = STATE_KEPT_FOR_DOWNLOAD;
  else
    Reset();
}

// Registered ids are split into three ranges: 0 to 255 here, 256 to 511 for world systems, and 512
// upwards for entities. The pointer is kept without ownership and used at each snapshot, so the
// object has to live as long as the manager uses it. Registering rebuilds the states, which drops
// the baselines of a recording in progress.
void ReplayManager::RegisterStatic(u32 id, ReplayReplicable* object) {
  CORE_CHECK(id < 256 && object);
  m_statics.push_back(Registered{id, object});
  ResetRecordedStates();
}

void ReplayManager::RegisterWorldSystem(u32 id, ReplayReplicable* object) {
  CORE_CHECK(id >= 256 && id < 512 && object);
  m_worldSystems.push_back(Registered{id, object});
  ResetRecordedStates();
}

// Forgets all baselines, so the next write of an object is a full one and the next read expects a
// full one. The static states are rebuilt from the two registration lists; those lists themselves
// stay.
void ReplayManager::ResetRecordedStates() {
  m_entityStates.clear();
  m_entityStates.reserve(64);
  for (RecordedState* s : m_staticStates) delete s;
  m_staticStates.clear();
  for (const Registered& r : m_statics) {
    m_staticStates.push_back(new RecordedState);
    m_staticStates.back()->id = r.id;
    m_staticStates.back()->object = r.object;
  }
  for (const Registered& r : m_worldSystems) {
    m_staticStates.push_back(new RecordedState);
    m_staticStates.back()->id = r.id;
    m_staticStates.back()->object = r.object;
  }
}

// Ends recording or playback without saving or restoring the time scale; StopRecording and
// StopPlay do that first. The path, the registered objects and a running archive or download are
// left as they are.
void ReplayManager::Reset() {
  m_state = STATE_IDLE;
  m_dataFull = false;
  m_currentFrame = -1;
  m_playbackBase = 0;
  m_replayTime = 0;
  m_lastKeyframeTime = 0;
  m_snapshotCounter = 0;
  m_content.recordStartTime = 0;
  m_nextSnapshotTime = 0;
  CopyLevelLoadRequest(m_level, LevelLoadRequest());
  m_content.frames.clear();
  m_content.blob.clear();
  m_keyframes.clear();
  m_persistent.clear();
  m_recordParams.Clear();
  m_playbackCars.clear();
  m_seeks = 0;
  m_hookCounts = HookCounts();
  ResetRecordedStates();
  for (XmlDocument& scene : m_scenes) scene.Reset();
  m_startupEntities.clear();
}

// ---- playback

namespace {

CVar& TimeScale() {
  CVar* v = CVar::Find("timer_timeScale");
  CORE_CHECK(v != nullptr);
  return *v;
}

void SetTimeScaleClamped(f32 scale) {
  CVar& v = TimeScale();
  // The variable's own limits apply, so a request for 0 becomes its minimum if that is above 0.
  const f32 lo = v.Minimum().f, hi = v.Maximum().f;
  v.SetFloat(scale < lo ? lo : (scale > hi ? hi : scale));
}

}  // namespace

// Expects the replay's level to be loaded, because the startup entities are collected from the
// live entity list before the first frame can change it.
void ReplayManager::StartPlay() {
  m_state = STATE_PLAYING;
  m_currentFrame = -1;
  m_replayTime = 0;
  // PlayTick takes its position as the clock minus this base, so playback begins at 0.
  m_playbackBase = GameClock();
  // The user's time scale is saved before it is set to 1, and StopPlay puts it back.
  m_savedTimeScale = TimeScale().Float();
  SetTimeScaleClamped(1.0f);
  // Room for every slot's car and their replacements, so that the playback itself allocates nothing.
  m_playbackCars.clear();
  m_playbackCars.reserve(64);
  InitStartupNetworkEntities();
  CORE_LOG(LOG_INFO, "ReplayManager::StartPlay(): start replay '%s'", m_path.c_str());
}

// Remembers which networked entities the level began with and the scene element each came from, so
// that a seek can build them again. The live list supplies guid and network id, the scene files
// supply definition and element, and the guid joins the two.
void ReplayManager::InitStartupNetworkEntities() {
  static const char* const kSceneFiles[2] = {"scene.mxml", "scene_generated.mxml"};
  for (u32 i = 0; i < 2; ++i) {
    m_scenes[i].Reset();
    // A missing file leaves its document empty: a map without generated entities has none.
    m_scenes[i].LoadFile(FilePath::Join(m_level.mapPath.View(), kSceneFiles[i]).View());
  }
  m_startupEntities.clear();
  m_startupEntities.reserve(EntityList::Count());
  std::unordered_map<Guid, u32, GuidKeyHash> byGuid;
  for (u32 k = 0; k < EntityList::Count(); ++k) {
    EngineEntity* e = EntityList::GetByDenseIndex(k);
    if (!e || !e->m_levelFlag || e->NetworkId() == EntityList::kNone) continue;
    byGuid[e->m_guid] = static_cast<u32>(m_startupEntities.size());
    // The definition and the element are still empty here. An entity that no scene file names
    // keeps them empty, and the respawn logs an error if it finds no definition for it.
    m_startupEntities.push_back(StartupEntity{e->m_guid, e->NetworkId(), nullptr, XmlNode()});
  }
  const EntityDefTable* defs = EntityDefTable::Get();
  for (const XmlDocument& scene : m_scenes) {
    const XmlNode container = scene.Child("EntityContainer");
    for (XmlNode n = container ? container.FirstChildElement() : XmlNode(); n; n = n.NextSiblingElement()) {
      if (std::strcmp(n.Name(), "Entity") != 0) continue;
      const char* guidText = n.GetAttribute("Guid");
      // The text form of a guid has 36 characters; an element with any other length is passed over
      // without being parsed.
      if (std::strlen(guidText) != 36) continue;
      const auto found = byGuid.find(Guid::FromString(StringView(guidText)));
      if (found == byGuid.end()) continue;
      const char* def = n.GetAttribute("Def");
      if (defs && defs->Find(NameTable::Intern(StringView(def)))) {
        // The name and the node refer into the loaded scene documents, so m_scenes has to stay
        // loaded for as long as this list is used.
        m_startupEntities[found->second].def = def;
        m_startupEntities[found->second].node = n;
      } else {
        CORE_LOG(LOG_ERROR, "ReplayManager::InitStartupNetworkEntities: Unknown prototype: `%s`.", def);
      }
    }
  }
}

// Returns the number of roots removed, which can be smaller than the number of entities that went,
// as children go with their parent and are not gathered themselves.
u32 ReplayManager::RemoveNetworkEntities() {
  std::vector<EngineEntity*> going;
  going.reserve(EntityList::Count());
  for (u32 k = 0; k < EntityList::Count(); ++k) {
    EngineEntity* e = EntityList::GetByDenseIndex(k);
    if (e && e->NetworkId() != EntityList::kNone && !e->IsRemoved() && !e->Parent()) going.push_back(e);
  }
  // Removing walks the entity's children and may change the list: the roots are gathered first.
  for (EngineEntity* e : going)
    if (!e->IsRemoved()) e->Remove();
  EntityWorld* world = m_world ? m_world : GameLogic::IsInitialised() ? GameLogic::MainWorld() : nullptr;
  // The sweep is done before the caller makes the startup entities again, as those take the same
  // network ids.
  if (world && world->HasContainer()) world->Container().SweepPendingDeletes();
  return static_cast<u32>(going.size());
}

// Builds each startup entity from its scene element under its first network id, since the
// keyframe's entries and player slots refer to it by that id. One that cannot be made is logged
// and skipped, so the result may be below the list's size.
u32 ReplayManager::RespawnStartupNetworkEntities() {
  u32 made = 0;
  EntityWorld* world = m_world ? m_world : GameLogic::IsInitialised() ? GameLogic::MainWorld() : nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  for (const StartupEntity& r : m_startupEntities) {
    const char* name = r.def ? r.def : "";
    const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
    if (!def) {
      CORE_LOG(LOG_ERROR, "ReplayManager::RespawnStartupNetworkEntities: Unknown def `%s`.", name);
      continue;
    }
    EngineEntity* e = world && world->HasContainer() ? world->Container().ReadEntityFromXml(r.node, def, &r.networkId)
                                                     : nullptr;
    if (!e) {
      CORE_LOG(LOG_ERROR, "ReplayManager::RespawnStartupNetworkEntities: Failed to spawn entity with def `%s`.", name);
      continue;
    }
    // As the level's load made it: a game entity takes the element's attributes its Spawn leaves.
    if (!e->IsRemoved() && e->IsA(BaseEntity::s_class)) e->ApplyLevelAttributes(r.node);
    ++made;
  }
  return made;
}

void ReplayManager::PlayMessageFrame(u32 frame) {
  const ReplayFrame& f = m_content.frames[frame];
  // An empty frame has no id byte to look at. Offset and size need no check here, because
  // ReadReplay refuses a file with a frame outside the blob.
  if (f.size == 0) return;
  BitStream message(m_content.blob.data() + f.offset, f.size);
  if (message.data[0] < kFirstRecordedMessageId) return;
  if (m_messageHandler) m_messageHandler(message, m_messageUser);
}

// Applies one snapshot frame to the live objects, entry by entry. A damaged entry ends the frame,
// and what was applied before it stays in place.
void ReplayManager::ReadSnapshotFrame(u32 frame) {
  const ReplayFrame& f = m_content.frames[frame];
  BitStream in(f.size ? m_content.blob.data() + f.offset : nullptr, f.size);
  u64 clockBits = 0;
  u32 serverFrame = 0;
  if (!in.Read64(clockBits) || !in.ReadUInt32(serverFrame)) return;
  std::memcpy(&m_replayedServerTime, &clockBits, sizeof(clockBits));
  for (;;) {
    const u32 before = in.readOffset;
    const i32 id = in.ReadCompactIndex();
    if (in.readOffset == before || !in.m_lastReadOK) return;  // a damaged frame: the rest is left
    if (id == -1) break;
    u32 length = 0;
    // The bit count is formed in 64 bits: a damaged length of 0x20000000 bytes times 8 would be 0
    // in 32 bits and pass the test.
    if (!in.ReadUInt32(length) || u64(length) * 8 > in.BitsLeftToRead()) return;
    const u32 payloadStart = in.readOffset;
    // The cursor moves past the whole payload before it is read, so an entry for an unknown
    // object, or one read only in part, cannot shift the entries after it.
    in.readOffset += length * 8;
    if (static_cast<u32>(id) >= 512) {
      u16 def = 0;
      if (!in.ReadU16(def)) return;
      BitStream payload;
      payload.AppendRange(in, payloadStart, length * 8);
      if (!ReadEntityEntry(static_cast<u32>(id), payload, def)) return;
      continue;
    }
    RecordedState* state = nullptr;
    for (RecordedState* s : m_staticStates)
      if (s->id == static_cast<u32>(id)) state = s;
    if (!state) {
      CORE_LOG(LOG_ERROR, "ReplayManager::ReadSnapshotFrame(): can't find replicable object for guid %d", id);
      continue;
    }
    BitStream payload;
    // The payload is copied into a stream of its own, so a faulty read runs into that stream's end
    // and not into the next entry.
    payload.AppendRange(in, payloadStart, length * 8);
    BitStream copy;
    state->state.readOffset = 0;
    BitStreamDelta reader(state->state.BytesUsed() ? &state->state : nullptr, &copy, nullptr, &payload);
    const u32 channels = state->object->ReplicationChannelCount();
    for (u32 c = 0; c < channels && !reader.failed; ++c) state->object->ReadReplicationChannel(c, reader);
    // After a failed read the old baseline stays.
    if (!reader.failed) state->state.Swap(copy);
  }
  // A delta frame ends with the -1; only a keyframe goes on with the removed entities and the
  // player slots.
  if (f.type == REPLAY_FRAME_KEYFRAME) ReadKeyframeTail(in);
}

// Brings one entity up to date from its entry and creates it first if it is not there. The result
// tells whether the rest of the frame can be used: false for a damaged entry, true for an entity
// that could not be made, since its bytes have already been skipped.
bool ReplayManager::ReadEntityEntry(u32 networkId, BitStream& payload, u16 defIndex) {
  RecordedState& s = m_entityStates[networkId];
  s.id = networkId;
  EngineEntity* live = EntityList::GetByNetworkId(networkId);
  // An entity of another class under this id cannot take the state, so it counts as not there.
  if (live && !live->IsA(BaseEntity::s_class)) live = nullptr;
  bool created = false;
  if (!live) {
    const EntityDefTable* defs = EntityDefTable::Get();
    // The bound also turns away 0xFFFF, written for an entity without a definition, as long as the
    // table is no larger than that.
    const EntityDef* def = defs && defIndex < defs->Count() ? defs->At(defIndex) : nullptr;
    EntityWorld* world = m_world ? m_world : GameLogic::IsInitialised() ? GameLogic::MainWorld() : nullptr;
    if (def && world && world->HasContainer())
      live = world->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, 1, nullptr, Transform(), 0,
                                             &networkId, false);
    if (live && live->NetworkId() != networkId) {
      // A side that hands out its own ids (not a battle client) would make it again at every entry.
      CORE_LOG(LOG_ERROR, "ReplayManager::ReadSnapshotFrame(): entity %u was made under network id %u", networkId,
               live->NetworkId());
      live->Remove();
      live = nullptr;
    }
    if (!live) {
      // The entity cannot be made here: its entry is passed over and its state starts again.
      CORE_LOG(LOG_ERROR, "ReplayManager::ReadSnapshotFrame(): can't create entity %u with definition %u", networkId,
               static_cast<u32>(defIndex));
      BitStream none;
      s.state.Swap(none);
      return true;
    }
    created = true;
  }
  BaseEntity& entity = static_cast<BaseEntity&>(*live);
  BitStream copy;
  s.state.readOffset = 0;
  BitStreamDelta reader(s.state.BytesUsed() ? &s.state : nullptr, &copy, nullptr, &payload);
  SnapshotContext context;
  context.continuousUpdate = !created;  // a new entity takes its state at once
  context.serverTime = m_replayedServerTime;
  // Records name other replicated entities by network id (a part its car): without the lookup no part
  // was attached to its car and every car played back as loose parts.
  context.lookup.find = [](void*, u32 id) -> EngineEntity* {
    EngineEntity* e = EntityList::GetByNetworkId(id);
    return e && !e->IsRemoved() ? e : nullptr;
  };
  if (!entity.ReadNetState(context, reader) || reader.failed) return false;
  bool anyComponents = false;
  u8 components[kMaxComponents];
  // Every component hears whether the entry carries data for it.
  const u32 count = ComponentIds(s_components, entity, false, components, anyComponents);
  if (anyComponents) {
    // The ids in the entry are matched against the entity's own list, both rising. With components
    // 3, 7 and 9 and data for 7, component 3 is told there is none, 7 reads its data, the end mark
    // follows, and 9 is told there is none.
    u8 next = reader.ReadU8Sticky();
    u32 last = 0;
    for (u32 i = 0; i < count && !reader.failed; ++i) {
      const bool has = next == components[i];
      if (s_components.read) s_components.read(entity, components[i], context, reader, has);
      if (!has) continue;
      ++m_hookCounts.components;
      last = next;
      next = reader.ReadU8Sticky();
      if (next != kComponentSectionEnd && next <= last) break;  // ids must rise
    }
    // An id that the entity's list does not hold is matched by nothing, so it is still waiting
    // here and the entry counts as damaged. An id that fails to rise ends up here too.
    if (reader.failed || next != kComponentSectionEnd) {
      CORE_LOG(LOG_ERROR, "ReplayManager::ReadSnapshotFrame(): damaged component section of entity %u; frame left",
               networkId);
      return false;
    }
    ++m_hookCounts.sections;
  }
  if (reader.failed) return false;
  // The baseline is replaced only after state and components have both been read; the early
  // returns above leave the old one in place.
  s.state.Swap(copy);
  // Cars seen in playback are remembered with their first position for the report in StopPlay. The
  // list stops at the capacity StartPlay reserved, so cars beyond that are shown but not counted.
  if (m_state == STATE_PLAYING && AsCar(&entity)) {
    bool known = false;
    for (const PlaybackCar& c : m_playbackCars) known = known || c.networkId == networkId;
    if (!known && m_playbackCars.size() < m_playbackCars.capacity()) {
      const Vec3 at = entity.GetTransform().position;
      m_playbackCars.push_back(PlaybackCar{networkId, {at.x, at.y, at.z}, 0.0f});
    }
  }
  return true;
}

void ReplayManager::ReadKeyframeTail(BitStream& in) {
  u32 removed = 0;
  if (!in.ReadUInt32(removed)) return;
  for (u32 i = 0; i < removed; ++i) {
    const u32 before = in.readOffset;
    const i32 id = in.ReadCompactIndex();
    if (in.readOffset == before || !in.m_lastReadOK) return;
    // The seek has just made this startup entity again, although it was already gone when the
    // keyframe was written.
    EngineEntity* entity = EntityList::GetByNetworkId(static_cast<u32>(id));
    if (entity && entity->IsA(BaseEntity::s_class)) {
      entity->Remove();
    } else {
      CORE_LOG(LOG_ERROR,
               "ReplayManager::ReadSnapshotFrame: Trying to remove startup network entity %d but it doesn't exist.", id);
    }
  }
  for (u32 slot = 0; slot < kPlayerSlots; ++slot) {
    const u32 before = in.readOffset;
    const i32 id = in.ReadCompactIndex();
    if (in.readOffset == before || !in.m_lastReadOK) return;
    // Each slot is set, also with the id that means none, so that a slot empty at the keyframe
    // does not keep an entity from before the seek. The entities named here were made by the
    // entries earlier in the frame.
    if (s_playerSlots.set) s_playerSlots.set(slot, EntityList::LevelSerial(), static_cast<u32>(id));
    if (static_cast<u32>(id) == kNoNetworkId) continue;
    ++m_hookCounts.slots;
    EngineEntity* held = EntityList::GetByNetworkId(static_cast<u32>(id));
    if (held && !held->IsRemoved()) ++m_hookCounts.slotsResolved;
  }
}

// Plays the frames that follow m_currentFrame and lie strictly before the position; one stamped
// exactly with it waits for the next call. Keyframes are passed over, because the deltas have
// already brought the same state.
void ReplayManager::PlayFramesBelow(f32 position, bool skipTransient) {
  m_replayTime = position;
  const i32 count = static_cast<i32>(m_content.frames.size());
  while (m_currentFrame + 1 < count) {
    const u32 next = static_cast<u32>(m_currentFrame + 1);
    const ReplayFrame& f = m_content.frames[next];
    if (!(f.time < position)) break;
    if (f.type == REPLAY_FRAME_RELIABLE || f.type == REPLAY_FRAME_PERSISTENT ||
        (f.type == REPLAY_FRAME_TRANSIENT && !skipTransient))
      PlayMessageFrame(next);
    else if (f.type == REPLAY_FRAME_DELTA)
      ReadSnapshotFrame(next);
    m_currentFrame = static_cast<i32>(next);
    // After the last frame the time scale is set to its lowest, which holds the picture at the
    // end. Playback is not stopped; a seek is still possible.
    if (m_currentFrame == count - 1) SetPlaybackSpeed(0);
  }
}

void ReplayManager::PlayUntil(f32 position, bool skipTransient) {
  if (m_state != STATE_PLAYING) return;
  PlayFramesBelow(position, skipTransient);
}

void ReplayManager::PlayTick() {
  if (m_state != STATE_PLAYING) return;
  PlayUntil(static_cast<f32>(GameClock() - m_playbackBase), false);
  // How far each shown car has gone (its replica moves between the snapshots too).
  for (PlaybackCar& c : m_playbackCars) {
    EngineEntity* e = EntityList::GetByNetworkId(c.networkId);
    if (!e || e->IsRemoved() || !AsCar(e)) continue;
    const Vec3 at = e->GetTransform().position;
    // This is the straight distance from where the car was first seen, not the path driven: a car
    // that goes 50 m out and comes back keeps 50.
    const f32 d = (at - Vec3(c.first[0], c.first[1], c.first[2])).Length();
    if (std::isfinite(d) && d > c.farthest) c.farthest = d;
  }
}

u32 ReplayManager::PlaybackCarsMoved(f32 metres) const {
  u32 n = 0;
  for (const PlaybackCar& c : m_playbackCars) n += c.farthest > metres;
  return n;
}

// Rebuilds the world as it was at a keyframe, given by its index in the frame list and not in
// m_keyframes. The order matters: the baselines are dropped, the level's startup entities are
// restored, the slots are emptied, earlier persistent messages are repeated, and the full state is
// read over that.
void ReplayManager::JumpToKeyframe(u32 keyframe) {
  m_replayTime = m_content.frames[keyframe].time;
  m_currentFrame = static_cast<i32>(keyframe);
  // Moves the base so that playback runs on from the keyframe: with the clock at 500 and a
  // keyframe at 42 the base is 458, and half a second later PlayTick plays up to 42.5.
  m_playbackBase = GameClock() - static_cast<f64>(static_cast<f32>(m_replayTime));
  // Keyframe payloads were written without a baseline and have to be read without one.
  ResetRecordedStates();
  // The world as the level began (what came and went since is the keyframe's to say), the slots empty.
  m_lastSeekRemoved = RemoveNetworkEntities();
  m_lastSeekRespawned = RespawnStartupNetworkEntities();
  if (GameplayRules_Kep* rules = GameplayRules_Kep::Current())
    for (u32 slot = 0; slot < kPlayerSlots; ++slot) rules->ResetPlayerSlot(slot);
  // Only messages before the keyframe are repeated; later ones come up again when normal playback
  // reaches them.
  for (u32 p : m_persistent)
    if (p < keyframe) PlayMessageFrame(p);
  ReadSnapshotFrame(keyframe);
}

// Goes to the last keyframe at or before the given frame: with keyframes at 1, 40 and 80, frame 75
// leads to 40. Nothing happens when the frame is out of range or no keyframe comes that early.
void ReplayManager::SeekToFrame(i32 frame) {
  if (m_state != STATE_PLAYING || frame < 0 || frame >= static_cast<i32>(m_content.frames.size())) return;
  i32 keyframe = -1;
  if (m_content.frames[frame].type == REPLAY_FRAME_KEYFRAME) {
    keyframe = frame;
  } else {
    for (u32 k : m_keyframes)
      if (static_cast<i32>(k) <= frame) keyframe = static_cast<i32>(k);
  }
  if (keyframe < 0) return;
  JumpToKeyframe(static_cast<u32>(keyframe));
}

// Reaches a time in two steps: a jump to the keyframe before it, then the frames from there up to
// the position, without the transient messages. For 75 s with a keyframe at 60 s, the 15 s in
// between are played in this one call.
void ReplayManager::Seek(f32 position) {
  if (m_state != STATE_PLAYING) return;
  i32 target = -1;
  for (u32 i = 0; i < m_content.frames.size(); ++i)
    if (!(m_content.frames[i].time > position)) target = static_cast<i32>(i);
  const f32 from = m_replayTime;
  // SeekToFrame may return without a jump, and the log below would then show the counts of an
  // earlier seek.
  m_lastSeekRemoved = m_lastSeekRespawned = 0;
  SeekToFrame(target);
  const f32 keyframeTime = m_currentFrame >= 0 ? m_content.frames[static_cast<u32>(m_currentFrame)].time : 0.0f;
  PlayFramesBelow(position, true);
  // PlayFramesBelow has set m_replayTime to the position, so the base is taken again from there;
  // the one set by the jump belongs to the keyframe's time.
  m_playbackBase = GameClock() - static_cast<f64>(static_cast<f32>(m_replayTime));
  ++m_seeks;
  CORE_LOG(LOG_INFO,
           "ReplayManager::Seek(): from %.2f s to %.2f s through the keyframe at %.2f s, frame %d of %u; entities "
           "removed %u, startup ones made again %u of %u",
           from, m_replayTime, keyframeTime, m_currentFrame + 1, static_cast<u32>(m_content.frames.size()),
           m_lastSeekRemoved, m_lastSeekRespawned, static_cast<u32>(m_startupEntities.size()));
}

void ReplayManager::StepToPreviousKeyframe() {
  if (m_state != STATE_PLAYING) return;
  const i32 current = m_currentFrame < 0 ? 0 : m_currentFrame;
  u32 k = 0;
  for (u32 i = 0; i < m_keyframes.size(); ++i)
    if (static_cast<i32>(m_keyframes[i]) <= current) k = i;
  // Here k is the keyframe playback last passed, and the jump goes to the one before it: with
  // keyframes at 1, 40 and 80, frame 75 steps back to 1. At the first keyframe nothing happens.
  if (k > 0) JumpToKeyframe(m_keyframes[k - 1]);
}

void ReplayManager::StepToNextKeyframe() {
  if (m_state != STATE_PLAYING) return;
  const i32 current = m_currentFrame < 0 ? 0 : m_currentFrame;
  u32 k = 0;
  for (u32 i = 0; i < m_keyframes.size(); ++i)
    if (static_cast<i32>(m_keyframes[i]) <= current) k = i;
  if (k + 1 < m_keyframes.size()) JumpToKeyframe(m_keyframes[k + 1]);
}

void ReplayManager::SetPlaybackSpeed(f32 scale) {
  if (m_state == STATE_PLAYING) SetTimeScaleClamped(scale);
}

// The reports read the counters and the frames, and the time scale needs its saved value, so Reset
// has to come last.
void ReplayManager::StopPlay() {
  if (m_state != STATE_PLAYING) return;
  f32 farthest = 0.0f;
  for (const PlaybackCar& c : m_playbackCars) farthest = std::max(farthest, c.farthest);
  const f32 length = m_content.frames.empty() ? 0.0f : m_content.frames.back().time;
  CORE_LOG(LOG_INFO,
           "ReplayManager::StopPlay(): played '%s' to %.1f s of %.1f s, frame %d of %u; cars %u, moved over 1 m %u, "
           "farthest %.1f m; seeks %u",
           m_path.c_str(), m_replayTime, length, m_currentFrame + 1, static_cast<u32>(m_content.frames.size()),
           PlaybackCarCount(), PlaybackCarsMoved(1.0f), farthest, m_seeks);
  CORE_LOG(LOG_INFO,
           "ReplayManager::StopPlay(): keyframe player slots restored %u (%u found their entity), component "
           "sections read %u with %u components",
           m_hookCounts.slots, m_hookCounts.slotsResolved, m_hookCounts.sections, m_hookCounts.components);
  SetTimeScaleClamped(m_savedTimeScale);
  Reset();
}

// ---- download

ResultFuture ReplayManager::StartDownload() {
  // m_expectedChunk is -1 while no download runs and otherwise the index of the chunk being waited
  // for.
  if (m_expectedChunk >= 0) return MakeFailedFuture<DictValue>(ErrorCode::PENDING);
  m_totalSize = 0;
  m_expectedChunk = 0;
  RequestChunk(0);
  // A promise still held without a result breaks its future when it goes.
  m_downloadPromise.Release();
  return m_downloadPromise.GetFuture();
}

// The deadline is renewed with each request, so the timeout applies to a single chunk and not to
// the whole file.
void ReplayManager::RequestChunk(u32 index) {
  BitStream request;
  request.WriteU8(kReplayChunkMessageId);
  request.WriteUInt32(index);
  if (m_link) m_link->SendToServer(request);
  m_deadline = RealClock() + kReplayChunkTimeoutSeconds;
}

void ReplayManager::SendReplayChunk(u32 clientSlot, u32 chunkIndex) {
  if (m_state != STATE_KEPT_FOR_DOWNLOAD) return;
  // The file is built at the first request and the following chunks are cut from the same bytes,
  // so that the pieces a client receives fit together.
  if (m_transfer.empty()) WriteReplay(m_transfer);
  const u32 total = static_cast<u32>(m_transfer.size());
  const StringView name = PathFileName(m_path.View());
  const u64 start = u64(kReplayChunkSize) * chunkIndex;
  // If chunks were 1000 bytes and the file 2500, index 2 would start at 2000 and give the last
  // 500, with the final flag false. Index 3 would start past the end and give an empty chunk,
  // which the client refuses.
  const u32 length =
      start < total ? static_cast<u32>(total - start < kReplayChunkSize ? total - start : kReplayChunkSize) : 0;
  BitStream answer;
  answer.WriteU8(kReplayChunkMessageId);
  answer.WriteCString(name.ptr, name.len);
  answer.WriteUInt32(total);
  answer.WriteUInt32(chunkIndex);
  answer.WriteUInt32(length);
  if (length) answer.WriteBits(m_transfer.data() + start, length * 8);
  answer.WriteBool(length != 0 && start + length < total);
  if (m_link) m_link->SendToClient(clientSlot, answer);
}

// Ends a running download with the given code and does nothing when none runs. Clearing
// m_expectedChunk makes answers that arrive late be ignored and lets StartDownload begin anew.
void ReplayManager::FailDownload(ErrorCode code) {
  if (m_expectedChunk < 0) return;
  m_expectedChunk = -1;
  if (m_downloadPromise.HasState() && !m_downloadPromise.HasResult()) m_downloadPromise.SetError(code);
}

void ReplayManager::DownloadChunkReceive(BitStream& message) {
  u8 id = 0;
  message.ReadU8(id);
  char name[kMaxDownloadNameBytes];
  name[0] = 0;
  const bool nameRead = message.ReadCString(name, kMaxDownloadNameBytes);
  u32 total = 0;
  u32 index = 0;
  message.ReadUInt32(total);
  // An answer for another chunk, or one that comes when no download runs, is dropped without
  // ending the download. So is a message too short to hold its index; the deadline then decides.
  if (!message.ReadUInt32(index) || m_expectedChunk < 0 || index != static_cast<u32>(m_expectedChunk)) return;

  u32 length = 0;
  const bool lengthRead = message.ReadUInt32(length);
  const StringView nameView(name, static_cast<u32>(strnlen(name, kMaxDownloadNameBytes)));
  const u64 start = u64(kReplayChunkSize) * index;
  // The checks run in this order and the first that applies names the reason. The total is held
  // under the reader's limit before it is used to reserve memory. Chunk 0 is exempt from the
  // position check, because m_transfer may still hold bytes from an earlier transfer and is
  // cleared only below.
  const char* refusal = nullptr;
  if (!nameRead || !lengthRead)
    refusal = "the answer is cut short";
  else if (!IsBareReplayFileName(nameView))
    refusal = "the file name is not a bare name";
  else if (total > kReplayMaxDataSize)
    refusal = "the total size is above 512 MiB";
  else if (index > 0 && total != m_totalSize)
    refusal = "the total size changed";
  else if (length == 0 || total == 0 || length > total || length > kReplayChunkSize)
    refusal = "the chunk is empty or too long";
  else if (start != m_transfer.size() && index > 0)
    refusal = "the chunk does not follow the bytes received";
  else if (start + length > total)
    refusal = "the chunk reaches past the total size";
  if (refusal) {
    CORE_LOG(LOG_ERROR, "ReplayManager::DownloadChunkReceive(): failed to download replay chunk %d (%s)",
             static_cast<i32>(index), refusal);
    FailDownload(ErrorCode::GENERIC);
    return;
  }
  m_totalSize = total;
  if (index == 0) {
    m_transfer.clear();
    m_transfer.reserve(total);
  }
  const size_t at = m_transfer.size();
  m_transfer.resize(at + length);
  // The vector is enlarged first and read into directly; if the message runs short, it is cut back
  // so that no unread bytes stay at its end.
  if (!message.ReadBits(m_transfer.data() + at, length * 8)) {
    m_transfer.resize(at);
    CORE_LOG(LOG_ERROR, "ReplayManager::DownloadChunkReceive(): failed to download replay chunk %d (%s)",
             static_cast<i32>(index), "the message holds fewer bytes than its length");
    FailDownload(ErrorCode::GENERIC);
    return;
  }
  const bool more = message.ReadBool();
  if (more) {
    // The server wants to send more although the announced total is reached; going on would mean
    // requesting chunks that cannot fit.
    if (m_transfer.size() >= total) {
      CORE_LOG(LOG_ERROR, "ReplayManager::DownloadChunkReceive(): failed to download replay chunk %d (%s)",
               static_cast<i32>(index), "more bytes announced past the total size");
      FailDownload(ErrorCode::GENERIC);
      return;
    }
    ++m_expectedChunk;
    RequestChunk(static_cast<u32>(m_expectedChunk));
    return;
  }
  if (m_transfer.size() != total) {
    CORE_LOG(LOG_ERROR, "ReplayManager::DownloadChunkReceive(): failed to download replay chunk %d (%s)",
             static_cast<i32>(index), "the last chunk ends before the total size");
    FailDownload(ErrorCode::GENERIC);
    return;
  }
  FinishDownload(nameView);
}

void ReplayManager::FinishDownload(StringView fileName) {
  // The extension is replaced whatever the server called the file, so the download is stored as a
  // replay.
  const FilePath path = ReplayPathFor(ReplaysFolder(), fileName);
  FileHandle file = FileSystem::OpenFile(path.View(), 1, 0);
  bool written = false;
  if (file) {
    written = file.Write(m_transfer.data(), static_cast<u32>(m_transfer.size())) == m_transfer.size();
    file.Close();
  }
  if (!written) {
    CORE_LOG(LOG_ERROR, "ReplayManager::DownloadChunkReceive(): failed to create replay file %s", path.c_str());
    FailDownload(ErrorCode::GENERIC);
    return;
  }
  // The path is set before the promise is settled, so that whoever waits for the result can read
  // it at once.
  m_downloadedPath = path;
  m_expectedChunk = -1;
  if (m_downloadPromise.HasState() && !m_downloadPromise.HasResult()) m_downloadPromise.SetOk();
}

void ReplayManager::CheckDownloadTimeout() {
  if (m_expectedChunk >= 0 && RealClock() >= m_deadline) FailDownload(ErrorCode::TIMEOUT);
}

void ReplayManager::CancelDownload() { FailDownload(ErrorCode::OPERATION_CANCELLED); }

void ReplayPlayCommand(ReplayManager& manager, const CmdArgs& args) {
  FilePath path;
  // Without an argument the file "replay.qzreplay" of the replays folder is played. A given path
  // is used as it stands, without the folder or the extension being added, and is cut to fit.
  if (args.Count() < 2) {
    path = PathJoin(manager.ReplaysFolder().View(), "replay");
    path.Append(kReplayExtension);
  } else {
    path.Assign(args.Arg(1).Sub(0, kMaxPath - 1));
  }
  const ErrorCode code = manager.Load(path.View());
  if (code != ErrorCode::OK)
    CORE_LOG(LOG_ERROR, "Replay load error: %s. %s", ErrorCodeName(code), ErrorCodeMessage(code));
}

void ReplayArchiveCommand(ReplayManager& manager, const CmdArgs& args) {
  if (manager.GetState() == ReplayManager::STATE_IDLE) {
    CORE_LOG(LOG_ERROR, "Replay archive: no replay is recorded or played");
    return;
  }
  FilePath name;
  const bool named = args.Count() >= 2;
  // A name that is too long is refused and not shortened, as the archive would otherwise appear
  // under a name nobody asked for.
  if (named && args.Arg(1).len >= kMaxPath) {
    CORE_LOG(LOG_ERROR, "Replay archive: the name is longer than %u characters", kMaxPath - 1);
    return;
  }
  if (named) {
    name.Assign(args.Arg(1));
  } else {
    // The replay's own file name, its extension replaced.
    StringView own = manager.Path();
    for (u32 i = own.len; i > 0; --i)
      if (own.ptr[i - 1] == '/' || own.ptr[i - 1] == '\\') {
        own = own.Sub(i, own.len - i);
        break;
      }
    const StringView ext(kReplayExtension);
    // A replay at "/r/arena_77.qzreplay" is archived as "arena_77.zip". A name made of the
    // extension alone is not stripped, since nothing would be left.
    if (own.len > ext.len && own.Sub(own.len - ext.len, ext.len) == ext) own = own.Sub(0, own.len - ext.len);
    // The 5 leaves room for ".zip" and the terminator.
    name.Assign(own.Sub(0, std::min<u32>(own.len, kMaxPath - 5)));
    name.Append(".zip");
  }
  // The archive stays inside the replays folder: a name with a folder part is refused.
  if (!IsBareReplayFileName(name.View())) {
    CORE_LOG(LOG_ERROR, "Replay archive: '%s' is no file name of the replays folder", name.c_str());
    return;
  }
  // A viewer who only plays has no replays folder yet: the archive makes it.
  const FilePath folder = manager.ReplaysFolder();
  if (!FileSystem::IsDirectory(folder.View()) && !FileSystem::CreateDirectory(folder.View())) {
    CORE_LOG(LOG_ERROR, "Replay archive: the replays folder '%s' cannot be made", folder.c_str());
    return;
  }
  const FilePath path = PathJoin(folder.View(), name.View());
  ResultFuture future = manager.ArchiveReplay(path.View());
  // A future that is ready at once with an error means the request was turned down, for instance
  // because another archive is running. The outcome of an accepted one is not reported here.
  if (future.IsReady() && future.Code() != ErrorCode::OK)
    CORE_LOG(LOG_ERROR, "Replay archive: %s. %s", ErrorCodeName(future.Code()), ErrorCodeMessage(future.Code()));
  else
    CORE_LOG(LOG_INFO, "Replay archive: writing '%s'", path.c_str());
}

void ReplaySeekCommand(ReplayManager& manager, const CmdArgs& args) {
  if (args.Count() < 2) return;
  // The argument is a position in seconds. Text that is no number is read by atof as 0.
  manager.Seek(static_cast<f32>(std::atof(args.ArgText(1))));
}
