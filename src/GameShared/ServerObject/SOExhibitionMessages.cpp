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

const SOMsgRow kBERows[] = {
    SOMsgUndescribed(1),
    SOMsgUndescribed(2),
    SOMsgUndescribed(3),
    SOMsgUndescribed(4),
    SOMsgUndescribed(5),
    SOMsgUndescribed(6),
    SOMsgUndescribed(7),
    SOMsgUndescribed(8),
    SOMsg<BEProto::GetBlueprintsById>(),
    SOMsgUndescribed(10),
    SOMsg<BEProto::GetLikedIds>(),
    SOMsgUndescribed(12),  // Put: carries a car design
    SOMsg<BEProto::Remove>(),
    SOMsgUndescribed(14),
    SOMsg<BEProto::RenameOwned>(),
    SOMsg<BEProto::Like>(),
    SOMsg<BEProto::ResetLike>(),
    SOMsg<BEProto::Download>(),
    SOMsgUndescribed(19),
    SOMsgUndescribed(20),
    SOMsg<BEProto::AddVoteForTag>(),
    SOMsg<BEProto::RevokeVoteForTag>(),
    SOMsg<BEProto::GetTagVotes>(),
    SOMsg<BEProto::UpdateTags>(),
    SOMsg<BEProto::GetUploadsCount>(),
    SOMsgUndescribed(26),
    SOMsgUndescribed(27),
    SOMsgUndescribed(28),  // DD_Post, DD_Update: carry a decoration design
    SOMsgUndescribed(29),
    SOMsg<BEProto::DD_Delete>(),
    SOMsgUndescribed(31),  // DD_Query: carries a decoration design filter
    SOMsg<BEProto::DD_Like>(),
};

SO_MESSAGE_SET(g_beProto, "BEProto", BEProto, kBERows);

}  // namespace

SOMessageSet& BEProto::Set() { return g_beProto; }
