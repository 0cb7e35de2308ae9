// Heat-map events of a battle: small positional records (a player's place with the team, a kill at
// the killer's place, a death at the victim's) kept in memory as compact binary payloads beside a
// table of interned strings, and written into one file with a JSON header (format in
// docs/heatmap-events-format.md). The dedicated-server services start a collection, decide when to
// save and upload; the rules produce the events through their heat-map hook.
//
// Source records are fixed structures that start with the common 8-byte header. Each of the four
// kinds has a descriptor: a plain kind's payload is a byte copy of the record's first bytes, the kill
// kind replaces its definition name by the string's index. Payloads append to a list of 64 KiB chunks,
// so recording allocates only when a chunk fills.
//
// Main thread only (recording from the rules, saving from the services' update).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

class GameEventHeatmapsCollector {
 public:
  static constexpr u32 kKindCount = 4;
  static constexpr u32 kMaxString = 64;
  static constexpr u32 kChunkBytes = 65536;

  enum Kind : u16 { kHeaderOnly = 0, kPlayerPosition = 1, kKill = 2, kDeath = 3 };
  enum FieldType : u8 { kU8 = 0, kU32 = 2, kU64 = 4, kString = 5 };

  struct Header {
    u16 kind = 0;
    u16 time = 0;  // whole seconds since the start; 0 = "now" when recorded
    i16 x = 0;     // half metres
    i16 z = 0;
  };
  static_assert(sizeof(Header) == 8);
  struct StringRecord {
    char text[kMaxString] = {};
    u32 length = 0;
    void Set(StringView s);
  };
  struct PlayerPositionEvent {
    Header h{kPlayerPosition};
    u8 playerTeam = 0;
  };
  struct KillEvent {
    Header h{kKill};
    u32 killerUR = 0;
    StringRecord attackerDef;
    u8 victimType = 0;
    u8 killerTeam = 0;
  };
  struct DeathEvent {
    Header h{kDeath};
    u32 victimUR = 0;
    u8 victimTeam = 0;
  };

  struct Field {
    const char* name;
    u8 type;
    u8 size;
    u16 sourceOffset;
    u16 payloadOffset;
  };
  struct KindDesc {
    u32 sourceSize = 0;
    u32 payloadSize = 0;
    bool plain = true;
    const Field* fields = nullptr;
    u32 fieldCount = 0;
  };

  static GameEventHeatmapsCollector& Get();

  // Start time 0, header, events and strings cleared (their storage released), event count 0.
  void Reset();
  // Starts a collection: the header's "map", "gameplay" and "gsid", the start time (Unix ms).
  void Start(StringView map, StringView gameplay, u64 gsid, i64 startUnixMs);
  bool Started() const { return m_startMs != 0; }

  // Appends one event from its source record (kind in its header; above 3 ignored). A time of 0 is
  // filled with the seconds since the start, kept to 16 bits.
  void Record(const void* source);
  u32 InternString(const StringRecord& s);
  // Writes the file; false (logged) when it cannot be opened or a section is not written whole. The
  // collection stays; the save-time keys are added to the header.
  bool SaveToFile(StringView path);

  // Reading back for checks and tests.
  u32 EventCount() const { return m_eventCount; }
  u32 StringCount() const { return m_strings.Size(); }
  StringView String(u32 index) const;
  const Dict& HeaderDict() const { return m_header; }
  i64 StartMs() const { return m_startMs; }
  static const KindDesc& Descriptor(u32 kind);
  // The battle's summary (its finished report), whose top-level keys are the save condition's values.
  const Dict& Summary() const { return m_summary; }
  void SetSummary(const Dict& summary) { m_summary.Assign(summary); }
  // The clock read for event times and save-time keys; tests replace it.
  static i64 (*s_clock)();

 private:
  void Append(const u8* bytes, u32 size);
  u32 EncodedBytes() const;

  i64 m_startMs = 0;
  Dict m_header;
  Dict m_summary;
  Vector<u8*> m_chunks;
  u32 m_lastChunkUsed = 0;
  u32 m_eventCount = 0;
  Vector<StringRecord> m_strings;
  HashIndex m_stringIndex;
};

namespace GameEventHeatmaps {
// Installs the rules' heat-map hooks over the collector; events reach it only while a collection runs.
void Install();
// A dedicated server's battle starts: with `GameEventHeatmaps.CollectionEnabled` a new collection of
// the level's file name (no folders), its gameplay and the game session id.
void OnBattleStarted();
// The battle's finished report: kept as the summary, and with `GameEventHeatmaps.LocalSaveCondition`
// holding over it the collection is saved into `GameEventHeatmaps.StorePath` under its date name. A
// condition that does not parse is logged with its errors and saves nothing.
void OnBattleReport(const Dict& report);
// The local file: the store folder ("$Platform_GetGameUserDir$" replaced by the user's game folder) and
// "%d-%02d-%02d-%02d-%02d-%02d.hestream" of the local date and time.
String LocalFilePath(i64 unixMs);
}  // namespace GameEventHeatmaps
