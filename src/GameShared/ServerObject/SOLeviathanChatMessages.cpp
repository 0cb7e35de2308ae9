#include "GameShared/ServerObject/SOLeviathanChatMessages.h"

SO_FIELDS(ChatUserPunishedBody, SOField<&ChatUserPunishedBody::accusedUid>("accusedUid"),
          SOField<&ChatUserPunishedBody::punisherUid>("punisherUid"), SOField<&ChatUserPunishedBody::until>("until"),
          SOField<&ChatUserPunishedBody::type>("type"), SOField<&ChatUserPunishedBody::reason>("reason"))
SO_FIELDS(ChatUpdateNicknameBody, SOField<&ChatUpdateNicknameBody::uid>("uid"),
          SOField<&ChatUpdateNicknameBody::nickName>("nickName"))

namespace {

constexpr auto kLeviathanRows = SOSparseRows<10>({
    SOMsg<Leviathan::Return>(),
    SOMsg<Leviathan::ReceiveReward>(),
    SOMsg<Leviathan::GetStatus>(),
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
