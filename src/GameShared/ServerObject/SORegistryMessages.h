// `SORegistryP`: the messages between a node's registry client (SORegistry.h) and the registry service,
// which records for the whole back end which node owns which server object. Bodies are field tables
// (SOMessageTable.h); the set table lives in the .cpp.
//
// Wire form after the common header, in field order: ids and addresses in their bit forms, lists as a
// compact count then the elements, class hashes as 16 bits, error codes as 32 bits. Dict form: ids and
// addresses as their texts, lists as arrays, "exclusive" as 1 or 0. An error missing from a Dict reads
// as GENERIC, so an answer without one is never taken for success.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOObjId.h"

// Which classes a node is willing to own: exclusive true, every class but those listed; false, only
// those listed. The client keeps the hashes sorted ascending.
struct SORegistryFilter {
  Vector<u16> incExcGroup;
  bool exclusive = false;
  static const SOFieldTable& Fields();
};
// The ownership filter under its protocol name.
using SOOwnFilter = SORegistryFilter;

struct SOHeartBeatBody {
  SOAddress soService;  // the sender's server-object service
  SORegistryFilter filter;
  static const SOFieldTable& Fields();
};

struct SORefreshOwnageBody {
  Vector<SOObjId> list;  // the objects whose ownership the sender confirms
  static const SOFieldTable& Fields();
};

struct SORemoveIfMineBody {
  SOAddress obj;  // {the sender's peer, the object's id}
  static const SOFieldTable& Fields();
};

struct SOFindOrCreateBody {
  SOObjId obj;
  u8 assignOwner = 0;  // 0 look up only; 1 an owner may be assigned
  static const SOFieldTable& Fields();
};

struct SORegistryResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  SOAddress obj;  // FindOrCreate: the owner; heartbeat: the registry's current leader
  static const SOFieldTable& Fields();
};

struct SORefreshOwnageResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  Vector<SOObjId> notOwnerList;  // ids of the request that the sender does not own
  static const SOFieldTable& Fields();
};

namespace SORegistryP {
inline constexpr u32 kMsgSetId = 0xc3444687u;
inline constexpr u32 kSignature = 0x92ad6e3cu;
SO_MESSAGE_DEF(SORegistryP, kMsgSetId, SOServiceHeartBeat, 1, SOHeartBeatBody);
SO_MESSAGE_DEF(SORegistryP, kMsgSetId, RefreshOwnage, 2, SORefreshOwnageBody);
SO_MESSAGE_DEF(SORegistryP, kMsgSetId, RemoveIfMine, 3, SORemoveIfMineBody);
SO_MESSAGE_DEF(SORegistryP, kMsgSetId, FindOrCreate, 4, SOFindOrCreateBody);
SO_MESSAGE_DEF(SORegistryP, kMsgSetId, Result, 5, SORegistryResultBody);
SO_MESSAGE_DEF(SORegistryP, kMsgSetId, RefreshOwnageResult, 6, SORefreshOwnageResultBody);
SOMessageSet& Set();
}  // namespace SORegistryP
