// Records that server-object calls carry as parameters and that the user record keeps, in their Dict
// form: battle results, rewards, crafting, hangar visitors, polls, mail, captcha, faction war scores,
// leaderboard rows and the chosen hangar. Each has a field table (members in the order the writer
// writes them); SOReadFieldsFromDict overwrites every member, a missing key giving its default.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOObjId.h"

// Stand-ins for records whose owners come later: each keeps the object it was given and writes it
// back unchanged (a missing key or a value that is no object reads as an empty one).
class ScriptTable;
struct RewardDesc {
  Dict data;
  bool IsEmpty() const { return data.Empty(); }
  // A script's reward table: only the reward keys are taken ("money", "crystals", "max_gear_level",
  // "premiumTime", "auctionAccessTime", "items", "bundles", "exchange_tokens", "temp_blueprint_unlocks",
  // "fullShopItem", "avatars", "banners", "stamps", "hangars", "blueprint_unlocks", "craft_recipes",
  // "battle_pass", "gameplay_flags"), each as given unless it gives nothing (a zero, false, an empty
  // text or table). Other keys ("exp" among them) are not part of the reward.
  void ReadFromScriptTable(const ScriptTable& table);
};
template <>
struct SOCodec<RewardDesc> : SOWholeDictCodec<RewardDesc> {};

struct QuestProgressArr {
  Dict data;
};
template <>
struct SOCodec<QuestProgressArr> : SOWholeDictCodec<QuestProgressArr> {};

// Quest progress per game module.
struct ModularQuestProgressArr {
  Dict data;
};
template <>
struct SOCodec<ModularQuestProgressArr> : SOWholeDictCodec<ModularQuestProgressArr> {};

// {"start", "end"}: ISO 8601 date-time texts, kept as given.
struct TimeInterval_ISO8601 {
  String start;
  String end;
  static const SOFieldTable& Fields();
};

// Faction experience at a battle's start.
struct FactionExperienceInfo {
  i32 baseFactionLvl = 1;
  i32 baseFactionExp = 0;
  i32 activeFactionLvl = 0;
  i32 activeFactionExp = 0;
  static const SOFieldTable& Fields();
};

// Battle results.
struct PlayerGameplayResult {
  static constexpr u32 kResourceKinds = 23;
  SharedString queue;
  SharedString map;
  SharedString gameplay;
  SharedString botlist;
  i32 difficulty = 0;
  bool customGame = false;
  i32 ur = 0;  // rating of the vehicle the player fought with
  i32 battleResult = 0;
  i32 winReason = 0;
  i32 consumeStamina = 0;
  f32 timeInBattle = 0.0f;
  i32 expTotal = 0;
  i32 moneyTotal = 0;
  i32 resource[kResourceKinds] = {};  // one per resource kind
  i32 takedownPlayers = 0;
  i32 takedownMobs = 0;
  f32 damageTotal = 0.0f;
  f32 damageTotalWeighted = 0.0f;
  i32 expBaseFactionTotal = 0;
  i32 expFactionTotal = 0;
  i32 place = 0;
  i32 deathCount = 0;
  i32 clanPvpRating = 0;
  i32 clanWarsEfficiency = 0;
  i32 pveLeviathanRating = 0;
  ModularQuestProgressArr deltaProgressesArr;
  QuestProgressArr explorationQuestProgressStart;
  QuestProgressArr explorationQuestProgressEnd;
  bool minParticipation = false;
  bool vsRealPlayers = false;
  bool serverDisconnect = false;
  static const SOFieldTable& Fields();
};

struct BattleRewardBonus {
  static constexpr u32 kFactions = 7;
  f32 expMissionCoef = 1.0f;  // 1 only when the key is missing
  f32 expEquipBonus = 0.0f;
  f32 expFactionBonus[kFactions] = {};
  static const SOFieldTable& Fields();
};

// Read only.
struct RankedEventBattleResult {
  i32 actualRating = 0;
  i32 cumulativeRating = 0;
  i32 takedowns = 0;
  i32 kills = 0;
  i32 deaths = 0;
  i32 assists = 0;
  i32 captures = 0;
  bool win = false;
  static const SOFieldTable& Fields();
};

struct ExplorationResult {
  SharedString mission;
  SharedString map;
  i64 startTime = 0;
  f32 timeInBattle = 0.0f;
  i32 expBase = 0;
  i32 expFaction = 0;
  bool hasPremium = false;
  FactionExperienceInfo startExpInfo;
  RewardDesc rewards;
  i32 completedAdventures = 0;
  i32 scoreKills = 0;
  i32 scorePublicEvents = 0;
  i32 scorePatrolEvents = 0;
  i32 scoreDropLoot = 0;
  i32 scoreScatteredLoot = 0;
  QuestProgressArr questProgressStart;
  QuestProgressArr questProgressEnd;
  static const SOFieldTable& Fields();
};

// Rewards, hangar visitors, crafting and quest events.
struct RewardExchangeToken {
  SharedString sourceItem;  // the part given up
  SharedString resultItem;  // the part received, keeping the perk
  i32 count = 1;
  static const SOFieldTable& Fields();
};

struct RewardTempBlueprint {
  SharedString name;  // the blueprint definition
  SharedString fullShopItem;
  i64 duration = 0;
  static const SOFieldTable& Fields();
};

struct HangarVisitorEvent {
  i64 friendUid = 0;  // also read from "77@node" texts
  SharedString guestDef;
  i32 defaultGuestIdx = 0;
  static const SOFieldTable& Fields();
};

// The user record keeps these under "hangarVisitorLeavers".
struct HangarVisitorLeaver {
  i64 leaveTime = 0;
  i64 friendUid = 0;
  SharedString guestDef;
  static const SOFieldTable& Fields();
};

struct Craftsman {
  SharedString name;
  i32 stamina = 0;
  SharedString recipeName;
  SharedString target;  // the item being crafted, as its item reference text
  i32 targetCount = 1;
  bool randomCraft = false;
  i64 workTimer = 0;  // server time at which the work ends
  static const SOFieldTable& Fields();
};

struct TrackedRecipe {
  SharedString recipeName;
  SharedString craftsmanName;
  static const SOFieldTable& Fields();
};

struct InstantCraftRecipe {
  SharedString recipeName;
  i32 count = 1;
  static const SOFieldTable& Fields();
};

struct InstantCraft {
  SharedString craftsmanName;
  Vector<InstantCraftRecipe> recipes;
  static const SOFieldTable& Fields();
};

struct MultiInstantCraft {
  Vector<InstantCraft> data;
  static const SOFieldTable& Fields();
};

// Read only: where a quest event came from.
struct QuestEventSource {
  i32 type = 0;
  Dict meta;  // cleared when the key holds no object
  static const SOFieldTable& Fields();
};

// Polls.
struct GamePollLocalizedMessageEntry {
  String langcode;
  String text;
  static const SOFieldTable& Fields();
};

// A list that keeps its first N elements inside itself and allocates only for more.
template <class T, u32 N>
class SOInlineList {
 public:
  u32 Size() const { return m_inlineCount + m_more.Size(); }
  bool Empty() const { return Size() == 0; }
  // True once an element lives outside the list's own room.
  bool Spilled() const { return !m_more.Empty(); }
  const T& operator[](u32 i) const { return i < N ? m_inline[i] : m_more[i - N]; }
  T& operator[](u32 i) { return i < N ? m_inline[i] : m_more[i - N]; }
  T& EmplaceBack() {
    if (m_inlineCount < N) return m_inline[m_inlineCount++] = T();
    return m_more.EmplaceBack();
  }
  void Clear() {
    for (u32 i = 0; i < m_inlineCount; ++i) m_inline[i] = T();
    m_inlineCount = 0;
    m_more.Clear();
  }
  void Reserve(u32 n) {
    if (n > N) m_more.Reserve(n - N);
  }

 private:
  T m_inline[N];
  u32 m_inlineCount = 0;
  Vector<T> m_more;
};

// Records of a field table in an SOInlineList: as a Vector of them in both forms.
template <class R, u32 N>
struct SOCodec<SOInlineList<R, N>, std::void_t<decltype(R::Fields())>> : SORecordListCodec<SOInlineList<R, N>, R> {};

// One text in every language; up to eight languages live inside the record.
struct GamePollLocalizedMessageSet {
  static constexpr u32 kInlineEntries = 8;
  SOInlineList<GamePollLocalizedMessageEntry, kInlineEntries> localizationEntries;
  // The entry of exactly this language, else the last English one, else null.
  const GamePollLocalizedMessageEntry* Find(StringView langcode) const;
  static const SOFieldTable& Fields();
};

// A poll question in the settings. A possibleAnswersNum of 0 (or none) is derived on reading: the
// number of answers when "multiple" is true, else 1.
struct GamePollQuestion {
  i32 possibleAnswersNum = 0;
  GamePollLocalizedMessageSet question;
  Vector<GamePollLocalizedMessageSet> answers;
  static const SOFieldTable& Fields();
};

// One condition of a poll: a field, an operator and the operand. Both are carried as their texts;
// a text that names none reads as kNoField, kNoOp.
struct GamePollCondition {
  static constexpr i32 kNoField = 3, kNoOp = 6;
  i32 field = kNoField;  // 0 "level", 1 "registration_time", 2 "poll"
  i32 op = kNoOp;        // 0 "<", 1 "<=", 2 ">", 3 ">=", 4 "==", 5 "!="
  DictValue value;
  // The subject against the operand read as an integer; no operator gives false.
  bool Evaluate(i64 subject) const;
  static const SOFieldTable& Fields();
};

struct GamePoll {
  SharedString id;
  TimeInterval_ISO8601 timeInterval;
  f32 probability = 0.0f;
  f32 priority = 0.0f;
  Vector<GamePollQuestion> questions;
  Vector<GamePollCondition> conditions;
  static const SOFieldTable& Fields();
};

// A localised question as a user is shown it.
struct GamePollQuestionData {
  String text;
  Vector<SharedString> answers;  // each element as its text
  i32 possibleAnswersNum = 0;
  static const SOFieldTable& Fields();
};

struct GamePollData {
  SharedString id;
  Vector<GamePollQuestionData> questions;
  TimeInterval_ISO8601 timeInterval;
  static const SOFieldTable& Fields();
};

// Mail.
struct MailMessage {
  StaticString<64> header;  // longer texts are cut
  StaticString<256> text;
  RewardDesc attachments;
  static const SOFieldTable& Fields();
};

struct GiveawayMailMessage {
  i64 startTime = 0;  // also names the giveaway
  i64 endTime = 0;
  MailMessage mailMessage;
  bool showInRewardWnd = false;
  static const SOFieldTable& Fields();
};

struct AdminMailMessage {
  i64 endTime = 0;
  MailMessage mailMessage;
  static const SOFieldTable& Fields();
};

// Captcha, faction war, leaderboard rows, the chosen hangar.
struct CaptchaState {
  i32 games = 0;
  i32 tries = 0;
  StaticString<6> captcha;
  static const SOFieldTable& Fields();
};

struct ClientCaptchaState {
  i32 triesLeft = 0;
  Vector<u8> captcha;  // the image, as a byte array
  static const SOFieldTable& Fields();
};

// Two lists of scores; in a Dict "factionScores": [[...], [...]].
struct FactionWarDisplayState {
  Vector<i64> factionScores[2];
  void WriteToDict(Dict& d) const;
  void ReadFromDict(const Dict& d);
};

// One row of a leaderboard.
struct LeaderboardEntry {
  i32 pos = 0;
  i32 league = -1;
  ObjID ref;  // the user or clan of the row; text through the process's id hooks
  String key;
  String rawScore;  // the score as exact text
  f32 score = 0.0f;
  static const SOFieldTable& Fields();
};

struct HangarSelectedEnvPreset {
  SharedString selectedHangar;
  i32 selectedHangarEnvPreset = -1;  // -1 = none chosen
  i64 hangarEnvPresetLastChangedTime = 0;
  static const SOFieldTable& Fields();
};
