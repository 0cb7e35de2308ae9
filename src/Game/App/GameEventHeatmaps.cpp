/*
 * Gathers battle events on a dedicated server in memory and writes them to one file when the
 * battle report meets a configured condition. Install hooks the rules: a battle start resets and
 * starts the single shared collector, each event is packed by Record and appended to a chain of
 * chunks, and the report may lead to SaveToFile. Texts are interned, so an event carries an index
 * into the string list, which is saved ahead of the events. Events that arrive before a start are
 * dropped.
 */
#include "Game/App/GameEventHeatmaps.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Text/Format.h"
#include "Core/Text/String.h"
#include "Core/Time/Clock.h"
#include "Game/Config/AppVersion.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Text/FilePath.h"
#include "Core/GameIdentity.h"
#include "Core/Utils/BoolExpr/DictTerminalEvaluator.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Players/DSServices.h"

using C = GameEventHeatmapsCollector;

// Event times, durations and file names all read this pointer, so a replacement must also return
// Unix milliseconds.
i64 (*GameEventHeatmapsCollector::s_clock)() = &GetUnixTimeMs;

namespace {
// The heat-map settings belong to the dedicated-server services; a program without them collects
// nothing and saves nothing.
bool CollectionEnabled() {
  const CVar* v = CVar::Find(StringView("GameEventHeatmaps.CollectionEnabled"));
  return v && v->Int() != 0;
}
// A variable that no module declared reads as empty text, so callers never handle null.
const char* Setting(const char* name) {
  CVar* v = CVar::Find(StringView(name));
  return v ? v->GetString() : "";
}
}  // namespace

namespace {
// The last column is the offset in the packed payload, which has no gaps: the header fills bytes 0
// to 7, killerUR 8 to 11, the string index 12 to 15, and the two single bytes end it at 18.
constexpr C::Field kKillFields[] = {
    {"killerUR", C::kU32, 4, offsetof(C::KillEvent, killerUR), 8},
    {"attackerDef", C::kString, 4, offsetof(C::KillEvent, attackerDef), 12},
    {"victimType", C::kU8, 1, offsetof(C::KillEvent, victimType), 16},
    {"killerTeam", C::kU8, 1, offsetof(C::KillEvent, killerTeam), 17},
};
constexpr C::Field kPositionFields[] = {{"playerTeam", C::kU8, 1, offsetof(C::PlayerPositionEvent, playerTeam), 8}};
constexpr C::Field kDeathFields[] = {
    {"victimUR", C::kU32, 4, offsetof(C::DeathEvent, victimUR), 8},
    {"victimTeam", C::kU8, 1, offsetof(C::DeathEvent, victimTeam), 12},
};
// Record copies a plain kind in one block, so its members must lie in the struct exactly where the
// payload expects them. Moving one would otherwise change the file format unnoticed.
static_assert(offsetof(C::PlayerPositionEvent, playerTeam) == 8 && offsetof(C::DeathEvent, victimUR) == 8 &&
                  offsetof(C::DeathEvent, victimTeam) == 12,
              "plain kinds copy their first payload bytes");
// Indexed by the event kind, so the rows must keep the order of the kind values. A kill is not
// plain because its struct holds a whole text where the payload holds a 4-byte index.
const C::KindDesc kKinds[C::kKindCount] = {
    {sizeof(C::Header), 8, true, nullptr, 0},
    {sizeof(C::PlayerPositionEvent), 9, true, kPositionFields, 1},
    {sizeof(C::KillEvent), 18, false, kKillFields, 4},
    {sizeof(C::DeathEvent), 13, true, kDeathFields, 2},
};
// Must be at least the largest payload size in kKinds: Record sizes its stack buffer by it.
constexpr u32 kMaxPayload = 18;
constexpr u32 kStringBuckets = 1024;
// The kill events' strings are the names of the weapons that human players killed with: a battle
// meets few. The room is the index's own first chain.
constexpr u32 kStringRoom = HashIndex::kMinChain;
}  // namespace

// Text beyond kMaxString is cut and no terminator is written, so readers must go by length. Two
// names that differ only after the cut become one string.
void C::StringRecord::Set(StringView s) {
  length = s.len < kMaxString ? s.len : kMaxString;
  std::memcpy(text, s.ptr, length);
}

C& C::Get() {
  static C s_collector;
  return s_collector;
}

// An unknown kind gets the first descriptor, while Record drops such an event.
const C::KindDesc& C::Descriptor(u32 kind) { return kKinds[kind < kKindCount ? kind : 0]; }

void C::Reset() {
  m_startMs = 0;
  m_header = Dict();
  // The chunks are plain arrays owned by the collector; they must be freed before the vector of
  // pointers is replaced, or they leak.
  for (u8* chunk : m_chunks) delete[] chunk;
  m_chunks = Vector<u8*>();
  m_lastChunkUsed = 0;
  m_eventCount = 0;
  m_strings = Vector<StringRecord>();  // storage released, not only emptied
  m_stringIndex = HashIndex();
}

// Does not clear earlier events or strings, so a new battle needs Reset first. The start time
// becomes the zero point for event times and for the saved duration.
void C::Start(StringView map, StringView gameplay, u64 gsid, i64 startUnixMs) {
  m_header.SetString("map", map);
  m_header.SetString("gameplay", gameplay);
  m_header.SetInt64("gsid", static_cast<i64>(gsid));
  m_startMs = startUnixMs;
  // The room is made here, at the battle's start: the first chunk, the string index and the first
  // strings, so that the battle's first kills do not each take a block mid-battle. Past it they grow
  // as before.
  if (m_chunks.Empty()) {
    m_chunks.PushBack(new u8[kChunkBytes]);
    m_lastChunkUsed = 0;
  }
  // An index that already has buckets is kept, since a new one would forget the strings interned
  // so far.
  if (m_stringIndex.BucketCount() == 0) m_stringIndex = HashIndex(kStringBuckets);
  m_stringIndex.ResizeChain(kStringRoom);
  m_strings.Reserve(kStringRoom);
}

// Gives equal texts the same index: interning A, B, A returns 0, 1, 0. Stored events refer to
// these positions, so strings must not be reordered or removed before the save.
u32 C::InternString(const StringRecord& s) {
  const u32 length = s.length < kMaxString ? s.length : kMaxString;
  const u32 hash = Fnv1a32(s.text, length);
  if (m_stringIndex.BucketCount() == 0) m_stringIndex = HashIndex(kStringBuckets);
  // Different texts can share a hash, so each candidate in the chain is compared by length and
  // bytes.
  for (u32 i = m_stringIndex.First(hash); i != HashIndex::kNone; i = m_stringIndex.Next(i))
    if (m_strings[i].length == length && std::memcmp(m_strings[i].text, s.text, length) == 0) return i;
  StringRecord copy;
  std::memcpy(copy.text, s.text, length);
  copy.length = length;
  m_strings.PushBack(copy);
  const u32 index = m_strings.Size() - 1;
  m_stringIndex.Add(hash, index);
  return index;
}

// The view points into m_strings, so it should not be held across an InternString call that may
// grow the vector. An index out of range gives an empty view.
StringView C::String(u32 index) const {
  if (index >= m_strings.Size()) return StringView();
  return StringView(m_strings[index].text, m_strings[index].length);
}

// The chunks form one continuous byte stream, and a record may straddle two of them: with 5 bytes
// of room left, a 20-byte record puts 5 in the old chunk and 15 in a new one.
void C::Append(const u8* bytes, u32 size) {
  while (size) {
    if (m_chunks.Empty() || m_lastChunkUsed == kChunkBytes) {
      m_chunks.PushBack(new u8[kChunkBytes]);
      m_lastChunkUsed = 0;
    }
    const u32 room = kChunkBytes - m_lastChunkUsed;
    const u32 n = size < room ? size : room;
    std::memcpy(m_chunks.Back() + m_lastChunkUsed, bytes, n);
    m_lastChunkUsed += n;
    bytes += n;
    size -= n;
  }
}

// The source must be the complete struct of its kind with the header first. An unknown kind is
// neither stored nor counted.
void C::Record(const void* source) {
  Header h;
  std::memcpy(&h, source, sizeof h);
  if (h.kind >= kKindCount) return;
  const KindDesc& kind = kKinds[h.kind];
  // Zero means the time was not set; it becomes whole seconds since the start, so 90500 ms gives
  // 90. Only the local header copy changes.
  if (h.time == 0) h.time = static_cast<u16>((s_clock() - m_startMs) / 1000);  // the field holds 16 bits
  u8 out[2 + kMaxPayload] = {};
  // The prefix counts the payload without itself: a kill stores 18, then 18 bytes, 20 in all.
  const u16 size = static_cast<u16>(kind.payloadSize);
  std::memcpy(out, &size, 2);
  u8* payload = out + 2;
  const u8* src = static_cast<const u8*>(source);
  if (kind.plain) std::memcpy(payload, src, kind.payloadSize);
  // Must follow the block copy, which brought in the source's header; this puts the completed time
  // over it. For a kill it is the only copy of the header.
  std::memcpy(payload, &h, sizeof h);
  if (!kind.plain) {
    for (u32 f = 0; f < kind.fieldCount; ++f) {
      const Field& field = kind.fields[f];
      u8* at = payload + field.payloadOffset;
      switch (field.type) {
        case kU8: *at = src[field.sourceOffset]; break;
        case kU64: std::memcpy(at, src + field.sourceOffset, 8); break;
        case kString: {
          StringRecord s;
          std::memcpy(&s, src + field.sourceOffset, sizeof s);
          const u32 index = InternString(s);
          std::memcpy(at, &index, 4);
          break;
        }
        // Types without a case of their own are copied as 4 bytes.
        default: std::memcpy(at, src + field.sourceOffset, 4); break;
      }
    }
  }
  Append(out, 2 + kind.payloadSize);
  ++m_eventCount;
}

// Every chunk before the last is full, so three chunks hold two full ones plus m_lastChunkUsed.
// The empty test keeps the unsigned subtraction from wrapping.
u32 C::EncodedBytes() const {
  return m_chunks.Empty() ? 0 : (m_chunks.Size() - 1) * kChunkBytes + m_lastChunkUsed;
}

// Writes the JSON length in 4 bytes, the JSON, the strings, then the events. The collected data
// stays in place afterwards, whether or not the save succeeds.
bool C::SaveToFile(StringView path) {
  const auto began = std::chrono::steady_clock::now();
  StaticString512_t shown;
  shown.Assign(path);
  FileHandle file = FileSystem::OpenFile(path, 1);
  if (!file) {
    CORE_LOG(LOG_ERROR, "GameEventHeatmapsCollector::SaveToFile: failed to open file '%s'", shown.c_str());
    return false;
  }
  StaticString32_t count;
  CORE_LOG(LOG_INFO, "GameEventHeatmapsCollector::SaveToFile: saving '%s' with %s events", shown.c_str(),
           FormatThousands(count, m_eventCount));
  const i64 now = s_clock();
  u32 stringsSize = 0;
  // The extra byte is the length written before each string: texts of 4 and 6 bytes give 12.
  for (const StringRecord& s : m_strings) stringsSize += s.length + 1;
  const u32 payloadSize = EncodedBytes();
  m_header.SetString("v", AppVersion::Text());
  m_header.SetInt64("createdAt", now);
  m_header.SetInt64("duration", now - m_startMs);
  m_header.SetInt64("stringsCount", m_strings.Size());
  m_header.SetInt64("stringsSize", stringsSize);
  m_header.SetInt64("eventsCount", m_eventCount);
  m_header.SetInt64("payloadSize", payloadSize);
  ::String json;
  m_header.WriteJson(json);

  // Every write is checked: a short write of any section is a failed save, never a reported success.
  bool ok = true;
  // After the first failure the short circuit skips all later writes.
  const auto put = [&](const void* data, u32 size) { ok = ok && file.Write(data, size) == size; };
  const u32 headerLength = json.Length();
  put(&headerLength, 4);
  put(json.Data(), headerLength);
  for (const StringRecord& s : m_strings) {
    // One byte holds the length, which requires kMaxString to be at most 255.
    const u8 length = static_cast<u8>(s.length);
    put(&length, 1);
    put(s.text, s.length);
  }
  // The event chunks are as large as the handle's buffer: they go to the file directly, not copied
  // through the buffer first (measured: the copy made the save twice as slow as plain writes).
  file.DropBuffer();
  for (u32 i = 0; i < m_chunks.Size(); ++i) {
    const u32 used = i + 1 == m_chunks.Size() ? m_lastChunkUsed : kChunkBytes;
    if (used) put(m_chunks[i], used);  // the chunk made at the start may hold nothing yet
  }
  ok = ok && file.Flush();
  const u64 size = ok ? file.Size64() : 0;
  file.Close();
  if (!ok) {
    CORE_LOG(LOG_ERROR, "GameEventHeatmapsCollector::SaveToFile: failed to write");
    return false;
  }
  const f64 ms = std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - began).count();
  StaticString32_t sizeText;
  CORE_LOG(LOG_INFO, "GameEventHeatmapsCollector::SaveToFile: done in %s ms, size %s", FormatNumber(ms).c_str(),
           FormatThousands(sizeText, static_cast<u32>(size)));
  return true;
}

namespace GameEventHeatmaps {
namespace {
// Fills in only the position and the payload; the kind and time stay as the event types initialise
// them, and Record relies on both.
void OnRulesEvent(i32 kind, i16 x, i16 z, i32 ur, const char* item, i32 team, bool victimIsBot) {
  C& c = C::Get();
  if (!c.Started()) return;
  const u8 teamByte = static_cast<u8>(team);
  switch (kind) {
    case C::kPlayerPosition: {
      C::PlayerPositionEvent e;
      e.h.x = x, e.h.z = z, e.playerTeam = teamByte;
      c.Record(&e);
      break;
    }
    case C::kKill: {
      C::KillEvent e;
      e.h.x = x, e.h.z = z, e.killerUR = static_cast<u32>(ur), e.killerTeam = teamByte;
      // A null item is recorded as an empty text, which gets an index like any other.
      e.attackerDef.Set(StringView(item ? item : ""));
      e.victimType = victimIsBot ? 1 : 0;
      c.Record(&e);
      break;
    }
    case C::kDeath: {
      C::DeathEvent e;
      e.h.x = x, e.h.z = z, e.victimUR = static_cast<u32>(ur), e.victimTeam = teamByte;
      c.Record(&e);
      break;
    }
    default: break;
  }
}
}  // namespace

// Builds the name from local time, with zero-padded fields from year down to second, so sorting by
// name follows that time.
String LocalFilePath(i64 unixMs) {
  FilePath folder(StringView(Setting("GameEventHeatmaps.StorePath")));
  constexpr const char* kUserDir = "$Platform_GetGameUserDir$";
  // The placeholder is left in the path while the user folders are not ready.
  if (Platform::UserPathsReady()) folder.ReplaceAll(StringView(kUserDir), Platform_GetGameUserDir().View());
  BrokenDownTime t;
  UnixMsToLocalTime(unixMs, &t);
  char name[64];
  std::snprintf(name, sizeof name, "%d-%02d-%02d-%02d-%02d-%02d.hestream", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return String(PathJoin(folder.View(), name).View());
}

void OnBattleStarted() {
  if (CurrentProgramKind() != PROGRAM_KIND_DEDICATED_SERVER || !CollectionEnabled()) return;
  C& c = C::Get();
  c.Reset();
  const LevelLoadRequest& level = GameLogic::CurrentRequest();
  const DSServices* ds = DSServices::Get();
  // Without dedicated-server services the session id is recorded as 0.
  c.Start(LevelBaseName(level.mapPath.View()), level.gameplay.View(), ds ? ds->GameSessionId() : 0, C::s_clock());
}

void OnBattleReport(const Dict& report) {
  C& c = C::Get();
  if (!CollectionEnabled()) return;
  // Must come before the condition is evaluated, because the condition reads its values from this
  // summary. It is set even when no battle was started.
  c.SetSummary(report);
  if (!c.Started()) return;
  BooleanExpression condition;
  if (!condition.Parse(StringView(Setting("GameEventHeatmaps.LocalSaveCondition")))) {
    CORE_LOG(LOG_ERROR, "Failed to parse GameEventHeatmaps.LocalSaveCondition:");
    for (const StaticString512_t& e : condition.errors) CORE_LOG(LOG_ERROR, "%s", e.c_str());
    return;
  }
  DictTerminalEvaluator values(c.Summary());
  if (!condition.Evaluate(&DictTerminalEvaluator::Evaluate, &values)) return;
  const String path = LocalFilePath(C::s_clock());
  const StringView file(path.View());
  // The store folder, made when missing (one level: its parent is the user's folder).
  for (u32 i = file.len; i-- > 0;)
    if (file.ptr[i] == '/') {
      // The scan runs from the end, so this is the last slash, and the view stops before it:
      // "store/a.hestream" gives "store". A path without a slash creates nothing.
      const String folder(StringView(file.ptr, i));
      if (!FileSystem::IsDirectory(folder.View())) FileSystem::CreateDirectory(folder.View());
      break;
    }
  c.SaveToFile(file);
}

namespace {
void OnRulesReport(const Dict& report) { OnBattleReport(report); }
void OnRulesBattleStarted() { OnBattleStarted(); }
}  // namespace

// Until this has run, the rules have none of these handlers from here, so it must precede the
// first battle to be collected. Running it again stores the same pointers.
void Install() {
  Rules::RulesExternal().heatmapEvent = &OnRulesEvent;
  Rules::RulesExternal().heatmapBattleStarted = &OnRulesBattleStarted;
  Rules::RulesExternal().heatmapBattleReport = &OnRulesReport;
}
}  // namespace GameEventHeatmaps
