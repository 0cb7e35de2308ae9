// `LBoards`: the leaderboard service's set. The back end's objects add events to leaderboards and
// query their entries; the service's answers (ids 4 and 8 to 11 here: GetRank and the four results)
// are counted by the set and filled in with the leaderboard records.
//
// The platform family travels as its name in both forms ("Playstation"); a name that is not known
// reads as Unknown. `AddEvent` and `AddRankedEvent` share one body, and their bits equal
// `SOContainerP::ClientNotification`'s.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOMessageTable.h"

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

namespace LBoards {
inline constexpr u32 kMsgSetId = 0x9d31a9e6u;
inline constexpr u32 kSignature = 0xe22a7526u;
SO_MESSAGE_DEF(LBoards, kMsgSetId, AddEvent, 1, LBEventBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, GetEntriesRange, 2, LBGetEntriesRangeBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, GetEntriesList, 3, LBGetEntriesListBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, GetSize, 5, LBGetSizeBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, RemoveEntry, 6, LBRemoveEntryBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, SearchInActiveLeaderboards, 7, LBSearchInActiveBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, AddRankedEvent, 12, LBEventBody);
SO_MESSAGE_DEF(LBoards, kMsgSetId, GetRangeByScore, 13, LBGetRangeByScoreBody);
SOMessageSet& Set();
}  // namespace LBoards
