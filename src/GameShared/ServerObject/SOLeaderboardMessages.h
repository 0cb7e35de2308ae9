// `LBoards`: the leaderboard service's set. The back end's objects add events to leaderboards and
// query their entries; the service answers with four results. Also the small leaderboard and clan
// records (score ranges, clan search results and queries) and the enumerations they name.
//
// The platform family travels as its name in both forms ("Playstation"); a name that is not known
// reads as Unknown. `AddEvent` and `AddRankedEvent` share one body, and their bits equal
// `SOContainerP::ClientNotification`'s.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOServiceBodies.h"

enum class EClientPlatformFamily : i32 { Unknown = 0, Pc = 1, Xbox = 2, Playstation = 3, Num = 4 };
const EnumInfo& EClientPlatformFamilyInfo();
using SOPlatformFamilyCodec = SOEnumAs<&EClientPlatformFamilyInfo, EClientPlatformFamily>;

// A score range of a leaderboard query: inline on the wire, an object under "range" in a Dict.
struct LeaderboardRange {
  f32 fromScore = 0;
  f32 toScore = 0;
  bool includeFrom = false;
  bool includeTo = false;
  i32 limit = 0;
  static const SOFieldTable& Fields();
};
using ScoreRange = LeaderboardRange;

// The enumerations of clan, blueprint and shop records, with their text forms.
enum class ClanLfmPolicy : u8 { Closed = 0, NeedApproval = 1, OpenForAll = 2, Num = 3 };
enum class EBlueprintType : u8 { Car = 0, Leviathan = 1, Helicopter = 2, Num = 3 };
enum class EPartsCompareRule : i32 { Strict = 0, AllowBoundItems = 1, AllowAnalogs = 2 };
enum class EIngameCurrency : i32 { Money = 0, Crystals = 1, ExpiringCrystals = 2, Num = 3 };
enum class BlueprintPool : i32 {
  ClanWars = 0,
  ClanWarsLeviathan = 1,
  Arena = 2,
  ArenaCasual = 3,
  ClanPvp = 4,
  UranBattle1 = 5,
  UranBattle2 = 6,
  UranBattle3 = 7,
  UranBattleArcade = 8,
  Num = 9,  // no pool
};
const EnumInfo& ClanLfmPolicyInfo();
const EnumInfo& EBlueprintTypeInfo();
const EnumInfo& EPartsCompareRuleInfo();
// The reflection record of ClanLfmPolicy ("Durnvale::ClanLfmPolicy", one byte), with its values; the
// other two enumerations are declared into the registry at start-up under their Durnvale:: names.
class TypeInfo;
TypeInfo* ClanLfmPolicyType();
// The names of the values (names of combined values joined by "|"); Num when the text names none.
ClanLfmPolicy ClanLfmPolicyFromText(StringView text);
// Exact, case-sensitive names; the count (Num) for any other text, the empty one among them.
EIngameCurrency EIngameCurrencyFromName(StringView name);
BlueprintPool BlueprintPoolFromName(StringView name);

// One clan in clan search results. Fixed texts keep their first 64 bytes.
struct ClanInfo {
  i64 id = 0;
  StaticString<64> name;
  StaticString<64> tag;
  i32 clanWarRating = 0;
  i32 clanPvpRating = 0;
  i32 memberCount = 0;
  i32 capacity = 0;
  bool lfmEnabled = false;
  bool lfmSkipApproval = false;
  i32 lfmMinLevel = 0;
  StaticString<64> lfmLang;
  String desc;
  static const SOFieldTable& Fields();
};

// The "filter" of a clan search. A missing or unknown "lfmPolicy" is Num: any policy.
struct ClanSearchQuery {
  String query;
  StaticString<64> lang;
  ClanLfmPolicy lfmPolicy = ClanLfmPolicy::Num;
  i32 lfmLevel = 0;
  bool skipFull = false;
  EClientPlatformFamily platformFamily = EClientPlatformFamily::Unknown;
  static const SOFieldTable& Fields();
};

// One active leaderboard in which an entity is placed.
struct LeaderboardPlacement {
  SharedString lbName;
  i32 season = 0;
  i32 pos = 0;
  i32 league = 0;
  f32 score = 0;
  static const SOFieldTable& Fields();
};

// The position and league a ranked event reached; a missing "league" is -1, none.
struct LeaderboardRankedResult {
  i32 pos = 0;
  i32 league = -1;
  static const SOFieldTable& Fields();
};

struct LBEventBody {
  String evName;
  Dict evProps;
  static const SOFieldTable& Fields();
};

struct LBGetEntriesRangeBody {
  String lb;
  EClientPlatformFamily platformFamily = EClientPlatformFamily::Unknown;
  i32 from = 0;
  i32 to = 0;
  i64 cid = 0;
  i32 season = 0;
  i32 league = 0;
  static const SOFieldTable& Fields();
};

struct LBGetEntriesListBody {
  String lb;
  EClientPlatformFamily platformFamily = EClientPlatformFamily::Unknown;
  Vector<i64> ids;
  i64 cid = 0;
  i32 season = 0;
  static const SOFieldTable& Fields();
};

struct LBGetSizeBody {
  String lb;
  EClientPlatformFamily platformFamily = EClientPlatformFamily::Unknown;
  i64 cid = 0;
  i32 season = 0;
  i32 league = 0;
  static const SOFieldTable& Fields();
};

struct LBRemoveEntryBody {
  String lb;
  i64 id = 0;
  EClientPlatformFamily platformFamily = EClientPlatformFamily::Unknown;
  i64 cid = 0;
  i32 season = 0;
  static const SOFieldTable& Fields();
};

struct LBSearchInActiveBody {
  i64 id = 0;
  i64 cid = 0;
  i32 entityType = 0;
  EClientPlatformFamily platformFamily = EClientPlatformFamily::Unknown;
  static const SOFieldTable& Fields();
};

// "league" starts at 0 here as in every message of the set: the set's own description gives no
// message another default.
struct LBGetRangeByScoreBody {
  String lb;
  LeaderboardRange range;
  EClientPlatformFamily platformFamily = EClientPlatformFamily::Unknown;
  i64 cid = 0;
  i32 season = 0;
  i32 league = 0;
  static const SOFieldTable& Fields();
};

struct LBGetRankBody {
  String lb;
  EClientPlatformFamily platformFamily = EClientPlatformFamily::Unknown;
  i64 id = 0;
  i64 cid = 0;
  i32 season = 0;
  i32 league = 0;
  static const SOFieldTable& Fields();
};

struct LBResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  Vector<LeaderboardEntry> r;
  static const SOFieldTable& Fields();
};

struct LBShortResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  Vector<LeaderboardPlacement> r;
  static const SOFieldTable& Fields();
};

struct LBSizeResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  i32 size = 0;
  static const SOFieldTable& Fields();
};

using LBAddRankedEventResultBody = SOErrorResultBody<LeaderboardRankedResult>;

namespace LBoards {
inline constexpr u32 kMsgSetId = 0x9d31a9e6u;
inline constexpr u32 kSignature = 0xe22a7526u;
SO_MESSAGE_DEF(LBoards, kMsgSetId, AddEvent, 1, LBEventBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, GetEntriesRange, 2, LBGetEntriesRangeBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, GetEntriesList, 3, LBGetEntriesListBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, GetRank, 4, LBGetRankBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, GetSize, 5, LBGetSizeBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, RemoveEntry, 6, LBRemoveEntryBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, SearchInActiveLeaderboards, 7, LBSearchInActiveBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, Result, 8, LBResultBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, ShortResult, 9, LBShortResultBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, SizeResult, 10, LBSizeResultBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, AddRankedEventResult, 11, LBAddRankedEventResultBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, AddRankedEvent, 12, LBEventBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, GetRangeByScore, 13, LBGetRangeByScoreBody);
SOMessageSet& Set();
}  // namespace LBoards
