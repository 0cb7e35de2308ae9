// The combat log: damage (merged per victim, attacker and weapon), kills with their assists and
// witnesses, battle and round results, spawns, repair kits, the roster at battle start and free text,
// as lines of the loggers "combat", "combat.score" and "combat.damage". The battle server records the
// events, prints them and sends each record to every client as game message 179, which a client prints
// alike; lines are produced only while `cl_combatLog` is non-zero (records are still kept and sent).
//
// `LoggerSink_CombatlogFile` (sink type "CombatlogFile") keeps the lines in 64 KB blocks and writes
// them to its file in bulk: at a level start, when `cl_combatLog` goes to 0, when the combat log is
// destroyed, when the sink stops and whenever more than 4 MB are waiting.
//
// What lies above this layer (reason names, item texts and wire form, car queries, designs, the
// observers) comes through `CombatLogServices`, installed by the game's start-up; each is optional.
//
// Main thread only, no locks (the sinks lock themselves).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Logging/LogFile.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Text/StaticString.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/DamageInfo.h"

class BitStream;
class Logger;

inline constexpr u8 kCombatLogMessage = 179;
enum CombatLogKind : u8 {
  COMBAT_DAMAGE = 0,
  COMBAT_KILL = 1,
  COMBAT_GAMEPLAY_FINISH = 2,
  COMBAT_BATTLE_STARTED = 3,
  COMBAT_ROUND_FINISH = 4,
  COMBAT_REPAIR_KIT = 5,
  COMBAT_SPAWN = 6,
  COMBAT_TEXT = 7,
};
// EmitLine's loggers.
enum CombatLineKind : i32 { COMBAT_LINE_COMBAT = 1, COMBAT_LINE_SCORE = 2, COMBAT_LINE_DAMAGE = 3 };

inline constexpr u32 kCombatMaxAssists = 16;
inline constexpr u32 kCombatMaxWitnesses = 32;
inline constexpr u32 kCombatTextBytes = 1024;
inline constexpr u32 kCombatNoItemClass = 15;

struct CombatDamageEntry {
  i32 attackerSlot = -1;
  EntityHandle attacker = kNoEntityHandle;
  i32 victimSlot = -1;
  EntityHandle victim = kNoEntityHandle;
  bool victimIsPlayerCar = false;
  DamageSource source;
  f32 damage = 0.0f;
  u32 flags = 0;
  u32 shotId = 0;
  EntityHandle sourceEntity = kNoEntityHandle;  // what dealt the damage (a beam emitter, ...)
  Vec3 hitDirection{0.0f, 0.0f, 0.0f};
  Vec3 hitPosition{0.0f, 0.0f, 0.0f};
  u32 itemClassBits = 0;
  u32 markedItemClassBits = 0;
  bool markedCar = false;
  f64 created = 0.0;
  f64 updated = 0.0;

  // Whether damage to `victim` described by the request joins this entry (the combine mode and the
  // cabin rule of the HUD's combat text decide).
  bool CanMerge(EntityHandle victimHandle, const DamageInfo& request, i32 requestSlot) const;
};

struct CombatAssist {
  i32 slot = -1;
  EntityHandle entity = kNoEntityHandle;
  f32 damage = 0.0f;
  u32 flags = 0;
  f32 secondsAgo = 0.0f;
  DamageSource source;
  u32 spree = 0;
};

struct CombatKillRecord {
  i32 victimSlot = -1;
  EntityHandle victim = kNoEntityHandle;
  i32 victimGroup = 0;
  u16 victimDef = 0xFFFF;  // the definition's index; names the victim when nothing else does
  bool victimIsPlayerCar = false;
  bool victimLeviathan = false;
  bool victimSpecial = false;
  i32 killerSlot = -1;
  i32 killerGroup = 0;
  u32 killerSpree = 0;
  EntityHandle killer = kNoEntityHandle;
  u32 flags = 0;
  Vec3 victimPosition{0.0f, 0.0f, 0.0f};
  InlineVector<CombatAssist, kCombatMaxAssists> assists;
  InlineVector<i32, kCombatMaxWitnesses> witnesses;
};

// What the car code tells of a car (all false / null for anything else).
struct CombatCarInfo {
  bool car = false;
  bool leviathan = false;
  bool special = false;
  bool excluded = false;  // the car's own state in which it is no player's car for the log
  const char* leviathanName = nullptr;
  const char* mobName = nullptr;  // its mob definition's name
};

struct CombatLogServices {
  const char* (*finishReasonName)(i32 reason) = nullptr;  // "" when unknown
  const char* (*winReasonName)(i32 reason) = nullptr;
  // The damage source's text, wire form and the item's class (0..14; 15 none).
  void (*sourceText)(const DamageSource& source, StaticString512_t& out) = nullptr;
  void (*writeSource)(const DamageSource& source, BitStream& out) = nullptr;
  void (*readSource)(DamageSource& source, BitStream& in) = nullptr;
  u32 (*itemClass)(const DamageItems::ItemRef& item) = nullptr;
  bool (*carInfo)(const EngineEntity* entity, CombatCarInfo& out) = nullptr;
  // The design's universal rating and matchmaking hash.
  void (*designRating)(u32 design, i32& ur, u32& mmHash) = nullptr;
  // The slot's team (the player table's relationship group without it).
  i32 (*playerTeam)(i32 slot) = nullptr;
  bool (*teamsFriendly)(i32 a, i32 b) = nullptr;
  i32 (*localPlayer)() = nullptr;
  // Observers of the game logic, the voice lines and the combat event sink.
  void (*damageObserved)(const CombatDamageEntry& entry) = nullptr;
  void (*killObserved)(const CombatKillRecord& record) = nullptr;
  void (*gameplayFinished)() = nullptr;
  void (*timelineEvent)(u32 event) = nullptr;
};
CombatLogServices& CombatLogHooks();

class CombatLog : public GlobalSystem<CombatLog> {
 public:
  CombatLog();
  ~CombatLog();

  // A network client (or a replay) prints what the server sends and records nothing itself.
  void SetClientSide(bool client) { m_clientSide = client; }
  bool ClientSide() const { return m_clientSide; }

  // Recording (server or local battle).
  void RecordDamage(EngineEntity* victim, const DamageInfo& request, f32 amount, bool isKill, bool marked);
  void RecordGameplayFinish(i32 finishReason, i32 winnerTeam, i32 winReason, f32 battleSeconds);
  void RecordRoundFinish(i32 round, i32 finishReason, i32 winnerTeam, i32 winReason, f32 battleSeconds);
  void RecordBattleStarted();
  void RecordRepairKitUsage(i32 slot);
  void RecordSpawn(i32 slot, i32 spawnCounter, u32 designHash);
  void RecordText(const char* text);

  // One INFO line: kind 2 on "combat.score", 3 on "combat.damage", else on "combat". Nothing without a
  // combat log or while `cl_combatLog` is 0.
  static void EmitLine(i32 kind, const char* text);

  // Once a frame after the think pass: ordinary damage goes out, continuous damage after a frame
  // without news or at 0.5 s.
  void ExpireDamageEntries();
  void FlushDamageBySource(EntityHandle sourceEntity);
  void ResetSprees(i32 slot);
  // Every entry flushed, the spree tables emptied (level reset, shutdown).
  void Clear();
  // Every combat log sink writes what it holds.
  static void FlushAllFiles();
  // A level starts: the previous level's lines reach the files, then the level's opening record.
  static void OnLevelStart(u32 counter, const char* mapPath, const char* gameplay);

  // Client: the message after its id.
  void OnMessage(BitStream& in);

  // The spree count of the slot in the kill (0) or assist (1) table: 1 for a new or expired spree,
  // else one more; the spree then lasts `CombatLog.SpreeTimer` seconds more. 0 for slot -1.
  u32 CountSpree(u32 table, i32 slot);

  // Names as the lines print them, appended to out.
  static void FormatParticipant(StaticString512_t& out, i32 slot, EntityHandle entity, bool plain, u16 defIndex);
  static bool IsPlayerCar(EntityHandle entity, i32 slot);
  // The entity the victim's assist tracking credits, else the fallback.
  static EngineEntity* GetCreditedAttacker(EngineEntity* entity, EngineEntity* fallback);
  static EngineEntity* GetCreditedAttackerOfDamage(EngineEntity* entity, const DamageInfo& request);

  // Wire forms of the two records (after the id and kind bytes).
  static void WriteDamage(BitStream& out, const CombatDamageEntry& entry);
  static void ReadDamage(BitStream& in, CombatDamageEntry& entry);
  static void WriteKill(BitStream& out, const CombatKillRecord& record);
  static void ReadKill(BitStream& in, CombatKillRecord& record);
  // The hit direction's byte (0: none) and its inverse.
  static u32 PackHitDirection(const Vec3& direction, bool& present);
  static Vec3 UnpackHitDirection(u32 code);

  // Where the lines go: the three loggers (tests may point them at loggers of their own system).
  void UseLoggers(Logger* combat, Logger* score, Logger* damage);

  const Vector<CombatDamageEntry>& DamageEntries() const { return m_entries; }
  // The bits sent under "Msg|CombatLog".
  static u64 SentBits();

 private:
  struct Spree {
    i32 slot = -1;
    u32 count = 0;
    f64 expiry = 0.0;
  };
  void FlushEntry(u32 index);
  void PrintDamage(const CombatDamageEntry& entry);
  void PrintKill(const CombatKillRecord& record);
  void PrintGameplayFinish(i32 finishReason, i32 winnerTeam, i32 winReason, f32 seconds);
  void PrintRoundFinish(i32 round, i32 finishReason, i32 winnerTeam, i32 winReason, f32 seconds);
  void PrintRoster();
  void PrintRepairKit(i32 slot);
  void PrintSpawn(i32 slot, i32 spawnCounter, u32 designHash);
  void BuildKill(EngineEntity* victim, const DamageInfo& request, CombatKillRecord& out);
  void Line(i32 kind, const char* text);

  Vector<CombatDamageEntry> m_entries;
  InlineVector<Spree, 32> m_sprees[2];
  Logger* m_loggers[3] = {};
  bool m_clientSide = false;
};

// The file end of the combat log: the file sink's parameters and file, lines buffered in 64 KB blocks.
class LoggerSink_CombatlogFile : public LoggerSink_File {
 public:
  static constexpr u32 kBlockBytes = 65536;
  static constexpr u64 kFlushAbove = 4u << 20;

  LoggerSink_CombatlogFile();
  ~LoggerSink_CombatlogFile() override;
  void Write(const LogRecord& record, const Logger& logger) override;
  // Writes what is buffered before the file sink forgets its path.
  void Stop() override;
  // Writes the buffered bytes (kept when the file cannot be opened: a warning, and retried later).
  void Flush();
  // Blocks for `bytes` of lines made now, so that a level's lines take no block while it runs.
  void KeepRoom(u64 bytes);
  // The most a sink holds: the lines past the flush mark and the line that passed it.
  static constexpr u64 kMostHeld = kFlushAbove + kBlockBytes;

  u64 BufferedBytes() const { return m_total; }
  u32 BlockCount() const { return m_blockCount; }
  static LoggerSink_CombatlogFile* First() { return s_first; }
  LoggerSink_CombatlogFile* Next() const { return m_next; }

 private:
  struct Block {
    Block* next;
    u32 used;
    u32 pad[1];
    alignas(16) char data[kBlockBytes];
  };
  void Append(const char* bytes, u32 size);
  static Block* NewBlock();
  // Under the lock; false when the file did not open (the caller warns after unlocking).
  bool FlushLocked();

  Block* m_first = nullptr;
  Block* m_current = nullptr;
  u32 m_blockCount = 0;
  u64 m_total = 0;
  LoggerSink_CombatlogFile* m_next = nullptr;
  LoggerSink_CombatlogFile* m_prev = nullptr;
  static inline LoggerSink_CombatlogFile* s_first = nullptr;
};

// `cl_combatLog`: lines are made while non-zero.
bool CombatLogEnabled();
// The console variables: `cl_combatLog` (0), `gameui_hudCombatTextCombineCabinDamage` (0),
// `gameui_hudCombatTextCombineMode` (3, read as an integer) and `CombatLog.SpreeTimer` (13 s).
namespace CombatLogVariables {
extern CVar combatLog;
extern CVar combineCabin;
extern CVar combineMode;
extern CVar spreeTimer;
}  // namespace CombatLogVariables
