// The rules' replicated state (see RulesNetState.h): capture on the server, one walk for both ends,
// apply on the client with the time conversion and the countdown's tolerance.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/RulesNetState.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/MapBounds.h"
#include "Game/Network/RulesStateChannel.h"

using namespace Rules;

namespace Rules {
// Maps 0..1 onto the whole u16 range, rounding to the nearest step: 0.5 gives 32767.5 + 0.5 =
// 32768 and 1.0 gives 65535. Zero, negative values and NaN all fail the first test and give 0.
u16 PackObjectiveFraction(f32 f) {
  // A car without maximum health gives no fraction: it travels as 0.
  if (!(f > 0.0f)) return 0;
  // Above 1 the product would no longer fit in 16 bits.
  CORE_CHECK(f <= 1.0f);
  return static_cast<u16>(f * 65535.0f + 0.5f);
}
}  // namespace Rules

namespace rules_netstate {
// The writing half of the pair that Walk is instantiated with. Its methods must match Reader's in
// name and in the width they put on the stream, because Walk calls both through the same code. It
// takes references only to share those signatures and leaves the values unchanged.
struct Writer {
  BitStreamDelta& d;
  void U8(u8& v) { d.WriteU8(v); }
  void StickyU8(u8& v) { d.WriteU8Sticky(v); }
  void U16(u16& v) { d.WriteU16(v); }
  void U32(u32& v) { d.WriteUInt32(v); }
  // Cuts the value to its low n bits, so a negative number cast to u32 cannot spill into the next
  // field: -1 in 7 bits travels as 127. n has to stay below 32 for the shift to be defined.
  void Bits(u32& v, u32 n) { d.WriteBits(v & ((1u << n) - 1u), n); }
  void Bool(bool& v) { d.WriteBool(v); }
  void Float(f32& v) { d.WriteFloat(v); }
  void VarU32(u32& v) { d.WriteVarUInt32(v); }
  void Block16(u8 (&v)[16]) { d.WriteBytes(v, 16); }
};
// The reading half: each call overwrites the field it is given with the next value of the stream.
// A change to a width here needs the same change in Writer.
struct Reader {
  BitStreamDelta& d;
  void U8(u8& v) { v = d.ReadU8(); }
  void StickyU8(u8& v) { v = d.ReadU8Sticky(); }
  void U16(u16& v) { v = d.ReadU16(); }
  void U32(u32& v) { v = d.ReadUInt32(); }
  void Bits(u32& v, u32 n) { v = d.ReadBits(n); }
  void Bool(bool& v) { v = d.ReadBool(); }
  void Float(f32& v) { v = d.ReadFloat(); }
  void VarU32(u32& v) { v = d.ReadVarUInt32(); }
  void Block16(u8 (&v)[16]) { d.ReadBytes(v, 16); }
};

// The one order of the record. `slot` is the receiving client's (writing) or the local player's
// (reading); 32 or more carries no offer list.
template <class Io>
void Walk(Io& io, RulesNetRecord& r, const GameplayRules_Kep& rules, u32 slot) {
  // 1, 2.
  io.U32(r.battleState);
  // These widths are a limit on the values: 7 bits hold 0..127, 6 bits 0..63 and 4 bits 0..15. A
  // larger enum value would arrive truncated.
  io.Bits(r.winnerTeam, 7);
  io.Bits(r.winReason, 6);
  io.Bits(r.finishReason, 4);
  // 3.
  for (RulesNetPlayer& p : r.players) {
    io.U8(p.kills);
    io.U8(p.assists);
    io.U32(p.score);
    io.U32(p.partsDetached);
    io.U32(p.mobPartsDetached);
    io.U32(p.partsDetachedNotImportant);
    io.U32(p.mobPartsDetachedNotImportant);
    for (u32& c : p.partsDetachedByCategory) io.U32(c);
    for (u32& c : p.mobPartsDetachedByCategory) io.U32(c);
    io.Float(p.ratingDelta);
    io.Float(p.damageReceived);
    io.VarU32(p.definition);
  }
  // 4, 5.
  io.Float(r.countdownLeft);
  io.Float(r.timerEnd);
  io.Float(r.stateTimer);
  io.Bool(r.noCarsPending);
  io.Float(r.noCarsDeadline);
  io.U8(r.roundNumber);
  // 6.
  r.hasSpectate = rules.GetTeamLayout() == LAYOUT_FREE_FOR_ALL;
  // The has flags are never sent. Each end works them out from its own rules and from fields
  // already walked, so layout, mode, pool and the other settings used here must agree on both
  // ends; otherwise every later field is read from the wrong place. They stay in the record to
  // tell ApplyNetRecord which sections were present.
  if (r.hasSpectate)
    for (RulesNetPlayer& p : r.players) io.VarU32(p.spectateTarget);
  // 7, 8.
  io.U8(r.customGameKind);
  io.Bool(r.customPickFlag);
  io.Bool(r.playerDesignFixedOrder);
  io.U32(r.maxBlueprintOwners);
  io.Block16(r.mapBound);
  // 9.
  for (RulesNetPlayer& p : r.players) {
    io.U8(p.musicState);
    io.U8(p.checkpointsPassed);
  }
  const i32 type = rules.gameplayType;
  // Taken from the record, not from the rules: the kind was walked above, so a client that has not
  // applied it yet still follows the server's branches. Moving that field below this line would
  // break reading.
  const bool custom = r.customGameKind == 1 || r.customGameKind == 2;
  // 10.
  r.hasBomb = type == MODE_BOMB_PLANTING;
  if (r.hasBomb) {
    io.U32(r.bombCarrierSlot);
    io.VarU32(r.bombEntity);
    io.U8(r.bombState);
  }
  // 11.
  r.hasTeamScores = type == MODE_FIELD_BATTLE || type == MODE_TEAM_DEATHMATCH || custom;
  if (r.hasTeamScores) {
    for (u32 t = 0; t < 2; ++t) {
      io.U32(r.teamScore[t]);
      io.U8(r.teamAddPoints[t]);
    }
    io.U8(r.overtimeCount);
    // The picks can travel in this section, with the pick list and with the blueprint pool. All of
    // them use the same p.picked, so a record with several sections repeats the value and the last
    // one read stands.
    if (type == MODE_FIELD_BATTLE)
      for (RulesNetPlayer& p : r.players) io.U8(p.picked);
  }
  // 12.
  r.hasPickList = type == MODE_DRONEPOCALYPSE || type == MODE_DEATHMATCH_RANDOM_DESIGN || custom ||
                  rules.numCarsToPick != 0;
  r.hasOffers = false;
  if (r.hasPickList) {
    for (RulesNetPlayer& p : r.players) io.U8(p.picked);
    // Nothing in the stream says whether an offer list follows. The server's client slot and the
    // client's local slot must therefore both be in the table, or both outside it.
    if (slot < GameplayRules_Kep::kSlots) {
      r.hasOffers = true;
      // The count goes first because the reader uses it as the bound of the loop below.
      io.StickyU8(r.offerCount);
      for (u32 i = 0; i < r.offerCount; ++i) io.U8(r.offers[i]);
    }
  }
  // 13.
  r.hasObjectives = type == MODE_DRONEPOCALYPSE;
  if (r.hasObjectives)
    for (u32 t = 0; t < 2; ++t) {
      io.VarU32(r.objectiveEntity[t]);
      io.U16(r.objectiveFractionA[t]);
      io.U16(r.objectiveFractionB[t]);
    }
  // 14.
  for (RulesNetPlayer& p : r.players) io.U8(p.eliminated);
  // 15.
  r.hasPlaces = rules.distributionByPlace;
  r.hasRace = r.hasPlaces && type == MODE_RACE;
  if (r.hasPlaces) {
    for (RulesNetPlayer& p : r.players) io.U8(p.currentPlace);
    if (r.hasRace) {
      io.U8(r.raceCheckpointsTotal);
      for (RulesNetPlayer& p : r.players) io.U8(p.checkpointsPassed);
    }
  }
  // 16.
  r.hasPool = static_cast<u32>(rules.blueprintPool) < 9u;
  // The unsigned cast in the test above turns a negative pool into a huge number, so only pools 0
  // to 8 carry this section.
  if (r.hasPool)
    for (RulesNetPlayer& p : r.players) io.U8(p.picked);
  // 17.
  io.StickyU8(r.tiebreakFlags);
  // Bit 0 is the sudden death tiebreaker and opens this section; bit 1 is the disabled auto
  // respawn, used just below. The flags must be walked before both.
  if (r.tiebreakFlags & 1u) {
    io.Bool(r.tiebreakerRunning);
    io.Float(r.tiebreakerPointTime);
    io.Float(r.tiebreakerEnd);
  }
  // 18.
  r.hasRespawns = rules.IsAutoRespawnEnabledWith(r.customGameKind, (r.tiebreakFlags & 2u) != 0);
  // The decision is made with the received kind and flag, since the client's own members still
  // hold the previous record's values while this one is being walked.
  if (r.hasRespawns)
    for (RulesNetPlayer& p : r.players) {
      io.Bool(p.outOfRespawns);
      io.Bool(p.respawnPending);
      io.Float(p.respawnTime);
    }
  // 19.
  io.Bool(r.allowFreeObserverMode);
}

// Shifts the index by one so that 0 can mean no entity: index 0 travels as 1 and index 4 as 5. A
// reference of another kind or with a negative index also becomes 0.
u32 NetIdPlusOne(const Game::EntityReference& ref) {
  return ref.kind == 0 && ref.index >= 0 ? static_cast<u32>(ref.index) + 1u : 0u;
}
// Undoes NetIdPlusOne: 5 becomes index 4. The level serial is not sent, so the reference is built
// with the one of this process.
Game::EntityReference FromNetIdPlusOne(u32 v) {
  if (v == 0) return Game::kNoEntityReference;
  return Game::EntityReference{0, EntityList::LevelSerial(), static_cast<i32>(v - 1u)};
}
f32 Narrow(f64 t) { return static_cast<f32>(t); }
// Moves a server moment onto the local clock, keeping its distance from now: t 120 with a server
// clock of 100 and a local 30 gives 50, still 20 ahead. An exact 0 stays 0 rather than becoming a
// shifted moment.
f64 LocalTime(f32 t, f64 serverClock, f64 localNow) { return t == 0.0f ? 0.0 : t - serverClock + localNow; }
// Negative counts go through as their unsigned bit pattern, and ApplyNetRecord casts them back: -1
// is sent as 4294967295 and read as -1.
u32 Counter(i32 v) { return static_cast<u32>(v); }

// Both ends of the seam the snapshot manager calls: the live battle rules, else the level's rules.
GameplayRules* LiveRules() {
  if (GameplayRules_Kep* battle = GameplayRules_Kep::Current()) return battle;
  return CurrentGameplayRules();
}
void WriteCurrent(u32 clientSlot, BitStreamDelta& out) {
  if (GameplayRules* rules = LiveRules()) rules->WriteNetState(clientSlot, out);
}
// Without rules the record cannot be walked: the snapshot holding it is refused.
bool ReadCurrent(BitStreamDelta& in, f64 serverTime, f64 localTime) {
  GameplayRules* rules = LiveRules();
  if (!rules) return false;
  rules->ReadNetState(in, serverTime, localTime);
  // ReadNetState returns nothing, so the stream's own failed flag carries the outcome back to the
  // channel.
  return !in.failed;
}
}  // namespace rules_netstate

using namespace rules_netstate;

// Copies the state into the record without looking at the mode; Walk later decides which sections
// are really sent. Only the offer list depends on clientSlot, and for a slot outside the table it
// stays empty.
void GameplayRules_Kep::CaptureNetState(u32 clientSlot, RulesNetRecord& r) const {
  const f64 now = g_FrameTimer.realTime;
  r.battleState = ReplicatedState();
  r.winnerTeam = static_cast<u32>(winnerTeam);
  r.winReason = static_cast<u32>(winReason);
  r.finishReason = static_cast<u32>(finishReason);
  for (u32 s = 0; s < kSlots; ++s) {
    const PlayerStats& st = m_playerStats[s];
    RulesNetPlayer& p = r.players[s];
    p.kills = static_cast<u8>(st.kills);
    p.assists = static_cast<u8>(st.assists);
    p.score = Counter(st.score);
    p.partsDetached = Counter(st.partsDetached);
    p.mobPartsDetached = Counter(st.mobPartsDetached);
    p.partsDetachedNotImportant = Counter(st.partsDetachedNotImportant);
    p.mobPartsDetachedNotImportant = Counter(st.mobPartsDetachedNotImportant);
    const PartCategoryCounter* counters[2] = {&st.partsDetachedByCategory, &st.mobPartsDetachedByCategory};
    u32* out[2] = {p.partsDetachedByCategory, p.mobPartsDetachedByCategory};
    for (u32 k = 0; k < 2; ++k) {
      out[k][0] = Counter(counters[k]->modules);
      out[k][1] = Counter(counters[k]->weapons);
      out[k][2] = Counter(counters[k]->movers);
    }
    p.ratingDelta = st.ratingDelta;
    p.damageReceived = st.damageReceived;
    p.definition = static_cast<u32>(playerDefinition[s]);
    // A target of -1 becomes a number far beyond kSlots, which ApplyNetRecord turns back into -1.
    p.spectateTarget = static_cast<u32>(allowedSpectateTarget[s]);
    p.musicState = static_cast<u8>(musicState[s]);
    p.checkpointsPassed = checkpointsPassed[s];
    // One is added so that no pick, -1, fits an unsigned byte as 0; design 3 travels as 4.
    // ApplyNetRecord subtracts it again.
    p.picked = static_cast<u8>(pickedDesignIndex[s] + 1);
    p.eliminated = eliminated[s] ? 1 : 0;
    p.currentPlace = static_cast<u8>(currentPlace[s]);
    p.outOfRespawns = outOfRespawns[s];
    p.respawnPending = respawnInfo[s].pending;
    p.respawnTime = Narrow(respawnInfo[s].respawnTime);
  }
  // The countdown travels as time left, not as a moment like the timers below: an end of 130 at
  // time 100 is sent as 30, and one already past as 0. The client can thus compare it with its own
  // countdown.
  r.countdownLeft = Narrow(std::max(countdownEnd - now, 0.0));
  r.timerEnd = Narrow(timerEnd);
  r.stateTimer = Narrow(stateTimer);
  r.noCarsPending = noCarsPending;
  r.noCarsDeadline = Narrow(noCarsDeadline);
  r.roundNumber = static_cast<u8>(roundNumber);
  r.customGameKind = customGameKind;
  r.customPickFlag = customPickFlag;
  r.playerDesignFixedOrder = playerDesignFixedOrder;
  r.maxBlueprintOwners = static_cast<u32>(maxBlueprintOwners);
  // Without an active bound the id stays all zero, which ApplyMapBound ignores.
  std::memset(r.mapBound, 0, sizeof r.mapBound);
  if (const MapBound* bound = MapBound::Active()) std::memcpy(r.mapBound, bound->m_guid.bytes, 16);
  r.bombCarrierSlot = static_cast<u32>(bombCarrierSlot);
  r.bombEntity = NetIdPlusOne(bombEntity);
  r.bombState = bombState;
  // Teams 1 and 2 sit at indices 0 and 1 of the record, hence the t + 1 here and in
  // ApplyNetRecord.
  for (u32 t = 0; t < 2; ++t) {
    r.teamScore[t] = static_cast<u32>(teamScore[t + 1]);
    r.teamAddPoints[t] = teamAddPoints[t + 1];
    r.objectiveEntity[t] = NetIdPlusOne(teamObjectives[t + 1].entity);
    r.objectiveFractionA[t] = PackObjectiveFraction(teamObjectives[t + 1].fractionA);
    r.objectiveFractionB[t] = PackObjectiveFraction(teamObjectives[t + 1].fractionB);
  }
  r.overtimeCount = static_cast<u8>(overtimeCount);
  r.offerCount = 0;
  if (clientSlot < kSlots) {
    // The length travels as one byte: a longer list is cut there, not wrapped.
    const std::vector<u32>& offer = offeredDesigns[clientSlot];
    r.offerCount = static_cast<u8>(std::min<size_t>(offer.size(), RulesNetRecord::kMaxOffers));
    for (u32 i = 0; i < r.offerCount; ++i) r.offers[i] = static_cast<u8>(offer[i]);
  }
  r.raceCheckpointsTotal = raceCheckpointsTotal;
  r.tiebreakFlags = static_cast<u8>((suddenDeathTiebreaker ? 1 : 0) + (autoRespawnDisabled ? 2 : 0));
  r.tiebreakerRunning = tiebreakerRunning;
  r.tiebreakerPointTime = Narrow(tiebreakerPointTime);
  r.tiebreakerEnd = Narrow(tiebreakerEnd);
  r.allowFreeObserverMode = allowFreeObserverMode;
}

// The record is not const because Walk stores the has flags in it while writing.
void GameplayRules_Kep::WriteNetRecord(u32 clientSlot, RulesNetRecord& record, BitStreamDelta& out) const {
  Writer w{out};
  Walk(w, record, *this, clientSlot);
}

// Fills the record but leaves the rules untouched. After false the record may be only partly
// filled and must not be applied. A negative local slot is walked as kSlots, which means no offer
// list.
bool GameplayRules_Kep::ReadNetRecord(i32 localSlot, BitStreamDelta& in, RulesNetRecord& record) const {
  Reader r{in};
  Walk(r, record, *this, localSlot >= 0 ? static_cast<u32>(localSlot) : kSlots);
  if (in.failed) return false;
  // A state past the battle's last is a peer's invention: the record fails and nothing is applied.
  if (record.battleState > static_cast<u32>(Rules::BATTLE_FINALIZED)) {
    CORE_LOG(LOG_ERROR, "GameplayRules_Kep::ReadNetState: battle state %u refused (0..%d)", record.battleState,
             static_cast<i32>(Rules::BATTLE_FINALIZED));
    // The failure is also reported to the stream, because ReadNetState drops the bool that comes
    // back from here.
    in.OnReadFailed();
    return false;
  }
  return true;
}

void GameplayRules_Kep::WriteNetState(u32 clientSlot, BitStreamDelta& out) {
  RulesNetRecord record;
  CaptureNetState(clientSlot, record);
  WriteNetRecord(clientSlot, record, out);
}

void GameplayRules_Kep::ReadNetState(BitStreamDelta& in, f64 serverClock, f64 localNow) {
  const GameplayHooks& hooks = Gameplay();
  ReadNetStateFor(hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1, in, serverClock, localNow);
}

// Reads into a local record first and applies it only when the whole of it was read, so a broken
// snapshot never leaves the rules half updated.
bool GameplayRules_Kep::ReadNetStateFor(i32 localSlot, BitStreamDelta& in, f64 serverClock, f64 localNow) {
  RulesNetRecord r;
  if (!ReadNetRecord(localSlot, in, r)) {
    CORE_LOG(LOG_ERROR, "GameplayRules_Kep::ReadNetState: the rules record could not be read; nothing applied");
    return false;
  }
  ApplyNetRecord(localSlot, r, serverClock, localNow);
  return true;
}

// Takes over a record that was read completely. Members whose section was absent keep their
// present value, because the record holds nothing received for them; that is what the has checks
// are for. A newly added optional field needs the same guard.
void GameplayRules_Kep::ApplyNetRecord(i32 localSlot, const RulesNetRecord& r, f64 serverClock, f64 localNow) {
  auto time = [&](f32 t) { return LocalTime(t, serverClock, localNow); };
  OnReplicatedState(r.battleState);
  // A team number above kMaxTeam is stored as 0, so it can serve as a team index afterwards.
  winnerTeam = r.winnerTeam <= static_cast<u32>(kMaxTeam) ? static_cast<i32>(r.winnerTeam) : 0;
  winReason = static_cast<i32>(r.winReason);
  finishReason = static_cast<i32>(r.finishReason);
  // Without the service the count is 0, and each player's definition then reads as none.
  const u32 modifiers = RulesExternal().gameplayModifierCount ? RulesExternal().gameplayModifierCount() : 0;
  for (u32 s = 0; s < kSlots; ++s) {
    const RulesNetPlayer& p = r.players[s];
    PlayerStats& st = m_playerStats[s];
    st.kills = p.kills;
    st.assists = p.assists;
    st.score = static_cast<i32>(p.score);
    st.partsDetached = static_cast<i32>(p.partsDetached);
    st.mobPartsDetached = static_cast<i32>(p.mobPartsDetached);
    st.partsDetachedNotImportant = static_cast<i32>(p.partsDetachedNotImportant);
    st.mobPartsDetachedNotImportant = static_cast<i32>(p.mobPartsDetachedNotImportant);
    PartCategoryCounter* counters[2] = {&st.partsDetachedByCategory, &st.mobPartsDetachedByCategory};
    const u32* in[2] = {p.partsDetachedByCategory, p.mobPartsDetachedByCategory};
    for (u32 k = 0; k < 2; ++k) {
      counters[k]->modules = static_cast<i32>(in[k][0]);
      counters[k]->weapons = static_cast<i32>(in[k][1]);
      counters[k]->movers = static_cast<i32>(in[k][2]);
    }
    st.ratingDelta = p.ratingDelta;
    st.damageReceived = p.damageReceived;
    // An entry the table does not have reads as none.
    playerDefinition[s] = p.definition != 0 && p.definition - 1 < modifiers ? static_cast<i32>(p.definition) : 0;
    if (r.hasSpectate) {
      // Only a slot of the table, or none, can be watched.
      allowedSpectateTarget[s] = p.spectateTarget < kSlots ? static_cast<i32>(p.spectateTarget) : -1;
    }
    musicState[s] = p.musicState;
    checkpointsPassed[s] = p.checkpointsPassed;
    // Lists exactly the sections in which Walk carries p.picked. Team scores alone are not enough,
    // since they include the picks only in a field battle.
    if ((r.hasTeamScores && gameplayType == MODE_FIELD_BATTLE) || r.hasPickList || r.hasPool)
      pickedDesignIndex[s] = static_cast<i32>(p.picked) - 1;
    eliminated[s] = p.eliminated != 0;
    if (r.hasPlaces) currentPlace[s] = p.currentPlace;
    if (r.hasRespawns) {
      outOfRespawns[s] = p.outOfRespawns;
      respawnInfo[s].pending = p.respawnPending;
      respawnInfo[s].respawnTime = time(p.respawnTime);
    }
  }
  // 4. Small differences are left alone, so that the countdown runs smoothly here.
  const f64 left = std::max(countdownEnd - localNow, 0.0);
  const f64 off = left - static_cast<f64>(r.countdownLeft);
  // The local countdown may have up to 0.1 more or 1.0 less left than the server's. With 10
  // received, a local 10.05 or 9.2 is kept, while 10.5 or 8.5 is replaced by localNow + 10.
  if (!(off <= 0.1 && off >= -1.0)) countdownEnd = static_cast<f64>(r.countdownLeft) + localNow;
  timerEnd = time(r.timerEnd);
  stateTimer = time(r.stateTimer);
  noCarsPending = r.noCarsPending;
  noCarsDeadline = time(r.noCarsDeadline);
  roundNumber = r.roundNumber;
  customGameKind = r.customGameKind;
  customPickFlag = r.customPickFlag;
  playerDesignFixedOrder = r.playerDesignFixedOrder;
  maxBlueprintOwners = static_cast<i32>(r.maxBlueprintOwners);
  ApplyMapBound(r.mapBound);
  if (r.hasBomb) {
    bombCarrierSlot = static_cast<i32>(r.bombCarrierSlot);
    bombEntity = FromNetIdPlusOne(r.bombEntity);
    bombState = r.bombState;
  }
  if (r.hasTeamScores) {
    for (u32 t = 0; t < 2; ++t) {
      teamScore[t + 1] = static_cast<i32>(r.teamScore[t]);
      teamAddPoints[t + 1] = r.teamAddPoints[t];
    }
    overtimeCount = r.overtimeCount;
  }
  if (r.hasOffers && localSlot >= 0 && static_cast<u32>(localSlot) < kSlots) {
    std::vector<u32>& offer = offeredDesigns[localSlot];
    // Resized to the received length, so offers the server has withdrawn disappear here and a
    // count of 0 empties the list.
    offer.resize(r.offerCount, 0u);
    for (u32 i = 0; i < r.offerCount; ++i) offer[i] = r.offers[i];
  }
  if (r.hasObjectives)
    for (u32 t = 0; t < 2; ++t) {
      teamObjectives[t + 1].entity = FromNetIdPlusOne(r.objectiveEntity[t]);
      teamObjectives[t + 1].fractionA = UnpackObjectiveFraction(r.objectiveFractionA[t]);
      teamObjectives[t + 1].fractionB = UnpackObjectiveFraction(r.objectiveFractionB[t]);
    }
  if (r.hasRace) raceCheckpointsTotal = r.raceCheckpointsTotal;
  suddenDeathTiebreaker = (r.tiebreakFlags & 1u) != 0;
  autoRespawnDisabled = (r.tiebreakFlags & 2u) != 0;
  // These three are in the stream only when bit 0 is set; otherwise they are left as they were.
  if (suddenDeathTiebreaker) {
    tiebreakerRunning = r.tiebreakerRunning;
    tiebreakerPointTime = time(r.tiebreakerPointTime);
    tiebreakerEnd = time(r.tiebreakerEnd);
  }
  allowFreeObserverMode = r.allowFreeObserverMode;
}

// Makes the bound with the server's id the active one. A null id, the id already active and an id
// that no bound here has all leave the active bound as it is.
void GameplayRules_Kep::ApplyMapBound(const u8 (&id)[16]) {
  Guid guid;
  std::memcpy(guid.bytes, id, 16);
  if (guid.IsNull()) return;
  const MapBound* active = MapBound::Active();
  if (active && active->m_guid == guid) return;
  for (u32 i = 0; i < MapBound::Count(); ++i)
    if (MapBound* bound = MapBound::At(i); bound && bound->m_guid == guid) {
      MapBound::SetActive(bound);
      return;
    }
}

// Both directions go through free functions that look up the live rules on each call, so the
// channel holds no pointer to a rules object that could go stale.
void InstallRulesStateChannel() {
  RulesStateChannel& channel = RulesState();
  channel.write = &WriteCurrent;
  channel.read = &ReadCurrent;
}

void RemoveRulesStateChannel() {
  RulesStateChannel& channel = RulesState();
  // Clears the channel only while it still holds this writer, so one that has since been given
  // other functions is left alone.
  if (channel.write == &WriteCurrent) channel = RulesStateChannel();
}
