"""Message tables written by hand, apart from the C++ tables: per set its name, id and count,
and per described message its id, short name and body rows (key, kind) in bit-stream order. Another
set adds a table here; only a new kind of field adds its reader and writer to so_bits.py."""

I32, ERR, I64, U8, BOOL = "i32", "err", "i64", "u8", "bool"
TEXT, STEXT, DICT, VALUE = "text", "stext", "dict", "value"
LIST_I64, LIST_U8, LIST_STEXT = "list_i64", "list_u8", "list_stext"
PRINCIPAL, GOODS, COMPACT_I32 = "principal", "goods", "compact_i32"
F32, ENUM_TEXT, OBJ_ID, ITEM_TEXT = "f32", "etext", "objid", "itemtext"
ITEM_REF, COMPACT = "itemref", "compact"
ADDRESS, LIST_U16 = "address", "list_u16"
UNCAPPED = 0xFFFFFFFF
DECORATION = "decoration"


def record(*rows):
    return ("record", list(rows))


def records(*rows):
    return ("records", list(rows))


def text_cap(n):
    return ("text_cap", n)


def fixed(n, kind):
    return ("fixed", n, kind)


def capped(kind, n):
    return ("capped", kind, n)


def flat(*rows):
    return ("flat", list(rows))


# Chat texts as the bit-stream reader keeps them: channel names 63 characters, nicknames 59, lines 4095.
CHANNEL, NICK, CHAT_TEXT = text_cap(63), text_cap(59), text_cap(4095)
CHAT_LINE = [("nick", NICK), ("flags", U8), ("text", CHAT_TEXT), ("decoration", DECORATION)]

AUTH_TOKEN = record(("signature", I64), ("uid", I64), ("expiresAt", I64), ("sessionId", I32),
                    ("role", text_cap(64)), ("circuit", STEXT))
PERSISTABLE_DATA = records(("type", I32), ("version", I64), ("data", DICT))
NOTIFICATION = [("method", TEXT), ("params", DICT)]
CALL_RESULT = [("callError", ERR), ("result", VALUE)]
UID = [("uid", I64)]
USER_UID = [("userUid", I64)]
ID_USER_UID = [("id", I64), ("userUid", I64)]
ID_PRINCIPAL = [("id", I64), ("principal", PRINCIPAL)]
AH_ORDER = [("ahName", TEXT), ("userUid", I64), ("goods", GOODS), ("price", I64), ("count", I32),
            ("holdCount", I32), ("instant", BOOL), ("has2step", BOOL)]
AH_GOODS_QUERY = [("ahName", TEXT), ("goods", GOODS)]
AH_QUOTE = [("sellOrdersCount", I32), ("buyOrdersCount", I32), ("minSellPrice", I64), ("maxBuyPrice", I64),
            ("avgSellPrice", I64), ("avgBuyPrice", I64), ("dealsSum", I64), ("lastDealTime", I64)]
AH_BOOK_LEVEL = record(("price", I64), ("count", I32))
AH_DEAL = [("price", I64), ("seller", OBJ_ID), ("buyer", OBJ_ID), ("time", I64), ("goods", GOODS)]
AH_ORDER_RECORD = [("goods", GOODS), ("price", I64), ("count", I32), ("holdTime", I32), ("isSell", BOOL)]
TAG_VOTE = [("blueprintId", I64), ("tag", STEXT), ("principal", PRINCIPAL)]
JAM_USER = [("jam", STEXT), ("userUid", I64)]

ERROR = [("error", ERR)]
ERROR_ID = [("error", ERR), ("id", I64)]
ERROR_COUNT = [("error", ERR), ("count", I32)]

# Designs whose owners come later travel as their Dict; a decoration has three counted lists.
CAR_DESIGN = DICT
BRAWL_PARAMS = DICT
DECORATION_DESIGN = record(("parts", records(("data", DICT))), ("freeRotParts", records(("data", DICT))),
                           ("decals", records(("item", ITEM_REF), ("position", I64), ("rotation", I32),
                                              ("scale", F32))))

BLUEPRINT_DESCRIPTION = [("id", I64), ("ownerUid", I64), ("creationTime", I64), ("likeTime", I64),
                         ("name", TEXT), ("likesCount", I32), ("downloadsCount", I32), ("design", CAR_DESIGN),
                         ("bitmap", TEXT), ("tags", LIST_STEXT), ("liked", BOOL), ("powerscore", I32),
                         ("bitmapPartsCount", I32), ("ownedPartsCount", I32), ("nameDistance", F32)]
BLUEPRINTS_TOKEN = record(("value", fixed(3, I64)))
BLUEPRINT_FILTER = record(("blueprintType", U8), ("sort", U8), ("id", I64), ("age", I64), ("owners", LIST_I64),
                          ("name", TEXT), ("supersetBitmap", TEXT), ("ownedPartsBitmap", TEXT),
                          ("ignoredPartsBitmap", TEXT), ("containsDefAlternatives", LIST_STEXT),
                          ("containsDefsCount", records(("def", STEXT), ("count", I32))),
                          ("containsDefs", LIST_STEXT), ("excludeDefs", LIST_STEXT), ("containsTags", LIST_STEXT),
                          ("minPowerScore", I32), ("maxPowerScore", I32), ("likedByUid", I64), ("likesCount", I32))
DECORATION_POSTING = record(("design", DECORATION_DESIGN), ("name", TEXT), ("desc", TEXT),
                            ("associatedCarDesign", CAR_DESIGN), ("associatedHangarDef", STEXT))
DECORATION_FILTER = record(("sort", U8), ("id", I64), ("age", I64), ("owner", I64), ("ownerNickname", TEXT),
                           ("likedBy", I64), ("name", TEXT), ("minMass", I32), ("maxMass", I32),
                           ("hasSkillTestTrack", BOOL))
EXHIBITED_DECORATION = records(("id", I64), ("owner", I64), ("creationtime", I64), ("data", DECORATION_POSTING),
                               ("likescount", I32), ("liked", BOOL))

JAM_DESIGN = [("id", I64), ("ownerUid", I64), ("name", TEXT), ("design", CAR_DESIGN), ("opinion", COMPACT_I32),
              ("votes", I32), ("place", I32), ("dislikes", I32), ("views", I32), ("excludedFromVote", BOOL)]

BRAWL_PROPERTY = record(("id", I64), ("owner", I64), ("creationtime", I64), ("likescount", I32),
                        ("popularity", I32), ("slot", I32), ("active", BOOL), ("liked", BOOL), ("tags", LIST_STEXT))
BRAWL_DATA = record(("brawl", BRAWL_PARAMS))
EXHIBITED_BRAWL = [("property", BRAWL_PROPERTY), ("data", BRAWL_DATA)]
BRAWL_PREVIEW = [("property", BRAWL_PROPERTY),
                 ("data", record(("mapName", STEXT), ("gameplay", STEXT), ("envSettingPreset", I32)))]
BRAWL_FILTER = record(("sort", U8), ("owners", LIST_I64), ("gameplay", TEXT), ("tags", LIST_STEXT))
BRAWL_QUERY = [("continueToken", I64), ("filter", BRAWL_FILTER), ("count", I32), ("principal", PRINCIPAL)]
BRAWL_ACTIVE_QUERY = [("error", ERR), ("filter", BRAWL_FILTER)]
LEVIATHAN_STATS = record(("battles", I32), ("wins", I32), ("kills", I32), ("totalDamage", F32),
                         ("totalLifeTime", F32), ("battleCountCoef", F32), ("killsCoef", F32),
                         ("averageDamageCoef", F32), ("averageLifeTimeCoef", F32), ("winRateCoef", F32),
                         ("rewardPoints", F32), ("rewardValue", I32))
LEVIATHAN_STATUS = record(("state", I32), ("restTimer", I64), ("winCount", I32), ("defeatCount", I32),
                          ("hash", I32), ("hasWeakResults", BOOL), ("stats", fixed(3, LEVIATHAN_STATS)),
                          ("rewardValueToPoints", F32), ("universalRating", I32),
                          ("reward", capped(ITEM_TEXT, UNCAPPED)))
LEVIATHAN_DESCRIPTION = records(("id", I64), ("userUid", I64), ("design", DICT), ("ownerName", TEXT),
                                ("minUsersRating", I32), ("maxUsersRating", I32), ("spawnCounter", I32))
LEVIATHAN_BATTLE_RESULT = records(("userUid", I64), ("leviathanId", I64), ("victory", BOOL), ("damageDone", F32),
                                  ("lifeTime", F32), ("kills", I32), ("difficulty", I32))

LB_EVENT = [("evName", TEXT), ("evProps", DICT)]
SCORE_RANGE = record(("fromScore", F32), ("toScore", F32), ("includeFrom", BOOL), ("includeTo", BOOL),
                     ("limit", I32))

# Matchmaker records; the matchmaking request and the custom-game parameters belong to the matchmaker
# and travel as their Dict here.
MATCHMAKING_REQUEST = DICT
CUSTOM_GAME_PARAMS = DICT
INSTANCE_TRANSFER_PARAMS = record(("id", I32), ("requesterGsid", I64),
                                  ("players", records(("uid", I64), ("mission", STEXT))),
                                  ("queueName", STEXT), ("mapName", STEXT), ("gameplay", STEXT),
                                  ("additionalParams", DICT))
DS_SERVER_INFO = record(("id", ADDRESS), ("clientAddrSet", TEXT), ("queue", STEXT), ("playerCount", I32),
                        ("uptime", F32), ("acceptingPlayers", BOOL), ("gracefullShutdownInitiated", BOOL),
                        ("crossPlatform", BOOL), ("titleSpecificData", DICT))
DS_FARM_LOAD = record(("load", F32), ("procNum", I32), ("activeDS", I32), ("maxDS", I32), ("maxLoad", I32),
                      ("region", I32), ("weight", F32), ("farmMode", U8))

# Registry records: ids and addresses in their own forms, a node's ownership filter.
OBJ_IDS = capped(OBJ_ID, UNCAPPED)
OWN_FILTER = record(("incExcGroup", LIST_U16), ("exclusive", BOOL))

SETS = {
    "SOContainerP": (0x031f1f23, 17, {
        1: ("Replica", [("error", ERR), ("partials", LIST_U8), ("content", DICT), ("originDied", BOOL)]),
        2: ("CL_LogIn", [("token", AUTH_TOKEN), ("macHash", I32)]),
        3: ("CL_WantGhost", [("flags", U8)]),
        4: ("CL_Unghost", []),
        5: ("SV_Unghost", []),
        6: ("SV_WantGhost", [("reason", I32), ("initData", DICT), ("flags", U8)]),
        7: ("GetOnlineCount", [("needUniqMacHashes", BOOL)]),
        8: ("ClientNotificationRebound", NOTIFICATION),
        9: ("Result", [("result", ERR)]),
        10: ("LoginResult", [("result", ERR), ("meta", DICT)]),
        11: ("CallResult", CALL_RESULT),
        12: ("GetOnlineCountResult", [("onlineCount", record(("online", I32), ("ingame", I32),
                                                             ("uniqMacHashes", I32)))]),
        13: ("ClientNotification", NOTIFICATION),
        14: ("BroadcastSystemNotification", [("notificationType", I32), ("param", I64)]),
        15: ("SystemNotification", [("notificationType", I32), ("param", I64)]),
        16: ("ServerNotification", NOTIFICATION + [("route", LIST_STEXT)]),
        17: ("StressMsg", [("payload", LIST_U8)]),
    }),
    "RPCP": (0xef0fde95, 3, {
        1: ("Call", [("principal", PRINCIPAL)] + NOTIFICATION),
        2: ("CallIgnoreRes", [("principal", PRINCIPAL)] + NOTIFICATION),
        3: ("Result", CALL_RESULT),
    }),
    "DSProto": (0xdc7c17e7, 1, {
        1: ("InitiateGracefullShutdownRequest", [("timeMs", I64)]),
    }),
    "DSRPCP": (0x8e81e40b, 3, {
        1: ("Call", NOTIFICATION),
        2: ("CallIgnoreRes", NOTIFICATION),
        3: ("Result", CALL_RESULT),
    }),
    "DSFarmP": (0x1a84a972, 7, {
        1: ("Ready", []),
        2: ("DSConfig", [("config", DICT), ("authRegion", I32), ("script", TEXT),
                         ("dataStorages", PERSISTABLE_DATA)]),
        3: ("GameConfigResponse", [("config", DICT), ("error", ERR)]),
        5: ("SpawnServer", [("gsid", I64), ("config", DICT)]),
        6: ("DSSpawnResult", [("err", ERR), ("gsid", I64), ("clientConnectionAddrSet", TEXT)]),
    }),
    "AH": (0xbcbd568a, 19, {
        1: ("SimpleResult", [("error", ERR)]),
        2: ("TradeResult", [("error", ERR), ("result", record(("putCount", I32), ("holdCount", I32),
                                                             ("holdTime", I32)))]),
        3: ("HistoryResult", [("error", ERR), ("result", record(("entries", records(*AH_DEAL)),
                                                               ("continueToken", I64), ("startIndex", I32),
                                                               ("fullSize", I32), ("hasDealsHistory", BOOL)))]),
        4: ("UserOrdersResult", [("error", ERR), ("result", record(("orders", records(*AH_ORDER_RECORD))))]),
        5: ("UserOrdersCountResult", [("error", ERR), ("sellCount", I32), ("buyCount", I32),
                                      ("moneyLocked", I64)]),
        6: ("NamedQuotesResult", [("error", ERR), ("result", records(("quote", flat(*AH_QUOTE)),
                                                                     ("def", STEXT)))]),
        7: ("QuoteExResult", [("error", ERR), ("result", record(("quote", flat(*AH_QUOTE)),
                                                               ("sellOrders", capped(AH_BOOK_LEVEL, 5)),
                                                               ("buyOrders", capped(AH_BOOK_LEVEL, 5))))]),
        8: ("DealsPriceHistoryResult", [("error", ERR), ("result", record(("endTime", I64),
                                                                         ("medianPrice", fixed(336, I64)),
                                                                         ("minPrice", fixed(336, I64)),
                                                                         ("maxPrice", fixed(336, I64))))]),
        9: ("Sell", AH_ORDER),
        10: ("FakePutOrder", [("ahName", TEXT), ("userUid", I64), ("goods", GOODS), ("price", I64),
                              ("count", I32)]),
        11: ("Buy", AH_ORDER),
        12: ("CancelOrder", [("ahName", TEXT), ("userUid", I64), ("goods", GOODS), ("price", I64),
                             ("count", I32), ("isSell", BOOL)]),
        13: ("CancelAllOrders", UID),
        14: ("GetUserOrders", [("ahName", TEXT), ("userUid", I64)]),
        15: ("GetUserOrdersCount", USER_UID),
        16: ("GetAllQuotes", [("ahName", TEXT)]),
        17: ("GetQuoteEx", AH_GOODS_QUERY),
        18: ("GetDealsPriceHistory", AH_GOODS_QUERY),
        19: ("ReturnOrder", [("ahName", TEXT), ("orderId", I64)]),
    }),
    "BEProto": (0xf73f9a32, 32, {
        1: ("OperationResult", ERROR),
        2: ("PutResult", [("error", ERR), ("blueprintId", I64)]),
        3: ("ListResult", [("error", ERR), ("list", record(("blueprints", records(*BLUEPRINT_DESCRIPTION)),
                                                            ("continueToken", BLUEPRINTS_TOKEN)))]),
        4: ("LikedIdsResult", [("error", ERR), ("blueprintIds", LIST_I64)]),
        5: ("DownloadResult", [("error", ERR), ("blueprint", record(("name", TEXT), ("design", CAR_DESIGN),
                                                                    ("firstTime", BOOL), ("downloadsCount", I32),
                                                                    ("creationTime", I64)))]),
        6: ("CountResult", ERROR_COUNT),
        7: ("TagListResult", [("error", ERR), ("list", records(("blueprintId", I64), ("tag", STEXT),
                                                               ("votesCount", I64), ("isVotedByMe", BOOL)))]),
        8: ("GetBlueprintsByIdResult", [("error", ERR), ("list", records(*BLUEPRINT_DESCRIPTION))]),
        9: ("GetBlueprintsById", [("blueprintIds", LIST_I64)]),
        10: ("GetList", [("continueToken", BLUEPRINTS_TOKEN), ("filter", BLUEPRINT_FILTER), ("count", I32)]),
        11: ("GetLikedIds", [("byUid", I64)]),
        12: ("Put", [("design", CAR_DESIGN), ("name", TEXT), ("principal", PRINCIPAL), ("limit", I32),
                     ("noLimit", BOOL), ("tags", LIST_STEXT)]),
        13: ("Remove", ID_USER_UID),
        14: ("RemoveNotOwned", [("id", I64)]),
        15: ("RenameOwned", [("id", I64), ("ownerUid", I64), ("name", TEXT)]),
        16: ("Like", ID_USER_UID),
        17: ("ResetLike", ID_USER_UID),
        18: ("Download", ID_USER_UID),
        19: ("Rename", [("id", I64), ("newName", TEXT)]),
        20: ("Wipe", []),
        21: ("AddVoteForTag", TAG_VOTE),
        22: ("RevokeVoteForTag", TAG_VOTE),
        23: ("GetTagVotes", [("blueprintIds", LIST_I64), ("principal", PRINCIPAL)]),
        24: ("UpdateTags", [("blueprintId", I64), ("tags", LIST_STEXT), ("principal", PRINCIPAL)]),
        25: ("GetUploadsCount", UID),
        26: ("DD_PostResult", ERROR_ID),
        27: ("DD_QueryResult", [("error", ERR), ("result", record(("designs", EXHIBITED_DECORATION),
                                                                   ("continueToken", I64)))]),
        28: ("DD_Post", [("data", DECORATION_POSTING), ("principal", PRINCIPAL)]),
        29: ("DD_Update", [("id", I64), ("data", DECORATION_POSTING), ("principal", PRINCIPAL)]),
        30: ("DD_Delete", ID_PRINCIPAL),
        31: ("DD_Query", [("continueToken", I64), ("filter", DECORATION_FILTER), ("count", I32),
                          ("principal", PRINCIPAL)]),
        32: ("DD_Like", [("id", I64), ("principal", PRINCIPAL), ("unlike", BOOL)]),
    }),
    "BlueprintJamProto": (0x6a811ab5, 14, {
        1: ("Result", [("error", ERR), ("errorMeta", VALUE)]),
        2: ("SubmitDesign", [("jam", STEXT), ("name", TEXT), ("ownerUid", I64), ("design", CAR_DESIGN)]),
        3: ("RemoveDesign", JAM_USER),
        4: ("SetOpinion", [("jam", STEXT), ("id", I64), ("userUid", I64), ("opinion", COMPACT_I32)]),
        5: ("ResetOpinion", [("jam", STEXT), ("id", I64), ("userUid", I64)]),
        6: ("ListResult", [("error", ERR), ("list", records(*JAM_DESIGN))]),
        7: ("GetListForVote", [("requester", I64), ("jam", STEXT), ("count", I32)]),
        8: ("DesignResult", [("error", ERR), ("design", record(*JAM_DESIGN))]),
        9: ("GetSubmittedDesign", [("ownerUid", I64), ("jam", STEXT)]),
        10: ("JamResults", [("error", ERR), ("result", record(("myPlace", I32), ("topDesigns", records(*JAM_DESIGN))))]),
        11: ("GetResults", [("requester", I64), ("jam", STEXT)]),
        12: ("PlaceResult", [("error", ERR), ("place", I32)]),
        13: ("GetPlace", JAM_USER),
        14: ("RemoveJamFromCache", [("jam", STEXT), ("designId", I64)]),
    }),
    "BrawlProto": (0xd590547a, 18, {
        1: ("OperationResult", ERROR),
        2: ("PostResult", ERROR_ID),
        3: ("QueryResult", [("error", ERR), ("result", record(("designs", records(*EXHIBITED_BRAWL)),
                                                              ("continueToken", I64)))]),
        4: ("PreviewQueryResult", [("error", ERR), ("result", record(("designs", records(*BRAWL_PREVIEW)),
                                                                     ("continueToken", I64)))]),
        5: ("BrawlResult", [("error", ERR), ("result", record(*EXHIBITED_BRAWL))]),
        6: ("Post", [("data", BRAWL_DATA), ("tags", LIST_STEXT), ("principal", PRINCIPAL)]),
        7: ("Delete", ID_PRINCIPAL),
        8: ("Query", BRAWL_QUERY),
        9: ("PreviewQuery", BRAWL_QUERY),
        10: ("Like", ID_PRINCIPAL),
        11: ("ResetLike", ID_PRINCIPAL),
        12: ("ActiveBrawlResult", [("error", ERR), ("data", record(("brawl", BRAWL_PARAMS), ("id", I64),
                                                                   ("lastLoadTime", I64), ("ownerId", I64)))]),
        13: ("GetCachedActiveBrawl", [("slot", I32)]),
        14: ("GetActiveBrawls", BRAWL_ACTIVE_QUERY),
        15: ("GetActiveBrawlsPreview", BRAWL_ACTIVE_QUERY),
        16: ("SetActiveBrawl", [("slot", I32), ("id", I64), ("principal", PRINCIPAL)]),
        17: ("GetBrawlById", [("error", ERR), ("id", I64), ("principal", PRINCIPAL)]),
        18: ("GetBrawlBySlot", [("error", ERR), ("slot", I32)]),
    }),
    "ContestProto": (0xd597e903, 5, {
        1: ("Result", ERROR),
        2: ("SubmitTickets", [("contest", STEXT), ("uid", I64), ("machineGuid", STEXT), ("ticketsCount", I64)]),
        3: ("CountResult", ERROR_COUNT),
        4: ("GetTicketsCount", [("contest", STEXT), ("uid", I64)]),
        5: ("Wipe", UID),
    }),
    "Leviathan": (0x5be61eec, 10, {
        1: ("OperationResult", [("error", ERR)]),
        2: ("DescriptionResult", [("error", ERR), ("description", LEVIATHAN_DESCRIPTION)]),
        3: ("StatusResult", [("error", ERR), ("status", LEVIATHAN_STATUS)]),
        4: ("Send", [("userUid", I64), ("design", DICT)]),
        5: ("Return", USER_UID),
        6: ("ReceiveReward", USER_UID),
        7: ("GetForBattle", [("usersRating", I32)]),
        8: ("SetBattleResult", [("result", LEVIATHAN_BATTLE_RESULT)]),
        9: ("GetStatus", USER_UID),
        10: ("Wipe", []),
    }),
    "LBoards": (0x9d31a9e6, 13, {
        1: ("AddEvent", LB_EVENT),
        2: ("GetEntriesRange", [("lb", TEXT), ("platformFamily", ENUM_TEXT), ("from", I32), ("to", I32),
                                ("cid", I64), ("season", I32), ("league", I32)]),
        3: ("GetEntriesList", [("lb", TEXT), ("platformFamily", ENUM_TEXT), ("ids", LIST_I64), ("cid", I64),
                               ("season", I32)]),
        4: ("GetRank", [("lb", TEXT), ("platformFamily", ENUM_TEXT), ("id", I64), ("cid", I64), ("season", I32),
                        ("league", I32)]),
        5: ("GetSize", [("lb", TEXT), ("platformFamily", ENUM_TEXT), ("cid", I64), ("season", I32),
                        ("league", I32)]),
        6: ("RemoveEntry", [("lb", TEXT), ("id", I64), ("platformFamily", ENUM_TEXT), ("cid", I64),
                            ("season", I32)]),
        7: ("SearchInActiveLeaderboards", [("id", I64), ("cid", I64), ("entityType", I32),
                                           ("platformFamily", ENUM_TEXT)]),
        8: ("Result", [("error", ERR), ("r", records(("pos", I32), ("league", I32), ("ref", OBJ_ID), ("key", TEXT),
                                                     ("rawScore", TEXT), ("score", F32)))]),
        9: ("ShortResult", [("error", ERR), ("r", records(("lbName", STEXT), ("season", I32), ("pos", I32),
                                                          ("league", I32), ("score", F32)))]),
        10: ("SizeResult", [("error", ERR), ("size", I32)]),
        11: ("AddRankedEventResult", [("error", ERR), ("result", record(("pos", I32), ("league", I32)))]),
        12: ("AddRankedEvent", LB_EVENT),
        13: ("GetRangeByScore", [("lb", TEXT), ("range", SCORE_RANGE), ("platformFamily", ENUM_TEXT),
                                 ("cid", I64), ("season", I32), ("league", I32)]),
    }),
    "ChatProto": (0xcd365356, 22, {
        1: ("UserPunished", [("accusedUid", I64), ("punisherUid", I64), ("until", I64), ("type", I32),
                             ("reason", I32)]),
        2: ("UserPunishmentCleared", [("accusedUid", I64), ("punisherUid", I64), ("type", I32)]),
        3: ("EraseUserMessages", [("accusedUid", I64)]),
        4: ("AuthRes", [("result", BOOL)]),
        5: ("ListChannelRes", [("channel", CHANNEL), ("uids", LIST_I64), ("nicks", capped(TEXT, UNCAPPED))]),
        6: ("ChannelNotify", [("channel", CHANNEL), ("type", U8), ("uid", I64)]),
        7: ("SystemMsg", [("text", CHAT_TEXT), ("flags", U8)]),
        8: ("SayMsg", [("channel", CHANNEL), ("from", I64)] + CHAT_LINE),
        9: ("WhisperMsg", [("from", I64)] + CHAT_LINE),
        10: ("WhisperToMsg", [("to", I64)] + CHAT_LINE),
        11: ("Muted", [("timeLeft", I64)]),
        12: ("AntispamNotice", []),
        13: ("Auth", [("token", AUTH_TOKEN), ("filterEnabled", BOOL), ("language", I32)]),
        14: ("JoinChannel", [("channel", CHANNEL)]),
        15: ("LeaveChannel", [("channel", CHANNEL)]),
        16: ("ListChannel", [("channel", CHANNEL)]),
        17: ("Say", [("channel", CHANNEL), ("text", CHAT_TEXT)]),
        18: ("Whisper", [("uid", I64), ("text", CHAT_TEXT)]),
        19: ("EnableObscFilter", [("enable", BOOL)]),
        20: ("UpdateNickname", [("uid", I64), ("nickName", NICK)]),
        21: ("UpdateLanguage", [("language", I32)]),
        22: ("UpdateBlockList", [("blockList", LIST_I64)]),
    }),
    "MMP": (0xeae2fc57, 10, {
        1: ("LeaveMM", [("playerUid", I64)]),
        2: ("MatchPlayers", [("record", MATCHMAKING_REQUEST)]),
        3: ("EnqueueCustomGame", [("lid", I64), ("customGameParams", CUSTOM_GAME_PARAMS)]),
        4: ("RemoveCustomGameFromQueue", [("lid", I64)]),
        5: ("StartInstanceTransfer", [("mmRegion", I32), ("params", INSTANCE_TRANSFER_PARAMS)]),
        6: ("Result", ERROR),
        7: ("ServerListUpdate", [("update", DS_SERVER_INFO), ("region", I32)]),
        8: ("ReportLoad", [("status", DS_FARM_LOAD)]),
        9: ("ServerListRemove", [("id", ADDRESS)]),
        10: ("CustomBrawlsUpdate", [("verifiedTimes", LIST_I64)]),
    }),
    "GameDataP": (0xb6524317, 2, {
        1: ("UpdateDataStorageResponse", [("dataStorages", PERSISTABLE_DATA)]),
    }),
    "SORegistryP": (0xc3444687, 6, {
        1: ("SOServiceHeartBeat", [("soService", ADDRESS), ("filter", OWN_FILTER)]),
        2: ("RefreshOwnage", [("list", OBJ_IDS)]),
        3: ("RemoveIfMine", [("obj", ADDRESS)]),
        4: ("FindOrCreate", [("obj", OBJ_ID), ("assignOwner", U8)]),
        5: ("Result", [("error", ERR), ("obj", ADDRESS)]),
        6: ("RefreshOwnageResult", [("error", ERR), ("notOwnerList", OBJ_IDS)]),
    }),
}
