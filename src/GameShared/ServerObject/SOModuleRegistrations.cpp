/*
 * Describes seven enumerations to the reflection system from constant tables. Each has a table of
 * name and value pairs, a row in kEnums tying that table to its registered name, and a static
 * TypeDeclaration object that declares the row. The two lookup functions reach the same rows
 * without the registry, using SOModuleEnum as the index, so row order and enumerator order have to
 * agree.
 */
#include "GameShared/ServerObject/SOModuleRegistrations.h"

#include "Core/Base/Assert.h"
#include "Core/Logging/Logger.h"
#include "Core/Reflection/StaticEnums.h"

namespace {

#define E(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
const EnumValueDecl kDesignSelection[] = {E("OneForAll", 0), E("RandomFromPool", 1), E("SelectionFromPool", 2),
                                          E("RandomShared", 3), E("Num", 4)};
const EnumValueDecl kQuestSlots[] = {
    E("Event", 0),          E("Premium", 1),       E("TutorialBattlePass", 2), E("PsPlus", 3),
    E("Daily", 4),          E("Weekly", 5),        E("BattlePassDaily", 6),    E("BattlePassMain", 7),
    E("BattlePassHard", 8), E("EventPassMain", 9), E("EventPassHard", 10),     E("ClanSeason", 11),
    E("ClanTutorial", 12),  E("Num", 13),
};
// In this order, with these values: 3 and 5 name nothing.
const EnumValueDecl kGoldPackSource[] = {E("None", 0), E("Bramor", 1), E("Playstation", 2),
                                         E("Xbox", 4), E("Gift", 7),   E("RuConsole", 6)};
const EnumValueDecl kGoldPackServer[] = {E("None", 0), E("Bramor", 1), E("Consoles", 2), E("Num", 3)};
// The non-zero values are single bits and combine: read with write is 3, which has no entry of its
// own. That is why the row for this table in kEnums is marked kKindFlags.
const EnumValueDecl kSharedDataOperation[] = {E("none", 0),  E("read", 1),        E("write", 2),
                                              E("reset", 4), E("reset_stack", 8), E("reset_value", 16)};
const EnumValueDecl kSlotSize[] = {E("2x2", 0), E("2x1", 1), E("1x1", 2)};
const EnumValueDecl kNewsFeed[] = {E("News", 0), E("ShopItem", 1), E("Num", 2)};
#undef E

constexpr StaticEnumRow kEnums[] = {
    EnumRow("Durnvale::BrawlParamsCarDesignSelection::EDesignSelectionType", kDesignSelection),
    EnumRow("Durnvale::EQuestSlotType", kQuestSlots),
    EnumRow("Durnvale::EGoldPackSourcePlatform", kGoldPackSource),
    EnumRow("Durnvale::EGoldPackServerPlatform", kGoldPackServer),
    EnumRow("Durnvale::ESharedDataOperation", kSharedDataOperation, EnumInfo::kKindFlags),
    EnumRow("Durnvale::ShopItemRecommendedSlotSize::EType", kSlotSize),
    EnumRow("Durnvale::ENewsFeedRecomendationType", kNewsFeed),
};
// Checks only the number of rows. A row in the wrong place still compiles, and the lookups below
// would then answer with another enumeration's record.
static_assert(sizeof kEnums / sizeof kEnums[0] == u32(SOModuleEnum::Count));

// Each row needs its own declaration, with the same index in both arguments. The assertion above
// does not count these, so an eighth row also calls for an s_enum7.
TypeDeclaration s_enum0(&DeclareStaticEnumRow<kEnums, 0>, TypeKey::Make(kEnums[0].name, 4));
TypeDeclaration s_enum1(&DeclareStaticEnumRow<kEnums, 1>, TypeKey::Make(kEnums[1].name, 4));
TypeDeclaration s_enum2(&DeclareStaticEnumRow<kEnums, 2>, TypeKey::Make(kEnums[2].name, 4));
TypeDeclaration s_enum3(&DeclareStaticEnumRow<kEnums, 3>, TypeKey::Make(kEnums[3].name, 4));
TypeDeclaration s_enum4(&DeclareStaticEnumRow<kEnums, 4>, TypeKey::Make(kEnums[4].name, 4));
TypeDeclaration s_enum5(&DeclareStaticEnumRow<kEnums, 5>, TypeKey::Make(kEnums[5].name, 4));
TypeDeclaration s_enum6(&DeclareStaticEnumRow<kEnums, 6>, TypeKey::Make(kEnums[6].name, 4));

}  // namespace

const EnumInfo& SOModuleEnumInfo(SOModuleEnum which) {
  CORE_CHECK(u32(which) < u32(SOModuleEnum::Count));
  // One pointer per enumeration, null at first and kept between calls.
  static EnumInfo* infos[u32(SOModuleEnum::Count)] = {};
  return StaticEnumInfo(kEnums[u32(which)], infos[u32(which)]);
}

const char* SOModuleEnumName(SOModuleEnum which) {
  CORE_CHECK(u32(which) < u32(SOModuleEnum::Count));
  return kEnums[u32(which)].name;
}

// Static storage, so it is on the static list before the logging system starts and adopts it.
Logger g_teambuildingLogger("teambuilding");

Logger& TeambuildingLogger() { return g_teambuildingLogger; }
