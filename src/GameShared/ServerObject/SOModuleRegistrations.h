// What the server-object module registers before start-up besides its classes (ClassRegistry,
// DURN_RTTI_CLASS in their own files), its message sets (linked by their set objects), its console
// variables (SOVariables) and its record schemas (SORecordSchemas): the reflection records of seven
// enumerations of the game's records. Each is declared into the type registry under its full name and
// is also reachable here without the registry.
#pragma once
#include "Core/Reflection/EnumInfo.h"

class Logger;

enum class SOModuleEnum : u32 {
  BrawlDesignSelectionType,    // Durnvale::BrawlParamsCarDesignSelection::EDesignSelectionType
  QuestSlotType,               // Durnvale::EQuestSlotType
  GoldPackSourcePlatform,      // Durnvale::EGoldPackSourcePlatform (values 3 and 5 unused)
  GoldPackServerPlatform,      // Durnvale::EGoldPackServerPlatform
  SharedDataOperation,         // Durnvale::ESharedDataOperation (bit flags)
  ShopItemSlotSize,            // Durnvale::ShopItemRecommendedSlotSize::EType
  NewsFeedRecommendationType,  // Durnvale::ENewsFeedRecomendationType
  Count,
};

// The enumeration's record and its registered name.
const EnumInfo& SOModuleEnumInfo(SOModuleEnum which);
const char* SOModuleEnumName(SOModuleEnum which);

// The structured logger "teambuilding" the matchmaking side writes its team decisions to; a static
// logger, adopted by the logging system when it starts.
Logger& TeambuildingLogger();
