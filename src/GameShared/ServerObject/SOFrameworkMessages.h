// The message sets of the server-object containers: `SOContainerP` (log-in, ghosting, replicas,
// notifications), `RPCP` (calls and their results) and `GameDataP` (game data storages). Each body is
// a table of fields (SOMessageTable.h); the set tables live in the .cpp.
//
// Ids the sets count without describing (GameDataP 2) have no name and create nothing, so a peer that
// sends one gets the unknown-message answer of the link.
//
// Classes that share a body share its coders, so their bits are the same: RPCP::Result and
// SOContainerP::CallResult; ClientNotification and ClientNotificationRebound; SystemNotification and
// BroadcastSystemNotification; Call and CallIgnoreRes; CL_Unghost and SV_Unghost (the header alone).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOMessageTable.h"

// The account token a client logs in with (issued by the auth service).
struct AuthToken {
  i64 signature = 0;
  i64 uid = 0;
  i64 expiresAt = 0;
  i32 sessionId = 0;
  StaticString<64> role;
  SharedString circuit;
  static const SOFieldTable& Fields();
};
// The log-in session token under the name its issuer gives it.
using SOLoginToken = AuthToken;

// One game data storage in transit: its type, version and Dict form.
struct PersistableDataRecord {
  i32 type = 0;
  i64 version = 0;
  Dict data;
  static const SOFieldTable& Fields();
};

struct SOOnlineCount {
  i32 online = 0;
  i32 ingame = 0;
  i32 uniqMacHashes = 0;
  static const SOFieldTable& Fields();
};

struct SOReplicaBody {
  ErrorCode error = ErrorCode::OK;  // not OK: the owner could not provide the object
  Vector<u8> partials;
  Dict content;
  bool originDied = false;
  bool IsPartial() const { return !partials.Empty(); }
  static const SOFieldTable& Fields();
};

struct SOLogInBody {
  AuthToken token;
  i32 macHash = 0;
  static const SOFieldTable& Fields();
};

struct SOWantGhostBody {
  u8 flags = 0;
  static const SOFieldTable& Fields();
};

struct SOGetOnlineCountBody {
  bool needUniqMacHashes = false;  // nodes answer 0 distinct machines whatever it says
  static const SOFieldTable& Fields();
};

struct SOStressBody {
  Vector<u8> payload;
  static const SOFieldTable& Fields();
};

struct SOServerWantGhostBody {
  i32 reason = 0;
  Dict initData;
  u8 flags = 0;
  static const SOFieldTable& Fields();
};

struct SONotificationBody {
  String method;
  Dict params;
  static const SOFieldTable& Fields();
};

struct SOResultBody {
  ErrorCode result = ErrorCode::GENERIC;
  static const SOFieldTable& Fields();
};

struct SOLoginResultBody {
  ErrorCode result = ErrorCode::GENERIC;
  Dict meta;
  static const SOFieldTable& Fields();
};

struct SOOnlineCountResultBody {
  SOOnlineCount onlineCount;
  static const SOFieldTable& Fields();
};

struct SOSystemNotificationBody {
  i32 notificationType = 0;
  i64 param = 0;
  static const SOFieldTable& Fields();
};

struct SOServerNotificationBody {
  String method;
  Dict params;
  Vector<SharedString> route;
  static const SOFieldTable& Fields();
};

struct RPCCallBody {
  Principal principal;
  String method;
  Dict params;
  static const SOFieldTable& Fields();
};

struct RPCResultBody {
  ErrorCode callError = ErrorCode::GENERIC;
  DictValue result;
  static const SOFieldTable& Fields();
};

struct GameDataStoragesBody {
  Vector<PersistableDataRecord> dataStorages;
  static const SOFieldTable& Fields();
};

namespace SOContainerP {
inline constexpr u32 kMsgSetId = 0x031f1f23u;
inline constexpr u32 kSignature = 0x06280e81u;
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, Replica, 1, SOReplicaBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, CL_LogIn, 2, SOLogInBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, CL_WantGhost, 3, SOWantGhostBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, CL_Unghost, 4, SOEmptyBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, SV_Unghost, 5, SOEmptyBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, SV_WantGhost, 6, SOServerWantGhostBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, GetOnlineCount, 7, SOGetOnlineCountBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, ClientNotificationRebound, 8, SONotificationBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, Result, 9, SOResultBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, LoginResult, 10, SOLoginResultBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, CallResult, 11, RPCResultBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, GetOnlineCountResult, 12, SOOnlineCountResultBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, ClientNotification, 13, SONotificationBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, BroadcastSystemNotification, 14, SOSystemNotificationBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, SystemNotification, 15, SOSystemNotificationBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, ServerNotification, 16, SOServerNotificationBody);
SO_MESSAGE_DEF(SOContainerP, kMsgSetId, StressMsg, 17, SOStressBody);
SOMessageSet& Set();
}  // namespace SOContainerP

namespace RPCP {
inline constexpr u32 kMsgSetId = 0xef0fde95u;
inline constexpr u32 kSignature = 0x47532c28u;
SO_MESSAGE_DEF(RPCP, kMsgSetId, Call, 1, RPCCallBody);
SO_MESSAGE_DEF(RPCP, kMsgSetId, CallIgnoreRes, 2, RPCCallBody);
SO_MESSAGE_DEF(RPCP, kMsgSetId, Result, 3, RPCResultBody);
SOMessageSet& Set();
}  // namespace RPCP

namespace GameDataP {
inline constexpr u32 kMsgSetId = 0xb6524317u;
inline constexpr u32 kSignature = 0x28deba21u;
SO_MESSAGE_DEF(GameDataP, kMsgSetId, UpdateDataStorageResponse, 1, GameDataStoragesBody);
SOMessageSet& Set();
}  // namespace GameDataP

// The framework's sets (the registry's set among them), for tests and tools that walk every message.
const SOMessageSet* const* SOFrameworkMessageSets(u32& count);
