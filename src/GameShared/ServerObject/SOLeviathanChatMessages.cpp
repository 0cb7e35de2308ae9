#include "GameShared/ServerObject/SOLeviathanChatMessages.h"

SO_FIELDS(LeviathanStats, SOField<&LeviathanStats::battles>("battles"), SOField<&LeviathanStats::wins>("wins"),
          SOField<&LeviathanStats::kills>("kills"), SOField<&LeviathanStats::totalDamage>("totalDamage"),
          SOField<&LeviathanStats::totalLifeTime>("totalLifeTime"),
          SOField<&LeviathanStats::battleCountCoef>("battleCountCoef"),
          SOField<&LeviathanStats::killsCoef>("killsCoef"),
          SOField<&LeviathanStats::averageDamageCoef>("averageDamageCoef"),
          SOField<&LeviathanStats::averageLifeTimeCoef>("averageLifeTimeCoef"),
          SOField<&LeviathanStats::winRateCoef>("winRateCoef"), SOField<&LeviathanStats::rewardPoints>("rewardPoints"),
          SOField<&LeviathanStats::rewardValue>("rewardValue"))
SO_FIELDS(LeviathanStatus, SOField<&LeviathanStatus::state>("state"), SOField<&LeviathanStatus::restTimer>("restTimer"),
          SOField<&LeviathanStatus::winCount>("winCount"), SOField<&LeviathanStatus::defeatCount>("defeatCount"),
          SOField<&LeviathanStatus::hash>("hash"), SOField<&LeviathanStatus::hasWeakResults>("hasWeakResults"),
          SOField<&LeviathanStatus::stats, SOFixedArray<LeviathanStats, LeviathanStatus::kStatsSlots>>("stats"),
          SOField<&LeviathanStatus::rewardValueToPoints>("rewardValueToPoints"),
          SOField<&LeviathanStatus::universalRating>("universalRating"),
          SOField<&LeviathanStatus::reward, SOList<ItemRef, SOItemRefText>>("reward"))
SO_FIELDS(LeviathanDescription, SOField<&LeviathanDescription::id>("id"),
          SOField<&LeviathanDescription::userUid>("userUid"), SOField<&LeviathanDescription::design>("design"),
          SOField<&LeviathanDescription::ownerName>("ownerName"),
          SOField<&LeviathanDescription::minUsersRating>("minUsersRating"),
          SOField<&LeviathanDescription::maxUsersRating>("maxUsersRating"),
          SOField<&LeviathanDescription::spawnCounter>("spawnCounter"))
SO_FIELDS(LeviathanBattleResult, SOField<&LeviathanBattleResult::userUid>("userUid"),
          SOField<&LeviathanBattleResult::leviathanId>("leviathanId"),
          SOField<&LeviathanBattleResult::victory>("victory"),
          SOField<&LeviathanBattleResult::damageDone>("damageDone"),
          SOField<&LeviathanBattleResult::lifeTime>("lifeTime"), SOField<&LeviathanBattleResult::kills>("kills"),
          SOField<&LeviathanBattleResult::difficulty>("difficulty"))
SO_FIELDS(LeviathanDescriptionResultBody, SOField<&LeviathanDescriptionResultBody::error>("error"),
          SOField<&LeviathanDescriptionResultBody::description>("description"))
SO_FIELDS(LeviathanStatusResultBody, SOField<&LeviathanStatusResultBody::error>("error"),
          SOField<&LeviathanStatusResultBody::status>("status"))
SO_FIELDS(LeviathanSendBody, SOField<&LeviathanSendBody::userUid>("userUid"),
          SOField<&LeviathanSendBody::design>("design"))
SO_FIELDS(LeviathanGetForBattleBody, SOField<&LeviathanGetForBattleBody::usersRating>("usersRating"))
SO_FIELDS(LeviathanSetBattleResultBody, SOField<&LeviathanSetBattleResultBody::result>("result"))
SO_FIELDS(ChatUserPunishedBody, SOField<&ChatUserPunishedBody::accusedUid>("accusedUid"),
          SOField<&ChatUserPunishedBody::punisherUid>("punisherUid"), SOField<&ChatUserPunishedBody::until>("until"),
          SOField<&ChatUserPunishedBody::type>("type"), SOField<&ChatUserPunishedBody::reason>("reason"))
SO_FIELDS(ChatUpdateNicknameBody, SOField<&ChatUpdateNicknameBody::uid>("uid"),
          SOField<&ChatUpdateNicknameBody::nickName>("nickName"))

namespace {

constexpr auto kLeviathanRows = SOSparseRows<10>({
    SOMsg<Leviathan::OperationResult>(),
    SOMsg<Leviathan::DescriptionResult>(),
    SOMsg<Leviathan::StatusResult>(),
    SOMsg<Leviathan::Send>(),
    SOMsg<Leviathan::Return>(),
    SOMsg<Leviathan::ReceiveReward>(),
    SOMsg<Leviathan::GetForBattle>(),
    SOMsg<Leviathan::SetBattleResult>(),
    SOMsg<Leviathan::GetStatus>(),
    SOMsg<Leviathan::Wipe>(),
});

constexpr auto kChatProtoRows = SOSparseRows<22>({
    SOMsg<ChatProto::UserPunished>(),
    SOMsg<ChatProto::UpdateNickname>(),
});

SO_MESSAGE_SET(g_leviathan, "Leviathan", Leviathan, kLeviathanRows);
SO_MESSAGE_SET(g_chatProto, "ChatProto", ChatProto, kChatProtoRows);

const LeviathanDifficulty kDifficulties[] = {
    {"leviathan_easy", 0},
    {"leviathan_medium", 1},
    {"leviathan_hard", 2},
};

const char* const kReportReasons[] = {
    "CHAT_FILTHY_LANGUAGE",
    "CHAT_INSULT",
    "CHAT_SPAM",
    "CHAT_OTHER",
    "BLUEPRINTS_FILTHY_LANGUAGE",
    "BLUEPRINTS_OBSCENE_CONTENT",
    "BATTLE_AFK",
    "BATTLE_CHEATING",
    "UNSPORTSMANLIKE",
    "SYS_CHEATING",
    "SYS_REQUEST_SPAM",
    "SYS_BATTLE_AFK",
    "SYS_WRONG_CAR_DESIGN",
    "SYS_VALHALLA_REPORT",
};

}  // namespace

SOMessageSet& Leviathan::Set() { return g_leviathan; }
SOMessageSet& ChatProto::Set() { return g_chatProto; }

const LeviathanDifficulty* LeviathanDifficulties(u32& count) {
  count = u32(sizeof kDifficulties / sizeof kDifficulties[0]);
  return kDifficulties;
}

const char* ReportReasonName(i32 reason) {
  constexpr i32 n = i32(sizeof kReportReasons / sizeof kReportReasons[0]);
  return reason >= 0 && reason < n ? kReportReasons[reason] : "";
}

SharedString GetBannerEmptyName() { return SharedString("BannerEmpty"); }
SharedString GetStampEmptyName() { return SharedString("StampEmpty"); }

SOObjId MakeCustomGameLobbyId(u64 objectId) { return SOMakeClassId(StringView("CustomGameLobby"), objectId); }
