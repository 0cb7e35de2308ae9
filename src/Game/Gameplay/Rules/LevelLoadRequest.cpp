/*
 * Copies, clears and serializes the request to load a level, takes names from its map path, and
 * hands one request from its poster to whoever takes it. PostLevelLoadEvent stores the request in
 * a single static slot and posts an event that names only its type; TakePendingLevelRequest
 * empties that slot. WriteLevelLoadRequest and ReadLevelLoadRequest must keep the same order and
 * widths of fields.
 */
#include "Game/Gameplay/Rules/LevelLoadRequest.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Events/EventDispatcher.h"

#include "Core/FileSystem/FileSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"

void CopyLevelLoadRequest(LevelLoadRequest& to, const LevelLoadRequest& from) {
  if (&to != &from) to = from;
}

void CopyLevelLoadRequestContent(LevelLoadRequest& to, const LevelLoadRequest& from) {
  if (&to == &from) return;
  to.mapPath = from.mapPath;
  to.gameplay = from.gameplay;
  to.envSettingPreset = from.envSettingPreset;
  to.gameplayRandomSeed = from.gameplayRandomSeed;
  to.festivals = from.festivals;
  to.extra = from.extra;
}

void ClearLevelLoadRequest(LevelLoadRequest& request) {
  request.mapPath.Clear();
  request.gameplay.Clear();
  request.envSettingPreset = -1;
  request.gameplayRandomSeed = 0xFFFFFFFFu;
  request.festivals.clear();
  request.extra = Dict();
}

// Returns a view into the caller's text; a path ending in a slash gives an empty name.
StringView LevelFileName(StringView mapPath) {
  u32 start = 0;
  for (u32 i = 0; i < mapPath.len; ++i)
    if (mapPath.ptr[i] == '/' || mapPath.ptr[i] == '\\') start = i + 1;
  return StringView(mapPath.ptr + start, mapPath.len - start);
}

StringView LevelBaseName(StringView mapPath) {
  const StringView file = LevelFileName(mapPath);
  // Each dot moves the end, so only the last extension goes: "port.v2.mxml" gives "port.v2".
  u32 end = file.len;
  for (u32 i = 0; i < file.len; ++i)
    if (file.ptr[i] == '.') end = i;
  return StringView(file.ptr, end);
}

bool IsMainMenuLevel(const LevelLoadRequest& request) {
  return LevelBaseName(request.mapPath.View()) == StringView("mainmenu");
}

bool IsHangarLevel(const LevelLoadRequest& request) { return request.extra.GetBool("is_hangar", false); }

void WriteLevelLoadRequest(const LevelLoadRequest& request, BitStream& stream) {
  stream.WriteCString(request.mapPath.c_str(), request.mapPath.Length());
  stream.WriteCString(request.gameplay.c_str(), request.gameplay.Length());
  stream.WriteInt32(request.envSettingPreset);
  stream.WriteUInt32(request.gameplayRandomSeed);
  CORE_CHECK(request.festivals.size() <= 0xFFFFFFFFu);
  stream.WriteUInt32(static_cast<u32>(request.festivals.size()));
  for (u32 f : request.festivals) stream.WriteUInt32(f);
  WriteDict(stream, request.extra);
}

bool ReadLevelLoadRequest(LevelLoadRequest& request, BitStream& stream) {
  char path[kMaxPath + 1];
  stream.ReadCString(path, sizeof(path));
  request.mapPath = path;
  stream.ReadString(request.gameplay);
  // Tracked reads: a failure marks the stream failed for the caller's check.
  const u32 preset = stream.ReadUInt32Value();
  // A failed read leaves the field's earlier value in place.
  if (stream.m_lastReadOK) request.envSettingPreset = static_cast<i32>(preset);
  const u32 seed = stream.ReadUInt32Value();
  if (stream.m_lastReadOK) request.gameplayRandomSeed = seed;
  const u32 count = stream.ReadUInt32Value();
  request.festivals.clear();
  // The count comes from the peer: never reserve more values than the bits that are left can hold.
  const u32 present = stream.BitsLeftToRead() / 32;
  // With 320 bits left and a count of 1000000, room is made for 10 values.
  request.festivals.reserve(count < present ? count : present);
  for (u32 i = 0; i < count; ++i) {
    const u32 value = stream.ReadUInt32Value();
    // Also ends the loop early when the count is larger than the data.
    if (!stream.m_lastReadOK) break;
    request.festivals.push_back(value);
  }
  return ReadDict(stream, request.extra);
}

bool ResolveLevel(const char* map, FilePath& path) {
  path = map;
  path.ToForwardSlashes();
  if (path.Empty()) return false;
  // "port" becomes "levels/maps/port", while a path with a folder is kept. Backslashes were turned
  // before this, so they count as folder separators too.
  if (!std::strchr(path.Data(), '/')) {
    FilePath bare = path;
    path = "levels/maps/";
    path.Append(bare.View());
  }
  FilePath scene = path;
  scene.AppendPath(StringView("scene.mxml"));
  // path holds the folder, not the scene file, and stays filled when the result is false.
  return FileSystem::Exists(scene.View());
}

namespace {
LevelLoadRequest& Pending() {
  static LevelLoadRequest pending;
  return pending;
}
}  // namespace

void PostLevelLoadEvent(const LevelLoadRequest& request) {
  if (request.mapPath.Empty()) CORE_LOG(LOG_ERROR, "PostLevelLoadEvent. invalid parameters");
  // Stored before the event is posted, so that a handler finds it; a second post before it is
  // taken replaces the first.
  CopyLevelLoadRequest(Pending(), request);
  EventDispatcher::Instance().Post(Event(EVENT_LEVEL_LOAD));
}

void DropPendingLevelRequest() { Pending() = LevelLoadRequest(); }
const LevelLoadRequest& PendingLevelRequest() { return Pending(); }
LevelLoadRequest TakePendingLevelRequest() {
  LevelLoadRequest request = static_cast<LevelLoadRequest&&>(Pending());
  // The move alone does not promise an empty slot, so it is reset and a second take gets the
  // defaults.
  Pending() = LevelLoadRequest();
  return request;
}
