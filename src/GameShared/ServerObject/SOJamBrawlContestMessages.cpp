#include "GameShared/ServerObject/SOJamBrawlContestMessages.h"

SO_FIELDS(JamUserBody, SOField<&JamUserBody::jam>("jam"), SOField<&JamUserBody::userUid>("userUid"))
SO_FIELDS(JamDesignUserBody, SOField<&JamDesignUserBody::jam>("jam"), SOField<&JamDesignUserBody::id>("id"),
          SOField<&JamDesignUserBody::userUid>("userUid"))
SO_FIELDS(JamOpinionBody, SOField<&JamOpinionBody::jam>("jam"), SOField<&JamOpinionBody::id>("id"),
          SOField<&JamOpinionBody::userUid>("userUid"), SOField<&JamOpinionBody::opinion, JamOpinionCodec>("opinion"))
SO_FIELDS(JamListForVoteBody, SOField<&JamListForVoteBody::requester>("requester"),
          SOField<&JamListForVoteBody::jam>("jam"), SOField<&JamListForVoteBody::count>("count"))
SO_FIELDS(JamOwnerBody, SOField<&JamOwnerBody::ownerUid>("ownerUid"), SOField<&JamOwnerBody::jam>("jam"))
SO_FIELDS(JamRequesterBody, SOField<&JamRequesterBody::requester>("requester"), SOField<&JamRequesterBody::jam>("jam"))
SO_FIELDS(BrawlSetActiveBody, SOField<&BrawlSetActiveBody::slot>("slot"), SOField<&BrawlSetActiveBody::id>("id"),
          SOField<&BrawlSetActiveBody::principal>("principal"))
SO_FIELDS(BrawlByIdBody, SOField<&BrawlByIdBody::error>("error"), SOField<&BrawlByIdBody::id>("id"),
          SOField<&BrawlByIdBody::principal>("principal"))
SO_FIELDS(BrawlBySlotBody, SOField<&BrawlBySlotBody::error>("error"), SOField<&BrawlBySlotBody::slot>("slot"))
SO_FIELDS(ContestSubmitTicketsBody, SOField<&ContestSubmitTicketsBody::contest>("contest"),
          SOField<&ContestSubmitTicketsBody::uid>("uid"),
          SOField<&ContestSubmitTicketsBody::machineGuid>("machineGuid"),
          SOField<&ContestSubmitTicketsBody::ticketsCount>("ticketsCount"))
SO_FIELDS(ContestTicketsCountBody, SOField<&ContestTicketsCountBody::contest>("contest"),
          SOField<&ContestTicketsCountBody::uid>("uid"))

namespace {

const SOMsgRow kJamRows[] = {
    SOMsgUndescribed(1),
    SOMsgUndescribed(2),  // SubmitDesign: carries a car design
    SOMsg<BlueprintJamProto::RemoveDesign>(),
    SOMsg<BlueprintJamProto::SetOpinion>(),
    SOMsg<BlueprintJamProto::ResetOpinion>(),
    SOMsgUndescribed(6),
    SOMsg<BlueprintJamProto::GetListForVote>(),
    SOMsgUndescribed(8),
    SOMsg<BlueprintJamProto::GetSubmittedDesign>(),
    SOMsgUndescribed(10),
    SOMsg<BlueprintJamProto::GetResults>(),
    SOMsgUndescribed(12),
    SOMsg<BlueprintJamProto::GetPlace>(),
    SOMsgUndescribed(14),
};

const SOMsgRow kBrawlRows[] = {
    SOMsgUndescribed(1),
    SOMsgUndescribed(2),
    SOMsgUndescribed(3),
    SOMsgUndescribed(4),
    SOMsgUndescribed(5),
    SOMsgUndescribed(6),  // Post: carries brawl settings
    SOMsg<BrawlProto::Delete>(),
    SOMsgUndescribed(8),  // Query, PreviewQuery: carry a brawl filter
    SOMsgUndescribed(9),
    SOMsg<BrawlProto::Like>(),
    SOMsg<BrawlProto::ResetLike>(),
    SOMsgUndescribed(12),
    SOMsgUndescribed(13),
    SOMsgUndescribed(14),  // GetActiveBrawls, GetActiveBrawlsPreview: carry a brawl filter
    SOMsgUndescribed(15),
    SOMsg<BrawlProto::SetActiveBrawl>(),
    SOMsg<BrawlProto::GetBrawlById>(),
    SOMsg<BrawlProto::GetBrawlBySlot>(),
};

const SOMsgRow kContestRows[] = {
    SOMsgUndescribed(1),         SOMsg<ContestProto::SubmitTickets>(),
    SOMsgUndescribed(3),         SOMsg<ContestProto::GetTicketsCount>(),
    SOMsg<ContestProto::Wipe>(),
};

SO_MESSAGE_SET(g_jam, "BlueprintJamProto", BlueprintJamProto, kJamRows);
SO_MESSAGE_SET(g_brawl, "BrawlProto", BrawlProto, kBrawlRows);
SO_MESSAGE_SET(g_contest, "ContestProto", ContestProto, kContestRows);

}  // namespace

SOMessageSet& BlueprintJamProto::Set() { return g_jam; }
SOMessageSet& BrawlProto::Set() { return g_brawl; }
SOMessageSet& ContestProto::Set() { return g_contest; }
