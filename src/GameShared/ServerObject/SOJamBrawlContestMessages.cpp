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

constexpr auto kJamRows = SOSparseRows<14>({
    SOMsg<BlueprintJamProto::RemoveDesign>(),
    SOMsg<BlueprintJamProto::SetOpinion>(),
    SOMsg<BlueprintJamProto::ResetOpinion>(),
    SOMsg<BlueprintJamProto::GetListForVote>(),
    SOMsg<BlueprintJamProto::GetSubmittedDesign>(),
    SOMsg<BlueprintJamProto::GetResults>(),
    SOMsg<BlueprintJamProto::GetPlace>(),
});

constexpr auto kBrawlRows = SOSparseRows<18>({
    SOMsg<BrawlProto::Delete>(),
    SOMsg<BrawlProto::Like>(),
    SOMsg<BrawlProto::ResetLike>(),
    SOMsg<BrawlProto::SetActiveBrawl>(),
    SOMsg<BrawlProto::GetBrawlById>(),
    SOMsg<BrawlProto::GetBrawlBySlot>(),
});

constexpr auto kContestRows = SOSparseRows<5>({
    SOMsg<ContestProto::SubmitTickets>(),
    SOMsg<ContestProto::GetTicketsCount>(),
    SOMsg<ContestProto::Wipe>(),
});

SO_MESSAGE_SET(g_jam, "BlueprintJamProto", BlueprintJamProto, kJamRows);
SO_MESSAGE_SET(g_brawl, "BrawlProto", BrawlProto, kBrawlRows);
SO_MESSAGE_SET(g_contest, "ContestProto", ContestProto, kContestRows);

}  // namespace

SOMessageSet& BlueprintJamProto::Set() { return g_jam; }
SOMessageSet& BrawlProto::Set() { return g_brawl; }
SOMessageSet& ContestProto::Set() { return g_contest; }
