// `MMP`: the matchmaking service's set. User, party and lobby objects queue and withdraw players and
// custom games, dedicated servers ask for a transfer of their players, and the fleet's state (server
// list, farm load, custom brawl times) arrives from outside. Bodies are field tables
// (SOMessageTable.h); the set table lives in the .cpp.
//
// Shared layouts: `Result` is one 32-bit word; `LeaveMM` and `RemoveCustomGameFromQueue` one 64-bit
// word; `ServerListRemove` one address, coded as `SORegistryP::RemoveIfMine`'s.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOServiceBodies.h"
#include "GameShared/ServerObject/SOObjId.h"

// A record whose fields belong to the parties and matchmaking code: until that code gives its field
// list, it travels as the Dict it holds (a nested object in the Dict form, the binary Dict form on
// the wire), so nothing a sender put in it is lost on the way.
struct SOOpaqueRecord {
  Dict content;
};

void SOWriteOpaqueRecord(const SOOpaqueRecord& v, BitStream& s);
void SOReadOpaqueRecord(SOOpaqueRecord& v, BitStream& s);
void SOOpaqueRecordToDict(const SOOpaqueRecord& v, Dict& d, const char* key);
void SOOpaqueRecordFromDict(SOOpaqueRecord& v, const Dict& d, const char* key);

struct SOOpaqueRecordCodec {
  static constexpr SOFieldKind kKind = SOFieldKind::DICT;
  using WireCodec = SOCodec<Dict>;
  static void Write(const SOOpaqueRecord& v, BitStream& s) { SOWriteOpaqueRecord(v, s); }
  static void Read(SOOpaqueRecord& v, BitStream& s) { SOReadOpaqueRecord(v, s); }
  static void ToDict(const SOOpaqueRecord& v, Dict& d, const char* key) { SOOpaqueRecordToDict(v, d, key); }
  static void FromDict(SOOpaqueRecord& v, const Dict& d, const char* key) { SOOpaqueRecordFromDict(v, d, key); }
  static const SOFieldTable* Record() { return nullptr; }
};

// The matchmaking request of a user or a party ("mmRegion", "selectedMission", "partyId", ...).
struct MatchmakingRequest : SOOpaqueRecord {};
using MatchRecord = MatchmakingRequest;
// A custom game's parameters ("players", "bots", "mapName", "gameplay", ...).
struct CustomGameParams : SOOpaqueRecord {};

template <>
struct SOCodec<MatchmakingRequest> : SOOpaqueRecordCodec {};
template <>
struct SOCodec<CustomGameParams> : SOOpaqueRecordCodec {};

struct InstanceTransferPlayer {
  i64 uid = 0;
  SharedString mission;
  static const SOFieldTable& Fields();
};

// The players of a running battle to move to a new server instance, and where to.
struct InstanceTransferParams {
  i32 id = 0;
  i64 requesterGsid = 0;
  Vector<InstanceTransferPlayer> players;
  SharedString queueName;
  SharedString mapName;
  SharedString gameplay;
  Dict additionalParams;
  static const SOFieldTable& Fields();
};

// One dedicated server's state in the fleet's server list.
struct DSServerInfo {
  SOAddress id;
  String clientAddrSet;
  SharedString queue;
  i32 playerCount = 0;
  f32 uptime = 0;
  bool acceptingPlayers = true;  // a report without the key comes from a server that takes players
  bool gracefullShutdownInitiated = false;
  bool crossPlatform = false;
  Dict titleSpecificData;
  static const SOFieldTable& Fields();
};

// A dedicated-server farm's load: seven 32-bit words and a byte on the wire. A missing Dict key
// reads as a new record's value, so no limit turns into 0.
struct DSFarmLoad {
  f32 load = 0;
  i32 procNum = 0;
  i32 activeDS = 0;
  i32 maxDS = -1;
  i32 maxLoad = -1;
  i32 region = 0;
  f32 weight = 1.0f;
  u8 farmMode = 0;
  static const SOFieldTable& Fields();
};

struct MMPlayerBody {
  i64 playerUid = 0;
  static const SOFieldTable& Fields();
};

struct MMMatchPlayersBody {
  MatchmakingRequest record;
  static const SOFieldTable& Fields();
};

struct MMEnqueueCustomGameBody {
  i64 lid = 0;
  CustomGameParams customGameParams;
  static const SOFieldTable& Fields();
};

struct MMLobbyBody {
  i64 lid = 0;
  static const SOFieldTable& Fields();
};

struct MMStartInstanceTransferBody {
  i32 mmRegion = 0;
  InstanceTransferParams params;
  static const SOFieldTable& Fields();
};

using MMResultBody = SOErrorBody;

struct MMServerListUpdateBody {
  DSServerInfo update;
  i32 region = 0;
  static const SOFieldTable& Fields();
};

struct MMReportLoadBody {
  DSFarmLoad status;
  static const SOFieldTable& Fields();
};

struct MMServerListRemoveBody {
  SOAddress id;
  static const SOFieldTable& Fields();
};

struct MMCustomBrawlsUpdateBody {
  Vector<i64> verifiedTimes;
  static const SOFieldTable& Fields();
};

namespace MMP {
inline constexpr u32 kMsgSetId = 0xeae2fc57u;
inline constexpr u32 kSignature = 0x2ce7870bu;
SO_MESSAGE_DEF(MMP, kMsgSetId, LeaveMM, 1, MMPlayerBody);
SO_MESSAGE_DEF(MMP, kMsgSetId, MatchPlayers, 2, MMMatchPlayersBody);
SO_MESSAGE_DEF(MMP, kMsgSetId, EnqueueCustomGame, 3, MMEnqueueCustomGameBody);
SO_MESSAGE_DEF(MMP, kMsgSetId, RemoveCustomGameFromQueue, 4, MMLobbyBody);
SO_MESSAGE_DEF(MMP, kMsgSetId, StartInstanceTransfer, 5, MMStartInstanceTransferBody);
SO_MESSAGE_DEF(MMP, kMsgSetId, Result, 6, MMResultBody);
SO_MESSAGE_DEF(MMP, kMsgSetId, ServerListUpdate, 7, MMServerListUpdateBody);
SO_MESSAGE_DEF(MMP, kMsgSetId, ReportLoad, 8, MMReportLoadBody);
SO_MESSAGE_DEF(MMP, kMsgSetId, ServerListRemove, 9, MMServerListRemoveBody);
SO_MESSAGE_DEF(MMP, kMsgSetId, CustomBrawlsUpdate, 10, MMCustomBrawlsUpdateBody);
SOMessageSet& Set();
}  // namespace MMP
