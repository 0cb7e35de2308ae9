// Bit forms of the debriefing's records (see BattleRecords.h).
#include "Game/Gameplay/Rules/BattleRecords.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"

namespace Rules {
namespace {
void Text(BitStream& out, const String& s) { out.WriteCString(s.c_str(), s.Length()); }
void U32(BitStream& out, u32 v) { out.WriteUInt32(v); }
void F32(BitStream& out, f32 v) { out.WriteFloat(v); }
void U64(BitStream& out, u64 v) { out.Write64(v); }

bool ReadText(BitStream& in, String& s) { return in.ReadString(s); }
void ReadU32(BitStream& in, u32& v) { v = in.ReadUInt32Value(); }
void ReadF32(BitStream& in, f32& v) { v = in.ReadFloat(); }
void ReadU64(BitStream& in, u64& v) { v = in.Read64Value(); }
// The value and the success of the read are separate: a false result means the bit could not be
// read, while v holds the bit itself. The record readers ignore the result and test m_allReadOk
// later.
bool ReadBit(BitStream& in, bool& v) {
  v = in.ReadBool();
  return in.m_lastReadOK;
}
// A count the remaining bits can hold at `minBits` an entry; more is refused before anything is made.
bool ReadCount(BitStream& in, u32 minBits, u32& n, const char* what) {
  n = in.ReadVarUInt32();
  if (!in.m_lastReadOK) return false;
  // The product is taken in 64 bits. In 32 bits a count of 2147483648 at 8 bits an entry would
  // wrap to 0 and pass the test.
  if (static_cast<u64>(n) * minBits > in.BitsLeftToRead()) {
    CORE_LOG(LOG_ERROR, "Debriefing: %u %s cannot fit in the %u bits left; refused", n, what, in.BitsLeftToRead());
    // The count itself was read without error, so the failure is marked by hand; callers that look
    // only at m_allReadOk then see it too.
    in.m_lastReadOK = in.m_allReadOk = false;
    return false;
  }
  return true;
}

void WriteQuests(BitStream& out, const std::vector<QuestProgressEntry>& list) {
  out.WriteVarUInt32(static_cast<u32>(list.size()));
  for (const QuestProgressEntry& e : list) {
    out.WriteUIntBits(e.gameModule, 8);
    WriteDict(out, e.quests);
  }
}
bool ReadQuests(BitStream& in, std::vector<QuestProgressEntry>& list) {
  u32 n = 0;
  // An entry takes at least 9 bits: 8 for the module and no less than one for its dictionary.
  if (!ReadCount(in, 9, n, "quest entries")) return false;
  list.resize(n);
  for (QuestProgressEntry& e : list) {
    e.gameModule = in.ReadU8Value();
    if (!in.m_lastReadOK || !ReadDict(in, e.quests)) return false;
  }
  return true;
}
}  // namespace

// The order of these calls is the format, and Read must follow it step by step. The fixed arrays
// are written without a count, so both sides must agree on their lengths; a field added here needs
// its read at the same place.
void BattleResultRecord::Write(BitStream& out) const {
  U32(out, battleResult);
  U32(out, winReason);
  U64(out, startTime);
  F32(out, timeInBattle);
  U32(out, winnerTeam);
  U32(out, totalScore);
  U32(out, expBase);
  F32(out, expDailyMul);
  out.WriteBool(hasPremium);
  for (u32 v : exp) U32(out, v);
  WriteDict(out, spawnedCarDesign);
  Text(out, mission);
  for (u32 v : startExpInfo) U32(out, v);
  for (u32 v : resource) U32(out, v);
  U32(out, moneyTotal);
  WriteQuests(out, questProgressStart);
  WriteQuests(out, questProgressEnd);
  for (u32 v : scores) U32(out, v);
  Text(out, eventName);
  for (u32 v : rankedEventRating) U32(out, v);
  for (u32 v : clanStart) U32(out, v);
  out.WriteBool(nonEmptyClanPvpRatingSettings);
  for (u32 v : tail) U32(out, v);
  out.WriteBool(minParticipation);
}

// Plain values are read without a test each; m_allReadOk collects their failures and is checked
// before the dictionary, the quest lists and the end. A false result leaves the record partly
// filled.
bool BattleResultRecord::Read(BitStream& in) {
  ReadU32(in, battleResult);
  ReadU32(in, winReason);
  ReadU64(in, startTime);
  ReadF32(in, timeInBattle);
  ReadU32(in, winnerTeam);
  ReadU32(in, totalScore);
  ReadU32(in, expBase);
  ReadF32(in, expDailyMul);
  ReadBit(in, hasPremium);
  for (u32& v : exp) ReadU32(in, v);
  if (!in.m_allReadOk || !ReadDict(in, spawnedCarDesign) || !ReadText(in, mission)) return false;
  for (u32& v : startExpInfo) ReadU32(in, v);
  for (u32& v : resource) ReadU32(in, v);
  ReadU32(in, moneyTotal);
  if (!in.m_allReadOk || !ReadQuests(in, questProgressStart) || !ReadQuests(in, questProgressEnd)) return false;
  for (u32& v : scores) ReadU32(in, v);
  // This tests the text alone. A failure among the scores before it is caught by the final return.
  if (!ReadText(in, eventName)) return false;
  for (u32& v : rankedEventRating) ReadU32(in, v);
  for (u32& v : clanStart) ReadU32(in, v);
  ReadBit(in, nonEmptyClanPvpRatingSettings);
  for (u32& v : tail) ReadU32(in, v);
  ReadBit(in, minParticipation);
  return in.m_allReadOk;
}

void DebriefingRow::Write(BitStream& out) const {
  // A row that is not present is still written in full; the flag informs the reader but does not
  // shorten the row.
  out.WriteBool(present);
  U32(out, flagged);
  U64(out, uid);
  U64(out, accountValue);
  Text(out, name);
  Text(out, nameText);
  U64(out, clanId);
  U64(out, partyId);
  U32(out, team);
  for (const String& s : profileNames) Text(out, s);
  U32(out, profileValue);
  U32(out, ur);
  Text(out, designName);
  out.WriteBool(isBot);
  out.WriteBool(slotFlag);
  out.WriteBool(hasExtractionItems);
  for (u32 v : {kills, assists, captures, score, deaths}) U32(out, v);
  F32(out, ratingDelta);
  for (u32 v : slotValues) U32(out, v);
  for (u32 v : rankedEventRating) U32(out, v);
  U32(out, slotValue);
  U32(out, finishPlace);
  out.WriteBool(hasExpBonus);
  out.WriteVarUInt32(expBonusFaction);
  for (u32 v : modeValues) U32(out, v);
  Text(out, slotValue2);
}

bool DebriefingRow::Read(BitStream& in) {
  ReadBit(in, present);
  ReadU32(in, flagged);
  ReadU64(in, uid);
  ReadU64(in, accountValue);
  if (!in.m_allReadOk || !ReadText(in, name) || !ReadText(in, nameText)) return false;
  ReadU64(in, clanId);
  ReadU64(in, partyId);
  ReadU32(in, team);
  for (String& s : profileNames)
    if (!ReadText(in, s)) return false;
  ReadU32(in, profileValue);
  ReadU32(in, ur);
  if (!in.m_allReadOk || !ReadText(in, designName)) return false;
  ReadBit(in, isBot);
  ReadBit(in, slotFlag);
  ReadBit(in, hasExtractionItems);
  // The list holds pointers because an initializer list of the values would be filled with copies,
  // and the members would stay unread. The order matches the one in Write.
  for (u32* v : {&kills, &assists, &captures, &score, &deaths}) ReadU32(in, *v);
  ReadF32(in, ratingDelta);
  for (u32& v : slotValues) ReadU32(in, v);
  for (u32& v : rankedEventRating) ReadU32(in, v);
  ReadU32(in, slotValue);
  ReadU32(in, finishPlace);
  ReadBit(in, hasExpBonus);
  expBonusFaction = in.ReadVarUInt32();
  for (u32& v : modeValues) ReadU32(in, v);
  // The earlier reads are checked before the last text is tried, so a stream that already failed
  // is not read further.
  return in.m_allReadOk && ReadText(in, slotValue2);
}

void BattleStatisticsBlock::Write(BitStream& out) const {
  // The main rows have no count in front, since their number is fixed; the two lists after them
  // are of varying length and carry one.
  for (const DebriefingRow& row : rows) row.Write(out);
  out.WriteVarUInt32(static_cast<u32>(leftRows.size()));
  for (const DebriefingRow& row : leftRows) row.Write(out);
  out.WriteVarUInt32(static_cast<u32>(mvpDesigns.size()));
  for (const MvpDesign& m : mvpDesigns) {
    out.WriteBool(m.isLeft);
    U32(out, m.index);
    WriteDict(out, m.design);
  }
}

bool BattleStatisticsBlock::Read(BitStream& in) {
  for (DebriefingRow& row : rows)
    if (!row.Read(in)) return false;
  // A row is at least 32 words, 8 zero bytes and 14 bits; an MVP entry a bit and a word.
  u32 n = 0;
  // The minimum comes to 1024 + 64 + 14 = 1102 bits. With 11020 bits left, 10 rows are accepted
  // and a count of 11 is refused before the vector grows.
  if (!ReadCount(in, 32 * 32 + 8 * 8 + 14, n, "rows of players who left")) return false;
  leftRows.resize(n);
  for (DebriefingRow& row : leftRows)
    if (!row.Read(in)) return false;
  // 33 bits is a lower bound that leaves out the design's dictionary, so a count that passes can
  // still fail in the loop.
  if (!ReadCount(in, 33, n, "MVP designs")) return false;
  mvpDesigns.resize(n);
  for (MvpDesign& m : mvpDesigns) {
    ReadBit(in, m.isLeft);
    ReadU32(in, m.index);
    if (!in.m_allReadOk || !ReadDict(in, m.design)) return false;
  }
  return in.m_allReadOk;
}

void PlayerInfoRecord::Write(BitStream& out) const {
  Text(out, missionName);
  // The mission data goes out as raw bits of a fixed size, with no length in front; both sides
  // must share kMissionDataBytes.
  out.WriteBits(missionData, kMissionDataBytes * 8);
  out.WriteVarUInt32(static_cast<u32>(loot.size()));
  for (const LootItemRef& item : loot) {
    // The further part (bit 3) does not travel.
    out.WriteUIntBits(item.mask & 0x0Fu, 8);
    // The mask sent ahead tells the reader which parts follow. With a mask of 5 (bits 0 and 2) the
    // first name and the value are written and the second name is skipped.
    if (item.mask & 1u) Text(out, item.firstName);
    if (item.mask & 2u) Text(out, item.secondName);
    if (item.mask & 4u) U64(out, item.value);
  }
  Text(out, battlePassName);
  U32(out, battlePassExp);
}

bool PlayerInfoRecord::Read(BitStream& in) {
  if (!ReadText(in, missionName)) return false;
  if (!in.ReadBits(missionData, kMissionDataBytes * 8)) {
    // A failed read may have filled part of the buffer, so it is zeroed, and both flags are set to
    // report the failure to the callers.
    std::memset(missionData, 0, sizeof missionData);
    in.m_lastReadOK = in.m_allReadOk = false;
    return false;
  }
  u32 n = 0;
  // An item with none of its optional parts is just its 8-bit mask, which makes 8 the minimum.
  if (!ReadCount(in, 8, n, "loot items")) return false;
  loot.resize(n);
  for (LootItemRef& item : loot) {
    item.mask = in.ReadU8Value();
    if (!in.m_lastReadOK) return false;
    if ((item.mask & 1u) && !ReadText(in, item.firstName)) return false;
    if ((item.mask & 2u) && !ReadText(in, item.secondName)) return false;
    // The value's read is not tested here; a failure shows at the next item's mask or in the check
    // after the loop.
    if (item.mask & 4u) ReadU64(in, item.value);
  }
  if (!in.m_allReadOk || !ReadText(in, battlePassName)) return false;
  ReadU32(in, battlePassExp);
  return in.m_allReadOk;
}

void Debriefing::Write(BitStream& out) const {
  // The crash car goes before the player info, unlike the order in which BuildDebriefing fills
  // them. Read depends on the order here.
  record.Write(out);
  statistics.Write(out);
  crashCar.Write(out);
  playerInfo.Write(out);
  out.WriteInt32(scriptBattleResult);
}

bool Debriefing::Read(BitStream& in) {
  // Reading stops at the first part that fails, because the parts have no markers to find the next
  // one by. Parts after it keep the values they had before the call.
  if (!record.Read(in) || !statistics.Read(in) || !crashCar.Read(in) || !playerInfo.Read(in)) return false;
  scriptBattleResult = in.ReadInt32Value();
  return in.m_allReadOk;
}
}  // namespace Rules
