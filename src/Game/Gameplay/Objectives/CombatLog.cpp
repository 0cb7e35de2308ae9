/*
 * Gathers hits and kills on the server, merges hits into pending damage entries, and turns both
 * into text lines, observer calls and network messages. A hit enters through the gameplay hook and
 * waits in an entry until it is due; a kill first flushes what is pending for its victim, so
 * damage precedes the kill it led to. Clients decode each message and run the same print
 * functions, which is why those also call the observers. Each write function and its read function
 * must keep the same field order. Entries leave only through a kill or the expire, flush and clear
 * calls, so the owner has to keep expiring them.
 */
#include "Game/Gameplay/Objectives/CombatLog.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Logging/Logger.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"

// Collectors and attacker lists keep room for every player slot.
static_assert(PlayerIndexComponent::kSlots == PlayerTable::kSlots);

namespace {

Logger s_combatLogger("combat");
Logger s_scoreLogger("combat.score");
Logger s_damageLogger("combat.damage");

bool OnCombatLogChanged(CVar* variable, void*) {
  // Files are flushed when the variable becomes 0, because from then on Line writes nothing. The
  // existence test keeps a change made before the log is created from touching it.
  if (variable->value.i == 0 && CombatLog::Exists()) CombatLog::FlushAllFiles();
  return true;
}

}  // namespace

namespace CombatLogVariables {
CVar combatLog("cl_combatLog", CVAR_INT, "0", 0, &OnCombatLogChanged);
CVar combineCabin("gameui_hudCombatTextCombineCabinDamage", CVAR_INT, "0");
CVar combineMode("gameui_hudCombatTextCombineMode", CVAR_FLOAT, "3");
CVar spreeTimer("CombatLog.SpreeTimer", CVAR_FLOAT, "13");
}  // namespace CombatLogVariables

namespace {
using namespace CombatLogVariables;
CombatLogServices s_services;
// Total size of the messages sent as counted; repair kit and spawn messages stay out of it. A
// message adds its size once, however many clients receive it.
std::atomic<u64> s_sentBits{0};

// The longest a continuous entry is held back, measured from its first hit, so a steady beam still
// reports about twice a second.
constexpr f64 kContinuousFlushAge = 0.5;
// How recently, in game time, the victim must have hit a player's car for that player to be listed
// as a witness of the kill.
constexpr f64 kWitnessWindow = 15.0;

// Real time serves the ages of damage entries and sprees. Hits in the assist tracker are stamped
// in game time, so BuildKill reads that clock instead; the two must not be mixed.
f64 Now() { return g_FrameTimer.realTime; }

EngineEntity* Resolve(EntityHandle handle) { return handle == kNoEntityHandle ? nullptr : EntityIdTable::Get(handle); }
EntityHandle HandleOf(const EngineEntity* e) { return e ? e->Handle() : kNoEntityHandle; }

i32 GroupOf(const EngineEntity* e) {
  if (e && e->IsA(BaseEntity::s_class)) return static_cast<const BaseEntity*>(e)->RelationshipGroup();
  return 0;
}

// The output is reset first, so a caller never sees data of an earlier entity. True needs an
// entity, an installed hook, the hook's own yes and its car mark.
bool CarInfoOf(const EngineEntity* e, CombatCarInfo& out) {
  out = CombatCarInfo{};
  return e && s_services.carInfo && s_services.carInfo(e, out) && out.car;
}

// Null becomes an empty text because the result goes straight to a %s of snprintf, where a null
// pointer is undefined.
const char* NameOrEmpty(const char* (*names)(i32), i32 value) {
  const char* text = names ? names(value) : nullptr;
  return text ? text : "";
}

const char* Nickname(i32 slot) {
  return slot >= 0 && slot < i32(PlayerTable::kSlots) ? PlayerTable::At(u32(slot)).name.c_str() : "";
}

// An installed team hook wins over the player table; a slot outside the table is team 0 without
// asking either.
i32 TeamOf(i32 slot) {
  if (slot < 0 || slot >= i32(PlayerTable::kSlots)) return 0;
  return s_services.playerTeam ? s_services.playerTeam(slot) : PlayerTable::At(u32(slot)).relationshipGroup;
}

const EntityDef* DefAt(u16 index) {
  const EntityDefTable* table = EntityDefTable::Get();
  // 0xFFFF stands for no definition. The count test matters because the index may come from a
  // message, and a client's table need not reach that far.
  return table && index != 0xFFFF && index < table->Count() ? table->At(index) : nullptr;
}

void SourceText(const DamageSource& source, StaticString512_t& out) {
  out.Clear();
  if (s_services.sourceText) {
    s_services.sourceText(source, out);
    return;
  }
  const EntityDefTable* table = EntityDefTable::Get();
  const EntityDef* def = table && source.sourceName ? table->Find(source.sourceName) : nullptr;
  out.Assign(def ? def->Name() : StringView("n/a"));
}

void WriteSource(BitStream& out, const DamageSource& source) {
  // An installed hook replaces the whole format, not just part of it. The sending side's write
  // hook and the receiving side's read hook must therefore agree, or each field after the source
  // is read from the wrong bits.
  if (s_services.writeSource) {
    s_services.writeSource(source, out);
    return;
  }
  const EntityDefTable* table = EntityDefTable::Get();
  const EntityDef* def = table && source.sourceName ? table->Find(source.sourceName) : nullptr;
  out.WriteS16(def ? i16(def->index) : i16(-1));
}

void ReadSource(BitStream& in, DamageSource& source) {
  source = DamageSource{};
  if (s_services.readSource) {
    s_services.readSource(source, in);
    return;
  }
  const i16 index = in.ReadS16Value();
  // A negative or unknown index leaves the source empty, and SourceText then prints it as "n/a"
  // when no text hook is set.
  if (const EntityDef* def = index >= 0 ? DefAt(u16(index)) : nullptr) source.sourceName = def->nameId;
}

// Entities travel as their network id, -1 when gone; the reader maps the id to its local entity.
void WriteEntity(BitStream& out, EntityHandle handle) {
  const EngineEntity* e = Resolve(handle);
  const u32 id = e ? e->NetworkId() : kNoNetworkId;
  out.WriteCompactIndex(id == kNoNetworkId ? -1 : i32(id));
}
EntityHandle ReadEntity(BitStream& in) {
  const i32 id = in.ReadCompactIndex();
  if (id < 0) return kNoEntityHandle;
  return HandleOf(EntityList::GetByNetworkId(u32(id)));
}

// Slots travel as their low byte; what is not -1..31 reads as no player.
void WriteSlot(BitStream& out, i32 slot) { out.WriteU8(u8(slot & 0xFF)); }
i32 ReadSlot(BitStream& in) {
  // The sign comes back through the i8 cast: -1 is sent as 255 and reads as -1 again, while a byte
  // of 40 lies past the table and also becomes -1.
  const i32 slot = i8(in.ReadU8Value());
  return slot >= 0 && slot < i32(PlayerTable::kSlots) ? slot : -1;
}

void WriteVec64(BitStream& out, const Vec3& v) {
  // One component that is not finite discards the whole vector, so the origin is packed instead of
  // a NaN or infinity.
  const bool finite = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  out.Write64(ShortVec3::Pack(finite ? v : Vec3{0.0f, 0.0f, 0.0f}));
}
Vec3 ReadVec64(BitStream& in) { return ShortVec3::Unpack(in.Read64Value()); }

// Floats travel as their 32 raw bits, so the receiver gets exactly the value sent, without
// rounding.
f32 FloatOfBits(u32 bits) { return std::bit_cast<f32>(bits); }
u32 BitsOfFloat(f32 f) { return std::bit_cast<u32>(f); }

// Kill and damage lines go out many times a battle, and a kill line is longer than a stream's inline
// bytes: the messages write into one stream kept for the process (main thread), its room made when the
// log is made. A message made while another is open has a stream of its own.
constexpr u32 kKeptMessageBytes = 4096;
BitStream& KeptMessageStream() {
  static BitStream stream;
  return stream;
}
// Set while a message holds the kept stream. Without it a message built inside another would reset
// the stream and overwrite the outer one's bytes.
bool s_keptMessageOpen = false;

// The message's frame: id and kind, then the payload; sent reliably to every client.
struct CombatMessage {
  // Declared before the reference, as members are constructed in declaration order and the
  // constructor may bind the reference to this stream.
  BitStream own;
  BitStream& stream;
  explicit CombatMessage(CombatLogKind kind) : stream(s_keptMessageOpen ? own : KeptMessageStream()) {
    if (&stream != &own) {
      s_keptMessageOpen = true;
      // Rewinding the two positions empties the stream but keeps its buffer, which is the point of
      // reusing it.
      stream.bitsUsed = 0;
      stream.readOffset = 0;
    }
    stream.WriteU8(kCombatLogMessage);
    stream.WriteU8(kind);
  }
  ~CombatMessage() {
    // Only the message that took the kept stream gives it back; a nested one with its own stream
    // must leave the flag set for the outer one.
    if (&stream != &own) s_keptMessageOpen = false;
  }
  CombatMessage(const CombatMessage&) = delete;
  CombatMessage& operator=(const CombatMessage&) = delete;
  void Send(bool counted) {
    // Anywhere but on an active server this does nothing. The record functions can therefore print
    // without a network, and a client can call some of them from its message handler without
    // sending anything back.
    if (!GNetworkSystem || !GNetworkSystem->IsActive() || !GNetworkSystem->IsServer()) return;
    GNetworkSystem->Broadcast(kNetNoClient, stream, 0, kNetReliableOrdered, true);
    if (!counted) return;
    s_sentBits.fetch_add(stream.bitsUsed);
    NetworkStats::Counter("Msg|CombatLog").fetch_add(i32(stream.bitsUsed));
  }
};

void OnCombatMessage(BitStream& in) {
  if (CombatLog* log = CombatLog::Get()) log->OnMessage(in);
}

void HookDamage(EngineEntity* owner, const DamageInfo& result, f32 damage, bool killed, bool) {
  // The hook's last argument is ignored and the hit is passed on as not marked, so entries made
  // through this path carry no marked class bits and no marked car.
  if (CombatLog* log = CombatLog::Get()) log->RecordDamage(owner, result, damage, killed, false);
}
void HookLevelStart(u32 counter, const char* mapPath, const char* gameplay) {
  CombatLog::OnLevelStart(counter, mapPath, gameplay);
}

}  // namespace

CombatLogServices& CombatLogHooks() { return s_services; }
bool CombatLogEnabled() { return combatLog.value.i != 0; }
u64 CombatLog::SentBits() { return s_sentBits.load(); }

// ---- the object ----

CombatLog::CombatLog() {
  // Reserved in bits: 4,096 bytes are 32,768 bits.
  KeptMessageStream().ReserveBits(kKeptMessageBytes * 8);
  // A frame's pending damage lines: room for one per player slot, so that a busier frame than any
  // before mid-battle does not grow the list. More still fit, on the heap.
  m_entries.Reserve(PlayerTable::kSlots);
  m_loggers[0] = &s_combatLogger;
  m_loggers[1] = &s_scoreLogger;
  m_loggers[2] = &s_damageLogger;
  Gameplay().combatLogDamage = &HookDamage;
  Gameplay().combatLogLevelStart = &HookLevelStart;
  GameMessages::SetClientHandler(kCombatLogMessage, &OnCombatMessage);
}

CombatLog::~CombatLog() {
  // Files are flushed first, while the object still exists. A gameplay hook is cleared only if it
  // still points here, so one installed later by other code survives.
  FlushAllFiles();
  if (Gameplay().combatLogDamage == &HookDamage) Gameplay().combatLogDamage = nullptr;
  if (Gameplay().combatLogLevelStart == &HookLevelStart) Gameplay().combatLogLevelStart = nullptr;
  GameMessages::SetClientHandler(kCombatLogMessage, nullptr);
}

// Null restores the built-in logger for that kind. The pointers are kept, so loggers passed in
// must outlive their use here or be replaced first.
void CombatLog::UseLoggers(Logger* combat, Logger* score, Logger* damage) {
  m_loggers[0] = combat ? combat : &s_combatLogger;
  m_loggers[1] = score ? score : &s_scoreLogger;
  m_loggers[2] = damage ? damage : &s_damageLogger;
}

void CombatLog::Line(i32 kind, const char* text) {
  if (!CombatLogEnabled()) return;
  // A kind other than score or damage falls to the general combat logger.
  Logger* logger = m_loggers[kind == COMBAT_LINE_SCORE ? 1 : kind == COMBAT_LINE_DAMAGE ? 2 : 0];
  LogTo(*logger, LogSeverity::Info, StringView(text), LOG_LOCATION);
}

void CombatLog::EmitLine(i32 kind, const char* text) {
  if (CombatLog* log = Get()) log->Line(kind, text);
}

// ---- damage ----

bool CombatDamageEntry::CanMerge(EntityHandle victimHandle, const DamageInfo& request, i32 requestSlot) const {
  if (attackerSlot != requestSlot) return false;
  // Attackers without a player all share slot -1, so only the entity tells two of them apart. For
  // a player the slot is enough, even if the car has changed.
  if (requestSlot == -1 && attacker != HandleOf(DamageAttacker(request))) return false;
  if (victim != victimHandle) return false;
  // The exclusive or leaves the important bit set exactly when one side has it and the other does
  // not. With the variable at 0 such hits stay in separate entries.
  if (combineCabin.Int() == 0 && ((flags ^ request.flags) & DMG_HUD_IMPORTANT) != 0) return false;
  const EntityHandle dealer = HandleOf(request.inflictor);
  // Continuous damage from one dealer merges under any mode; otherwise a beam would fill an entry
  // per hit in the strict modes.
  if ((flags & DMG_CONTINUOUS) && (request.flags & DMG_CONTINUOUS) && sourceEntity == dealer) return true;
  const f32 mode = combineMode.Float();
  // The variable is a float and is cut to a whole mode, so 3.7 acts as 3. A value that is not
  // finite becomes 0 and merges nothing, since converting it to an integer is undefined.
  switch (std::isfinite(mode) ? i32(mode) : 0) {
    case 1: return shotId != 0 && shotId == request.shotId;
    // A shot id of 0 means none and never matches by id. Two hits without an inflictor both hold
    // the empty handle, so here they count as the same dealer.
    case 2: return (shotId != 0 && shotId == request.shotId) || sourceEntity == dealer;
    case 3:
    // The checks above have already matched attacker and victim, so in these modes everything one
    // attacker does to one victim gathers in one entry.
    case 4: return true;
    case 5:
      // Without a weapon slot in the source, what dealt the damage stands for it.
      if (source.item.Empty() && request.source.item.Empty()) return source.sourceName == request.source.sourceName;
      // One hit with an item and one without never merge; with both present the item names decide.
      return !source.item.Empty() && !request.source.item.Empty() && source.item.name == request.source.item.name;
    default: return false;
  }
}

void CombatLog::RecordDamage(EngineEntity* victim, const DamageInfo& request, f32 amount, bool isKill, bool marked) {
  // Clients only print what the server sends, so a hit seen locally must not create an entry
  // there.
  if (m_clientSide || !victim) return;
  const f64 now = Now();
  const EntityHandle victimHandle = victim->Handle();
  const i32 slot = DamageAttackerPlayer(request);
  const u32 itemClass = s_services.itemClass && !request.source.item.Empty() ? s_services.itemClass(request.source.item)
                                                                             : kCombatNoItemClass;
  // One bit per item class lets a merged entry remember several: classes 1 and 3 give 2 | 8 = 10.
  // An unknown class adds no bit.
  const u32 classBit = itemClass < kCombatNoItemClass ? 1u << itemClass : 0u;
  CombatCarInfo attackerCar;
  // The car lookup is skipped for hits that are not marked, as its answer would not be used.
  const bool markedCar = marked && CarInfoOf(DamageAttacker(request), attackerCar);
  CombatDamageEntry* merged = nullptr;
  for (CombatDamageEntry& e : m_entries) {
    if (e.CanMerge(victimHandle, request, slot)) {
      merged = &e;
      break;
    }
  }
  if (merged) {
    // Damage adds up and flags unite, while direction and position follow the latest hit. Source,
    // shot id and creation time stay those of the first hit, so merging cannot postpone the age
    // limit of a continuous entry.
    merged->damage += amount;
    merged->flags |= request.flags;
    merged->hitDirection = request.direction;
    merged->hitPosition = request.position;
    merged->itemClassBits |= classBit;
    if (marked) merged->markedItemClassBits |= classBit;
    merged->markedCar = merged->markedCar || markedCar;
    merged->updated = now;
  } else {
    m_entries.PushBack(CombatDamageEntry{});
    CombatDamageEntry& e = m_entries.Back();
    e.attackerSlot = slot;
    e.attacker = HandleOf(DamageAttacker(request));
    e.victimSlot = GetEntityPlayerIndex(victim);
    e.victim = victimHandle;
    // Decided now and stored, because by the time the entry is flushed the car may be gone or the
    // slot may hold another one.
    e.victimIsPlayerCar = IsPlayerCar(victimHandle, e.victimSlot);
    e.source = request.source;
    e.damage = amount;
    e.flags = request.flags;
    e.shotId = request.shotId;
    e.sourceEntity = HandleOf(request.inflictor);
    e.hitDirection = request.direction;
    e.hitPosition = request.position;
    e.itemClassBits = classBit;
    e.markedItemClassBits = marked ? classBit : 0u;
    e.markedCar = markedCar;
    e.created = e.updated = now;
  }
  // A suicide despawn keeps its damage entry but produces no kill record, message or spree count.
  if (!isKill || (request.flags & DMG_SUICIDE_DESPAWN)) return;
  // The index stays put after a flush, because FlushEntry moves the last entry into the freed
  // place and that one has not been looked at yet.
  for (u32 i = 0; i < m_entries.Size();) {
    if (m_entries[i].victim == victimHandle) {
      FlushEntry(i);
    } else {
      ++i;
    }
  }
  CombatKillRecord record;
  // Building the record also advances the spree counters, so it must run once per kill; the print
  // and the message both use this one result.
  BuildKill(victim, request, record);
  PrintKill(record);
  CombatMessage message(COMBAT_KILL);
  WriteKill(message.stream, record);
  message.Send(true);
}

void CombatLog::FlushEntry(u32 index) {
  // A copy, not a reference: the next lines overwrite or remove the element, and the entry is
  // still needed for the message and the line.
  const CombatDamageEntry entry = m_entries[index];
  // Removal by moving the last entry in: flushing index 0 of 4 puts entry 3 at index 0. It avoids
  // shifting the list but does not keep its order.
  if (index + 1 != m_entries.Size()) m_entries[index] = m_entries.Back();
  m_entries.PopBack();
  CombatMessage message(COMBAT_DAMAGE);
  WriteDamage(message.stream, entry);
  message.Send(true);
  // The damage observer runs while this message still holds the kept stream, so anything it sends
  // through the log gets a stream of its own.
  PrintDamage(entry);
}

void CombatLog::ExpireDamageEntries() {
  const f64 now = Now();
  for (u32 i = 0; i < m_entries.Size();) {
    const CombatDamageEntry& e = m_entries[i];
    // Ordinary damage is due at the first call. A continuous entry waits while its last hit
    // carries the current time, and goes once the clock has passed that hit or the age limit is
    // reached. Hit on every frame from 10.0, it leaves at 10.5 and the next hit opens a new entry.
    const bool due = !(e.flags & DMG_CONTINUOUS) || now > e.updated || now - e.created >= kContinuousFlushAge;
    if (due) {
      FlushEntry(i);
    } else {
      ++i;
    }
  }
}

// Compares the dealer, not the attacker. Entries without an inflictor hold the empty handle, so
// passing that handle flushes all of those.
void CombatLog::FlushDamageBySource(EntityHandle sourceEntity) {
  for (u32 i = 0; i < m_entries.Size();) {
    if (m_entries[i].sourceEntity == sourceEntity) {
      FlushEntry(i);
    } else {
      ++i;
    }
  }
}

void CombatLog::Clear() {
  while (!m_entries.Empty()) FlushEntry(m_entries.Size() - 1);
  // Pending damage has been sent and printed above, but sprees are simply dropped, so the next
  // kill or assist of each player counts from 1.
  m_sprees[0].Clear();
  m_sprees[1].Clear();
}

void CombatLog::PrintDamage(const CombatDamageEntry& entry) {
  // The observer is called before the log switch is tested, so whatever listens to damage works
  // with the text log off.
  if (s_services.damageObserved) s_services.damageObserved(entry);
  if (!CombatLogEnabled()) return;
  StaticString512_t victim, attacker, weapon;
  FormatParticipant(victim, entry.victimSlot, entry.victim, entry.victimIsPlayerCar, 0xFFFF);
  FormatParticipant(attacker, entry.attackerSlot, entry.attacker, true, 0xFFFF);
  SourceText(entry.source, weapon);
  char types[kDamageTypeTextSize];
  char line[2048];
  std::snprintf(line, sizeof(line), "Damage. Victim: %-20s, attacker: %-20s, weapon '%s', damage: %4.2f %s",
                victim.c_str(), attacker.c_str(), weapon.c_str(), f64(entry.damage), DamageTypeText(entry.flags, types));
  Line(COMBAT_LINE_DAMAGE, line);
}

// ---- kills ----

u32 CombatLog::CountSpree(u32 table, i32 slot) {
  // Table 0 counts kills and table 1 assists, each with its own expiry. Attackers without a player
  // have no spree and get 0.
  if (slot == -1 || table > 1) return 0;
  const f64 now = Now();
  const f32 timer = spreeTimer.Float();
  InlineVector<Spree, 32>& sprees = m_sprees[table];
  Spree* found = nullptr;
  for (Spree& s : sprees) {
    if (s.slot == slot) found = &s;
  }
  if (!found) {
    found = &sprees.PushBack(Spree{slot, 0, 0.0});
  } else if (now > found->expiry) {
    found->count = 0;
  }
  found->count += 1;
  // Each count restarts the timer. With 13 s, a kill at 100 expires at 113; one at 110 makes two
  // and moves the expiry to 123; one at 124 is too late and counts as 1 again. A timer that is not
  // finite falls back to 13.
  found->expiry = now + f64(std::isfinite(timer) ? timer : 13.0f);
  return found->count;
}

void CombatLog::ResetSprees(i32 slot) {
  for (InlineVector<Spree, 32>& sprees : m_sprees) {
    // The last element fills the gap, so the index advances only when nothing was removed.
    for (u32 i = 0; i < sprees.Size();) {
      if (sprees[i].slot == slot) {
        sprees[i] = sprees.Back();
        sprees.PopBack();
      } else {
        ++i;
      }
    }
  }
}

EngineEntity* CombatLog::GetCreditedAttacker(EngineEntity* entity, EngineEntity* fallback) {
  const AssistTrackingComponent* tracker = entity ? AssistTrackingComponentType::Get(entity) : nullptr;
  const AssistAttacker* killer = tracker ? tracker->GetKiller() : nullptr;
  EngineEntity* credited = killer ? Resolve(killer->attackerHandle) : nullptr;
  // The fallback serves three cases: no tracker, a tracker that names no killer, and a killer
  // whose entity no longer exists.
  return credited ? credited : fallback;
}

EngineEntity* CombatLog::GetCreditedAttackerOfDamage(EngineEntity* entity, const DamageInfo& request) {
  return GetCreditedAttacker(entity, Resolve(request.attackerHandle));
}

void CombatLog::BuildKill(EngineEntity* victim, const DamageInfo& request, CombatKillRecord& out) {
  const AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(victim);
  // If the victim has a tracker, its verdict is final: when it names no killer the record has
  // none, and the request's attacker is not used instead. Only a victim without a tracker takes
  // the attacker from the request, and that kill advances no spree.
  if (tracker) {
    const AssistAttacker* killer = tracker->GetKiller();
    if (killer) {
      out.killer = killer->attackerHandle;
      out.killerGroup = killer->attackerGroup;
      out.killerSlot = killer->attackerPlayer;
      out.killerSpree = CountSpree(0, out.killerSlot);
    } else {
      out.killer = kNoEntityHandle;
      out.killerGroup = 0;
      out.killerSlot = -1;
      out.killerSpree = 0;
    }
  } else {
    EngineEntity* attacker = DamageAttacker(request);
    out.killer = HandleOf(attacker);
    out.killerSlot = DamageAttackerPlayer(request);
    // An attacker that has no relationship group of its own takes that of the inflictor, which is
    // 0 if that has none either.
    out.killerGroup = attacker && attacker->IsA(BaseEntity::s_class) ? GroupOf(attacker) : GroupOf(request.inflictor);
    out.killerSpree = 0;
  }
  out.victim = victim->Handle();
  out.victimSlot = GetEntityPlayerIndex(victim);
  out.victimGroup = GroupOf(victim);
  // Kept because the victim may no longer exist where the line is printed; the definition then
  // still gives it a name.
  out.victimDef = victim->Def() ? u16(victim->Def()->index) : u16(0xFFFF);
  out.victimPosition = victim->GetTransform().position;
  out.victimIsPlayerCar = IsPlayerCar(out.victim, out.victimSlot);
  CombatCarInfo car;
  if (CarInfoOf(victim, car)) {
    out.victimLeviathan = car.leviathan;
    out.victimSpecial = car.special;
  }
  out.flags = request.flags;
  const f64 gameNow = g_FrameTimer.gameTime;
  if (tracker) {
    for (const AssistAttacker& a : tracker->attackers) {
      for (const AssistHit& hit : a.hits) {
        // Leaves only the inner loop, but once the list is full each further attacker stops at its
        // first hit, before any assist or spree is counted.
        if (out.assists.Size() >= kCombatMaxAssists) break;
        CombatAssist& assist = out.assists.PushBack(CombatAssist{});
        assist.slot = a.attackerPlayer;
        assist.entity = a.attackerHandle;
        // Dividing by the scale recovers the unscaled damage: 50 dealt at a scale of 0.5 is listed
        // as 100. A scale of 0 keeps the stored value to avoid the division.
        assist.damage = hit.firstScale != 0.0f ? hit.damage / hit.firstScale : hit.damage;
        assist.flags = hit.damageFlags;
        assist.secondsAgo = f32(gameNow - hit.lastTime);
        assist.source = hit.source;
        // The killer's own hits are listed as assists too, but with spree 0, since the kill was
        // already counted for that player.
        assist.spree = a.attackerPlayer != out.killerSlot ? CountSpree(1, a.attackerPlayer) : 0u;
      }
    }
  }
  // Witnesses are found from the other side: each player's current car is searched for hits that
  // the victim dealt to it in the last 15 s. Each slot is visited once, so nobody is listed twice.
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    const PlayerTable::Record& r = PlayerTable::At(slot);
    if (r.state == PlayerTable::PLAYER_EMPTY) continue;
    EngineEntity* car = Resolve(r.entity);
    const AssistTrackingComponent* theirs = car ? AssistTrackingComponentType::Get(car) : nullptr;
    if (!theirs) continue;
    bool witnessed = false;
    for (const AssistAttacker& a : theirs->attackers) {
      if (a.attackerHandle != out.victim) continue;
      for (const AssistHit& hit : a.hits) witnessed = witnessed || gameNow - hit.lastTime < kWitnessWindow;
    }
    if (witnessed) out.witnesses.PushBack(i32(slot));
  }
}

void CombatLog::PrintKill(const CombatKillRecord& record) {
  if (CombatLogEnabled()) {
    StaticString512_t victim, killer;
    FormatParticipant(victim, record.victimSlot, record.victim, record.victimIsPlayerCar, record.victimDef);
    FormatParticipant(killer, record.killerSlot, record.killer, true, 0xFFFF);
    char line[2048];
    std::snprintf(line, sizeof(line), "Kill. Victim: %-20s killer: %-20s", victim.c_str(), killer.c_str());
    Line(COMBAT_LINE_COMBAT, line);
    for (const CombatAssist& a : record.assists) {
      StaticString512_t name, weapon;
      FormatParticipant(name, a.slot, a.entity, true, 0xFFFF);
      SourceText(a.source, weapon);
      char types[kDamageTypeTextSize];
      std::snprintf(line, sizeof(line), "\t assist by %-20s weapon: '%s', %2.2f sec ago, damage: %4.2f %s", name.c_str(),
                    weapon.c_str(), f64(a.secondsAgo), f64(a.damage), DamageTypeText(a.flags, types));
      Line(COMBAT_LINE_COMBAT, line);
    }
  }
  // Called with the text log on or off, on the server when the kill is built and on a client when
  // the message arrives.
  if (s_services.killObserved) s_services.killObserved(record);
  if (m_clientSide && record.victimIsPlayerCar && s_services.localPlayer && s_services.timelineEvent) {
    const i32 local = s_services.localPlayer();
    // Without the hook no kill counts as friendly. A missing local player gives team 0 here and is
    // ruled out on the next line.
    const bool friendly = s_services.teamsFriendly && s_services.teamsFriendly(TeamOf(record.victimSlot), TeamOf(local));
    // Only the local player's own kills of enemy player cars are reported. The spree is the
    // server's count, and the third kill in a row is the first to report 7 instead of 6.
    if (local >= 0 && record.killerSlot == local && !friendly) s_services.timelineEvent(record.killerSpree > 2 ? 7u : 6u);
  }
}

// ---- names ----

void CombatLog::FormatParticipant(StaticString512_t& out, i32 slot, EntityHandle entity, bool plain, u16 defIndex) {
  const bool player = slot >= 0 && slot < i32(PlayerTable::kSlots);
  // The plain form is the nickname alone and needs no entity, so it still works after the car is
  // gone.
  if (player && plain) {
    out.Append(StringView(Nickname(slot)));
    return;
  }
  const EngineEntity* e = Resolve(entity);
  CombatCarInfo car;
  // A leviathan's name goes before a mob name, and both go before the definition. Empty names are
  // passed over, so the search continues instead of printing nothing.
  if (CarInfoOf(e, car)) {
    if (car.leviathan && car.leviathanName && car.leviathanName[0]) {
      out.AppendFormat("leviathan %s", car.leviathanName);
      return;
    }
    if (car.mobName && car.mobName[0]) {
      out.Append(StringView(car.mobName));
      return;
    }
  }
  const EntityDef* def = e ? e->Def() : nullptr;
  // The index from the record is used only when the entity is gone or has no definition of its
  // own.
  if (!def) def = DefAt(defIndex);
  if (def) {
    const StringView name = def->Name();
    if (player) {
      // The name is printed by length because a string view need not end in zero. A player Ann
      // with the definition buggy reads "Ann:buggy".
      out.AppendFormat("%s:%.*s", Nickname(slot), int(name.len), name.ptr);
    } else {
      out.Append(name);
    }
    return;
  }
  out.Append(StringView("n/a"));
}

bool CombatLog::IsPlayerCar(EntityHandle entity, i32 slot) {
  if (slot < 0 || slot >= i32(PlayerTable::kSlots)) return false;
  const PlayerTable::Record& r = PlayerTable::At(u32(slot));
  // The entity must be the slot's current car; something else that merely reports the same player,
  // or a car since replaced, does not pass.
  if (r.entity == kNoEntityHandle || r.entity != entity) return false;
  CombatCarInfo car;
  // Without car information the entity still counts as the player's car; only an explicit
  // exclusion turns it down.
  return !(CarInfoOf(Resolve(entity), car) && car.excluded);
}

// ---- battle lines ----

void CombatLog::PrintGameplayFinish(i32 finishReason, i32 winnerTeam, i32 winReason, f32 seconds) {
  char line[512];
  std::snprintf(line, sizeof(line),
                "===== Gameplay finish, reason: %s, winner team %d, win reason: %s, battle time: %0.1f sec =====",
                NameOrEmpty(s_services.finishReasonName, finishReason), winnerTeam,
                NameOrEmpty(s_services.winReasonName, winReason), f64(seconds));
  Line(COMBAT_LINE_COMBAT, line);
  // Runs after the line and regardless of the log switch, on both server and client. The end of a
  // single round does not call it.
  if (s_services.gameplayFinished) s_services.gameplayFinished();
}

void CombatLog::PrintRoundFinish(i32 round, i32 finishReason, i32 winnerTeam, i32 winReason, f32 seconds) {
  char line[512];
  std::snprintf(line, sizeof(line),
                "===== Best Of N round %d finish, reason: %s, winner team %d, win reason: %s, battle time: %0.1f sec =====",
                round, NameOrEmpty(s_services.finishReasonName, finishReason), winnerTeam,
                NameOrEmpty(s_services.winReasonName, winReason), f64(seconds));
  Line(COMBAT_LINE_COMBAT, line);
}

void CombatLog::PrintRoster() {
  Line(COMBAT_LINE_COMBAT, "Active battle started.");
  if (!CombatLogEnabled()) return;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    const PlayerTable::Record& r = PlayerTable::At(slot);
    if (r.state == PlayerTable::PLAYER_EMPTY) continue;
    // The rating from the table stands unless the hook supplies one for a slot that has a design;
    // the hash stays 0 otherwise.
    i32 ur = r.designUr;
    u32 mmHash = 0;
    if (s_services.designRating && r.carDesign != 0) s_services.designRating(r.carDesign, ur, mmHash);
    char line[512];
    std::snprintf(line, sizeof(line),
                  "\tplayer %2i, uid %llu, party %llu, nickname: %-20s, team: %i, bot: %s, ur: %i, mmHash: %08x",
                  i32(slot), static_cast<unsigned long long>(r.uid), static_cast<unsigned long long>(r.partyId),
                  r.name.c_str(), TeamOf(i32(slot)), r.bot ? "1" : "0", ur, mmHash);
    Line(COMBAT_LINE_COMBAT, line);
  }
}

void CombatLog::PrintRepairKit(i32 slot) {
  char line[256];
  std::snprintf(line, sizeof(line), "Repair kit usage. player: %d [%s]", slot, Nickname(slot));
  Line(COMBAT_LINE_COMBAT, line);
}

void CombatLog::PrintSpawn(i32 slot, i32 spawnCounter, u32 designHash) {
  char line[256];
  std::snprintf(line, sizeof(line), "Spawn player %d [%s], team %d, spawnCounter %d , designHash: %x.", slot,
                Nickname(slot), TeamOf(slot), spawnCounter, designHash);
  Line(COMBAT_LINE_COMBAT, line);
}

void CombatLog::RecordGameplayFinish(i32 finishReason, i32 winnerTeam, i32 winReason, f32 battleSeconds) {
  // Clients call the print function directly from OnMessage, so this entry point is for the server
  // alone.
  if (m_clientSide) return;
  PrintGameplayFinish(finishReason, winnerTeam, winReason, battleSeconds);
  CombatMessage message(COMBAT_GAMEPLAY_FINISH);
  // The reasons are cut to one byte and come back as 0 to 255, while the winner team keeps all 32
  // bits so that a negative team survives.
  message.stream.WriteU8(u8(finishReason));
  message.stream.WriteUInt32(u32(winnerTeam));
  message.stream.WriteU8(u8(winReason));
  message.stream.WriteUInt32(BitsOfFloat(battleSeconds));
  message.Send(true);
}

void CombatLog::RecordRoundFinish(i32 round, i32 finishReason, i32 winnerTeam, i32 winReason, f32 battleSeconds) {
  if (m_clientSide) return;
  PrintRoundFinish(round, finishReason, winnerTeam, winReason, battleSeconds);
  CombatMessage message(COMBAT_ROUND_FINISH);
  message.stream.WriteU8(u8(round));
  message.stream.WriteU8(u8(finishReason));
  message.stream.WriteUInt32(u32(winnerTeam));
  message.stream.WriteU8(u8(winReason));
  message.stream.WriteUInt32(BitsOfFloat(battleSeconds));
  message.Send(true);
}

void CombatLog::RecordBattleStarted() {
  if (m_clientSide) return;
  PrintRoster();
  // No payload follows: each client prints the roster from its own player table.
  CombatMessage message(COMBAT_BATTLE_STARTED);
  message.Send(true);
}

void CombatLog::RecordRepairKitUsage(i32 slot) {
  PrintRepairKit(slot);
  CombatMessage message(COMBAT_REPAIR_KIT);
  message.stream.WriteUInt32(u32(slot));
  // Sent like the others but left out of the size totals, as is the spawn message.
  message.Send(false);
}

void CombatLog::RecordSpawn(i32 slot, i32 spawnCounter, u32 designHash) {
  PrintSpawn(slot, spawnCounter, designHash);
  CombatMessage message(COMBAT_SPAWN);
  message.stream.WriteUInt32(u32(slot));
  message.stream.WriteUInt32(u32(spawnCounter));
  message.stream.WriteUInt32(designHash);
  message.Send(false);
}

void CombatLog::RecordText(const char* text) {
  if (!text) return;
  // The local line gets the whole text; only the copy that goes over the network is shortened.
  Line(COMBAT_LINE_COMBAT, text);
  CombatMessage message(COMBAT_TEXT);
  // The wire holds 1,023 bytes and the zero: a longer text is cut before the character that does not fit.
  size_t length = std::strlen(text);
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it stands
  // on a first byte. If a three-byte character starts at 1,022, the byte at 1,023 is a
  // continuation and the length becomes 1,022.
  if (length > kCombatTextBytes - 1) {
    length = kCombatTextBytes - 1;
    while (length > 0 && (static_cast<u8>(text[length]) & 0xC0u) == 0x80u) --length;
  }
  message.stream.WriteCString(text, u32(length));
  message.Send(true);
}

// ---- wire ----

u32 CombatLog::PackHitDirection(const Vec3& d, bool& present) {
  // A zero vector has no angle and is reported as absent, so that the caller sends a flag and no
  // byte.
  present = !(d.x == 0.0f && d.y == 0.0f && d.z == 0.0f);
  if (!present) return 0;
  f32 a = std::atan2(-d.x, -d.z) / 3.14159265358979f;
  if (!(a >= -1.0f)) a = -1.0f;  // NaN too
  if (a > 1.0f) a = 1.0f;
  // Maps the horizontal angle from [-1, 1] half turns to 0..254, rounded; height is lost.
  // Direction (0, 0, -1) has angle 0 and gives 127, while (1, 0, 0) has -0.5 and gives 63.5,
  // rounded to 64.
  u32 b = u32((a + 1.0f) * 0.5f * 254.0f + 0.5f);
  if (b >= 255) b = 254;
  return b;
}

Vec3 CombatLog::UnpackHitDirection(u32 b) {
  // Undoes the packing into a horizontal unit vector: 127 gives (0, 0, -1) and 64 about (1, 0,
  // -0.01). A step is about 1.4 degrees, so the result is approximate.
  const f32 t = b == 127 ? 0.0f : (f32(b) / 127.0f - 1.0f) * 3.14159265358979f;
  return Vec3{-std::sin(t), 0.0f, -std::cos(t)};
}

// Shot id, dealer and times are not sent, as they matter only for merging and expiry on the
// server. A new field has to be added to ReadDamage at the same place.
void CombatLog::WriteDamage(BitStream& out, const CombatDamageEntry& e) {
  WriteSource(out, e.source);
  out.WriteUInt32(BitsOfFloat(e.damage));
  WriteSlot(out, e.attackerSlot);
  WriteEntity(out, e.attacker);
  WriteSlot(out, e.victimSlot);
  WriteEntity(out, e.victim);
  out.WriteBool(e.victimIsPlayerCar);
  out.WriteVarUInt32(e.flags);
  WriteVec64(out, e.hitPosition);
  bool present = false;
  const u32 b = PackHitDirection(e.hitDirection, present);
  // The flag always goes out and the byte only when it is set; the reader must branch the same way
  // or lose its place.
  out.WriteBool(present);
  if (present) out.WriteU8(u8(b));
  out.WriteVarUInt32(e.itemClassBits);
  out.WriteVarUInt32(e.markedItemClassBits);
  out.WriteBool(e.markedCar);
}

void CombatLog::ReadDamage(BitStream& in, CombatDamageEntry& e) {
  e = CombatDamageEntry{};
  ReadSource(in, e.source);
  e.damage = FloatOfBits(in.ReadUInt32Value());
  e.attackerSlot = ReadSlot(in);
  e.attacker = ReadEntity(in);
  e.victimSlot = ReadSlot(in);
  e.victim = ReadEntity(in);
  e.victimIsPlayerCar = in.ReadBool();
  e.flags = in.ReadVarUInt32();
  e.hitPosition = ReadVec64(in);
  e.hitDirection = in.ReadBool() ? UnpackHitDirection(in.ReadU8Value()) : Vec3{0.0f, 0.0f, 0.0f};
  e.itemClassBits = in.ReadVarUInt32();
  e.markedItemClassBits = in.ReadVarUInt32();
  e.markedCar = in.ReadBool();
  // Stamped with the receiver's own clock, since the sender's times are not part of the message.
  e.created = e.updated = Now();
}

void CombatLog::WriteKill(BitStream& out, const CombatKillRecord& r) {
  WriteSlot(out, r.victimSlot);
  WriteEntity(out, r.victim);
  out.WriteU8(u8(r.victimGroup));
  out.WriteU16(r.victimDef);
  WriteSlot(out, r.killerSlot);
  WriteEntity(out, r.killer);
  out.WriteU8(u8(r.killerGroup));
  out.WriteVarUInt32(r.killerSpree);
  out.WriteBool(r.victimIsPlayerCar);
  out.WriteBool(r.victimLeviathan);
  out.WriteBool(r.victimSpecial);
  out.WriteVarUInt32(r.flags);
  WriteVec64(out, r.victimPosition);
  // The count byte must equal the number of assists written after it, so the same clamped value
  // drives both.
  const u32 assists = r.assists.Size() < kCombatMaxAssists ? r.assists.Size() : kCombatMaxAssists;
  out.WriteU8(u8(assists));
  for (u32 i = 0; i < assists; ++i) {
    const CombatAssist& a = r.assists[i];
    WriteSlot(out, a.slot);
    WriteEntity(out, a.entity);
    out.WriteUInt32(BitsOfFloat(a.damage));
    out.WriteUInt32(a.flags);
    out.WriteUInt32(BitsOfFloat(a.secondsAgo));
    WriteSource(out, a.source);
    out.WriteVarUInt32(a.spree);
  }
  const u32 witnesses = r.witnesses.Size() < kCombatMaxWitnesses ? r.witnesses.Size() : kCombatMaxWitnesses;
  out.WriteU8(u8(witnesses));
  for (u32 i = 0; i < witnesses; ++i) WriteSlot(out, r.witnesses[i]);
}

void CombatLog::ReadKill(BitStream& in, CombatKillRecord& r) {
  // Resetting the record also empties its two lists, to which the loops below only append.
  r = CombatKillRecord{};
  r.victimSlot = ReadSlot(in);
  r.victim = ReadEntity(in);
  r.victimGroup = in.ReadU8Value();
  r.victimDef = in.ReadU16Value();
  r.killerSlot = ReadSlot(in);
  r.killer = ReadEntity(in);
  r.killerGroup = in.ReadU8Value();
  r.killerSpree = in.ReadVarUInt32();
  r.victimIsPlayerCar = in.ReadBool();
  r.victimLeviathan = in.ReadBool();
  r.victimSpecial = in.ReadBool();
  r.flags = in.ReadVarUInt32();
  r.victimPosition = ReadVec64(in);
  // A server never sends more than 16 assists and 32 witnesses; more are read past and dropped.
  const u32 assists = in.ReadU8Value();
  // The count comes from the message, so the loop also ends at the first failed read instead of
  // adding assists made of missing data.
  for (u32 i = 0; i < assists && in.m_allReadOk; ++i) {
    CombatAssist a;
    a.slot = ReadSlot(in);
    a.entity = ReadEntity(in);
    a.damage = FloatOfBits(in.ReadUInt32Value());
    a.flags = in.ReadUInt32Value();
    a.secondsAgo = FloatOfBits(in.ReadUInt32Value());
    ReadSource(in, a.source);
    a.spree = in.ReadVarUInt32();
    if (r.assists.Size() < kCombatMaxAssists) r.assists.PushBack(a);
  }
  const u32 witnesses = in.ReadU8Value();
  for (u32 i = 0; i < witnesses && in.m_allReadOk; ++i) {
    const i32 slot = ReadSlot(in);
    // The slot is read before it is judged, so a dropped witness still uses up its byte and the
    // next one lines up.
    if (slot >= 0 && r.witnesses.Size() < kCombatMaxWitnesses) r.witnesses.PushBack(slot);
  }
}

void CombatLog::OnMessage(BitStream& in) {
  const u32 kind = in.ReadU8Value();
  switch (kind) {
    case COMBAT_DAMAGE: {
      CombatDamageEntry entry;
      ReadDamage(in, entry);
      PrintDamage(entry);
      break;
    }
    case COMBAT_KILL: {
      CombatKillRecord record;
      ReadKill(in, record);
      PrintKill(record);
      break;
    }
    case COMBAT_GAMEPLAY_FINISH: {
      // Each value goes into a local first because C++ leaves the order in which call arguments
      // are evaluated open; reading several inside one call could swap fields. One read may stay
      // in the call, as the others are already done.
      const i32 finish = in.ReadU8Value();
      const i32 winner = i32(in.ReadUInt32Value());
      const i32 win = in.ReadU8Value();
      PrintGameplayFinish(finish, winner, win, FloatOfBits(in.ReadUInt32Value()));
      break;
    }
    case COMBAT_BATTLE_STARTED: PrintRoster(); break;
    case COMBAT_ROUND_FINISH: {
      const i32 round = in.ReadU8Value();
      const i32 finish = in.ReadU8Value();
      const i32 winner = i32(in.ReadUInt32Value());
      const i32 win = in.ReadU8Value();
      PrintRoundFinish(round, finish, winner, win, FloatOfBits(in.ReadUInt32Value()));
      break;
    }
    // The record functions for repair kits and spawns serve both sides: here they print the line,
    // and Send drops the message on a client.
    case COMBAT_REPAIR_KIT: RecordRepairKitUsage(i32(in.ReadUInt32Value())); break;
    case COMBAT_SPAWN: {
      const i32 slot = i32(in.ReadUInt32Value());
      const i32 counter = i32(in.ReadUInt32Value());
      RecordSpawn(slot, counter, in.ReadUInt32Value());
      break;
    }
    case COMBAT_TEXT: {
      char text[kCombatTextBytes];
      // Makes the buffer a valid empty string before the read fills it.
      text[0] = 0;
      in.ReadCString(text, sizeof(text));
      Line(COMBAT_LINE_COMBAT, text);
      break;
    }
    default: LogPrint("", 0, 16, "Unknown combat log message %d", i32(kind)); break;
  }
}
