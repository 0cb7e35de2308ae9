// The sets of the design-contest service (`BlueprintJamProto`), the brawl service (`BrawlProto`) and
// the contest service (`ContestProto`): the requests server objects send, the answers, and the
// records they carry.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOServiceBodies.h"

// Carried by both RemoveDesign and GetPlace. Neither needs a design id: the jam and the user are
// the whole request.
struct JamUserBody {
  SharedString jam;
  i64 userUid = 0;
  static const SOFieldTable& Fields();
};

// The body of ResetOpinion; it matches JamOpinionBody without the opinion.
struct JamDesignUserBody {
  SharedString jam;
  i64 id = 0;  // the design voted on
  i64 userUid = 0;
  static const SOFieldTable& Fields();
};

// A signed opinion: the compact form of its 32 bits on the wire (a negative value takes the longest
// form), an ordinary signed integer in a Dict.
struct JamOpinionCodec : SOCompact<i32> {
  // Being declared in the derived struct, this hides a function of the same name in
  // SOCompact<i32>, so Dict output takes the ordinary i32 path while the wire functions are still
  // inherited.
  static void ToDict(const i32& v, Dict& d, const char* key) { SOCodec<i32>::ToDict(v, d, key); }
  // The counterpart of ToDict; both have to go through SOCodec<i32>, or an opinion of -1 written
  // to a Dict might not read back as -1.
  static void FromDict(i32& v, const Dict& d, const char* key) { SOCodec<i32>::FromDict(v, d, key); }
};

// The body of SetOpinion. The user and the design together say whose opinion on what is being set.
struct JamOpinionBody {
  SharedString jam;
  i64 id = 0;
  i64 userUid = 0;
  i32 opinion = 0;  // passed on as the caller gave it
  static const SOFieldTable& Fields();
};

// One submitted design as the jam service reports it.
struct BlueprintJamDesign {
  i64 id = 0;
  i64 ownerUid = 0;
  String name;
  CarDesign design;
  // Depends on who asked, so a record fetched for one user does not hold for another.
  i32 opinion = 0;  // the requesting user's; 0 = none
  i32 votes = 0;
  i32 place = -1;  // -1 = none
  i32 dislikes = 0;
  i32 views = 0;
  bool excludedFromVote = false;
  static const SOFieldTable& Fields();
};

// The outcome of a jam for the requesting user.
struct BlueprintJamResults {
  // The same "none" value as BlueprintJamDesign::place, and 0 is not it: test for -1.
  i32 myPlace = -1;  // -1 = not placed
  Vector<BlueprintJamDesign> topDesigns;
  static const SOFieldTable& Fields();
};

// The general jam answer, for outcomes that carry no record.
struct JamResultBody {
  // Answers start as GENERIC, so one that is built but never filled in reads as a failure; success
  // has to be set explicitly. The other result bodies in this header follow the same rule.
  ErrorCode error = ErrorCode::GENERIC;
  DictValue errorMeta;  // details of a failure; null when none
  static const SOFieldTable& Fields();
};

// What a user sends in. It has no id, votes or place; those exist only in the BlueprintJamDesign
// that the service reports back.
struct JamSubmitDesignBody {
  SharedString jam;
  String name;
  i64 ownerUid = 0;
  CarDesign design;
  static const SOFieldTable& Fields();
};

// Look at error before list: a default-constructed body has an empty list too, so emptiness alone
// does not separate failure from "no designs".
struct JamListResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  Vector<BlueprintJamDesign> list;
  static const SOFieldTable& Fields();
};

// One design, held by value. On failure design still exists with its defaults, such as id 0 and
// place -1.
struct JamDesignResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  BlueprintJamDesign design;
  static const SOFieldTable& Fields();
};

// Nests two levels: result holds the user's own place and the top designs, each a full
// BlueprintJamDesign.
struct JamResultsBody {
  ErrorCode error = ErrorCode::GENERIC;
  BlueprintJamResults result;
  static const SOFieldTable& Fields();
};

// Here place starts at 0 and is bound with the plain integer codec, unlike the -1 start of
// BlueprintJamResults::myPlace.
struct JamPlaceResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  i32 place = 0;
  static const SOFieldTable& Fields();
};

// The design's key is "designId" here, while the other jam records call it "id".
struct JamRemoveFromCacheBody {
  SharedString jam;
  i64 designId = 0;
  static const SOFieldTable& Fields();
};

// count goes along as a signed 32-bit number and starts at 0, so the sender has to set it to ask
// for a number of designs.
struct JamListForVoteBody {
  i64 requester = 0;
  SharedString jam;
  i32 count = 0;
  static const SOFieldTable& Fields();
};

// Holds the same types as JamRequesterBody, but the user's key is "ownerUid" rather than
// "requester", so the two are not interchangeable in text form.
struct JamOwnerBody {
  i64 ownerUid = 0;
  SharedString jam;
  static const SOFieldTable& Fields();
};

// The user for whom results are asked; myPlace in BlueprintJamResults refers to such a user.
struct JamRequesterBody {
  i64 requester = 0;
  SharedString jam;
  static const SOFieldTable& Fields();
};

// The metadata of one published brawl.
struct BrawlDesignProperty {
  i64 id = 0;
  i64 owner = 0;  // also read from "77@node" texts
  i64 creationtime = 0;
  i32 likescount = 0;
  i32 popularity = 0;
  i32 slot = 0;
  bool active = false;
  // Like a jam design's opinion, this varies with the user who asked, whereas likescount is a
  // total.
  bool liked = false;  // by the requesting user
  Vector<SharedString> tags;
  static const SOFieldTable& Fields();
};

// The object under "data" that holds a brawl's parameters under "brawl".
struct BrawlDesignData {
  BrawlParams brawl;
  static const SOFieldTable& Fields();
};

// The full form of a brawl. Its parameters sit two keys deep, under "data" and then "brawl".
struct ExhibitedBrawlDesign {
  BrawlDesignProperty property;
  BrawlDesignData data;
  static const SOFieldTable& Fields();
};

// What a preview shows of a brawl's parameters, under "data".
struct BrawlPreviewData {
  SharedString mapName;
  SharedString gameplay;
  i32 envSettingPreset = 0;
  static const SOFieldTable& Fields();
};

// Has the same two keys as ExhibitedBrawlDesign, but "data" directly holds the three preview
// fields with no "brawl" level, so code written for one form does not read the other.
struct BrawlDesignPreview {
  BrawlDesignProperty property;
  BrawlPreviewData data;
  static const SOFieldTable& Fields();
};

struct BrawlDesignQueryResult {
  Vector<ExhibitedBrawlDesign> designs;
  // Has the same 64-bit type as BrawlQueryBody::continueToken, so a token from an answer fits a
  // further query without narrowing.
  i64 continueToken = 0;
  static const SOFieldTable& Fields();
};

struct BrawlPreviewQueryResult {
  Vector<BrawlDesignPreview> designs;
  i64 continueToken = 0;
  static const SOFieldTable& Fields();
};

// A brawl active in a slot, as the service keeps it.
struct ActiveBrawl {
  BrawlParams brawl;
  i64 id = 0;
  i64 lastLoadTime = 0;
  i64 ownerId = 0;  // also read from "77@node" texts
  static const SOFieldTable& Fields();
};

// An empty criterion does not restrict.
struct BrawlDesignFilter {
  u8 sort = 0;  // the service's sort code
  // A list of plain numbers: the "77@node" form accepted for a single owner is not set up for
  // these.
  Vector<i64> owners;
  String gameplay;
  Vector<SharedString> tags;
  static const SOFieldTable& Fields();
};

struct BrawlQueryResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  BrawlDesignQueryResult result;
  static const SOFieldTable& Fields();
};

// Differs from BrawlQueryResultBody only in the kind of design listed; both kinds of query share
// one request body.
struct BrawlPreviewQueryResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  BrawlPreviewQueryResult result;
  static const SOFieldTable& Fields();
};

struct BrawlResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  ExhibitedBrawlDesign result;
  static const SOFieldTable& Fields();
};

// The parameters travel inside BrawlDesignData, so their path is the same as in a published brawl.
// The tags stand beside them, since a new post has no BrawlDesignProperty yet to hold them.
struct BrawlPostBody {
  BrawlDesignData data;
  Vector<SharedString> tags;
  Principal principal;
  static const SOFieldTable& Fields();
};

// A default filter has empty criteria and so does not narrow the query.
struct BrawlQueryBody {
  i64 continueToken = 0;
  BrawlDesignFilter filter;
  i32 count = 0;  // page size asked for
  Principal principal;
  static const SOFieldTable& Fields();
};

// data is an ActiveBrawl, whose "brawl" key sits beside its id and owner, so the parameters are
// again found under "data" and then "brawl".
struct BrawlActiveResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  ActiveBrawl data;
  static const SOFieldTable& Fields();
};

struct BrawlSlotBody {
  i32 slot = 0;
  static const SOFieldTable& Fields();
};

// A request that carries an error field. It starts as OK, unlike the answers, so an untouched
// request does not look like a failure.
struct BrawlActiveQueryBody {
  ErrorCode error = ErrorCode::OK;  // the sender puts OK
  BrawlDesignFilter filter;
  static const SOFieldTable& Fields();
};

struct BrawlSetActiveBody {
  // The initial 0 lies outside the range, so the slot has to be set before sending.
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

// Unlike BrawlByIdBody this has no principal, and unlike BrawlSlotBody it has an error field.
struct BrawlBySlotBody {
  ErrorCode error = ErrorCode::OK;
  i32 slot = 0;
  static const SOFieldTable& Fields();
};

// ticketsCount is 64 bits wide; keep that width in code that adds up or passes on the number.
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
// Passed to each definition below along with the message's own number. Those numbers start again
// at 1 in each protocol (1 is Result here but OperationResult in BrawlProto), so a message is
// identified by the set id and the number together.
inline constexpr u32 kMsgSetId = 0x6a811ab5u;
inline constexpr u32 kSignature = 0xe6ec39c5u;
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, Result, 1, JamResultBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, SubmitDesign, 2, JamSubmitDesignBody);
// Shares JamUserBody with GetPlace; the numbers 3 and 13 keep a removal apart from a query.
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, RemoveDesign, 3, JamUserBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, SetOpinion, 4, JamOpinionBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, ResetOpinion, 5, JamDesignUserBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, ListResult, 6, JamListResultBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, GetListForVote, 7, JamListForVoteBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, DesignResult, 8, JamDesignResultBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, GetSubmittedDesign, 9, JamOwnerBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, JamResults, 10, JamResultsBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, GetResults, 11, JamRequesterBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, PlaceResult, 12, JamPlaceResultBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, GetPlace, 13, JamUserBody);
SO_MESSAGE_DEF(BlueprintJamProto, kMsgSetId, RemoveJamFromCache, 14, JamRemoveFromCacheBody);
SOMessageSet& Set();
}  // namespace BlueprintJamProto

namespace BrawlProto {
inline constexpr u32 kMsgSetId = 0xd590547au;
inline constexpr u32 kSignature = 0x3c1d27eeu;
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, OperationResult, 1, SOErrorBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, PostResult, 2, SOErrorIdBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, QueryResult, 3, BrawlQueryResultBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, PreviewQueryResult, 4, BrawlPreviewQueryResultBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, BrawlResult, 5, BrawlResultBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, Post, 6, BrawlPostBody);
// Delete, Like and ResetLike share one body, so the number alone decides whether a brawl is
// deleted or liked.
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, Delete, 7, SOIdPrincipalBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, Query, 8, BrawlQueryBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, PreviewQuery, 9, BrawlQueryBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, Like, 10, SOIdPrincipalBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, ResetLike, 11, SOIdPrincipalBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, ActiveBrawlResult, 12, BrawlActiveResultBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, GetCachedActiveBrawl, 13, BrawlSlotBody);
// Takes the same body as GetActiveBrawlsPreview, so a field added for one of them appears in both.
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, GetActiveBrawls, 14, BrawlActiveQueryBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, GetActiveBrawlsPreview, 15, BrawlActiveQueryBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, SetActiveBrawl, 16, BrawlSetActiveBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, GetBrawlById, 17, BrawlByIdBody);
SO_MESSAGE_DEF(BrawlProto, kMsgSetId, GetBrawlBySlot, 18, BrawlBySlotBody);
SOMessageSet& Set();
}  // namespace BrawlProto

namespace ContestProto {
inline constexpr u32 kMsgSetId = 0xd597e903u;
inline constexpr u32 kSignature = 0x34c41a8cu;
// A type of its own despite sharing its name with BlueprintJamProto::Result; the bodies differ, as
// this one has no errorMeta.
SO_MESSAGE_DEF(ContestProto, kMsgSetId, Result, 1, SOErrorBody);
SO_MESSAGE_DEF(ContestProto, kMsgSetId, SubmitTickets, 2, ContestSubmitTicketsBody);
SO_MESSAGE_DEF(ContestProto, kMsgSetId, CountResult, 3, SOErrorCountBody);
SO_MESSAGE_DEF(ContestProto, kMsgSetId, GetTicketsCount, 4, ContestTicketsCountBody);
SO_MESSAGE_DEF(ContestProto, kMsgSetId, Wipe, 5, SOUidBody);
SOMessageSet& Set();
}  // namespace ContestProto
