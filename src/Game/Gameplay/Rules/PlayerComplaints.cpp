// Complaints about players: message 187's form, the reported player's battle statistics added once his
// result is final, and the complaints that waited for it.
#include "Core/Containers/NameTable.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/SonicEmitter.h"
#include "Game/Editor/Designs/CarDesignRatings.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/ExplodingSpear.h"
#include "Game/Weapons/Weapon.h"

using namespace Rules;

namespace Rules {
// The fields must be read in the order WritePlayerComplaint puts them. The leading message number
// is not read here, so the stream has to stand just after it. On false, out and details may be
// partly filled.
bool ReadPlayerComplaint(BitStream& in, PlayerComplaint& out, Dict& details) {
  out.reported = in.Read64Value();
  out.reporter = in.Read64Value();
  out.reason = in.ReadU8Value();
  // Testing here keeps the dictionary from being parsed out of a stream that has already run
  // short.
  if (!in.m_allReadOk) return false;
  return ReadDict(in, details) && in.m_allReadOk;
}
// The complaint details and the battle report share these fields. Rounds are counted from 0 inside
// the rules and from 1 in the output, so round 0 is written as 1.
void AddRoundBasics(const RoundStats& round, Dict& o) {
  o.SetInt("roundNum", round.round + 1);
  o.SetString("result", BattleResultName(round.battleResult));
  o.SetInt("score", round.score);
  o.SetInt("kills", round.kills);
  o.SetInt("assists", round.assists);
  o.SetInt("partsDetached", round.partsDetached);
  o.SetInt("deathCount", static_cast<i32>(round.deaths.size()));
}
// The message number comes first, then the fields in the order ReadPlayerComplaint expects. The
// reason travels as one byte, so only values from 0 to 255 survive the trip.
void WritePlayerComplaint(BitStream& out, const PlayerComplaint& complaint, const Dict& details) {
  out.WriteU8(static_cast<u8>(kPlayerComplaint));
  out.Write64(complaint.reported);
  out.Write64(complaint.reporter);
  out.WriteU8(static_cast<u8>(complaint.reason));
  WriteDict(out, details);
}
}  // namespace Rules

namespace {
// Nothing goes to the back end without a game session.
void PassOn(const GameplayRules_Kep& rules, u64 reporter, u64 reported, i32 reason, const Dict& details) {
  // The identity is fetched only to look at the session number. A missing or zero gsid, or no
  // report service, drops the complaint silently.
  Dict identity;
  rules.AddServerIdentity(identity);
  if (identity.GetInt64("gsid", 0) == 0 || !RulesExternal().reportPlayer) return;
  RulesExternal().reportPlayer(reporter, reported, reason, details);
}
}  // namespace

namespace Rules {
// universalRating is written in each case, as 0 when the design can't be read, while the two name
// lists appear only when they have entries.
void AddDesignRatings(const Dict& design, Dict& out) {
  CarDesignLayout layout;
  // The chassis test comes first, so a design without one is not parsed at all.
  const bool read = CarDesignHasChassis(design) && ReadCarDesignLayout(design, layout, "reported design");
  out.SetInt("universalRating", read ? CarDesignRatings::CalcUniversalRating(layout) : 0);
  if (!read) return;
  const EntityDefTable* defs = EntityDefTable::Get();
  // Both class records must be registered before IsA is asked.
  const auto is = [](const ClassDescriptor* c, const ClassDescriptor& of) { return of.IsRegistered() && c->IsRegistered() && c->IsA(of); };
  DictArray weapons, modules;
  for (const CarDesignPartEntry& part : layout.parts) {
    // Without the definition table, or with a part name it doesn't know, the part is skipped but
    // still belongs to the layout that was rated.
    const EntityDef* def = defs ? defs->Find(part.defName) : nullptr;
    const ClassDescriptor* c = def ? def->classRecord : nullptr;
    if (!c) continue;
    const char* text = NameTable::GetText(part.defName);
    // The names are not made unique: a design with two parts of the same weapon lists that name
    // twice. The module test below is separate from this one, not an alternative to it.
    if (is(c, Weapon::s_class) || is(c, ChainSaw::s_class) || is(c, ExplodingSpear::s_class) ||
        is(c, SonicEmitter::s_class))
      weapons.Append().SetString(text);
    if (is(c, CarSkill::s_class)) modules.Append().SetString(text);
  }
  if (!weapons.Empty()) out.SetArray("weapons", weapons);
  if (!modules.Empty()) out.SetArray("modules", modules);
}
}  // namespace Rules

// Kills and assists here are sums over players and mobs, while SendPlayerBattleReport writes the
// player figures alone under the same keys. The slot is not checked here; FillReportedPlayerStats
// has done that.
void GameplayRules_Kep::MakePlayerStatsDict(u32 slot, Dict& out) const {
  const PlayerStats& s = m_playerStats[slot];
  out.SetInt("kills", s.kills + s.mobKills);
  out.SetInt("assists", s.assists + s.mobAssists);
  out.SetInt("partsDetached", s.partsDetached);
  out.SetInt("deathCount", s.deaths);
  out.SetInt("scoreTotal", s.score);
  out.SetFloat("damageToPlayers", s.damageByType[0]);
  out.SetFloat("damageToMobs", s.damageToMobs);
  out.SetFloat("damageTaken", s.damageReceived);
  out.SetFloat("carMoveDistance", s.carMoveDistance);
  out.SetFloat("wheelMoveDistance", s.wheelMoveDistance);
  out.SetFloat("gameDuration", GetTotalGameDuration());
  out.SetFloat("liveTime", s.liveTime);
  out.SetFloat("wantShootTime", s.wantShootTime);
  out.SetFloat("focusAimTime", s.focusAimTime);
  out.SetFloat("focusShootTime", s.focusShootTime);
}

// Both ways a complaint can leave use this: at once from OnPlayerReported when the result is
// final, or later from SendPendingPlayerReports. It adds to the details that came with the
// complaint.
void GameplayRules_Kep::FillReportedPlayerStats(u32 slot, Dict& details, i32 reason) const {
  CORE_CHECK(slot < kSlots);
  // Reason 5 also wants the design's text form, which the designs' own code does not write yet.
  (void)reason;
  const PlayerStats& s = m_playerStats[slot];
  const PlayerTable::Record& p = PlayerTable::At(slot);
  // Below 9 the player may bring a different design each round, so ratings go into each round's
  // entry. Otherwise the one design in the player's record is rated, inside the stats.
  const bool pool = blueprintPool < 9;
  details.SetString("map", LoadedMapName().c_str());
  details.SetString("gameMode", GameplayName().c_str());
  details.SetString("queueTag", GetQueueTag());
  details.SetString("mission", playerInfo[slot].missionName.c_str());
  details.SetString("battleResult", BattleResultName(s.battleResult));
  if (!roundsStats[slot].empty()) {
    DictArray rounds;
    for (const RoundStats& round : roundsStats[slot]) {
      Dict o;
      AddRoundBasics(round, o);
      // A round with no recorded list entry, or with an index beyond the present list, simply goes
      // without ratings.
      if (pool && round.blueprintListIndex >= 0 && static_cast<size_t>(round.blueprintListIndex) < p.blueprints.size())
        AddDesignRatings(p.blueprints[static_cast<size_t>(round.blueprintListIndex)].design.data, o);
      rounds.Append().SetDictMove(o);
    }
    details.SetArray("roundsStats", rounds);
  }
  Dict stats;
  MakePlayerStatsDict(slot, stats);
  // A racer still on the track has no finish place yet: his running place stands for it.
  const i32 place = s.finishPlace != 0 ? s.finishPlace : currentPlace[slot];
  // Place 0 means none was given, and the key is then left out.
  if (place > 0) stats.SetInt("place", place);
  if (!pool) AddDesignRatings(p.design.data, stats);
  details.GetOrAdd(SharedStringKey("stats")).SetDictMove(stats);
}

// Four outcomes are possible. A player not in the table is passed on with the details as received,
// an inactive one gains only the clan id, one with a final result gains his statistics too, and
// anyone else has the complaint stored until SendPendingPlayerReports.
void GameplayRules_Kep::OnPlayerReported(u64 reportedUid, u64 reporterUid, i32 reason, Dict& details) {
  // kSlots stands for not found, since valid slots end one below it.
  u32 slot = kSlots;
  for (u32 i = 0; i < kSlots; ++i)
    if (PlayerTable::At(i).uid == reportedUid) {
      slot = i;
      break;
    }
  if (slot == kSlots) return PassOn(*this, reporterUid, reportedUid, reason, details);
  const PlayerTable::Record& p = PlayerTable::At(slot);
  // This comes before the state test so that a player who is no longer active still gets his clan
  // id reported.
  if (p.clanId != 0) details.SetInt64("clanId", static_cast<i64>(p.clanId));
  if (p.state != PlayerTable::PLAYER_ACTIVE) return PassOn(*this, reporterUid, reportedUid, reason, details);
  if (m_playerStats[slot].resultFinalised) {
    FillReportedPlayerStats(slot, details, reason);
    return PassOn(*this, reporterUid, reportedUid, reason, details);
  }
  // Only waiting complaints are compared, by reporter and not by reason, so the first one is kept.
  // Once the result is final nothing is stored and each complaint passes straight on.
  for (const PendingPlayerReport& pending : pendingReports[slot])
    if (pending.reporter == reporterUid) return;  // one complaint a reporter
  PendingPlayerReport pending;
  pending.reporter = reporterUid;
  pending.reason = reason;
  // The caller's details are moved away here, so the caller must not count on their contents after
  // the call.
  pending.details = std::move(details);
  pendingReports[slot].push_back(std::move(pending));
}

// The statistics are read as they stand at the call and resultFinalised is not tested here, so the
// caller must wait until the result is final.
void GameplayRules_Kep::SendPendingPlayerReports(u32 slot) {
  CORE_CHECK(slot < kSlots);
  std::vector<PendingPlayerReport> pending;
  // Swapping empties the slot's queue before anything is sent. A second call then sends nothing,
  // and a complaint added meanwhile can't disturb the loop.
  pending.swap(pendingReports[slot]);
  // The uid comes from the table now, not from the stored complaint, so the slot must still belong
  // to the reported player.
  const u64 reported = PlayerTable::At(slot).uid;
  for (PendingPlayerReport& r : pending) {
    FillReportedPlayerStats(slot, r.details, r.reason);
    PassOn(*this, r.reporter, reported, r.reason, r.details);
  }
}
