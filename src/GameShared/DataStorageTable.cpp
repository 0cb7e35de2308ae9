// The service settings storages, in their fixed registration order.
#include "GameShared/DataStorage.h"
#include "GameShared/AccessSettings.h"
#include "GameShared/AuctionPriceLimitations.h"
#include "GameShared/AuctionSettings.h"
#include "GameShared/BlueprintJamSettings.h"
#include "GameShared/BrawlServiceSettings.h"
#include "GameShared/ChatSettings.h"
#include "GameShared/ChinaRankingSettings.h"
#include "GameShared/ClusterSettings.h"
#include "GameShared/ContentScheduleSettings.h"
#include "GameShared/ContestSettings.h"
#include "GameShared/CraftingSettings.h"
#include "GameShared/CustomGameData.h"
#include "GameShared/FusionEventSettings.h"
#include "GameShared/GameplayOverrideSettings.h"
#include "GameShared/HiddenGoodsSettings.h"
#include "GameShared/IngameShopItems.h"
#include "GameShared/LeaderboardsSettings.h"
#include "GameShared/LeviathanSettings.h"
#include "GameShared/MMRParams.h"
#include "GameShared/MatchmakingSettings.h"
#include "GameShared/MissionDropRate.h"
#include "GameShared/MissionSchedule.h"
#include "GameShared/MmQueueSettings.h"
#include "GameShared/MobScaleSettings.h"
#include "GameShared/NewsFeedItems.h"
#include "GameShared/OffersSettings.h"
#include "GameShared/PlayerCarScale.h"
#include "GameShared/PollSettings.h"
#include "GameShared/QueueRotationSettings.h"
#include "GameShared/RankedEvents.h"
#include "GameShared/ResourceVersionStorage.h"
#include "GameShared/ShopSettings.h"
#include "GameShared/TextureQualityLoweringSettings.h"
#include "GameShared/WeekendEventSchedule.h"

namespace {

// The roles container keeps its own instance (the server-object framework reaches it there).
PersistableData* CreateRoles() { return &UserRolesContainer::CreateInstance(); }
// Pairs with CreateRoles: the instance was made through the container, so it has to be released
// there too. StorageImpl<UserRolesContainer>::Destroy would delete its own s_instance, which stays
// null because the roles row does not use its Create, and the container's object would live on.
void DestroyRoles() { UserRolesContainer::DestroyInstance(); }

// row, key, name, schema type, kind, auxA, auxB, default file ("" none), default file only in a back end,
// the storage's class
#define DURN_DATA_STORAGES(X)                                                                                          \
  X(2, "ip_sets", "IpSets", "IPSetContainer", 0, 11, 31, "", false, IPSetContainer)                                    \
  X(3, "jwt_key_storage", "JWTKeyStorage", "JWTKeyStorage", 0, 31, 31, "secret/jwt_keys.json", true, JWTKeyStorage)    \
  X(4, "kube_config", "KubeConfig", "KubeConfig", 0, 31, 31, "", false, KubeConfig)                                    \
  X(5, "game_client_remote_config", "GameClientRemoteConfig", "GameClientRemoteConfig", 0, 11, 30, "", false,          \
    GameClientRemoteConfig)                                                                                            \
  X(6, "chat_decoration_settings", "ChatDecorationSettings", "ChatDecorationSettings", 1, 41, 42, "", false,           \
    ChatDecorationSettings)                                                                                            \
  X(7, "obscenity_filter_settings", "ObscenityFilterSettings", "ObscenityFilterSettings", 0, 41, 42, "", false,        \
    ObscenityFilterSettings)                                                                                           \
  X(8, "adminMessages", "AdminMessages", "AdminMessageContainer", 0, 41, 42, "", false, AdminMessageContainer)         \
  X(9, "chat_hints", "ChatHints", "ChatHintsContainer", 0, 41, 42, "", false, ChatHintsContainer)                      \
  X(10, "mm_region_settings", "MmRegionSettings", "MmRegionSettings", 0, 41, 42, "", false, MmRegionSettings)          \
  X(11, "DSSpawnSettings", "DSSpawnSettings", "DSSpawnSettings", 0, 30, 30, "", false, DSSpawnSettings)                \
  X(12, "mm_sharding", "MMSharding", "MMShardingContainer", 0, 30, 30, "", false, MMShardingContainer)                 \
  X(13, "resource_version", "ResourceVersionStorage", "ResourceVersionStorage", 0, 11, 30, "", false,                  \
    ResourceVersionStorage)                                                                                            \
  X(14, "game_modules", "GameModulesContainer", "GameModulesContainer", 1, 41, 42, "", false, GameModulesContainer)    \
  X(15, "news_feed_items", "NewsFeedItems", "NewsFeedItems", 1, 41, 42, "", false, NewsFeedItems)                      \
  X(16, "game_poll", "GamePollContainer", "GamePollContainer", 0, 41, 42, "", false, GamePollContainer)                \
  X(17, "weekend_schedule", "WeekendSchedule", "WeekendEventSchedule", 3, 41, 42, "gamedata/weekendevent.json", false, \
    WeekendEventSchedule)                                                                                              \
  X(18, "ranked_events", "RankedEvents", "RankedEvents", 3, 41, 42, "", false, RankedEvents)                           \
  X(19, "leaderboards_settings", "LeaderboardsSettings", "LeaderboardsSettings", 1, 41, 42,                            \
    "gamedata/leaderboards_settings_default.json", false, LeaderboardsSettings)                                        \
  X(20, "china_ranking_settings", "ChinaRankingSettings", "ChinaRankingSettings", 3, 41, 42, "", false,                \
    ChinaRankingSettings)                                                                                              \
  X(21, "contest_settings", "ContestSettings", "ContestSettings", 1, 41, 42, "", false, ContestSettings)               \
  X(22, "fusion_erase_event", "FusionEraseEventContainer", "FusionEraseEventContainer", 1, 41, 42, "", false,          \
    FusionEraseEventContainer)                                                                                         \
  X(23, "fusion_events", "FusionEventConfig", "FusionEventConfig", 1, 41, 42, "", false, FusionEventConfig)            \
  X(24, "collection_fusion_event", "CollectionFusionEventConfig", "CollectionFusionEventConfig", 1, 41, 42,            \
    "gamedata/default_collection_data.json", false, CollectionFusionEventConfig)                                       \
  X(25, "blueprint_jam_settings", "BlueprintJamSettings", "BlueprintJamSettings", 1, 41, 42, "", false,                \
    BlueprintJamSettings)                                                                                              \
  X(26, "mmr_params", "MMRParams", "MMRParams", 2, 41, 42, "gamedata/mmr_params.json", false, MMRParams)               \
  X(27, "queue_settings", "MmQueueSettings", "MmQueueSettings", 3, 41, 42, "", false, MmQueueSettings)                 \
  X(28, "custom_game_data", "CustomGameData", "CustomGameDataContainer", 1, 41, 42, "gamedata/custom_game_data.json",  \
    false, CustomGameDataContainer)                                                                                    \
  X(29, "brawl_service_settings", "BrawlServiceSettings", "BrawlServiceSettings", 1, 41, 42,                           \
    "gamedata/brawl_service_settings_default.json", false, BrawlServiceSettings)                                       \
  X(30, "mission_schedule", "MissionScheduleContainer", "MissionScheduleContainer", 3, 41, 42, "", false,              \
    MissionScheduleContainer)                                                                                          \
  X(31, "queue_rotation", "QueueRotationSettings", "QueueRotationSettings", 3, 41, 42,                                 \
    "gamedata/queue_rotation_settings.json", false, QueueRotationSettings)                                             \
  X(32, "pve_mob_scale", "PveMobScale", "PveMobScaleContainer", 2, 41, 42, "gamedata/pve_mob_scale.json", false,       \
    PveMobScale)                                                                                                       \
  X(33, "player_car_scale", "PlayerCarScale", "PlayerCarScaleContainer", 2, 41, 42, "gamedata/player_car_scale.json",  \
    false, PlayerCarScaleContainer)                                                                                    \
  X(34, "personal_mob_scale", "PersonalMobScale", "PersonalMobScaleContainer", 2, 41, 42,                              \
    "gamedata/personal_mob_scale.json", false, PersonalMobScale)                                                       \
  X(35, "leviathan_settings", "LeviathanSettings", "LeviathanSettings", 0, 41, 42,                                     \
    "gamedata/leviathan_settings_default.json", false, LeviathanSettings)                                              \
  X(36, "arbiter_config", "ArbiterConfig", "AuctionArbiterConfig", 0, 41, 42, "", false, AuctionArbiterConfig)         \
  X(37, "auction_goods_hold", "AuctionGoodsHold", "AuctionGoodsHold", 1, 41, 42, "", false, AuctionGoodsHold)          \
  X(38, "auction_goods_resale_rules", "AuctionGoodsResaleRules", "AuctionGoodsResaleRules", 0, 41, 42, "", false,      \
    AuctionGoodsResaleRules)                                                                                           \
  X(39, "auction_price_limitations", "AuctionPriceLimitations", "AuctionPriceLimitations", 1, 41, 42, "", false,       \
    AuctionPriceLimitations)                                                                                           \
  X(40, "mission_drop_rate", "MissionDropRate", "MissionDropContainer", 2, 41, 42, "", false, MissionDropRate)         \
  X(41, "shop_items", "ShopItemsConfig", "ShopItemsConfig", 1, 41, 42, "", false, ShopItemsConfig)                     \
  X(42, "ingame_shop_items", "IngameShopItems", "IngameShopItemContainer", 1, 41, 42, "", false,                       \
    IngameShopItemContainer)                                                                                           \
  X(43, "ingame_offers", "IngameOffers", "IngameOffers", 1, 41, 42, "", false, IngameOffers)                           \
  X(44, "giveaway", "GiveawaysContainer", "GiveawayContainer", 0, 41, 42, "", false, GiveawayContainer)                \
  X(45, "hidden_kep_item", "HiddenKepItems", "HiddenKepItemContainer", 1, 41, 42, "", false, HiddenKepItemContainer)   \
  X(46, "forbidden_goods", "ForbiddenGoods", "ForbiddenGoodsContainer", 1, 41, 42, "", false, ForbiddenGoodsContainer) \
  X(47, "unavailable_recipe", "UnavailableRecipe", "UnavailableRecipeContainer", 1, 41, 42, "", false,                 \
    UnavailableRecipeContainer)                                                                                        \
  X(48, "new_recipes_data", "NewRecipesDataContainer", "NewRecipesDataContainer", 1, 41, 42, "", false,                \
    NewRecipesDataContainer)                                                                                           \
  X(49, "gameplay_override_settings", "GameplayOverrideSettingsContainer", "GameplayOverrideSettingsContainer", 2, 41, \
    42, "", false, GameplayOverrideSettingsContainer)                                                                  \
  X(50, "hangar_visitor_data", "HangarVisitorDataContainer", "HangarVisitorDataContainer", 0, 41, 42,                  \
    "gamedata/hangar_visitor_data.json", false, HangarVisitorDataContainer)                                            \
  X(51, "faction_war", "FactionWarConfig", "FactionWarConfig", 1, 41, 42, "", false, FactionWarConfig)                 \
  X(52, "craftsman_config", "CraftsmanConfigContainer", "CraftsmanConfigContainer", 1, 41, 42, "", false,              \
    CraftsmanConfigContainer)                                                                                          \
  X(53, "mm_queue_ab_test", "MmQueueAbTestContainer", "MmQueueAbTestContainer", 0, 41, 42, "", false,                  \
    MmQueueAbTestContainer)                                                                                            \
  X(54, "durnvale_server_config", "DurnvaleServerConfig", "DurnvaleServerConfig", 2, 41, 42, "", false,                \
    DurnvaleServerConfig)                                                                                              \
  X(55, "texture_quality_lowering_settings", "TextureQualityLoweringSettings", "TextureQualityLoweringSettings", 1,    \
    41, 42, "", false, TextureQualityLoweringSettings)                                                                 \
  X(56, "review_request_settings", "ReviewRequestSettings", "ReviewRequestSettings", 1, 41, 42, "", false,             \
    ReviewRequestSettings)                                                                                             \
  X(57, "lore_schedule", "LoreScheduleContainer", "LoreScheduleContainer", 1, 41, 42, "", false, LoreScheduleContainer)

// Builds one descriptor from a table row and hands it to DataStorage::Register, which copies it.
// The copy holds the same text pointers, not the characters, so key, name, schema and defaultFile
// must outlive the registry; the string literals in the table do. Instance and version keep their
// empty defaults, since CreateAll makes the object later through the create callback.
void RegisterRow(const char* key, const char* name, const char* schema, u32 kind, i32 auxA, i32 auxB,
                 PersistableData* (*create)(), void (*destroy)(), bool (*validate)(const Dict&, CheckReport&),
                 const char* defaultFile, bool backEndOnly) {
  DataStorageDesc desc;
  desc.key = key;
  desc.name = name;
  // Register compares this with the schema types of all earlier rows, so two storages cannot share
  // one even when their keys and names differ. It need not equal the class name: the pve_mob_scale
  // row has PveMobScaleContainer here, while its class is PveMobScale.
  desc.schemaType = schema;
  // The type is derived and not written in the table, so it cannot drift from the key. SetData and
  // ReadForPeer look rows up by this number, so a renamed key is a different storage to whoever
  // still sends the old type. Two keys with the same 32-bit hash would trip the type check in
  // Register even though their texts differ.
  desc.type = PersistableDataTypeOf(StringView(key));
  // A bit mask of DataStorageKind. For example, weekend_schedule has 3, and 3 & 1 is 1, so
  // ClientRequestList lists it and ReadForPeer serves it; mmr_params has 2, and 2 & 1 is 0, so it
  // is left out and refused. Setting bit 0 on a row such as jwt_key_storage would give its content
  // to peers.
  desc.kind = kind;
  // No object exists until CreateAll calls this. CreateAll does not look at the row's instance
  // first, so running it twice without DestroyAll in between trips the check in
  // StorageImpl::Create.
  desc.create = create;
  desc.destroy = destroy;
  // With a null callback TakeIfValid would skip the check, so each row registered here brings one.
  desc.validate = validate;
  // The table writes an empty text for no file, but LoadDefaults tests the pointer. Left as it is,
  // an empty text would be a non-null pointer, and LoadDefaults would try to read a file with an
  // empty path instead of calling the object's own Load.
  desc.defaultFile = defaultFile[0] ? defaultFile : nullptr;
  // Matters only together with a default file. With true, as for jwt_key_storage,
  // LoadDefaults(false) neither reads the file nor calls Load, because the row does name a file;
  // LoadDefaults(true) reads it.
  desc.defaultFileBackEndOnly = backEndOnly;
  // The two numbers travel as separate arguments because Register overwrites auxA and auxB in its
  // copy with them; values set on desc would be lost.
  DataStorage::Register(desc, auxA, auxB);
}

}  // namespace

// Registers the roles row first and then the table from top to bottom. CreateAll, LoadDefaults,
// DestroyAll and ClientRequestList all walk the rows in that order. Objects are therefore
// destroyed in the order they were made, not in reverse, so a storage's destructor cannot count on
// earlier rows still being alive. This has to run before CreateAll, which makes objects only for
// rows already present.
void RegisterDataStorages() {
  // Without this guard a second call would register "roles" again and trip the duplicate checks in
  // Register. DataStorage::Reset clears the flag together with the rows, so the table can be
  // registered anew after it.
  if (!DataStorage::MarkTableRegistered()) return;
  // Written out by hand because create and destroy go through the container, while the macro would
  // take them from StorageImpl. Validate can still come from StorageImpl, since it works on a
  // local candidate and does not touch s_instance. Kind 2 leaves bit 0 clear, so ReadForPeer
  // refuses the roles.
  RegisterRow("roles", "UserRoles", "UserRolesContainer", 2, 11, 31, CreateRoles, DestroyRoles,
              StorageImpl<UserRolesContainer>::Validate, "", false);
// The class goes last: a template argument list may hold commas.
#define DURN_REGISTER_ROW(row, key, name, schema, kind, auxA, auxB, file, backEndOnly, ...) \
  RegisterRow(key, name, schema, kind, auxA, auxB, StorageImpl<__VA_ARGS__>::Create,        \
              StorageImpl<__VA_ARGS__>::Destroy, StorageImpl<__VA_ARGS__>::Validate, file, backEndOnly);
  // Expands to one RegisterRow statement per table row. The mission_drop_rate row, for instance,
  // becomes a call with kind 2, the numbers 41 and 42, and the three callbacks of
  // StorageImpl<MissionDropRate>. Each class gets its own StorageImpl and so its own s_instance: a
  // class used by two rows would trip the check in Create when the second row is created. A row's
  // class must also be default-constructible, since both Create and Validate build a T, and its
  // pointer must convert to PersistableData*, which Create returns.
  DURN_DATA_STORAGES(DURN_REGISTER_ROW)
#undef DURN_REGISTER_ROW
}
