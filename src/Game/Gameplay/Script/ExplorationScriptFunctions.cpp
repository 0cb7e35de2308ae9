// The exploration levels' requests of the back end: rewards, adventures, achievements, statistics,
// analytics, instance transfers and the hangar race reward. Every DS_ function checks its arguments,
// then does nothing on a client; a player index outside 0..31 is logged and the call returns. A
// networked server sends to the player's "KepUser" object (only when the back end is reachable for
// him); a single-player level acts for the local player once the game services are ready. The back
// end itself sits behind `ExplorationBackEnd`.
#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/GameIdentity.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Core/Time/Clock.h"
#include "Game/Gameplay/Script/ExplorationBackEnd.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Editor/Designs/CarDesignRatings.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/WorldEntities/Services/UserServerObjects.h"
#include "GameShared/AchievementType.h"
#include "GameShared/AdventureDefs.h"
#include "GameShared/Durnvale/ProgressionDefs.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "Net/Analytics.h"

// Turns script calls into back-end requests: a call checks its arguments, narrows the player index
// to a slot, fills a `Dict` and hands it to the installed `ExplorationBackEnd`. On the
// single-player path the answer of a reward or completion copies the changed user record back into
// the slot's `PlayerTable` entry, which later queries read. The default bodies of
// `ExplorationBackEnd` are here too, fed by the rules' services, the adventure table and that same
// player table. The shared state is the one `s_backEnd` pointer, so `Install` has to run before a
// request can leave. Setting this CVar to 0 stops the analytics of networked servers; the
// single-player path does not read it.
CVar user_explorationAnalytics("user_explorationAnalytics", "1", 0, 1, 0);

namespace {
// Not owned, and null until `Install`. Code that uses it tests it first, directly or through a
// check that implies it, such as `LocalPath`.
ExplorationBackEnd* s_backEnd = nullptr;

// The index argument in 0..31, else -1 (NaN and out-of-range numbers among them).
i32 SlotArg(const ScriptArgs& a, i32 i) {
  // The range test runs on the 64-bit value before narrowing. Narrowed first, 4294967296 would
  // become 0 and address the player in slot 0.
  const i64 v = a.GetInt(i);
  return v >= 0 && v < static_cast<i64>(PlayerTable::kSlots) ? static_cast<i32>(v) : -1;
}
// Clamps rather than truncates, so the log shows an index that is recognisably out of range:
// 5000000000 prints as 2147483647, not as some low-bits value that might look valid.
i32 LoggedIndex(const ScriptArgs& a, i32 i) {
  const i64 v = a.GetInt(i);
  return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<i32>(v));
}

// Being networked is not enough for a send: the network system must also exist, be active and hold
// the server role. The null test has to precede the two calls on it.
bool NetworkedServer() {
  return GameLogic::IsNetworked() && GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer();
}

// Without current Kep rules the answer is false, so a level under other rules counts as no custom
// game.
bool CustomGame() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->customGameKind != 0;
}

// The player's user object from the server: slot active with a user id, a game server id, no custom game.
bool ReachableOnServer(u32 slot) {
  // `slot` indexes the table unchecked, so it must come from `SlotArg`. A user id of 0 means there
  // is no user object to address, and missing `DSServices` count as unreachable.
  const PlayerTable::Record& r = PlayerTable::At(slot);
  const DSServices* ds = DSServices::Get();
  return r.state == PlayerTable::PLAYER_ACTIVE && r.uid != 0 && ds && ds->GameServerId() != 0 && !CustomGame();
}
// True implies that `s_backEnd` is set, and callers dereference it on that promise without a test
// of their own. A slot other than the local player's gives false, so requests for it are dropped
// without a log line.
bool LocalPath(u32 slot) {
  return !GameLogic::IsNetworked() && static_cast<i32>(slot) == GameLogic::LocalPlayerSlot() && s_backEnd &&
         s_backEnd->LocalServicesReady();
}

// The rules' start-of-battle info of a slot; false without one.
bool RulesPlayerInfo(u32 slot, Rules::PlayerRewardInfo& out) {
  // The hook may not be set, and then `out` keeps its initial values. Callers use `out` only after
  // a true result.
  const Rules::RulesServices& services = Rules::RulesExternal();
  return services.playerRewardInfo && services.playerRewardInfo(slot, &out);
}
// The slot's current mission, "" without one.
String MissionOf(u32 slot) {
  Rules::PlayerRewardInfo info;
  return RulesPlayerInfo(slot, info) ? info.mission : String();
}

// Reads the user id at the moment of the call. `ReachableOnServer` has to be asked first, since it
// is what rules out an id of 0.
SOObjId KepUserOf(u32 slot) { return SOMakeClassId(StringView("KepUser"), PlayerTable::At(slot).uid); }

// Without a back end, or with one that keeps the empty `FillExpBonus`, the record goes out with
// its starting values, so a request carries a bonus entry either way.
Dict ExpBonusOf(u32 slot) {
  BattleRewardBonus bonus;
  if (s_backEnd) s_backEnd->FillExpBonus(slot, bonus);
  Dict out;
  SOWriteFieldsToDict(BattleRewardBonus::Fields(), &bonus, out);
  return out;
}

// The universal rating of the slot's current car design as this process holds it; without the design
// record (a client that only heard of the car), the rating the slot carries.
i32 SlotDesignRating(u32 slot) {
  // The local design record is preferred because the rating is then computed from the layout
  // itself. No design id, no record or a layout that cannot be read all end at the carried
  // `designUr`.
  const PlayerTable::Record& r = PlayerTable::At(slot);
  const CarSpawning* spawning = CarSpawning::Get();
  const CarDesign* design = spawning && r.carDesign ? spawning->DesignRecord(r.carDesign) : nullptr;
  CarDesignLayout layout;
  if (design && ReadCarDesignLayout(design->data, layout, "player design"))
    return CarDesignRatings::CalcUniversalRating(layout);
  return r.designUr;
}

// The JSON text of a dictionary ("{}" when empty).
void AppendJson(String& out, const Dict& d) { d.WriteJson(out); }

// The names a script may progress, matched exactly and with case. A name added here must also be
// known to `AchievementType_FromString`, because its number is what gets sent, not the text.
constexpr const char* kAchievements[] = {"EXPLORATION_COLLECT_LOOT", "EXPLORATION_COMPLETE_PATROL_QUEST",
                                         "NEWYEAR_BOSS_KILL", "NEWYEAR_COMPLETE_SIDE_QUEST"};
// Unlike the achievements, these go to the user object as text, so the spelling here is the
// spelling sent.
constexpr const char* kStatistics[] = {"patrol", "publicEvent", "scatteredLoot"};
// After a local completion: the local user's adventure progress as his record now holds it goes to
// his slot (kept as it was when the record or its "adventure" object is missing).
void CopyBackAdventureProgress(u32 slot) {
  // Runs in a completion callback, possibly long after the request, so the back-end pointer is
  // fetched and tested again instead of being carried along.
  const Dict* record = s_backEnd ? s_backEnd->LocalUserRecord() : nullptr;
  const DictValue* adventure = record ? record->Find(SharedStringKey("adventure")) : nullptr;
  if (adventure && slot < PlayerTable::kSlots) ReadAdventureProgress(*adventure, PlayerTable::At(slot).adventure);
}

// After a local reward or completion: the local user's premium, level and reward-limit use as his
// record now holds them go to his slot (kept as they were while there is no record). The record keeps
// no current mission: the slot's stays.
void CopyBackRewardState(u32 slot) {
  // `ReadUserRewardState` picks the limit entry by the mission already in the slot, so the slot's
  // mission has to be current when this runs.
  const Dict* record = s_backEnd ? s_backEnd->LocalUserRecord() : nullptr;
  if (record && slot < PlayerTable::kSlots) ReadUserRewardState(*record, GetUnixTimeMs(), PlayerTable::At(slot));
}

// The privilege test of a user record that names its role on the servers ("svRole"): that role of the
// process's roles container (its first role for an unknown name). A record without the key (a client's
// copy) holds no privilege here: the client's own role table is the account service's.
bool RecordHasPrivilege(const Dict& record, u32 privilege) {
  const UserRolesContainer* roles = UserRolesContainer::Instance();
  // The null default keeps a missing key apart from a role name. With an empty string instead,
  // `FindRole` would be asked and its fallback role could grant the privilege.
  const char* role = record.GetString(SharedStringKey("svRole"), nullptr);
  return roles && role && roles->FindRole(StringView(role)).Has(privilege);
}
// Holding this privilege makes the slot premium even when `premiumTimer` is missing or past.
constexpr u32 kInfinitePremium = 44;

// Taking the array by reference lets the compiler supply its length, so a list can grow without a
// count to update. `name` must not be null, as `strcmp` reads it; callers pass an argument already
// checked to be a string.
template <size_t N>
bool Listed(const char* const (&names)[N], const char* name) {
  for (const char* n : names)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}
}  // namespace

// Premium and level are settled first, then the reward use. The slot's `mission` is an input and
// must be filled beforehand; a record without a level leaves the slot's old `userLevel` in place.
void ReadUserRewardState(const Dict& record, i64 nowMs, PlayerTable::Record& slot) {
  // One index `k` runs over both the slot's amounts and the resource types, so the two counts must
  // agree.
  static_assert(PlayerTable::kRewardKinds == ExplorationBackEnd::kResourceTypes);
  const DictValue* premiumTimer = record.Find(SharedStringKey("premiumTimer"));
  // The comparison is strict: with a timer of 5000 and `nowMs` 5000 the premium is already over.
  slot.premium = (premiumTimer && premiumTimer->ToInt64() > nowMs) || RecordHasPrivilege(record, kInfinitePremium);
  ReadUserLevel(record, slot.userLevel);
  // Zeroed before the lookups, so each early return below leaves zeros rather than the amounts of
  // an earlier mission or period.
  for (i32& amount : slot.rewarded) amount = 0;
  const Rules::RulesServices& services = Rules::RulesExternal();
  const Dict* mission = !slot.mission.Empty() && services.missionDef ? services.missionDef(slot.mission.c_str()) : nullptr;
  const char* limitName = mission ? mission->GetString(SharedStringKey("reward_limit"), "") : "";
  const DictValue* limits = record.Find(SharedStringKey("limits"));
  const DictArray* entries = limits ? limits->AsArray() : nullptr;
  if (!limitName || !limitName[0] || !entries) return;
  // The first entry with the limit's name decides. If its period is over or it has no amounts the
  // search ends there, and a later entry of the same name is not looked at.
  for (u32 i = 0; i < entries->Count(); ++i) {
    const Dict* entry = (*entries)[i].AsDict();
    const char* name = entry ? entry->GetString(SharedStringKey("name"), "") : "";
    if (!name || std::strcmp(name, limitName) != 0) continue;
    const DictValue* timer = entry->Find(SharedStringKey("timer"));
    if (!timer || timer->ToInt64() <= nowMs) return;  // the period is over: nothing counts yet
    const DictValue* rewarded = entry->Find(SharedStringKey("rewarded"));
    const Dict* amounts = rewarded ? rewarded->AsDict() : nullptr;
    if (!amounts) return;
    for (u32 k = 0; k < PlayerTable::kRewardKinds; ++k) {
      const char* resource = ResourceTypeName(k);
      const DictValue* v = resource && resource[0] ? amounts->Find(SharedStringKey(resource)) : nullptr;
      // Clamped before the narrowing cast: -5 is stored as 0 and 3000000000 as 2147483647. A
      // resource absent from the record keeps its zero.
      if (v) slot.rewarded[k] = static_cast<i32>(std::clamp<i64>(v->ToInt64(), 0, ExplorationBackEnd::kUnlimited));
    }
    return;
  }
}

// Each step down the nested record tolerates a missing key or a value of another kind by passing
// null on, so a single test at the end covers them all.
bool ReadUserLevel(const Dict& record, i32& level) {
  const DictValue* faction = record.Find(SharedStringKey("faction"));
  const Dict* factions = faction ? faction->AsDict() : nullptr;
  const DictValue* base = factions ? factions->Find(SharedStringKey(FactionDefs::NameOf(0))) : nullptr;
  const Dict* progress = base ? base->AsDict() : nullptr;
  const DictValue* lvl = progress ? progress->Find(SharedStringKey("lvl")) : nullptr;
  if (!lvl || !lvl->IsNumber()) return false;
  // No higher than the base faction's last level while the faction table holds its levels.
  const FactionDef* def = FactionDefs::Global().At(0);
  // Levels count from 0, so the last one is the size minus one: with 31 entries a stored 45 is
  // read as 30. Without a table the bound is the largest `i32`, which still keeps the cast below
  // from overflowing.
  const i64 top = def && def->levels.Size() > 0 ? static_cast<i64>(def->levels.Size()) - 1 : INT32_MAX;
  level = static_cast<i32>(std::clamp<i64>(lvl->ToInt64(), 0, top));
  return true;
}

ExplorationBackEnd* ExplorationBackEnd::Get() { return s_backEnd; }
// Replaces the pointer without releasing the old object; the installer keeps ownership and must
// keep the object alive while it is installed. Passing null restores the behaviour of having no
// back end.
void ExplorationBackEnd::Install(ExplorationBackEnd* backEnd) { s_backEnd = backEnd; }

// Starts from the mission's plain limits, then raises the clan money limit alone by up to two
// league increases. Every missing piece before the limits are read gives false; a missing piece
// after that just adds no increase.
bool ExplorationBackEnd::MissionRewardLimits(u32 slot, RewardLimits& out) const {
  // The copy loop uses one index for both layers, and the unlimited value is compared on both
  // sides, so neither may drift from the other.
  static_assert(kResourceTypes == Rules::kResourceKinds && kUnlimited == Rules::kUnlimitedReward);
  const Rules::RulesServices& services = Rules::RulesExternal();
  Rules::PlayerRewardInfo info;
  if (!RulesPlayerInfo(slot, info) || info.mission.Empty() || !services.missionDef || !services.rewardLimit) return false;
  const Dict* mission = services.missionDef(info.mission.c_str());
  const char* limitName = mission ? mission->GetString(SharedStringKey("reward_limit"), "") : "";
  i32 limits[Rules::kResourceKinds];
  if (!limitName || !limitName[0] || !services.rewardLimit(limitName, &limits)) return false;
  // A view into the mission definition's text, not a copy: it has to be used while that definition
  // is still loaded.
  out.name = StringView(limitName);
  for (u32 k = 0; k < kResourceTypes; ++k) {
    out.limit[k] = limits[k];
    // A negative earned amount is reported as 0.
    out.rewarded[k] = std::max(info.earned[k], 0);
  }
  // Leaves before the increases are added: a negative increase would turn the unlimited marker
  // into an ordinary limit.
  if (limits[Rules::RES_CLAN_MONEY] == Rules::kUnlimitedReward) return true;
  i64 increase = 0;
  const i32 team = PlayerTable::At(slot).relationshipGroup;
  if ((team == 1 || team == 2) && mission->GetBool(SharedStringKey("inc_clan_money_limit_for_clan_league"), false) &&
      services.clanWarLeagues && services.teamClanRating) {
    const i32 clanRating = services.teamClanRating(team);
    // The last league in list order whose threshold does not exceed the rating wins, as the loop
    // does not stop at a match. With thresholds 0, 100, 200 and a rating of 150 that is the second
    // one; the result relies on the list being in ascending order.
    const Rules::ClanWarLeague* league = nullptr;
    if (const std::vector<Rules::ClanWarLeague>* leagues = services.clanWarLeagues())
      for (const Rules::ClanWarLeague& l : *leagues)
        if (l.threshold <= clanRating) league = &l;
    if (league) increase += league->limitIncrease;
  }
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (rules && !rules->rankedEventName.Empty() && info.league >= 0 && services.leagueRewards) {
    // The hook fills three values, but the limit increase is the only one used here. It adds to
    // the clan-war increase rather than replacing it.
    f32 coef = 1.0f;
    i32 clanMoney = 0, limitIncrease = 0;
    if (services.leagueRewards(rules->rankedEventName.c_str(), info.league, &coef, &clanMoney, &limitIncrease))
      increase += limitIncrease;
  }
  // The sum is 64-bit, so it cannot wrap before the clamp: 2147483000 plus 1000 ends at
  // 2147483647, a value that is then treated as unlimited.
  out.limit[Rules::RES_CLAN_MONEY] = std::clamp<i64>(limits[Rules::RES_CLAN_MONEY] + increase, 0, kUnlimited);
  return true;
}

const Dict* ExplorationBackEnd::LocalUserRecord() const {
  // Null when the service, the user object or its record is missing. The record is not copied, so
  // callers read it at once instead of keeping the pointer.
  DurnvaleVesnorService* services = DurnvaleVesnorService::Get();
  const KepUserObject* user = services ? services->GetKepUser() : nullptr;
  return user ? user->UserRecord() : nullptr;
}

u32 ExplorationBackEnd::AdventureCount() const { return AdventureDefs::Global().Count(); }

StringView ExplorationBackEnd::AdventureName(u32 index) const {
  const AdventureDefs& defs = AdventureDefs::Global();
  // An index past the end gives an empty name, which `DS_GetAvailableAdventure` skips.
  return index < defs.Count() ? defs.At(index).name.View() : StringView();
}

void ExplorationBackEnd::AdventureFlags(u32 index, u32 slot, Vector<const char*>& out) const {
  const AdventureDefs& defs = AdventureDefs::Global();
  if (index >= defs.Count() || slot >= PlayerTable::kSlots) return;
  const PlayerTable::Record& r = PlayerTable::At(slot);
  // Level and rating are raised to at least 0 before the unsigned casts. A -1 would otherwise
  // become 4294967295 and satisfy any minimum.
  const u32 bits = defs.At(index).GetLockReasons(r.adventure, static_cast<u32>(std::max(r.userLevel, 0)),
                                                 static_cast<u32>(std::max(SlotDesignRating(slot), 0)), false,
                                                 GetUnixTimeMs());
  // Several reasons can hold at once, and an empty result means none of these four does. The
  // pointers are string literals, so the vector owns nothing and they stay valid after the call.
  if (bits & LockLevel) out.PushBack("require_level");
  if (bits & LockRating) out.PushBack("require_ur");
  if (bits & LockRequirement) out.PushBack("require_adventure");
  if (bits & LockCompleted) out.PushBack("completed");
}

bool ExplorationBackEnd::MemorableAdventure(StringView& name, f64& seconds) const {
  SharedString featured;
  if (!AdventureDefs::Global().GetMemorableAdventure(featured, &seconds, GetUnixTimeMs())) return false;
  name = featured.View();  // the table's own name: it outlives the call
  return true;
}

bool ExplorationBackEnd::RewardBoosted(u32 slot) const {
  Rules::PlayerRewardInfo info;
  // A slot the rules have no info for counts as not boosted.
  return RulesPlayerInfo(slot, info) && info.premium;
}

namespace GameScript {

i32 DS_GiveExplorationReward(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::Table, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  const i32 slot = SlotArg(a, 0);
  if (slot < 0) {
    CORE_LOG(LOG_ERROR, "DS_GiveExplorationReward. invalid playerIdx %d", LoggedIndex(a, 0));
    return 0;
  }
  const ScriptTable rewardTable = a.GetTable(1);
  RewardDesc desc;
  desc.ReadFromScriptTable(rewardTable);
  // Moves the parsed resources out, so `desc` is not to be read after this line.
  Dict reward = std::move(desc.data);
  i64 exp = 0;
  // Experience is read from the same script table but travels as its own parameter. Missing or
  // negative counts as 0, so a table holding just `exp` 100 is a valid reward, while one with
  // neither resources nor experience is refused below.
  if (!rewardTable.GetInt("exp", exp) || exp < 0) exp = 0;
  exp = std::min<i64>(exp, INT32_MAX);  // the user object reads a 32-bit amount
  if (reward.Empty() && exp == 0) {
    CORE_LOG(LOG_ERROR, "DS_GiveExplorationReward. invalid reward format");
    return 0;
  }
  // The meta's kind is checked after the reward's format; a failure here raises nothing.
  if (!a.CheckOptionalArg(2, ScriptValueType::Table, &status)) return status;
  // Stays empty when the script passes no meta; the request then carries an empty `meta` object.
  Dict meta;
  if (a.Has(2)) a.GetTable(2).ToDict(meta);
  String line;
  line.AppendFormat("DS_GiveExplorationReward. playerIdx %d. base reward ", slot);
  AppendJson(line, reward);
  line.Append(".");
  if (!meta.Empty()) {
    line.Append(" meta ");
    AppendJson(line, meta);
    line.Append(".");
  }
  // One 512-character line, cut before a character rather than inside one.
  u32 shown = line.Length() < 511 ? line.Length() : 511;
  while (shown > 0 && shown < line.Length() && (static_cast<u8>(line.c_str()[shown]) & 0xC0) == 0x80) --shown;
  // The length is passed explicitly because the cut falls inside the text. If byte 511 is the
  // second byte of a two-byte UTF-8 character, the loop steps back to 510 and the whole character
  // is left out.
  CORE_LOG(LOG_INFO, "%.*s", static_cast<int>(shown), line.c_str());
  Dict params;
  // `Swap` moves the contents into the new entry and leaves `reward` empty, and the same happens
  // to `meta` below. That is why the log line is built before the parameters.
  params.GetOrAddDict("reward").Swap(reward);
  params.SetInt64("exp", exp);
  Dict bonus = ExpBonusOf(static_cast<u32>(slot));
  params.GetOrAddDict("bonus").Swap(bonus);
  params.SetString("missionName", MissionOf(static_cast<u32>(slot)).View());
  params.GetOrAddDict("meta").Swap(meta);
  // One of the two paths is taken, or neither: when the player cannot be reached the reward is not
  // sent, and the script gets no error. The server path drops the result, while the local path
  // refreshes the slot from the updated record.
  if (GameLogic::IsNetworked()) {
    if (NetworkedServer() && s_backEnd && ReachableOnServer(static_cast<u32>(slot)))
      (void)s_backEnd->CallUserObject(KepUserOf(static_cast<u32>(slot)), "ProcessExplorationReward", std::move(params));
  } else if (LocalPath(static_cast<u32>(slot))) {
    // The answer may arrive after this script call has returned, so the callback captures the slot
    // number by value and nothing of `a`.
    std::move(s_backEnd->CallLocalObject("KepUser", "ProcessExplorationReward", std::move(params)))
        .Then([slot = static_cast<u32>(slot)](Result<DictValue>& r) {
          if (!r.IsOk()) {
            CORE_LOG(LOG_ERROR, "DS_GiveExplorationReward. error '%s'", ErrorCodeName(r.Code()));
            return;
          }
          CopyBackRewardState(slot);
        });
  }
  return 0;
}


i32 DS_TransferToNewInstance(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::Table, &status))
    return status;
  if (GameLogic::IsClient() || !s_backEnd) return 0;
  const i32 slot = SlotArg(a, 0);
  if (slot < 0) {
    CORE_LOG(LOG_ERROR, "DS_TransferToNewInstance(): invalid playerIdx %d", LoggedIndex(a, 0));
    return 0;
  }
  Dict params;
  a.GetTable(1).ToDict(params);
  // A transfer exists for a networked server alone; a single-player level returns here without a
  // log line.
  if (!GameLogic::IsNetworked() || !NetworkedServer()) return 0;
  CORE_LOG(LOG_INFO, "DS_TransferToNewInstance(): starting transfer for playerIdx %d", slot);
  // The user id is kept instead of the slot, because by the time the answer comes the player may
  // have left and another may hold that slot.
  const u64 uid = PlayerTable::At(static_cast<u32>(slot)).uid;
  std::move(s_backEnd->TransferToNewInstance(static_cast<u32>(slot), std::move(params))).Then([uid](Result<DictValue>& r) {
    // Stays -1 when the player is gone. A user id of 0 stops the loop from running at all, since
    // it would otherwise match slots without a user.
    i32 found = -1;  // the player again, by his user id
    for (u32 i = 0; i < PlayerTable::kSlots && uid; ++i)
      if (PlayerTable::At(i).uid == uid) found = static_cast<i32>(i);
    if (!r.IsOk())
      CORE_LOG(LOG_ERROR, "DS_TransferToNewInstance(): failed to do transfer for player %d, error %s", found,
               ErrorCodeName(r.Code()));
    else
      CORE_LOG(LOG_INFO, "DS_TransferToNewInstance(): transfer completed");
    // The mission hears the outcome only for a player still here.
    if (found >= 0)
      if (GameplayRules_KepScript* rules = GameplayRules_KepScript::Current()) rules->OnInstanceTransfer(found, r.IsOk());
  });
  return 0;
}

// Each adventure's name mapped to the array of its availability flags.
i32 DS_GetAvailableAdventure(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  const i32 slot = SlotArg(a, 0);
  if (slot < 0) {
    CORE_LOG(LOG_ERROR, "DS_GetAvailableAdventure. invalid playerIdx %d", LoggedIndex(a, 0));
    return 0;
  }
  lua_State* L = a.L;
  // Created before the back end is asked, so without one the script gets an empty table. The
  // client and bad-index returns above push nothing.
  lua_createtable(L, 0, 0);
  const u32 count = s_backEnd ? s_backEnd->AdventureCount() : 0;
  Vector<const char*> flags;
  for (u32 i = 0; i < count; ++i) {
    const StringView name = s_backEnd->AdventureName(i);
    if (!name.len) continue;
    flags.Clear();
    s_backEnd->AdventureFlags(i, static_cast<u32>(slot), flags);
    lua_pushlstring(L, name.ptr, name.len);
    lua_createtable(L, static_cast<int>(flags.Size()), 0);
    for (u32 k = 0; k < flags.Size(); ++k) {
      lua_pushstring(L, flags[k]);
      // Lua arrays start at 1, hence `k + 1`.
      lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    // At this point the stack holds the result table, the name and the flag array. `lua_rawset`
    // takes the last two, leaving the result table on top for the next round.
    lua_rawset(L, -3);
  }
  return 0;
}

i32 DS_GetMemorableAdventure(ScriptArgs& a) {
  if (GameLogic::IsClient() || !s_backEnd) return 0;
  StringView name;
  f64 seconds = 0.0;
  // Pushes both results or none; a script has to be ready for no name.
  if (!s_backEnd->MemorableAdventure(name, seconds)) return 0;
  a.PushString(name);
  a.PushNumber(seconds);
  return 0;
}

// A limit of the largest 32-bit integer is unlimited; the boost adds half, saturating at that value.
i32 DS_GetRewardLimits(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  const i32 slot = SlotArg(a, 0);
  if (slot < 0) {
    CORE_LOG(LOG_ERROR, "DS_GetRewardLimits. invalid playerIdx %d", LoggedIndex(a, 0));
    return 0;
  }
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  ExplorationBackEnd::RewardLimits limits;
  // The table is already on the stack, so a slot without a limit record yields an empty table, not
  // a missing result.
  if (!s_backEnd || !s_backEnd->MissionRewardLimits(static_cast<u32>(slot), limits)) return 0;
  lua_pushlstring(L, limits.name.ptr, limits.name.len);
  lua_setfield(L, -2, "name");
  // The boost applies to the limits, not to the amounts already rewarded: 1000 is shown as 1500,
  // and 101 as 151 because the half is rounded down.
  const bool boosted = s_backEnd->RewardBoosted(static_cast<u32>(slot));
  for (u32 r = 0; r < ExplorationBackEnd::kResourceTypes; ++r) {
    const i64 limit = std::clamp<i64>(limits.limit[r], 0, ExplorationBackEnd::kUnlimited);
    if (limit == ExplorationBackEnd::kUnlimited) continue;
    // Computed wide: a boosted limit past the 32-bit range stays at its top instead of wrapping.
    const i64 shown = boosted ? std::min<i64>(limit + limit / 2, ExplorationBackEnd::kUnlimited) : limit;
    const char* resource = ResourceTypeName(r);
    if (!resource || !*resource) continue;
    // Builds the inner pair on top of the result table; the last `lua_setfield` pops it into that
    // table under the resource's name, next to the `name` key.
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, static_cast<lua_Number>(limits.rewarded[r]));
    lua_setfield(L, -2, "rewarded");
    lua_pushnumber(L, static_cast<lua_Number>(shown));
    lua_setfield(L, -2, "limit");
    lua_setfield(L, -2, resource);
  }
  return 0;
}

i32 DS_CompleteAdventure(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  const i32 slot = SlotArg(a, 0);
  if (slot < 0) {
    CORE_LOG(LOG_ERROR, "DS_CompleteAdventure. invalid playerIdx %d", LoggedIndex(a, 0));
    return 0;
  }
  size_t length = 0;
  // Lua counts arguments from 1, so index 2 is the script argument that `a` calls 1.
  const char* name = lua_tolstring(a.L, 2, &length);
  bool known = false;
  // A match needs equal length and equal bytes, so a prefix of a name does not pass. Without a
  // back end the count is 0 and nothing is known, which is why the code further down can use
  // `s_backEnd` untested.
  for (u32 i = 0, n = s_backEnd ? s_backEnd->AdventureCount() : 0; i < n && !known; ++i) {
    const StringView d = s_backEnd->AdventureName(i);
    known = d.len == length && std::memcmp(d.ptr, name, length) == 0;
  }
  if (!known) {
    CORE_LOG(LOG_ERROR, "DS_CompleteAdventure. invalid adventure '%s'", name);
    return 0;
  }
  Dict params;
  params.SetString("adventure", StringView(name, static_cast<u32>(length)));
  Dict bonus = ExpBonusOf(static_cast<u32>(slot));
  params.GetOrAddDict("bonus").Swap(bonus);
  params.SetString("mission", MissionOf(static_cast<u32>(slot)).View());
  const u64 uid = PlayerTable::At(static_cast<u32>(slot)).uid;
  // An own copy for the callbacks: the text behind `name` belongs to Lua and may be collected
  // before the answer arrives.
  String adventure(name);
  if (GameLogic::IsNetworked()) {
    // The server path only logs the outcome; the slot's progress is copied back on the local path
    // alone.
    if (!NetworkedServer() || !ReachableOnServer(static_cast<u32>(slot))) return 0;
    std::move(s_backEnd->CallUserObject(KepUserOf(static_cast<u32>(slot)), "CompleteAdventure", std::move(params)))
        .Then([uid, adventure = std::move(adventure)](Result<DictValue>& r) {
          if (!r.IsOk())
            CORE_LOG(LOG_ERROR, "DS_CompleteAdventure( uid %llu, adventure='%s' ) return error %s",
                     static_cast<unsigned long long>(uid), adventure.c_str(), ErrorCodeName(r.Code()));
          else
            CORE_LOG(LOG_INFO, "Complete adventure '%s' for userId %llu", adventure.c_str(),
                     static_cast<unsigned long long>(uid));
        });
  } else if (LocalPath(static_cast<u32>(slot))) {
    std::move(s_backEnd->CallLocalObject("KepUser", "CompleteAdventure", std::move(params)))
        .Then([uid, slot = static_cast<u32>(slot), adventure = std::move(adventure)](Result<DictValue>& r) {
          if (!r.IsOk()) {
            CORE_LOG(LOG_ERROR, "DS_CompleteAdventure. error '%s'", ErrorCodeName(r.Code()));
            return;
          }
          CORE_LOG(LOG_INFO, "Complete adventure '%s' for userId %llu", adventure.c_str(),
                   static_cast<unsigned long long>(uid));
          // Both copies come before the rules are told, so `OnAdventureProgressChanged` finds the
          // slot's new progress, level and reward use.
          CopyBackAdventureProgress(slot);
          CopyBackRewardState(slot);
          if (GameplayRules_KepScript* rules = GameplayRules_KepScript::Current())
            rules->OnAdventureProgressChanged(static_cast<i32>(slot));
        });
  }
  return 0;
}

i32 DS_AddAchievementProgress(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(3, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status) || !a.CheckArg(2, ScriptValueType::Number, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  const i32 slot = SlotArg(a, 0);
  if (slot < 0) {
    CORE_LOG(LOG_ERROR, "DS_AddAchievementProgress. Invalid playerIdx %d.", LoggedIndex(a, 0));
    return 0;
  }
  const char* name = a.GetString(1);
  if (!Listed(kAchievements, name)) {
    CORE_LOG(LOG_ERROR, "DS_AddAchievementProgress. Unknown achievement '%s'.", name);
    return 0;
  }
  const i64 value = a.GetInt(2);
  // Tested after the name, so an unknown achievement is logged even with an amount of 0. Zero and
  // negative amounts are dropped quietly.
  if (value <= 0) return 0;
  // Networked levels send nothing: no back-end request exists there for a player's achievements.
  if (!LocalPath(static_cast<u32>(slot))) return 0;
  // The achievements object takes the type's number and a 32-bit amount.
  Dict event;
  event.SetInt64("evt", static_cast<i64>(AchievementType_FromString(StringView(name))));
  // Capped instead of truncated: 3000000000 is sent as 2147483647.
  event.SetInt64("incomingValue", std::min<i64>(value, INT32_MAX));
  (void)s_backEnd->CallLocalObject("Achievements", "SendAchievementEvent", std::move(event));
  return 0;
}

i32 DS_IncExplorationStatistic(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  const i32 slot = SlotArg(a, 0);
  if (slot < 0) {
    CORE_LOG(LOG_ERROR, "DS_IncExplorationProgress. Invalid playerIdx %d.", LoggedIndex(a, 0));
    return 0;
  }
  const char* name = a.GetString(1);
  if (!Listed(kStatistics, name)) {
    CORE_LOG(LOG_ERROR, "DS_IncExplorationProgress. Unknown statistic '%s'.", name);
    return 0;
  }
  if (!a.CheckOptionalArg(2, ScriptValueType::Number, &status)) return status;
  // A missing amount counts as 1, and so does 0 or -4: this function raises small values to 1
  // where `DS_AddAchievementProgress` drops them.
  const i64 value = a.Has(2) ? std::clamp<i64>(a.GetInt(2), 1, INT32_MAX) : 1;
  if (!LocalPath(static_cast<u32>(slot))) return 0;
  Dict params;
  params.SetString("name", name);
  params.SetInt64("amount", value);
  (void)s_backEnd->CallLocalObject("UserProfile", "IncExplorationStat", std::move(params));
  return 0;
}

i32 DS_ExplorationAnalytics(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::Table, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  const i32 slot = SlotArg(a, 0);
  if (slot < 0) {
    CORE_LOG(LOG_ERROR, "DS_ExplorationAnalytics. Invalid playerIdx %d.", LoggedIndex(a, 0));
    return 0;
  }
  if (CustomGame()) {
    CORE_LOG(LOG_INFO, "DS_ExplorationAnalytics. skip due customGame");
    return 0;
  }
  const u32 kind = CurrentProgramKind();
  if (kind != 2 && kind != 3 && kind != 8) return 0;
  Dict data;
  a.GetTable(1).ToDict(data);
  // The level's own fields are set after the script's table has been read in, so a script key
  // named `mapName`, `gameMode` or `queueTag` does not survive.
  data.SetString("mapName", GameLogic::LevelName());
  const GameplayRules* mode = CurrentGameplayRules();
  data.SetString("gameMode", GameModeName(mode ? mode->GameMode() : 0));
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  const char* queueTag = rules ? rules->GetQueueTag() : nullptr;
  data.SetString("queueTag", queueTag ? queueTag : "");
  if (GameLogic::IsNetworked()) {
    if (!NetworkedServer()) return 0;
    const DSServices* ds = DSServices::Get();
    // Sent from networked servers alone, with 0 when there are no `DSServices`. This path does not
    // ask `ReachableOnServer`, so an event can leave without a game server id.
    data.SetInt64("gsid", ds ? static_cast<i64>(ds->GameServerId()) : 0);
    if (user_explorationAnalytics.Int() == 0) return 0;
  } else if (!LocalPath(static_cast<u32>(slot))) {
    return 0;
  }
  const PlayerTable::Record& r = PlayerTable::At(static_cast<u32>(slot));
  // A slot without a user id sends nothing. The event goes straight to `Analytics`, not through
  // the back end, although the local path above still requires one to be installed.
  if (r.uid != 0) Analytics::SendUserEvent(r.uid, r.sessionId, "exploration_userevent", data, 3);
  return 0;
}

i32 CL_GiveRewardForHangarRace(ScriptArgs&) {
  // Takes no player index and makes no role check: an installed back end with ready local services
  // is the whole condition, and the result is dropped.
  if (s_backEnd && s_backEnd->LocalServicesReady())
    (void)s_backEnd->CallLocalObject("KepUser", "HangarRace_GiveReward", Dict());
  return 0;
}

}  // namespace GameScript
