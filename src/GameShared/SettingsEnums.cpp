/*
 * Keeps ten enumerations as constant tables of names, numbers and optional descriptions, and
 * declares each one to the type registry from static objects. The tables meet in one array,
 * kEnums, whose row order has to follow SettingsEnum because the three accessors at the end use
 * the enum value as an index. Names and type descriptions come straight from that array, while the
 * full EnumInfo is obtained through StaticEnumInfo with one pointer slot for each row.
 */
#include "GameShared/SettingsEnums.h"

#include "Core/Base/Assert.h"
#include "Core/Reflection/StaticEnums.h"

namespace {

// E leaves the description null and ED fills it. The initialisers are positional, so a changed
// field order in EnumValueDecl must be followed in both.
#define E(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
#define ED(name, value, description) \
  { name, description, value, 0, {}, nullptr, 0 }
// The closing Num row is a name in the table like the others, and its value equals the number of
// rows before it. A new module goes ahead of it and moves it up by one.
const EnumValueDecl kGameModule[] = {E("durnvale", 0), E("classic", 1), E("extraction", 2), E("Num", 3)};
const EnumValueDecl kBanStatus[] = {E("None", 0),   E("Day", 1),       E("Week", 2),
                                    E("Season", 3), E("Permanent", 4), E("Num", 5)};
// The values are bits, since the row in kEnums marks this type as flags. A third trigger would
// take 4, because 3 already means rewarded and crafted together.
const EnumValueDecl kAutoTransfer[] = {
    ED("none", 0, "No automatic transfer (manual only)."),
    ED("rewarded", 1, "Automatic transfer on receiving the item (as a reward)."),
    ED("crafted", 2, "Automatic transfer on crafting the item."),
};
const EnumValueDecl kClanFeature[] = {E("None", 0), ED("ClanTag", 1, "Возможность задать для клана короткий тег"),
                                      E("Num", 2)};
const EnumValueDecl kClanLfm[] = {E("Closed", 0), E("NeedApproval", 1), E("OpenForAll", 2), E("Num", 3)};
const EnumValueDecl kMailType[] = {
    ED("ExhibitionBlueprint", 0, "An author shared a blueprint from the exhibition."),
    ED("ShareBlueprint", 1, "A player shared a blueprint with a friend."),
    ED("ExhibitionUserBrawl", 2, "An author shared a brawl from the exhibition."),
    ED("ActiveUserBrawl", 3, "The player's brawl became active."),
    ED("ActiveAuthorBrawl", 4, "The author's brawl became active."),
    E("ClanQuestCompleted", 5),
    ED("ClanSeasonEnd", 6, "End of a clan PvP or clan wars season."),
    ED("ClanLeaderboardReward", 7, "Season reward of clan PvP or clan wars."),
    E("ClanInviteRejected", 8),
    E("ClanJoinRequestRejected", 9),
    E("ClanNewMember", 10),
    E("ClanLeaderChanged", 11),
    E("ClanMemberLeft", 12),
    E("ClanMemberKicked", 13),
    E("LeaderboardReward", 14),
    ED("BattlePassProgress", 15, "A battle or event pass level changed."),
    E("FactionLevelUp", 16),
    ED("RewardGoldPack", 17, "A shop purchase."),
    ED("RewardIngameShopItem", 18, "An in-game shop purchase."),
    E("TransferReward", 19),
    E("Num", 20),
};
// Also flags: "Friends|Followers" combines to 1 + 2 = 3.
const EnumValueDecl kBroadcast[] = {E("None", 0), E("Friends", 1), E("Followers", 2)};
const EnumValueDecl kExtraction[] = {
    ED("Evacuated", 0, "Left through an evacuation point."),
    ED("Deserted", 1, "Left the battle through the pause menu."),
    ED("Wrecked", 2, "Destroyed in battle."),
    ED("Timer", 3, "Did not evacuate before the timer ran out."),
    E("Num", 4),
};
const EnumValueDecl kDosResult[] = {E("Ok", 0), E("Warning", 1), E("Kick", 2)};
const EnumValueDecl kAuthRegion[] = {E("UNKNOWN", 0), E("RU", 1), E("EU", 2), E("US", 3),
                                     E("AS", 4),      E("AU", 5), E("NUM", 6)};
#undef ED
#undef E

// Row n must describe SettingsEnum value n. The fourth argument is the size in bytes, 1 for
// ClanLfmPolicy; EGameModule spells out its 4 only to reach the description behind it.
constexpr StaticEnumRow kEnums[] = {
    EnumRow("Durnvale::EGameModule", kGameModule, 0, 4, "Имена известных игровых модулей."),
    EnumRow("Durnvale::BanInfo::EStatus", kBanStatus),
    EnumRow("Durnvale::EAutoTransferTrigger", kAutoTransfer, EnumInfo::kKindFlags),
    EnumRow("Durnvale::EClanFeature", kClanFeature, EnumInfo::kKindFlags),
    EnumRow("Durnvale::ClanLfmPolicy", kClanLfm, 0, 1),
    EnumRow("Durnvale::MailType", kMailType),
    EnumRow("Durnvale::MailBroadcastRecipients", kBroadcast, EnumInfo::kKindFlags),
    EnumRow("Durnvale::EExtractionBattleResult", kExtraction),
    EnumRow("ServicePlatform::DOSAwareness::EResult", kDosResult),
    EnumRow("SP::AuthRegion::Type", kAuthRegion),
};
// Catches a row or enum value added on one side only. Two swapped rows still compile and would
// hand out each other's tables.
static_assert(sizeof kEnums / sizeof kEnums[0] == u32(SettingsEnum::Count));

// The row index is a template argument, so every row needs a declaration of its own; the assertion
// above does not count these. The key is made from name and size, so a change to either changes
// the key.
TypeDeclaration s_enum0(&DeclareStaticEnumRow<kEnums, 0>, TypeKey::Make(kEnums[0].name, kEnums[0].size));
TypeDeclaration s_enum1(&DeclareStaticEnumRow<kEnums, 1>, TypeKey::Make(kEnums[1].name, kEnums[1].size));
TypeDeclaration s_enum2(&DeclareStaticEnumRow<kEnums, 2>, TypeKey::Make(kEnums[2].name, kEnums[2].size));
TypeDeclaration s_enum3(&DeclareStaticEnumRow<kEnums, 3>, TypeKey::Make(kEnums[3].name, kEnums[3].size));
TypeDeclaration s_enum4(&DeclareStaticEnumRow<kEnums, 4>, TypeKey::Make(kEnums[4].name, kEnums[4].size));
TypeDeclaration s_enum5(&DeclareStaticEnumRow<kEnums, 5>, TypeKey::Make(kEnums[5].name, kEnums[5].size));
TypeDeclaration s_enum6(&DeclareStaticEnumRow<kEnums, 6>, TypeKey::Make(kEnums[6].name, kEnums[6].size));
TypeDeclaration s_enum7(&DeclareStaticEnumRow<kEnums, 7>, TypeKey::Make(kEnums[7].name, kEnums[7].size));
TypeDeclaration s_enum8(&DeclareStaticEnumRow<kEnums, 8>, TypeKey::Make(kEnums[8].name, kEnums[8].size));
TypeDeclaration s_enum9(&DeclareStaticEnumRow<kEnums, 9>, TypeKey::Make(kEnums[9].name, kEnums[9].size));

}  // namespace

// The check comes first because the value indexes both arrays, and it rejects Count as well. Each
// slot in infos starts null and lives until the program ends.
const EnumInfo& SettingsEnumInfo(SettingsEnum which) {
  CORE_CHECK(u32(which) < u32(SettingsEnum::Count));
  static EnumInfo* infos[u32(SettingsEnum::Count)] = {};
  return StaticEnumInfo(kEnums[u32(which)], infos[u32(which)]);
}

const char* SettingsEnumName(SettingsEnum which) {
  CORE_CHECK(u32(which) < u32(SettingsEnum::Count));
  return kEnums[u32(which)].name;
}

// Only the EGameModule row passes a description of its own, so callers must be ready for null from
// the others.
const char* SettingsEnumDescription(SettingsEnum which) {
  CORE_CHECK(u32(which) < u32(SettingsEnum::Count));
  return kEnums[u32(which)].description;
}
