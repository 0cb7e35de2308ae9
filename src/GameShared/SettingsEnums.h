// The enumerations that settings documents and service records name by text, declared into the type
// registry under their full names before start-up and reachable here without the registry. The news
// feed recommendation type is the server-object module's (SOModuleEnum).
#pragma once
#include "Core/Reflection/EnumInfo.h"
#include "GameShared/ServerObject/SOGameModule.h"

enum class SettingsEnum : u32 {
  GameModule,               // Durnvale::EGameModule
  BanStatus,                // Durnvale::BanInfo::EStatus
  AutoTransferTrigger,      // Durnvale::EAutoTransferTrigger (bit flags)
  ClanFeature,              // Durnvale::EClanFeature (bit flags)
  ClanLfmPolicy,            // Durnvale::ClanLfmPolicy (one byte)
  MailType,                 // Durnvale::MailType
  MailBroadcastRecipients,  // Durnvale::MailBroadcastRecipients (bit flags)
  ExtractionBattleResult,   // Durnvale::EExtractionBattleResult
  DosAwarenessResult,       // ServicePlatform::DOSAwareness::EResult
  AuthRegion,               // SP::AuthRegion::Type
  Count,
};

// The game modules as the numbers settings hold; kGameModuleNum is what a reader takes for a name that
// is not registered.
constexpr i32 GM_DURNVALE = i32(EGameModule::durnvale);
constexpr i32 GM_CLASSIC = i32(EGameModule::classic);
constexpr i32 GM_EXTRACTION = i32(EGameModule::extraction);
constexpr i32 kGameModuleNum = i32(EGameModule::Num);

// Authentication and matchmaking regions; anything above AU is unexpected, and a name that is not
// registered reads as kAuthRegionUnexpected.
enum AuthRegion : i32 {
  AUTH_REGION_UNKNOWN = 0,
  AUTH_REGION_RU = 1,
  AUTH_REGION_EU = 2,
  AUTH_REGION_US = 3,
  AUTH_REGION_AS = 4,
  AUTH_REGION_AU = 5,
  kAuthRegionUnexpected = 6,
};

const EnumInfo& SettingsEnumInfo(SettingsEnum which);
const char* SettingsEnumName(SettingsEnum which);
// Description of the type itself, or null.
const char* SettingsEnumDescription(SettingsEnum which);
