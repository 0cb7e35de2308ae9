// The requests a user's server object sends to the blueprint exhibition service (`BEProto`), where
// players publish car designs and hangar decoration designs ("DD_"). Ids the set counts without a body
// here create nothing: Put, DD_Post, DD_Update and DD_Query carry a car design, a decoration design or
// its filter and wait for those records.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOServiceBodies.h"

struct BEBlueprintIdsBody {
  Vector<i64> blueprintIds;
  static const SOFieldTable& Fields();
};

struct BEByUidBody {
  i64 byUid = 0;
  static const SOFieldTable& Fields();
};

struct BERenameOwnedBody {
  i64 id = 0;
  i64 ownerUid = 0;
  String name;  // the entry's new name
  static const SOFieldTable& Fields();
};

struct BETagVoteBody {
  i64 blueprintId = 0;
  SharedString tag;
  Principal principal;
  static const SOFieldTable& Fields();
};

struct BETagVotesBody {
  Vector<i64> blueprintIds;
  Principal principal;
  static const SOFieldTable& Fields();
};

struct BEUpdateTagsBody {
  i64 blueprintId = 0;
  Vector<SharedString> tags;
  Principal principal;
  static const SOFieldTable& Fields();
};

struct BEDecorationLikeBody {
  i64 id = 0;
  Principal principal;
  bool unlike = false;  // true takes the like back
  static const SOFieldTable& Fields();
};

namespace BEProto {
inline constexpr u32 kMsgSetId = 0xf73f9a32u;
inline constexpr u32 kSignature = 0x8bebc0e0u;
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetBlueprintsById, 9, BEBlueprintIdsBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetLikedIds, 11, BEByUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, Remove, 13, SOIdUserUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, RenameOwned, 15, BERenameOwnedBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, Like, 16, SOIdUserUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, ResetLike, 17, SOIdUserUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, Download, 18, SOIdUserUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, AddVoteForTag, 21, BETagVoteBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, RevokeVoteForTag, 22, BETagVoteBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetTagVotes, 23, BETagVotesBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, UpdateTags, 24, BEUpdateTagsBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetUploadsCount, 25, SOUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DD_Delete, 30, SOIdPrincipalBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DD_Like, 32, BEDecorationLikeBody);
SOMessageSet& Set();
}  // namespace BEProto
