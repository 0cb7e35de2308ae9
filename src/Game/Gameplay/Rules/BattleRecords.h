// The records a player's debriefing carries (rules message 166/3): the player's result record, the
// battle statistics block with one row per slot, the crashed-car record and the player's mission and
// loot information, each with its bit form (most significant bit first; texts end with a zero byte;
// counts in the compact unsigned form). The format is written down in docs/rules-state-format.md.
//
// The forms that belong to other owners travel in a stand-in until those owners exist: a car design
// and a quest list go in the dictionary form of Core/Utils/BitStream/DictCoding.h, and a crashed car's
// state is never present (its presence bit is 0; a 1 is refused by the reader).
//
// A reader never allocates what a count claims beyond what the remaining bits can hold; a failed read
// marks the stream failed and keeps the defaults of what it did not reach.
#pragma once
#include <vector>

#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/CrashCarDesign.h"

class BitStream;

namespace Rules {
struct QuestProgressEntry {
  u8 gameModule = 0;
  Dict quests;
};

struct BattleResultRecord {
  u32 battleResult = 0, winReason = 0;
  u64 startTime = 0;
  f32 timeInBattle = 0.0f;
  u32 winnerTeam = 0, totalScore = 0, expBase = 0;
  f32 expDailyMul = 0.0f;
  bool hasPremium = false;
  // expTotal, expBaseFactionTotal, expFactionTotal, expBonus, expBaseFactionBonus,
  // expBaseFactionTeamBonus, expFactionBonus, expFactionTeamBonus, expMissionBonus.
  u32 exp[9] = {};
  Dict spawnedCarDesign;
  String mission;
  u32 startExpInfo[4] = {};  // baseFactionLvl, baseFactionExp, activeFactionLvl, activeFactionExp
  u32 resource[23] = {};
  u32 moneyTotal = 0;
  std::vector<QuestProgressEntry> questProgressStart, questProgressEnd;
  // scoreKills, scoreCapture, scorePartsDetach, scoreFirstDamage, scoreObjective, scoreIntercept,
  // scoreShield, scoreSupportSpell, scoreFinishPlace.
  u32 scores[9] = {};
  String eventName;
  u32 rankedEventRating[4] = {};  // oldActual, oldCumulative, newActual, newCumulative
  u32 clanStart[4] = {};          // clan PvP rating and season, clan wars efficiency and season
  bool nonEmptyClanPvpRatingSettings = false;
  // startChinaRankedElementaryProtection, ...AdvancedProtection, ...Score, place, wave, team1Score,
  // team2Score, team1VictoriesCounter, team2VictoriesCounter.
  u32 tail[9] = {};
  bool minParticipation = false;

  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

struct DebriefingRow {
  bool present = false;
  u32 flagged = 0;
  u64 uid = 0, accountValue = 0;
  String name, nameText;
  u64 clanId = 0, partyId = 0;
  u32 team = 0;
  String profileNames[4];
  u32 profileValue = 0xFFFFFFFFu, ur = 0;  // profileValue -1: none
  String designName;
  bool isBot = false, slotFlag = false, hasExtractionItems = false;
  u32 kills = 0, assists = 0, captures = 0, score = 0, deaths = 0;
  f32 ratingDelta = 0.0f;
  u32 slotValues[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};  // -1: none
  u32 rankedEventRating[2] = {};
  u32 slotValue = 0xFFFFFFFFu;  // -1: none
  u32 finishPlace = 0;
  bool hasExpBonus = false;
  u32 expBonusFaction = 7;  // 7: none recorded (a left player always)
  u32 modeValues[7] = {};
  String slotValue2;  // client platform names joined by "|"

  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

struct MvpDesign {
  bool isLeft = false;
  u32 index = 0;
  Dict design;
};

struct BattleStatisticsBlock {
  DebriefingRow rows[32];
  std::vector<DebriefingRow> leftRows;
  std::vector<MvpDesign> mvpDesigns;

  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};


struct LootItemRef {
  u8 mask = 0;  // bit 0 first name, bit 1 second name, bit 2 value, bit 3 a part that is not sent
  String firstName, secondName;
  u64 value = 0;
};

struct PlayerInfoRecord {
  static constexpr u32 kMissionDataBytes = 184;
  String missionName;
  u8 missionData[kMissionDataBytes] = {};
  std::vector<LootItemRef> loot;
  String battlePassName;
  u32 battlePassExp = 0;

  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// The whole of one 166/3 after the code byte.
struct Debriefing {
  BattleResultRecord record;
  BattleStatisticsBlock statistics;
  CrashCarDesign crashCar;
  PlayerInfoRecord playerInfo;
  i32 scriptBattleResult = 9;

  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
}  // namespace Rules
