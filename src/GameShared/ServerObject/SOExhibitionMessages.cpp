#include "GameShared/ServerObject/SOExhibitionMessages.h"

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

namespace {

constexpr auto kBERows = SOSparseRows<32>({
    SOMsg<BEProto::GetBlueprintsById>(),
    SOMsg<BEProto::GetLikedIds>(),
    SOMsg<BEProto::Remove>(),
    SOMsg<BEProto::RenameOwned>(),
    SOMsg<BEProto::Like>(),
    SOMsg<BEProto::ResetLike>(),
    SOMsg<BEProto::Download>(),
    SOMsg<BEProto::AddVoteForTag>(),
    SOMsg<BEProto::RevokeVoteForTag>(),
    SOMsg<BEProto::GetTagVotes>(),
    SOMsg<BEProto::UpdateTags>(),
    SOMsg<BEProto::GetUploadsCount>(),
    SOMsg<BEProto::DD_Delete>(),
    SOMsg<BEProto::DD_Like>(),
});

SO_MESSAGE_SET(g_beProto, "BEProto", BEProto, kBERows);

}  // namespace

SOMessageSet& BEProto::Set() { return g_beProto; }
