/*
 * Ties each exhibition body to its Dict keys and gathers the messages into the one set that
 * BEProto::Set() hands out. A body reaches the set in two steps: its field table is defined here,
 * and SO_MESSAGE_DEF in the header joins the body to a message id, whose SOMsg row then goes into
 * kBERows. Several messages may share a body, so there are fewer field tables than rows. Bodies
 * with the SO prefix are common to several services and get no table here.
 */
#include "GameShared/ServerObject/SOExhibitionMessages.h"

// Each row pairs a member with the text used as its key. The two are independent for the compiler:
// renaming a member leaves the Dict form alone, while changing the text changes what a peer has to
// send. A member added to a body but not to its rows compiles, yet is not part of the table. The
// rows here follow the order of the members in the header; keep new ones in step with it.
SO_FIELDS(BEBlueprintIdsBody, SOField<&BEBlueprintIdsBody::blueprintIds>("blueprintIds"))
SO_FIELDS(BEByUidBody, SOField<&BEByUidBody::byUid>("byUid"))
SO_FIELDS(BERenameOwnedBody, SOField<&BERenameOwnedBody::id>("id"), SOField<&BERenameOwnedBody::ownerUid>("ownerUid"),
          SOField<&BERenameOwnedBody::name>("name"))
SO_FIELDS(BETagVoteBody, SOField<&BETagVoteBody::blueprintId>("blueprintId"), SOField<&BETagVoteBody::tag>("tag"),
          SOField<&BETagVoteBody::principal>("principal"))
SO_FIELDS(BETagVotesBody, SOField<&BETagVotesBody::blueprintIds>("blueprintIds"),
          SOField<&BETagVotesBody::principal>("principal"))
SO_FIELDS(BEUpdateTagsBody, SOField<&BEUpdateTagsBody::blueprintId>("blueprintId"),
          SOField<&BEUpdateTagsBody::tags>("tags"), SOField<&BEUpdateTagsBody::principal>("principal"))
SO_FIELDS(BEDecorationLikeBody, SOField<&BEDecorationLikeBody::id>("id"),
          SOField<&BEDecorationLikeBody::principal>("principal"), SOField<&BEDecorationLikeBody::unlike>("unlike"))
SO_FIELDS(BEListResultBody, SOField<&BEListResultBody::error>("error"), SOField<&BEListResultBody::list>("list"))
SO_FIELDS(BELikedIdsResultBody, SOField<&BELikedIdsResultBody::error>("error"),
          SOField<&BELikedIdsResultBody::blueprintIds>("blueprintIds"))
SO_FIELDS(BEDownloadResultBody, SOField<&BEDownloadResultBody::error>("error"),
          SOField<&BEDownloadResultBody::blueprint>("blueprint"))
SO_FIELDS(BETagListResultBody, SOField<&BETagListResultBody::error>("error"),
          SOField<&BETagListResultBody::list>("list"))
SO_FIELDS(BEDescriptionsResultBody, SOField<&BEDescriptionsResultBody::error>("error"),
          SOField<&BEDescriptionsResultBody::list>("list"))
SO_FIELDS(BEPutResultBody, SOField<&BEPutResultBody::error>("error"),
          SOField<&BEPutResultBody::blueprintId>("blueprintId"))
SO_FIELDS(BEGetListBody, SOField<&BEGetListBody::continueToken>("continueToken"),
          SOField<&BEGetListBody::filter>("filter"), SOField<&BEGetListBody::count>("count"))
SO_FIELDS(BEPutBody, SOField<&BEPutBody::design>("design"), SOField<&BEPutBody::name>("name"),
          SOField<&BEPutBody::principal>("principal"), SOField<&BEPutBody::limit>("limit"),
          SOField<&BEPutBody::noLimit>("noLimit"), SOField<&BEPutBody::tags>("tags"))
SO_FIELDS(BEIdBody, SOField<&BEIdBody::id>("id"))
SO_FIELDS(BERenameBody, SOField<&BERenameBody::id>("id"), SOField<&BERenameBody::newName>("newName"))
SO_FIELDS(BEDecorationQueryResultBody, SOField<&BEDecorationQueryResultBody::error>("error"),
          SOField<&BEDecorationQueryResultBody::result>("result"))
SO_FIELDS(BEDecorationPostBody, SOField<&BEDecorationPostBody::data>("data"),
          SOField<&BEDecorationPostBody::principal>("principal"))
SO_FIELDS(BEDecorationUpdateBody, SOField<&BEDecorationUpdateBody::id>("id"),
          SOField<&BEDecorationUpdateBody::data>("data"), SOField<&BEDecorationUpdateBody::principal>("principal"))
SO_FIELDS(BEDecorationQueryBody, SOField<&BEDecorationQueryBody::continueToken>("continueToken"),
          SOField<&BEDecorationQueryBody::filter>("filter"), SOField<&BEDecorationQueryBody::count>("count"),
          SOField<&BEDecorationQueryBody::principal>("principal"))

namespace {

// One row for each message the header defines, in id order from 1 to 32 with no gaps. The size is
// the highest id, so a message with id 33 needs its definition in the header, a row here and a
// size of 33.
constexpr auto kBERows = SOSparseRows<32>({
    SOMsg<BEProto::OperationResult>(),
    SOMsg<BEProto::PutResult>(),
    SOMsg<BEProto::ListResult>(),
    SOMsg<BEProto::LikedIdsResult>(),
    SOMsg<BEProto::DownloadResult>(),
    SOMsg<BEProto::CountResult>(),
    SOMsg<BEProto::TagListResult>(),
    SOMsg<BEProto::GetBlueprintsByIdResult>(),
    SOMsg<BEProto::GetBlueprintsById>(),
    SOMsg<BEProto::GetList>(),
    SOMsg<BEProto::GetLikedIds>(),
    SOMsg<BEProto::Put>(),
    SOMsg<BEProto::Remove>(),
    SOMsg<BEProto::RemoveNotOwned>(),
    SOMsg<BEProto::RenameOwned>(),
    SOMsg<BEProto::Like>(),
    SOMsg<BEProto::ResetLike>(),
    SOMsg<BEProto::Download>(),
    SOMsg<BEProto::Rename>(),
    SOMsg<BEProto::Wipe>(),
    SOMsg<BEProto::AddVoteForTag>(),
    SOMsg<BEProto::RevokeVoteForTag>(),
    SOMsg<BEProto::GetTagVotes>(),
    SOMsg<BEProto::UpdateTags>(),
    SOMsg<BEProto::GetUploadsCount>(),
    SOMsg<BEProto::DD_PostResult>(),
    SOMsg<BEProto::DD_QueryResult>(),
    SOMsg<BEProto::DD_Post>(),
    SOMsg<BEProto::DD_Update>(),
    SOMsg<BEProto::DD_Delete>(),
    SOMsg<BEProto::DD_Query>(),
    SOMsg<BEProto::DD_Like>(),
});

// The set lives in this unnamed namespace, so other code reaches it through BEProto::Set() and not
// by its variable.
SO_MESSAGE_SET(g_beProto, "BEProto", BEProto, kBERows);

}  // namespace

// Returns a reference to the one shared set, not a copy, so every caller works on the same object.
SOMessageSet& BEProto::Set() { return g_beProto; }
