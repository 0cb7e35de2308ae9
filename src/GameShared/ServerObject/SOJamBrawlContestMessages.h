// The requests server objects send to the design-contest service (`BlueprintJamProto`), the brawl
// service (`BrawlProto`) and the contest service (`ContestProto`). Ids the sets count without a body
// here create nothing: the rows that carry a car design, brawl settings or a brawl filter wait for
// those records.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOServiceBodies.h"

struct JamUserBody {
  SharedString jam;
  i64 userUid = 0;
  static const SOFieldTable& Fields();
};

struct JamDesignUserBody {
  SharedString jam;
  i64 id = 0;  // the design voted on
  i64 userUid = 0;
  static const SOFieldTable& Fields();
};

// A signed opinion: the compact form of its 32 bits on the wire (a negative value takes the longest
// form), an ordinary signed integer in a Dict.
struct JamOpinionCodec : SOCompact<i32> {
  static void ToDict(const i32& v, Dict& d, const char* key) { SOCodec<i32>::ToDict(v, d, key); }
  static void FromDict(i32& v, const Dict& d, const char* key) { SOCodec<i32>::FromDict(v, d, key); }
};

struct JamOpinionBody {
  SharedString jam;
  i64 id = 0;
  i64 userUid = 0;
  i32 opinion = 0;  // passed on as the caller gave it
  static const SOFieldTable& Fields();
};

struct JamListForVoteBody {
  i64 requester = 0;
  SharedString jam;
  i32 count = 0;
  static const SOFieldTable& Fields();
};

struct JamOwnerBody {
  i64 ownerUid = 0;
  SharedString jam;
  static const SOFieldTable& Fields();
};

struct JamRequesterBody {
  i64 requester = 0;
  SharedString jam;
  static const SOFieldTable& Fields();
};

struct BrawlSetActiveBody {
  i32 slot = 0;  // 1..3
  i64 id = 0;
  Principal principal;
  static const SOFieldTable& Fields();
};

struct BrawlByIdBody {
  ErrorCode error = ErrorCode::OK;  // the sender puts OK
  i64 id = 0;
  Principal principal;
  static const SOFieldTable& Fields();
};

struct BrawlBySlotBody {
  ErrorCode error = ErrorCode::OK;
  i32 slot = 0;
  static const SOFieldTable& Fields();
};

struct ContestSubmitTicketsBody {
  SharedString contest;
  i64 uid = 0;
  SharedString machineGuid;
  i64 ticketsCount = 0;
  static const SOFieldTable& Fields();
};

struct ContestTicketsCountBody {
  SharedString contest;
  i64 uid = 0;
  static const SOFieldTable& Fields();
};

namespace BlueprintJamProto {
inline constexpr u32 kMsgSetId = 0x6a811ab5u;
inline constexpr u32 kSignature = 0xe6ec39c5u;
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, RemoveDesign, 3, JamUserBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, SetOpinion, 4, JamOpinionBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, ResetOpinion, 5, JamDesignUserBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, GetListForVote, 7, JamListForVoteBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, GetSubmittedDesign, 9, JamOwnerBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, GetResults, 11, JamRequesterBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, GetPlace, 13, JamUserBody);
SOMessageSet& Set();
}  // namespace BlueprintJamProto

namespace BrawlProto {
inline constexpr u32 kMsgSetId = 0xd590547au;
inline constexpr u32 kSignature = 0x3c1d27eeu;
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, Delete, 7, SOIdPrincipalBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, Like, 10, SOIdPrincipalBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, ResetLike, 11, SOIdPrincipalBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, SetActiveBrawl, 16, BrawlSetActiveBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, GetBrawlById, 17, BrawlByIdBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, GetBrawlBySlot, 18, BrawlBySlotBody);
SOMessageSet& Set();
}  // namespace BrawlProto

namespace ContestProto {
inline constexpr u32 kMsgSetId = 0xd597e903u;
inline constexpr u32 kSignature = 0x34c41a8cu;
SO_MESSAGE_DEF(ContestProto, kMsgSetId, SubmitTickets, 2, ContestSubmitTicketsBody);
SO_MESSAGE_DEF(ContestProto, kMsgSetId, GetTicketsCount, 4, ContestTicketsCountBody);
SO_MESSAGE_DEF(ContestProto, kMsgSetId, Wipe, 5, SOUidBody);
SOMessageSet& Set();
}  // namespace ContestProto
