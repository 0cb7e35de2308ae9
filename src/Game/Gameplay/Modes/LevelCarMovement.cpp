/*
 * Plays recorded car paths back onto entities. Loading a level parses its movement files into
 * records of timed frames, and a started playback ties an entity handle to a record index, a start
 * time and a speed. Step then turns game time into record time and sets the entity on the newest
 * frame already due, without blending between frames. Playbacks refer to records by index, so
 * loading a level drops both lists together.
 */
#include "Game/Gameplay/Modes/LevelCarMovement.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Text/FilePath.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Car/Car.h"

namespace {
constexpr u32 kHeaderBytes = 12;
// Seven 32-bit floats: the time, then three for the position and three for the direction.
constexpr u32 kFrameBytes = 7 * 4;

u32 ReadU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
f32 ReadF32(const u8* p) {
  const u32 bits = ReadU32(p);
  f32 v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

// Returns how many records are held afterwards; refused files are logged and don't stop the rest
// from loading.
u32 LevelCarMovement::LoadLevel(StringView levelFolder) {
  m_records.clear();
  m_drives.clear();
  m_framesPlaced = m_playbacksEnded = 0;
  const FilePath folder = PathJoin(levelFolder, StringView("movementrecords"));
  FileSystem::ForEachFile(folder.View(), StringView(".bin"), [this](const char* path, u32) {
    u8* data = nullptr;
    u64 size = 0;
    if (FileSystem::ReadWholeFile(StringView(path), &data, &size)) AddRecord(PathBaseName(StringView(path)), data, size);
    if (data) GlobalHeap::Free(data);
    return true;
  });
  return RecordCount();
}

// Copies what it needs out of `data`, so the caller keeps ownership of the buffer and may free it
// right after the call.
bool LevelCarMovement::AddRecord(StringView name, const u8* data, u64 size) {
  const String text(name);
  const auto refuse = [&](const char* why) {
    CORE_LOG(LOG_WARNING, "car movement record '%s': %s; not used", text.c_str(), why);
    return false;
  };
  if (!data || size < kHeaderBytes || std::memcmp(data, "DVMR", 4) != 0) return refuse("not a movement record");
  if (ReadU32(data + 4) != kVersion) return refuse("of another version");
  const u32 count = ReadU32(data + 8);
  if (count == 0 || count > kMaxFrames) return refuse("without frames or with too many");
  // An exact match keeps every frame read below inside the buffer: two frames need 12 + 2 * 28 =
  // 68 bytes.
  if (size != kHeaderBytes + u64(count) * kFrameBytes) return refuse("its frames do not fill the file");
  Record record;
  record.name = text;
  record.frames.resize(count);
  f32 last = 0.0f;
  for (u32 i = 0; i < count; ++i) {
    const u8* p = data + kHeaderBytes + u64(i) * kFrameBytes;
    Frame& f = record.frames[i];
    f.time = ReadF32(p);
    f.position = Vec3(ReadF32(p + 4), ReadF32(p + 8), ReadF32(p + 12));
    f.direction = Vec3(ReadF32(p + 16), ReadF32(p + 20), ReadF32(p + 24));
    // Times may repeat but never go back, and with `last` starting at 0 none is negative. Step's
    // forward search relies on this order.
    if (!std::isfinite(f.time) || f.time < last || !Finite(f.position) || !Finite(f.direction))
      return refuse("a frame's time or pose is not usable");
    // Place normalizes the direction, so a length under about 1e-6 is refused here.
    if (f.direction.LengthSq() < 1e-12f) return refuse("a frame has no direction");
    last = f.time;
  }
  // A later file of the same name replaces the earlier record.
  const i32 existing = FindRecord(name);
  if (existing >= 0)
    m_records[static_cast<size_t>(existing)] = std::move(record);
  else
    m_records.push_back(std::move(record));
  return true;
}

i32 LevelCarMovement::FindRecord(StringView name) const {
  for (size_t i = 0; i < m_records.size(); ++i)
    if (m_records[i].name.View() == name) return static_cast<i32>(i);
  return -1;
}

// The -1 for an unknown record also makes the frame getters' range check fail, so they need no
// record check of their own.
i32 LevelCarMovement::GetFrameCount(i32 record) const {
  if (record < 0 || static_cast<size_t>(record) >= m_records.size()) return -1;
  return static_cast<i32>(m_records[static_cast<size_t>(record)].frames.size());
}

f32 LevelCarMovement::GetFrameTime(i32 record, i32 frame) const {
  const i32 count = GetFrameCount(record);
  if (frame < 0 || frame >= count) return 0.0f;
  return m_records[static_cast<size_t>(record)].frames[static_cast<size_t>(frame)].time;
}

bool LevelCarMovement::GetFramePosDir(i32 record, i32 frame, Vec3& position, Vec3& direction) const {
  const i32 count = GetFrameCount(record);
  if (frame < 0 || frame >= count) return false;
  const Frame& f = m_records[static_cast<size_t>(record)].frames[static_cast<size_t>(frame)];
  position = f.position;
  direction = f.direction;
  return true;
}

// False means an unknown record. A null entity starts nothing but still returns true when the
// record exists. An entity has at most one playback, so starting again replaces the running one.
bool LevelCarMovement::StartPlay(EngineEntity* entity, StringView recordName, f32 playSpeed) {
  const i32 record = FindRecord(recordName);
  if (record < 0) return false;
  if (!entity) return true;
  Drive drive;
  drive.entity = entity->Handle();
  drive.playback.record = record;
  drive.playback.frame = 0;
  drive.playback.playSpeed = playSpeed > 0.0f && std::isfinite(playSpeed) ? playSpeed : 1.0f;
  drive.playback.startTime = g_FrameTimer.gameTime;
  const i32 at = FindPlayback(entity);
  if (at >= 0)
    m_drives[static_cast<size_t>(at)] = drive;
  else
    m_drives.push_back(drive);
  // Step places an entity only when its frame changes, so frame 0 has to be set here.
  Place(*entity, m_records[static_cast<size_t>(record)].frames[0]);
  return true;
}

// The index holds only until Step next removes a playback, which can move another into its place.
i32 LevelCarMovement::FindPlayback(const EngineEntity* entity) const {
  if (!entity) return -1;
  for (size_t i = 0; i < m_drives.size(); ++i)
    if (m_drives[i].entity == entity->Handle()) return static_cast<i32>(i);
  return -1;
}

const CarMovementManager::Playback& LevelCarMovement::PlaybackAt(i32 playback) const {
  static const Playback kNone;
  if (playback < 0 || static_cast<size_t>(playback) >= m_drives.size()) return kNone;
  return m_drives[static_cast<size_t>(playback)].playback;
}

void LevelCarMovement::Place(EngineEntity& entity, const Frame& frame) {
  ++m_framesPlaced;
  // A car is set down at the frame and its body stopped, and its clients hear of the jump.
  if (entity.IsA(Car::s_class)) {
    static_cast<Car&>(entity).DropToGround(frame.position, frame.direction);
    return;
  }
  Transform t = entity.GetTransform();
  t.position = frame.position;
  t.rotation = Quat::FromMatrix(Matrix4::FromDirection(frame.direction.Normalized())).Normalized();
  entity.SetTransform(t);
}

// `now` must be on the same clock as gameTime, which stamped the start. Returns how many playbacks
// ended in this call.
u32 LevelCarMovement::Step(f64 now) {
  u32 ended = 0;
  for (size_t i = 0; i < m_drives.size();) {
    Drive& d = m_drives[i];
    EngineEntity* entity = EntityIdTable::Get(d.entity);
    const std::vector<Frame>& frames = m_records[static_cast<size_t>(d.playback.record)].frames;
    // Started at 10 with speed 2, a `now` of 11.5 gives 3.0; with frames at 0, 1, 2.5 and 4 the
    // entity goes straight to frame 2, and skipped frames are never placed.
    const f64 elapsed = (now - d.playback.startTime) * d.playback.playSpeed;
    bool done = !entity || entity->IsRemoved() || (entity->m_stateFlags & ENTITY_DEAD);
    if (!done) {
      i32 frame = d.playback.frame;
      while (frame + 1 < static_cast<i32>(frames.size()) && frames[static_cast<size_t>(frame + 1)].time <= elapsed) ++frame;
      if (frame != d.playback.frame) {
        d.playback.frame = frame;
        Place(*entity, frames[static_cast<size_t>(frame)]);
      }
      // A single-frame record also lasts until its frame's time has passed.
      done = frame + 1 == static_cast<i32>(frames.size()) && elapsed >= frames.back().time;
    }
    if (done) {
      // The last playback fills the gap, so `i` stays put to let it have its turn in this step.
      m_drives[i] = m_drives.back();
      m_drives.pop_back();
      ++ended;
      ++m_playbacksEnded;
      continue;
    }
    ++i;
  }
  return ended;
}
