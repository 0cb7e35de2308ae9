/*
 * Binds the members of the account records to Dict keys and codecs, one field table per record,
 * and adds the conversions a table alone can't express. The small codecs at the top serve values
 * that depend on sibling keys or on a list of names, and the tables name them where the default
 * codec doesn't fit. Faction war scores bypass the tables and are written and read by hand. The
 * remaining functions pick a poll text by language, test a poll condition and reduce a script's
 * reward table to the entries that give something.
 */
#include "GameShared/ServerObject/SOAccountRecords.h"

#include <cstring>

#include "Core/Script/ScriptTable.h"

namespace {

using IdCodec = SOIdBeforeAt<i64>;
using OneCodec = SOReadDefault<i32, 1>;

// A possibleAnswersNum of 0 or none takes the number of answers when "multiple" is true, else 1.
struct PossibleAnswersCodec : SOCodec<i32> {
  using WireCodec = SOCodec<i32>;
  // Looks beyond its own key: "multiple" and "answers" are read from the same Dict, so the codec
  // fits only a record that keeps them side by side. An explicit non-zero number wins over both,
  // even when it differs from the length of the answer list. With no number, four answers and
  // "multiple" true the result is 4; with "multiple" false or absent it is 1.
  static void FromDict(i32& v, const Dict& d, const char* key) {
    v = d.GetInt(SharedStringKey(key), 0);
    if (v != 0) return;
    const DictValue* multiple = d.Find(SharedStringKey("multiple"));
    if (multiple && multiple->ToBool()) {
      const DictArray* answers = d.FindArray(SharedStringKey("answers"));
      // "multiple" without an answers array leaves 0, as there is nothing to count.
      v = answers ? i32(answers->Size()) : 0;
    } else {
      v = 1;
    }
  }
};

// An index carried as one of N names (exact bytes); any other text, or none, reads as None and
// None writes the empty text. 32 bits on the wire.
template <const char* const* Names, i32 N, i32 None>
struct NamedIndexCodec : SOCodec<i32> {
  using WireCodec = SOCodec<i32>;
  // The range test comes before the array access, so an index outside 0 to N - 1 also becomes the
  // empty text instead of reading past Names. Such a value doesn't survive a round trip: it comes
  // back as None.
  static void ToDict(const i32& v, Dict& d, const char* key) {
    d.SetString(SharedStringKey(key), v >= 0 && v < N ? Names[v] : "");
  }
  static void FromDict(i32& v, const Dict& d, const char* key) {
    // Set first so that both a missing key and a value that is no string can return early with
    // None, whatever the member held before.
    v = None;
    const DictValue* e = d.Find(SharedStringKey(key));
    if (!e || !e->IsString()) return;
    const char* text = e->ToCString();
    // The loop runs on after a match, which is harmless while the names differ; with a repeated
    // name the last index would win.
    for (i32 i = 0; i < N; ++i)
      if (std::strcmp(text, Names[i]) == 0) v = i;
  }
};

// A position here is the number stored in GamePollCondition::field, and kNoField is 3, one past
// the last name. A new name has to go at the end, with kNoField and the codec's count raised to
// match, or stored numbers change meaning.
constexpr const char* kPollFields[] = {"level", "registration_time", "poll"};
// The order has to match the cases of GamePollCondition::Evaluate: "<" is 0 and "!=" is 5, with
// kNoOp at 6 just past them. Swapping two texts here without swapping the cases would silently
// turn one comparison into another.
constexpr const char* kPollOps[] = {"<", "<=", ">", ">=", "==", "!="};
using PollFieldCodec = NamedIndexCodec<kPollFields, 3, GamePollCondition::kNoField>;
using PollOpCodec = NamedIndexCodec<kPollOps, 6, GamePollCondition::kNoOp>;

}  // namespace

// Each entry ties a member to its Dict key, and a second template argument replaces the codec
// chosen by the member's type. The overrides with a read default repeat the member's initialiser,
// so a missing key gives the same value as a fresh record: 1 for baseFactionLvl and the craft
// counts, -1 for league and selectedHangarEnvPreset. Change such a default in both places. Arrays
// take their length from the record's own constant, as resource does from kResourceKinds, so the
// two can't drift apart.
SO_FIELDS(TimeInterval_ISO8601, SOField<&TimeInterval_ISO8601::start>("start"),
          SOField<&TimeInterval_ISO8601::end>("end"))
SO_FIELDS(FactionExperienceInfo, SOField<&FactionExperienceInfo::baseFactionLvl, OneCodec>("baseFactionLvl"),
          SOField<&FactionExperienceInfo::baseFactionExp>("baseFactionExp"),
          SOField<&FactionExperienceInfo::activeFactionLvl>("activeFactionLvl"),
          SOField<&FactionExperienceInfo::activeFactionExp>("activeFactionExp"))

SO_FIELDS(PlayerGameplayResult, SOField<&PlayerGameplayResult::queue>("queue"),
          SOField<&PlayerGameplayResult::map>("map"), SOField<&PlayerGameplayResult::gameplay>("gameplay"),
          SOField<&PlayerGameplayResult::botlist>("botlist"), SOField<&PlayerGameplayResult::difficulty>("difficulty"),
          SOField<&PlayerGameplayResult::customGame>("customGame"), SOField<&PlayerGameplayResult::ur>("ur"),
          SOField<&PlayerGameplayResult::battleResult>("battleResult"),
          SOField<&PlayerGameplayResult::winReason>("winReason"),
          SOField<&PlayerGameplayResult::consumeStamina>("consumeStamina"),
          SOField<&PlayerGameplayResult::timeInBattle>("timeInBattle"),
          SOField<&PlayerGameplayResult::expTotal>("expTotal"),
          SOField<&PlayerGameplayResult::moneyTotal>("moneyTotal"),
          SOField<&PlayerGameplayResult::resource, SOFixedArray<i32, PlayerGameplayResult::kResourceKinds>>("resource"),
          SOField<&PlayerGameplayResult::takedownPlayers>("takedownPlayers"),
          SOField<&PlayerGameplayResult::takedownMobs>("takedownMobs"),
          SOField<&PlayerGameplayResult::damageTotal>("damageTotal"),
          SOField<&PlayerGameplayResult::damageTotalWeighted>("damageTotalWeighted"),
          SOField<&PlayerGameplayResult::expBaseFactionTotal>("expBaseFactionTotal"),
          SOField<&PlayerGameplayResult::expFactionTotal>("expFactionTotal"),
          SOField<&PlayerGameplayResult::place>("place"), SOField<&PlayerGameplayResult::deathCount>("deathCount"),
          SOField<&PlayerGameplayResult::clanPvpRating>("clanPvpRating"),
          SOField<&PlayerGameplayResult::clanWarsEfficiency>("clanWarsEfficiency"),
          SOField<&PlayerGameplayResult::pveLeviathanRating>("pveLeviathanRating"),
          SOField<&PlayerGameplayResult::deltaProgressesArr>("deltaProgressesArr"),
          SOField<&PlayerGameplayResult::explorationQuestProgressStart>("explorationQuestProgressStart"),
          SOField<&PlayerGameplayResult::explorationQuestProgressEnd>("explorationQuestProgressEnd"),
          SOField<&PlayerGameplayResult::minParticipation>("minParticipation"),
          SOField<&PlayerGameplayResult::vsRealPlayers>("vsRealPlayers"),
          SOField<&PlayerGameplayResult::serverDisconnect>("serverDisconnect"))
SO_FIELDS(
    BattleRewardBonus, SOField<&BattleRewardBonus::expMissionCoef, SOReadDefault<f32, 1>>("expMissionCoef"),
    SOField<&BattleRewardBonus::expEquipBonus>("expEquipBonus"),
    SOField<&BattleRewardBonus::expFactionBonus, SOFixedArray<f32, BattleRewardBonus::kFactions>>("expFactionBonus"))
SO_FIELDS(RankedEventBattleResult, SOField<&RankedEventBattleResult::actualRating>("actualRating"),
          SOField<&RankedEventBattleResult::cumulativeRating>("cumulativeRating"),
          SOField<&RankedEventBattleResult::takedowns>("takedowns"), SOField<&RankedEventBattleResult::kills>("kills"),
          SOField<&RankedEventBattleResult::deaths>("deaths"), SOField<&RankedEventBattleResult::assists>("assists"),
          SOField<&RankedEventBattleResult::captures>("captures"), SOField<&RankedEventBattleResult::win>("win"))
SO_FIELDS(ExplorationResult, SOField<&ExplorationResult::mission>("mission"), SOField<&ExplorationResult::map>("map"),
          SOField<&ExplorationResult::startTime>("startTime"),
          SOField<&ExplorationResult::timeInBattle>("timeInBattle"), SOField<&ExplorationResult::expBase>("expBase"),
          SOField<&ExplorationResult::expFaction>("expFaction"), SOField<&ExplorationResult::hasPremium>("hasPremium"),
          SOField<&ExplorationResult::startExpInfo>("startExpInfo"), SOField<&ExplorationResult::rewards>("rewards"),
          SOField<&ExplorationResult::completedAdventures>("completedAdventures"),
          SOField<&ExplorationResult::scoreKills>("scoreKills"),
          SOField<&ExplorationResult::scorePublicEvents>("scorePublicEvents"),
          SOField<&ExplorationResult::scorePatrolEvents>("scorePatrolEvents"),
          SOField<&ExplorationResult::scoreDropLoot>("scoreDropLoot"),
          SOField<&ExplorationResult::scoreScatteredLoot>("scoreScatteredLoot"),
          SOField<&ExplorationResult::questProgressStart>("questProgressStart"),
          SOField<&ExplorationResult::questProgressEnd>("questProgressEnd"))

SO_FIELDS(RewardExchangeToken, SOField<&RewardExchangeToken::sourceItem>("sourceItem"),
          SOField<&RewardExchangeToken::resultItem>("resultItem"),
          SOField<&RewardExchangeToken::count, OneCodec>("count"))
SO_FIELDS(RewardTempBlueprint, SOField<&RewardTempBlueprint::name>("name"),
          SOField<&RewardTempBlueprint::fullShopItem>("fullShopItem"),
          SOField<&RewardTempBlueprint::duration>("duration"))
SO_FIELDS(HangarVisitorEvent, SOField<&HangarVisitorEvent::friendUid, IdCodec>("friendUid"),
          SOField<&HangarVisitorEvent::guestDef>("guestDef"),
          SOField<&HangarVisitorEvent::defaultGuestIdx>("defaultGuestIdx"))
SO_FIELDS(HangarVisitorLeaver, SOField<&HangarVisitorLeaver::leaveTime>("leaveTime"),
          SOField<&HangarVisitorLeaver::friendUid, IdCodec>("friendUid"),
          SOField<&HangarVisitorLeaver::guestDef>("guestDef"))
SO_FIELDS(Craftsman, SOField<&Craftsman::name>("name"), SOField<&Craftsman::stamina>("stamina"),
          SOField<&Craftsman::recipeName>("recipeName"), SOField<&Craftsman::target>("target"),
          SOField<&Craftsman::targetCount, OneCodec>("targetCount"), SOField<&Craftsman::randomCraft>("randomCraft"),
          SOField<&Craftsman::workTimer>("workTimer"))
SO_FIELDS(TrackedRecipe, SOField<&TrackedRecipe::recipeName>("recipeName"),
          SOField<&TrackedRecipe::craftsmanName>("craftsmanName"))
SO_FIELDS(InstantCraftRecipe, SOField<&InstantCraftRecipe::recipeName>("recipeName"),
          SOField<&InstantCraftRecipe::count, OneCodec>("count"))
SO_FIELDS(InstantCraft, SOField<&InstantCraft::craftsmanName>("craftsmanName"),
          SOField<&InstantCraft::recipes>("recipes"))
SO_FIELDS(MultiInstantCraft, SOField<&MultiInstantCraft::data>("data"))
SO_FIELDS(QuestEventSource, SOField<&QuestEventSource::type>("type"), SOField<&QuestEventSource::meta>("meta"))

SO_FIELDS(GamePollLocalizedMessageEntry, SOField<&GamePollLocalizedMessageEntry::langcode>("langcode"),
          SOField<&GamePollLocalizedMessageEntry::text>("text"))
SO_FIELDS(GamePollLocalizedMessageSet,
          SOField<&GamePollLocalizedMessageSet::localizationEntries>("localizationEntries"))
SO_FIELDS(GamePollQuestion, SOField<&GamePollQuestion::possibleAnswersNum, PossibleAnswersCodec>("possibleAnswersNum"),
          SOField<&GamePollQuestion::question>("question"), SOField<&GamePollQuestion::answers>("answers"))
SO_FIELDS(GamePollCondition, SOField<&GamePollCondition::field, PollFieldCodec>("field"),
          SOField<&GamePollCondition::op, PollOpCodec>("op"), SOField<&GamePollCondition::value>("value"))
SO_FIELDS(GamePoll, SOField<&GamePoll::id>("id"), SOField<&GamePoll::timeInterval>("timeInterval"),
          SOField<&GamePoll::probability>("probability"), SOField<&GamePoll::priority>("priority"),
          SOField<&GamePoll::questions>("questions"), SOField<&GamePoll::conditions>("conditions"))
SO_FIELDS(GamePollQuestionData, SOField<&GamePollQuestionData::text>("text"),
          SOField<&GamePollQuestionData::answers>("answers"),
          SOField<&GamePollQuestionData::possibleAnswersNum>("possibleAnswersNum"))
SO_FIELDS(GamePollData, SOField<&GamePollData::id>("id"), SOField<&GamePollData::questions>("questions"),
          SOField<&GamePollData::timeInterval>("timeInterval"))

SO_FIELDS(MailMessage, SOField<&MailMessage::header>("header"), SOField<&MailMessage::text>("text"),
          SOField<&MailMessage::attachments>("attachments"))
SO_FIELDS(GiveawayMailMessage, SOField<&GiveawayMailMessage::startTime>("startTime"),
          SOField<&GiveawayMailMessage::endTime>("endTime"), SOField<&GiveawayMailMessage::mailMessage>("mailMessage"),
          SOField<&GiveawayMailMessage::showInRewardWnd>("showInRewardWnd"))
SO_FIELDS(AdminMailMessage, SOField<&AdminMailMessage::endTime>("endTime"),
          SOField<&AdminMailMessage::mailMessage>("mailMessage"))

SO_FIELDS(CaptchaState, SOField<&CaptchaState::games>("games"), SOField<&CaptchaState::tries>("tries"),
          SOField<&CaptchaState::captcha>("captcha"))
SO_FIELDS(ClientCaptchaState, SOField<&ClientCaptchaState::triesLeft>("triesLeft"),
          SOField<&ClientCaptchaState::captcha>("captcha"))

void FactionWarDisplayState::WriteToDict(Dict& d) const {
  // The array may already be there from an earlier write into the same Dict; clearing it makes a
  // second write replace the scores instead of adding two more lists behind them.
  DictArray& outer = d.GetOrAddArray(SharedStringKey("factionScores"));
  outer.Clear();
  // Both lists are written even when empty, because the position alone tells the reader which one
  // it has: scores 3, 5 and none give [[3, 5], []].
  for (const Vector<i64>& list : factionScores) {
    DictArray& inner = outer.Append().MakeArray();
    for (i64 v : list) inner.Append().SetInt(v);
  }
}

void FactionWarDisplayState::ReadFromDict(const Dict& d) {
  const DictArray* outer = d.FindArray(SharedStringKey("factionScores"));
  // Two is the length of factionScores. Further elements in the Dict are ignored, and fewer leave
  // the remaining lists empty: [[1, 2]] gives 1, 2 for the first and nothing for the second.
  for (u32 i = 0; i < 2; ++i) {
    Vector<i64>& list = factionScores[i];
    if (!outer || i >= outer->Size()) {
      list = Vector<i64>();  // no element for it: emptied and its storage released
      continue;
    }
    list.Clear();
    // An element that is present but no array leaves its list empty, having been cleared just
    // above, so old scores don't linger beside new ones.
    const DictArray* in = (*outer)[i].AsArray();
    if (!in) continue;
    list.Reserve(in->Size());
    for (const DictValue& e : *in) list.PushBack(e.ToInt64());
  }
}

SO_FIELDS(LeaderboardEntry, SOField<&LeaderboardEntry::pos>("pos"),
          SOField<&LeaderboardEntry::league, SOReadDefault<i32, -1>>("league"), SOField<&LeaderboardEntry::ref>("ref"),
          SOField<&LeaderboardEntry::key>("key"), SOField<&LeaderboardEntry::rawScore>("rawScore"),
          SOField<&LeaderboardEntry::score>("score"))
SO_FIELDS(HangarSelectedEnvPreset, SOField<&HangarSelectedEnvPreset::selectedHangar>("selectedHangar"),
          SOField<&HangarSelectedEnvPreset::selectedHangarEnvPreset, SOReadDefault<i32, -1>>("selectedHangarEnvPreset"),
          SOField<&HangarSelectedEnvPreset::hangarEnvPresetLastChangedTime>("hangarEnvPresetLastChangedTime"))

const GamePollLocalizedMessageEntry* GamePollLocalizedMessageSet::Find(StringView langcode) const {
  // Remembers an English entry while the scan goes on, so one pass serves both the exact match and
  // the fallback. The result points into localizationEntries and holds only while that list is
  // unchanged.
  const GamePollLocalizedMessageEntry* english = nullptr;
  for (u32 i = 0; i < localizationEntries.Size(); ++i) {
    const GamePollLocalizedMessageEntry& e = localizationEntries[i];
    if (e.langcode.View() == langcode) return &e;
    // Reached only when the entry isn't the language asked for, and later hits overwrite earlier
    // ones. With entries en, fr, en a request for "de" gets the third, while a request for "en"
    // has already returned the first.
    if (e.langcode.View() == StringView("en")) english = &e;
  }
  return english;
}

bool GamePollCondition::Evaluate(i64 subject) const {
  // The field member plays no part here: the caller has to pass the subject that belongs to it.
  // The operand is converted once, so the comparisons below are all between 64-bit integers; with
  // op 3 and a value of 10, a subject of 10 passes and 9 fails.
  const i64 operand = value.ToInt64();
  switch (op) {
    case 0: return subject < operand;
    case 1: return subject <= operand;
    case 2: return subject > operand;
    case 3: return subject >= operand;
    case 4: return subject == operand;
    case 5: return subject != operand;
    // Covers kNoOp and numbers outside the table, so a condition whose operator text wasn't
    // recognised fails for every subject.
    default: return false;
  }
}

namespace {
// This list is the filter of ReadFromScriptTable: a key that isn't here never reaches the reward,
// however the script fills it in. The spelling has to match the script's keys, which mix camel
// case and underscores.
constexpr const char* kRewardScriptKeys[] = {
    "money",   "crystals", "max_gear_level", "premiumTime", "auctionAccessTime",      "items",
    "bundles", "exchange_tokens", "temp_blueprint_unlocks", "fullShopItem", "avatars", "banners",
    "stamps",  "hangars",  "blueprint_unlocks", "craft_recipes", "battle_pass",       "gameplay_flags"};

// Looks at the top level only. An array holding a single 0, or a table whose one entry is false,
// still counts as giving something, because just its size is tested. Likewise the text "0" counts,
// as its length is 1, and so does a negative number.
bool GivesSomething(const DictValue& v) {
  switch (v.Kind()) {
    case DICT_NULL:
      return false;
    case DICT_BOOL:
      return v.AsBool();
    case DICT_INT:
      return v.AsInt() != 0;
    case DICT_FLOAT:
      // Negative zero compares equal to zero and is dropped, while a NaN compares unequal and is
      // kept.
      return v.AsFloat() != 0.0f;
    case DICT_STRING:
      return v.AsStringView().len != 0;
    case DICT_OBJECT:
      return !v.AsDict()->Empty();
    case DICT_ARRAY:
      return v.AsArray()->Size() != 0;
  }
  // Reached only for a kind the switch doesn't list; such a value is kept rather than silently
  // lost from the reward.
  return true;
}
}  // namespace

void RewardDesc::ReadFromScriptTable(const ScriptTable& table) {
  // Starts from nothing, so entries of an earlier read can't mix with this table's. The whole
  // table is converted into a local Dict first, and the keys are then picked from that.
  data.Clear();
  Dict all;
  table.ToDict(all);
  for (const char* key : kRewardScriptKeys) {
    const DictValue* v = all.Find(SharedStringKey(key));
    // A value that gives nothing is left out rather than stored as zero, which lets IsEmpty tell
    // whether there is a reward at all. From money 100, crystals 0 and exp 50 only money is kept;
    // from money 0 and exp 50 nothing is, and IsEmpty returns true.
    if (v && GivesSomething(*v)) data.SetValue(SharedStringKey(key), *v);
  }
}
