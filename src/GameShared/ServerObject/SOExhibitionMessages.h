// The blueprint exhibition service's set (`BEProto`), where players publish car designs and hangar
// decoration designs ("DD_"): the requests of the users' server objects and of tools, and the answers.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOExhibitionRecords.h"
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

// Names the owner next to the entry, which BERenameBody does not. The two also differ in the key
// of the new name, "name" here and "newName" there, so their Dicts cannot be swapped.
struct BERenameOwnedBody {
  i64 id = 0;
  i64 ownerUid = 0;
  String name;  // the entry's new name
  static const SOFieldTable& Fields();
};

// Shared by AddVoteForTag and RevokeVoteForTag. Nothing in the body tells them apart; the message
// id alone decides whether the vote is given or taken back.
struct BETagVoteBody {
  i64 blueprintId = 0;
  SharedString tag;
  Principal principal;
  static const SOFieldTable& Fields();
};

// Carries a list of blueprints, so one request can ask about the votes of several.
struct BETagVotesBody {
  Vector<i64> blueprintIds;
  Principal principal;
  static const SOFieldTable& Fields();
};

// Carries a list of tags, where a vote names a single one.
struct BEUpdateTagsBody {
  i64 blueprintId = 0;
  Vector<SharedString> tags;
  Principal principal;
  static const SOFieldTable& Fields();
};

// One message serves both directions for decorations, so the flag matters. Blueprints use two
// messages instead, Like and ResetLike, whose body has no such flag.
struct BEDecorationLikeBody {
  i64 id = 0;
  Principal principal;
  bool unlike = false;  // true takes the like back
  static const SOFieldTable& Fields();
};

struct BEListResultBody {
  // Starts as a failure here and in the other answers of this header: whoever fills one has to set
  // OK explicitly, and a forgotten error is not read as success.
  ErrorCode error = ErrorCode::GENERIC;
  BlueprintsList list;
  static const SOFieldTable& Fields();
};

// Holds ids only; GetBlueprintsById takes such a list and is answered with the descriptions.
struct BELikedIdsResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  Vector<i64> blueprintIds;
  static const SOFieldTable& Fields();
};

struct BEDownloadResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  BlueprintDownload blueprint;
  static const SOFieldTable& Fields();
};

struct BETagListResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  Vector<BlueprintTagItem> list;
  static const SOFieldTable& Fields();
};

struct BEDescriptionsResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  Vector<BlueprintDescription> list;
  static const SOFieldTable& Fields();
};

// The id means something only together with OK; it is 0 until the sender sets it.
struct BEPutResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  i64 blueprintId = 0;
  static const SOFieldTable& Fields();
};

struct BEGetListBody {
  BlueprintsListContinueToken continueToken;  // all zero for a new listing
  BluerprintExhibitionFilter filter;
  i32 count = 0;  // page size asked for
  static const SOFieldTable& Fields();
};

// The sender supplies the limit along with the design, so the receiver gets both in one message.
// Left at its defaults, the body grants no exemption from the limit.
struct BEPutBody {
  CarDesign design;
  String name;
  Principal principal;
  i32 limit = 0;         // the author's upload limit, as the user object computes it
  bool noLimit = false;  // the author holds the privilege that lifts it
  Vector<SharedString> tags;
  static const SOFieldTable& Fields();
};

// Used by RemoveNotOwned, which names no user; Remove takes SOIdUserUidBody instead.
struct BEIdBody {
  i64 id = 0;
  static const SOFieldTable& Fields();
};

// Has neither owner nor principal, so the message itself does not say who asks for the new name.
struct BERenameBody {
  i64 id = 0;
  String newName;
  static const SOFieldTable& Fields();
};

struct BEDecorationQueryResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  DecorationDesignQueryResult result;
  static const SOFieldTable& Fields();
};

struct BEDecorationPostBody {
  DecorationDesignPosting data;
  Principal principal;
  static const SOFieldTable& Fields();
};

// The posting body plus the id of the entry to change. It carries a whole posting, not a list of
// changed fields.
struct BEDecorationUpdateBody {
  i64 id = 0;
  DecorationDesignPosting data;
  Principal principal;
  static const SOFieldTable& Fields();
};

struct BEDecorationQueryBody {
  // A single number, unlike the token of a blueprint listing, which is a record of its own; the
  // two kinds of listing cannot exchange tokens.
  i64 continueToken = 0;
  DecorationDesignFilter filter;
  i32 count = 0;
  Principal principal;
  static const SOFieldTable& Fields();
};

namespace BEProto {
inline constexpr u32 kMsgSetId = 0xf73f9a32u;
inline constexpr u32 kSignature = 0x8bebc0e0u;
// The number is the message's id within the set. Answers hold 1 to 8, 26 and 27, and requests the
// rest. An id is what identifies the message to a peer, so give a new message the next free one
// rather than renumber.
SO_MESSAGE_DEF(BEProto, kMsgSetId, OperationResult, 1, SOErrorBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, PutResult, 2, BEPutResultBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, ListResult, 3, BEListResultBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, LikedIdsResult, 4, BELikedIdsResultBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DownloadResult, 5, BEDownloadResultBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, CountResult, 6, SOErrorCountBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, TagListResult, 7, BETagListResultBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetBlueprintsByIdResult, 8, BEDescriptionsResultBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetBlueprintsById, 9, BEBlueprintIdsBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetList, 10, BEGetListBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetLikedIds, 11, BEByUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, Put, 12, BEPutBody);
// Remove, Like, ResetLike and Download share this body and differ in their id alone.
SO_MESSAGE_DEF(BEProto, kMsgSetId, Remove, 13, SOIdUserUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, RemoveNotOwned, 14, BEIdBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, RenameOwned, 15, BERenameOwnedBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, Like, 16, SOIdUserUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, ResetLike, 17, SOIdUserUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, Download, 18, SOIdUserUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, Rename, 19, BERenameBody);
// Carries no data at all, so nothing in the message narrows down what it applies to.
SO_MESSAGE_DEF(BEProto, kMsgSetId, Wipe, 20, SOEmptyBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, AddVoteForTag, 21, BETagVoteBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, RevokeVoteForTag, 22, BETagVoteBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetTagVotes, 23, BETagVotesBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, UpdateTags, 24, BEUpdateTagsBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, GetUploadsCount, 25, SOUidBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DD_PostResult, 26, SOErrorIdBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DD_QueryResult, 27, BEDecorationQueryResultBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DD_Post, 28, BEDecorationPostBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DD_Update, 29, BEDecorationUpdateBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DD_Delete, 30, SOIdPrincipalBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DD_Query, 31, BEDecorationQueryBody);
SO_MESSAGE_DEF(BEProto, kMsgSetId, DD_Like, 32, BEDecorationLikeBody);
SOMessageSet& Set();
}  // namespace BEProto
