#include "GameShared/ServerObject/SOLeaderboardMessages.h"

const EnumInfo& EClientPlatformFamilyInfo() {
  static const EnumValueDecl decls[] = {{"Unknown", nullptr, 0, 0, {}, nullptr, 0},
                                        {"Pc", nullptr, 1, 0, {}, nullptr, 0},
                                        {"Xbox", nullptr, 2, 0, {}, nullptr, 0},
                                        {"Playstation", nullptr, 3, 0, {}, nullptr, 0}};
  static const EnumInfo info(decls, u32(sizeof decls / sizeof decls[0]), nullptr);
  return info;
}

SO_FIELDS(LeaderboardRange, SOField<&LeaderboardRange::fromScore>("fromScore"),
          SOField<&LeaderboardRange::toScore>("toScore"), SOField<&LeaderboardRange::includeFrom>("includeFrom"),
          SOField<&LeaderboardRange::includeTo>("includeTo"), SOField<&LeaderboardRange::limit>("limit"))
SO_FIELDS(LBEventBody, SOField<&LBEventBody::evName>("evName"), SOField<&LBEventBody::evProps>("evProps"))
SO_FIELDS(LBGetEntriesRangeBody, SOField<&LBGetEntriesRangeBody::lb>("lb"),
          SOField<&LBGetEntriesRangeBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBGetEntriesRangeBody::from>("from"), SOField<&LBGetEntriesRangeBody::to>("to"),
          SOField<&LBGetEntriesRangeBody::cid>("cid"), SOField<&LBGetEntriesRangeBody::season>("season"),
          SOField<&LBGetEntriesRangeBody::league>("league"))
SO_FIELDS(LBGetEntriesListBody, SOField<&LBGetEntriesListBody::lb>("lb"),
          SOField<&LBGetEntriesListBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBGetEntriesListBody::ids>("ids"), SOField<&LBGetEntriesListBody::cid>("cid"),
          SOField<&LBGetEntriesListBody::season>("season"))
SO_FIELDS(LBGetSizeBody, SOField<&LBGetSizeBody::lb>("lb"),
          SOField<&LBGetSizeBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBGetSizeBody::cid>("cid"), SOField<&LBGetSizeBody::season>("season"),
          SOField<&LBGetSizeBody::league>("league"))
SO_FIELDS(LBRemoveEntryBody, SOField<&LBRemoveEntryBody::lb>("lb"), SOField<&LBRemoveEntryBody::id>("id"),
          SOField<&LBRemoveEntryBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBRemoveEntryBody::cid>("cid"), SOField<&LBRemoveEntryBody::season>("season"))
SO_FIELDS(LBSearchInActiveBody, SOField<&LBSearchInActiveBody::id>("id"), SOField<&LBSearchInActiveBody::cid>("cid"),
          SOField<&LBSearchInActiveBody::entityType>("entityType"),
          SOField<&LBSearchInActiveBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"))
SO_FIELDS(LBGetRangeByScoreBody, SOField<&LBGetRangeByScoreBody::lb>("lb"),
          SOField<&LBGetRangeByScoreBody::range>("range"),
          SOField<&LBGetRangeByScoreBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBGetRangeByScoreBody::cid>("cid"), SOField<&LBGetRangeByScoreBody::season>("season"),
          SOField<&LBGetRangeByScoreBody::league>("league"))

namespace {

extern const SOMsgSetDef kLBoardsDef;

const SOMsgRow kLBoardsRows[] = {
    SOMsg<LBoards::AddEvent>(),
    SOMsg<LBoards::GetEntriesRange>(),
    SOMsg<LBoards::GetEntriesList>(),
    SOMsgUndescribed(4),
    SOMsg<LBoards::GetSize>(),
    SOMsg<LBoards::RemoveEntry>(),
    SOMsg<LBoards::SearchInActiveLeaderboards>(),
    SOMsgUndescribed(8),
    SOMsgUndescribed(9),
    SOMsgUndescribed(10),
    SOMsgUndescribed(11),
    SOMsg<LBoards::AddRankedEvent>(),
    SOMsg<LBoards::GetRangeByScore>(),
};

const SOMsgSetDef kLBoardsDef = {"LBoards",
                                 LBoards::kMsgSetId,
                                 LBoards::kSignature,
                                 kLBoardsRows,
                                 u16(sizeof kLBoardsRows / sizeof kLBoardsRows[0]),
                                 &SOSetFactory<&kLBoardsDef>};

SOMessageSet g_lboards(kLBoardsDef);

}  // namespace

SOMessageSet& LBoards::Set() { return g_lboards; }
