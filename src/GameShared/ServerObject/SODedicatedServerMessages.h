// The message sets between a dedicated battle server and the farm that spawns it: `DSProto` (graceful
// shutdown), `DSRPCP` (calls by method name, like RPCP without a principal) and `DSFarmP` (readiness,
// configuration, spawning). Bodies are field tables (SOMessageTable.h); the set tables live in the .cpp.
//
// Ids counted but not described here (DSFarmP 4 HeartBeat, 7 RequestConfig) create nothing, so a peer
// that sends one gets the link's unknown-message answer. Error fields missing from a Dict read as
// GENERIC, so an answer without one is never taken for success.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOMessageTable.h"

struct DSShutdownBody {
  i64 timeMs = 0;  // 0 asks for the server's default delay, -1 cancels a pending shutdown
  static const SOFieldTable& Fields();
};

struct DSConfigBody {
  Dict config;  // console variable name -> value text
  i32 authRegion = 0;
  String script;
  Vector<PersistableDataRecord> dataStorages;
  static const SOFieldTable& Fields();
};

struct DSGameConfigResponseBody {
  Dict config;
  ErrorCode error = ErrorCode::GENERIC;
  static const SOFieldTable& Fields();
};

struct DSSpawnServerBody {
  i64 gsid = 0;
  Dict config;
  static const SOFieldTable& Fields();
};

struct DSSpawnResultBody {
  ErrorCode err = ErrorCode::GENERIC;
  i64 gsid = 0;
  String clientConnectionAddrSet;  // see SelectAddressFromSet
  static const SOFieldTable& Fields();
};

namespace DSProto {
inline constexpr u32 kMsgSetId = 0xdc7c17e7u;
inline constexpr u32 kSignature = 0x969d50feu;
SO_MESSAGE_DEF(DSProto, kMsgSetId, InitiateGracefullShutdownRequest, 1, DSShutdownBody);
SOMessageSet& Set();
}  // namespace DSProto

namespace DSRPCP {
inline constexpr u32 kMsgSetId = 0x8e81e40bu;
inline constexpr u32 kSignature = 0x4a018615u;
SO_MESSAGE_DEF(DSRPCP, kMsgSetId, Call, 1, SONotificationBody);
SO_MESSAGE_DEF(DSRPCP, kMsgSetId, CallIgnoreRes, 2, SONotificationBody);
SO_MESSAGE_DEF(DSRPCP, kMsgSetId, Result, 3, RPCResultBody);
SOMessageSet& Set();
}  // namespace DSRPCP

namespace DSFarmP {
inline constexpr u32 kMsgSetId = 0x1a84a972u;
inline constexpr u32 kSignature = 0xa7e23a47u;
SO_MESSAGE_DEF(DSFarmP, kMsgSetId, Ready, 1, SOEmptyBody);
SO_MESSAGE_DEF(DSFarmP, kMsgSetId, DSConfig, 2, DSConfigBody);
SO_MESSAGE_DEF(DSFarmP, kMsgSetId, GameConfigResponse, 3, DSGameConfigResponseBody);
SO_MESSAGE_DEF(DSFarmP, kMsgSetId, SpawnServer, 5, DSSpawnServerBody);
SO_MESSAGE_DEF(DSFarmP, kMsgSetId, DSSpawnResult, 6, DSSpawnResultBody);
SOMessageSet& Set();
}  // namespace DSFarmP

// One address from a client connection address set: entries split at ';', tab, LF or CR (quotes keep
// separators), each "address" or "address{name=value,...}". With an empty name, the first non-empty
// address; with a name, the address of the first entry whose attribute of that name holds exactly the
// value, else that same default; empty when no entry has an address. Only the first 4096 characters
// and 32 entries count. The view points into `set`.
StringView SelectAddressFromSet(StringView set, StringView attrName, StringView attrValue);
