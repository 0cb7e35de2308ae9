/*
 * Describes how the Leviathan and chat messages are laid out and registers both message sets. Each
 * field table ties a struct's members to their Dict keys and, where the default form does not fit,
 * names the codec to use. The message rows gather the types declared in the header into the two
 * sets, which the rest of the program reaches through the `Set()` functions. A chat line's
 * decoration has its own hand-written codec, whose bit form and Dict form must each stay readable
 * by the matching reader. Small fixed tables and id helpers follow at the end.
 */
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"

#include <cstdio>

#include "Core/Colors/Color.h"
#include "Core/Utils/BitStream/BitStream.h"

// Rows follow the declaration order of the members, and the quoted text is the Dict key. A second
// template argument replaces the member's default codec: the cutting codecs for channel names and
// lines, item texts for `reward`, and `SOFlat` to put a `ChatLine`'s keys beside the message's
// own. Nicknames name no cutting codec, which is why they keep their full length. The three stats
// slots have a fixed count, so with twelve 32-bit words each they take 3 * 12 * 32 = 1152 bits
// even when they hold zeros.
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
SO_FIELDS(ChatPunishmentClearedBody, SOField<&ChatPunishmentClearedBody::accusedUid>("accusedUid"),
          SOField<&ChatPunishmentClearedBody::punisherUid>("punisherUid"),
          SOField<&ChatPunishmentClearedBody::type>("type"))
SO_FIELDS(ChatAccusedBody, SOField<&ChatAccusedBody::accusedUid>("accusedUid"))
SO_FIELDS(ChatMutedBody, SOField<&ChatMutedBody::timeLeft>("timeLeft"))
SO_FIELDS(ChatAuthResBody, SOField<&ChatAuthResBody::result>("result"))
SO_FIELDS(ChatEnableBody, SOField<&ChatEnableBody::enable>("enable"))
SO_FIELDS(ChatListChannelResBody, SOField<&ChatListChannelResBody::channel, ChatChannelCodec>("channel"),
          SOField<&ChatListChannelResBody::uids>("uids"),
          SOField<&ChatListChannelResBody::nicks, SOList<String>>("nicks"))
SO_FIELDS(ChatChannelNotifyBody, SOField<&ChatChannelNotifyBody::channel, ChatChannelCodec>("channel"),
          SOField<&ChatChannelNotifyBody::type>("type"), SOField<&ChatChannelNotifyBody::uid>("uid"))
SO_FIELDS(ChatSystemMsgBody, SOField<&ChatSystemMsgBody::text, ChatTextCodec>("text"),
          SOField<&ChatSystemMsgBody::flags>("flags"))
SO_FIELDS(ChatLine, SOField<&ChatLine::nick>("nick"), SOField<&ChatLine::flags>("flags"),
          SOField<&ChatLine::text, ChatTextCodec>("text"), SOField<&ChatLine::decoration>("decoration"))
SO_FIELDS(ChatSayMsgBody, SOField<&ChatSayMsgBody::channel, ChatChannelCodec>("channel"),
          SOField<&ChatSayMsgBody::from>("from"), SOField<&ChatSayMsgBody::line, SOFlat<ChatLine>>("line"))
SO_FIELDS(ChatWhisperMsgBody, SOField<&ChatWhisperMsgBody::from>("from"),
          SOField<&ChatWhisperMsgBody::line, SOFlat<ChatLine>>("line"))
SO_FIELDS(ChatWhisperToMsgBody, SOField<&ChatWhisperToMsgBody::to>("to"),
          SOField<&ChatWhisperToMsgBody::line, SOFlat<ChatLine>>("line"))
SO_FIELDS(ChatAuthBody, SOField<&ChatAuthBody::token>("token"), SOField<&ChatAuthBody::filterEnabled>("filterEnabled"),
          SOField<&ChatAuthBody::language>("language"))
SO_FIELDS(ChatChannelBody, SOField<&ChatChannelBody::channel, ChatChannelCodec>("channel"))
SO_FIELDS(ChatSayBody, SOField<&ChatSayBody::channel, ChatChannelCodec>("channel"),
          SOField<&ChatSayBody::text, ChatTextCodec>("text"))
SO_FIELDS(ChatWhisperBody, SOField<&ChatWhisperBody::uid>("uid"),
          SOField<&ChatWhisperBody::text, ChatTextCodec>("text"))
SO_FIELDS(ChatLanguageBody, SOField<&ChatLanguageBody::language>("language"))
SO_FIELDS(ChatBlockListBody, SOField<&ChatBlockListBody::blockList>("blockList"))

void SOCodec<ChatDecoration>::Write(const ChatDecoration& v, BitStream& s) {
  // Both parts must be unset for the short form. A colour without a prefix, or a prefix with
  // colour 0, still takes the long form.
  if (v.IsEmpty()) {
    s.WriteU8(0);
    return;
  }
  // The flag tells the reader that a prefix and a colour follow, in that order. Changing the order
  // here means changing `Read` as well, or the fields after the decoration are read from the wrong
  // bits.
  s.WriteU8(1);
  SOCodec<StaticString<32>>::Write(v.prefix, s);
  // The colour travels as a signed word with the same bits: 0xFFFF0000 goes out as -65536, and the
  // cast in `Read` turns it back.
  SOCodec<i32>::Write(i32(v.color), s);
}

void SOCodec<ChatDecoration>::Read(ChatDecoration& v, BitStream& s) {
  // Clearing first means that a reused object keeps no prefix or colour from an earlier line when
  // the flag is 0.
  v = ChatDecoration();
  u8 present = 0;
  SOCodec<u8>::Read(present, s);
  // Any flag other than 0 counts as present, although the writer sends only 0 or 1.
  if (!present) return;
  SOCutText<32>::Read(v.prefix, s);
  i32 color = 0;
  SOCodec<i32>::Read(color, s);
  v.color = u32(color);
}

void SOCodec<ChatDecoration>::ToDict(const ChatDecoration& v, Dict& d, const char* key) {
  // Unlike the bit form, an empty decoration is still written as an object here, with an empty
  // prefix and the colour "#00000000".
  Dict& out = d.GetOrAddDict(SharedStringKey(key));
  out.SetString("prefix", v.prefix.View());
  // The text needs 10 bytes: "#", eight hex digits and the terminator.
  char color[16];
  // Alpha moves from the front of the packed value to the end of the text, so 0x80FF4000 becomes
  // "#ff400080". The two-digit padding keeps each channel in its place when its value is below 16.
  std::snprintf(color, sizeof color, "#%02x%02x%02x%02x", unsigned(ColorRed(v.color)), unsigned(ColorGreen(v.color)),
                unsigned(ColorBlue(v.color)), unsigned(ColorAlpha(v.color)));
  out.SetString("color", color);
}

void SOCodec<ChatDecoration>::FromDict(ChatDecoration& v, const Dict& d, const char* key) {
  v = ChatDecoration();
  const Dict* in = d.FindDict(SharedStringKey(key));
  // With no object under the key, the decoration stays empty as reset above.
  if (!in) return;
  v.prefix = SOFixedTextFromDict(*in, "prefix");
  const DictValue* color = in->Find(SharedStringKey("color"));
  // A missing colour leaves 0 but keeps the prefix already read.
  if (!color) return;
  if (color->IsString()) {
    u32 packed = 0;
    // The parsed value is used only when the parser reports success, so a text it rejects gives 0
    // and not a partly filled result.
    v.color = ParseColor(StringView(color->ToCString()), packed) ? packed : 0;
  } else if (color->IsInt()) {
    // The conversion keeps the low 32 bits, so both -65536 and 4294901760 give 0xFFFF0000.
    v.color = u32(color->ToInt64());
  }
}

// `Shape` only lends its member types to the rows, and no decoration is ever stored in it. The
// rows and the table are static because the caller gets a pointer that must outlive the call.
const SOFieldTable* SOCodec<ChatDecoration>::Record() {
  struct Shape {
    String prefix;
    i32 color = 0;
  };
  static const SOFieldRow rows[] = {SOField<&Shape::prefix>("prefix"), SOField<&Shape::color>("color")};
  // Two rows, and a minimum of 8 bits instead of the sum of the rows, because an empty decoration
  // is the flag byte alone.
  static const SOFieldTable table{rows, 2, 8};
  return &table;
}

namespace {

// The ids run from 1 to 10 and each has its row here. A new message needs its definition in the
// header, a row here and a larger count.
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

// Ids 1 to 22, again without a gap. Joining, leaving and listing a channel share one body, so only
// the message id tells them apart.
constexpr auto kChatProtoRows = SOSparseRows<22>({
    SOMsg<ChatProto::UserPunished>(),
    SOMsg<ChatProto::UserPunishmentCleared>(),
    SOMsg<ChatProto::EraseUserMessages>(),
    SOMsg<ChatProto::AuthRes>(),
    SOMsg<ChatProto::ListChannelRes>(),
    SOMsg<ChatProto::ChannelNotify>(),
    SOMsg<ChatProto::SystemMsg>(),
    SOMsg<ChatProto::SayMsg>(),
    SOMsg<ChatProto::WhisperMsg>(),
    SOMsg<ChatProto::WhisperToMsg>(),
    SOMsg<ChatProto::Muted>(),
    SOMsg<ChatProto::AntispamNotice>(),
    SOMsg<ChatProto::Auth>(),
    SOMsg<ChatProto::JoinChannel>(),
    SOMsg<ChatProto::LeaveChannel>(),
    SOMsg<ChatProto::ListChannel>(),
    SOMsg<ChatProto::Say>(),
    SOMsg<ChatProto::Whisper>(),
    SOMsg<ChatProto::EnableObscFilter>(),
    SOMsg<ChatProto::UpdateNickname>(),
    SOMsg<ChatProto::UpdateLanguage>(),
    SOMsg<ChatProto::UpdateBlockList>(),
});

// The set objects are local to this file, and the `Set()` functions below hand out references to
// them.
SO_MESSAGE_SET(g_leviathan, "Leviathan", Leviathan, kLeviathanRows);
SO_MESSAGE_SET(g_chatProto, "ChatProto", ChatProto, kChatProtoRows);

// Each entry's index equals its position, so a lookup by position and one by `index` agree. Keep
// that when adding an entry.
const LeviathanDifficulty kDifficulties[] = {
    {"leviathan_easy", 0},
    {"leviathan_medium", 1},
    {"leviathan_hard", 2},
};

// The position is the reason number, from 0 to 13. Inserting or reordering names would change what
// existing numbers mean, so new ones belong at the end.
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

// Sets `count` to 3, taken from the table's size, and returns static storage that the caller must
// not free.
const LeviathanDifficulty* LeviathanDifficulties(u32& count) {
  count = u32(sizeof kDifficulties / sizeof kDifficulties[0]);
  return kDifficulties;
}

const char* ReportReasonName(i32 reason) {
  // The bound comes from the table, so an added name widens the accepted range by itself.
  constexpr i32 n = i32(sizeof kReportReasons / sizeof kReportReasons[0]);
  // Both ends are checked because the number is signed: -1 and 14 both give an empty text, so the
  // result is never null.
  return reason >= 0 && reason < n ? kReportReasons[reason] : "";
}

SharedString GetBannerEmptyName() { return SharedString("BannerEmpty"); }
SharedString GetStampEmptyName() { return SharedString("StampEmpty"); }

// The class name is part of the id, so code that builds or compares lobby ids has to use exactly
// this spelling.
SOObjId MakeCustomGameLobbyId(u64 objectId) { return SOMakeClassId(StringView("CustomGameLobby"), objectId); }
