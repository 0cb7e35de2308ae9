/*
 * Binds the members of the jam, brawl and contest records to their text keys, then gathers the
 * messages that carry them into three message sets. The field tables come first and supply the
 * Fields() functions the header declares; records nest, so a result body reaches its designs
 * through the tables of the inner types. Three constant row tables then list the messages of one
 * protocol each, and three file-local set objects join a protocol's printed name, its namespace
 * and its rows. Other code reaches those objects through the Set() functions at the end, which
 * hand out references to the same shared objects on each call.
 */
#include "GameShared/ServerObject/SOJamBrawlContestMessages.h"

// An entry pairs a member pointer with the key it goes by in text form. The two are independent:
// renaming the C++ member leaves the key alone, while editing the string changes what other
// readers and writers of the record must use. A member added to a struct in the header stays out
// of the table until it gets an entry here. A second template argument, where present, replaces
// the default codec of the member's type.
SO_FIELDS(JamUserBody, SOField<&JamUserBody::jam>("jam"), SOField<&JamUserBody::userUid>("userUid"))
SO_FIELDS(JamDesignUserBody, SOField<&JamDesignUserBody::jam>("jam"), SOField<&JamDesignUserBody::id>("id"),
          SOField<&JamDesignUserBody::userUid>("userUid"))
SO_FIELDS(JamOpinionBody, SOField<&JamOpinionBody::jam>("jam"), SOField<&JamOpinionBody::id>("id"),
          SOField<&JamOpinionBody::userUid>("userUid"), SOField<&JamOpinionBody::opinion, JamOpinionCodec>("opinion"))
using PlaceCodec = SOReadDefault<i32, -1>;
using OwnerCodec = SOIdBeforeAt<i64>;

// Three kinds of codec meet here. Most members use the default for their type; opinion uses
// JamOpinionCodec, so a negative value keeps its sign in a Dict; place uses PlaceCodec, whose -1
// is the same "none" value as the member's initializer, so the two have to change together.
// ownerUid is a plain integer here, whereas BrawlDesignProperty::owner and ActiveBrawl::ownerId go
// through OwnerCodec, which takes the number before the at sign: "77@node" reads as 77.
SO_FIELDS(BlueprintJamDesign, SOField<&BlueprintJamDesign::id>("id"),
          SOField<&BlueprintJamDesign::ownerUid>("ownerUid"), SOField<&BlueprintJamDesign::name>("name"),
          SOField<&BlueprintJamDesign::design>("design"),
          SOField<&BlueprintJamDesign::opinion, JamOpinionCodec>("opinion"),
          SOField<&BlueprintJamDesign::votes>("votes"), SOField<&BlueprintJamDesign::place, PlaceCodec>("place"),
          SOField<&BlueprintJamDesign::dislikes>("dislikes"), SOField<&BlueprintJamDesign::views>("views"),
          SOField<&BlueprintJamDesign::excludedFromVote>("excludedFromVote"))
SO_FIELDS(BlueprintJamResults, SOField<&BlueprintJamResults::myPlace, PlaceCodec>("myPlace"),
          SOField<&BlueprintJamResults::topDesigns>("topDesigns"))
SO_FIELDS(JamResultBody, SOField<&JamResultBody::error>("error"), SOField<&JamResultBody::errorMeta>("errorMeta"))
SO_FIELDS(JamSubmitDesignBody, SOField<&JamSubmitDesignBody::jam>("jam"), SOField<&JamSubmitDesignBody::name>("name"),
          SOField<&JamSubmitDesignBody::ownerUid>("ownerUid"), SOField<&JamSubmitDesignBody::design>("design"))
SO_FIELDS(JamListResultBody, SOField<&JamListResultBody::error>("error"), SOField<&JamListResultBody::list>("list"))
SO_FIELDS(JamDesignResultBody, SOField<&JamDesignResultBody::error>("error"),
          SOField<&JamDesignResultBody::design>("design"))
SO_FIELDS(JamResultsBody, SOField<&JamResultsBody::error>("error"), SOField<&JamResultsBody::result>("result"))
SO_FIELDS(JamPlaceResultBody, SOField<&JamPlaceResultBody::error>("error"),
          SOField<&JamPlaceResultBody::place>("place"))
SO_FIELDS(JamRemoveFromCacheBody, SOField<&JamRemoveFromCacheBody::jam>("jam"),
          SOField<&JamRemoveFromCacheBody::designId>("designId"))
SO_FIELDS(BrawlDesignProperty, SOField<&BrawlDesignProperty::id>("id"),
          SOField<&BrawlDesignProperty::owner, OwnerCodec>("owner"),
          SOField<&BrawlDesignProperty::creationtime>("creationtime"),
          SOField<&BrawlDesignProperty::likescount>("likescount"),
          SOField<&BrawlDesignProperty::popularity>("popularity"), SOField<&BrawlDesignProperty::slot>("slot"),
          SOField<&BrawlDesignProperty::active>("active"), SOField<&BrawlDesignProperty::liked>("liked"),
          SOField<&BrawlDesignProperty::tags>("tags"))
SO_FIELDS(BrawlDesignData, SOField<&BrawlDesignData::brawl>("brawl"))
SO_FIELDS(ExhibitedBrawlDesign, SOField<&ExhibitedBrawlDesign::property>("property"),
          SOField<&ExhibitedBrawlDesign::data>("data"))
SO_FIELDS(BrawlPreviewData, SOField<&BrawlPreviewData::mapName>("mapName"),
          SOField<&BrawlPreviewData::gameplay>("gameplay"),
          SOField<&BrawlPreviewData::envSettingPreset>("envSettingPreset"))
SO_FIELDS(BrawlDesignPreview, SOField<&BrawlDesignPreview::property>("property"),
          SOField<&BrawlDesignPreview::data>("data"))
SO_FIELDS(BrawlDesignQueryResult, SOField<&BrawlDesignQueryResult::designs>("designs"),
          SOField<&BrawlDesignQueryResult::continueToken>("continueToken"))
SO_FIELDS(BrawlPreviewQueryResult, SOField<&BrawlPreviewQueryResult::designs>("designs"),
          SOField<&BrawlPreviewQueryResult::continueToken>("continueToken"))
SO_FIELDS(ActiveBrawl, SOField<&ActiveBrawl::brawl>("brawl"), SOField<&ActiveBrawl::id>("id"),
          SOField<&ActiveBrawl::lastLoadTime>("lastLoadTime"), SOField<&ActiveBrawl::ownerId, OwnerCodec>("ownerId"))
SO_FIELDS(BrawlDesignFilter, SOField<&BrawlDesignFilter::sort>("sort"), SOField<&BrawlDesignFilter::owners>("owners"),
          SOField<&BrawlDesignFilter::gameplay>("gameplay"), SOField<&BrawlDesignFilter::tags>("tags"))
SO_FIELDS(BrawlQueryResultBody, SOField<&BrawlQueryResultBody::error>("error"),
          SOField<&BrawlQueryResultBody::result>("result"))
SO_FIELDS(BrawlPreviewQueryResultBody, SOField<&BrawlPreviewQueryResultBody::error>("error"),
          SOField<&BrawlPreviewQueryResultBody::result>("result"))
SO_FIELDS(BrawlResultBody, SOField<&BrawlResultBody::error>("error"), SOField<&BrawlResultBody::result>("result"))
SO_FIELDS(BrawlPostBody, SOField<&BrawlPostBody::data>("data"), SOField<&BrawlPostBody::tags>("tags"),
          SOField<&BrawlPostBody::principal>("principal"))
SO_FIELDS(BrawlQueryBody, SOField<&BrawlQueryBody::continueToken>("continueToken"),
          SOField<&BrawlQueryBody::filter>("filter"), SOField<&BrawlQueryBody::count>("count"),
          SOField<&BrawlQueryBody::principal>("principal"))
SO_FIELDS(BrawlActiveResultBody, SOField<&BrawlActiveResultBody::error>("error"),
          SOField<&BrawlActiveResultBody::data>("data"))
SO_FIELDS(BrawlSlotBody, SOField<&BrawlSlotBody::slot>("slot"))
SO_FIELDS(BrawlActiveQueryBody, SOField<&BrawlActiveQueryBody::error>("error"),
          SOField<&BrawlActiveQueryBody::filter>("filter"))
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

// The rows stand in the order of the message numbers in the header, from Result at 1 to
// RemoveJamFromCache at 14, and 14 is both the number of rows and the highest number. A new
// message therefore needs its definition in the header, a row here and a matching template
// argument.
constexpr auto kJamRows = SOSparseRows<14>({
    SOMsg<BlueprintJamProto::Result>(),
    SOMsg<BlueprintJamProto::SubmitDesign>(),
    SOMsg<BlueprintJamProto::RemoveDesign>(),
    SOMsg<BlueprintJamProto::SetOpinion>(),
    SOMsg<BlueprintJamProto::ResetOpinion>(),
    SOMsg<BlueprintJamProto::ListResult>(),
    SOMsg<BlueprintJamProto::GetListForVote>(),
    SOMsg<BlueprintJamProto::DesignResult>(),
    SOMsg<BlueprintJamProto::GetSubmittedDesign>(),
    SOMsg<BlueprintJamProto::JamResults>(),
    SOMsg<BlueprintJamProto::GetResults>(),
    SOMsg<BlueprintJamProto::PlaceResult>(),
    SOMsg<BlueprintJamProto::GetPlace>(),
    SOMsg<BlueprintJamProto::RemoveJamFromCache>(),
});

// Eighteen rows for the numbers 1 to 18, again in header order. Several rows share one body type,
// such as Query and PreviewQuery with BrawlQueryBody, so the body's layout does not tell such
// messages apart; the message number does.
constexpr auto kBrawlRows = SOSparseRows<18>({
    SOMsg<BrawlProto::OperationResult>(),
    SOMsg<BrawlProto::PostResult>(),
    SOMsg<BrawlProto::QueryResult>(),
    SOMsg<BrawlProto::PreviewQueryResult>(),
    SOMsg<BrawlProto::BrawlResult>(),
    SOMsg<BrawlProto::Post>(),
    SOMsg<BrawlProto::Delete>(),
    SOMsg<BrawlProto::Query>(),
    SOMsg<BrawlProto::PreviewQuery>(),
    SOMsg<BrawlProto::Like>(),
    SOMsg<BrawlProto::ResetLike>(),
    SOMsg<BrawlProto::ActiveBrawlResult>(),
    SOMsg<BrawlProto::GetCachedActiveBrawl>(),
    SOMsg<BrawlProto::GetActiveBrawls>(),
    SOMsg<BrawlProto::GetActiveBrawlsPreview>(),
    SOMsg<BrawlProto::SetActiveBrawl>(),
    SOMsg<BrawlProto::GetBrawlById>(),
    SOMsg<BrawlProto::GetBrawlBySlot>(),
});

// Of these five, SubmitTickets and GetTicketsCount carry bodies bound above. Result, CountResult
// and Wipe use the general service bodies, so a change to one of those also reaches the other
// protocols that share it, as SOErrorBody does with BrawlProto::OperationResult.
constexpr auto kContestRows = SOSparseRows<5>({
    SOMsg<ContestProto::Result>(),
    SOMsg<ContestProto::SubmitTickets>(),
    SOMsg<ContestProto::CountResult>(),
    SOMsg<ContestProto::GetTicketsCount>(),
    SOMsg<ContestProto::Wipe>(),
});

// The quoted name, the namespace and the row table have to belong to the same protocol; the rows
// passed here are all BlueprintJamProto messages.
SO_MESSAGE_SET(g_jam, "BlueprintJamProto", BlueprintJamProto, kJamRows);
// The rows come from a table defined earlier in the file, so the sets have to stay below the three
// row tables.
SO_MESSAGE_SET(g_brawl, "BrawlProto", BrawlProto, kBrawlRows);
// Like the other two, this object has internal linkage: code elsewhere cannot name it and has to
// ask ContestProto::Set() for it.
SO_MESSAGE_SET(g_contest, "ContestProto", ContestProto, kContestRows);

}  // namespace

// Returns a reference to the one jam set of the program; the caller does not own it, and changes
// made through it are seen by every other user of the set.
SOMessageSet& BlueprintJamProto::Set() { return g_jam; }
// The set lives in static storage, so a caller may keep the reference while the program runs.
SOMessageSet& BrawlProto::Set() { return g_brawl; }
// The three functions share the name Set and differ by namespace, so the qualifier picks the
// protocol.
SOMessageSet& ContestProto::Set() { return g_contest; }
