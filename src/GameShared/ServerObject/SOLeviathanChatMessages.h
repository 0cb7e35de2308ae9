// The sets of the Leviathan service (`Leviathan`: players hand their designs over as bosses, battle
// servers ask which to field) and of the chat service (`ChatProto`), with the records they carry and
// small helpers that belong with them. Ids the sets count without a body here create nothing.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Text/String.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/SOServiceBodies.h"

// One slot of a leviathan's statistics: twelve 32-bit words.
struct LeviathanStats {
  i32 battles = 0;
  i32 wins = 0;
  i32 kills = 0;
  f32 totalDamage = 0;
  f32 totalLifeTime = 0;
  f32 battleCountCoef = 0;
  f32 killsCoef = 0;
  f32 averageDamageCoef = 0;
  f32 averageLifeTimeCoef = 0;
  f32 winRateCoef = 0;
  f32 rewardPoints = 0;
  i32 rewardValue = 0;
  static const SOFieldTable& Fields();
};

// A player's leviathan as the service reports it; the meaning of `state` and of the three stats slots
// is the service's. An empty reward list takes 1418 bits.
struct LeviathanStatus {
  static constexpr u32 kStatsSlots = 3;
  i32 state = 0;
  i64 restTimer = 0;
  i32 winCount = 0;
  i32 defeatCount = 0;
  i32 hash = 0;
  bool hasWeakResults = false;
  LeviathanStats stats[kStatsSlots];
  f32 rewardValueToPoints = 0;
  i32 universalRating = 0;
  Vector<ItemRef> reward;  // item texts in a Dict
  static const SOFieldTable& Fields();
};

// A leviathan offered for a battle of players within the rating bounds.
struct LeviathanDescription {
  i64 id = 0;
  i64 userUid = 0;
  CarDesign design;
  String ownerName;
  i32 minUsersRating = 0;
  i32 maxUsersRating = 0;
  i32 spawnCounter = 0;
  static const SOFieldTable& Fields();
};

struct LeviathanBattleResult {
  i64 userUid = 0;
  i64 leviathanId = 0;
  bool victory = false;
  f32 damageDone = 0;
  f32 lifeTime = 0;
  i32 kills = 0;
  i32 difficulty = 0;
  static const SOFieldTable& Fields();
};

struct LeviathanDescriptionResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  Vector<LeviathanDescription> description;
  static const SOFieldTable& Fields();
};

struct LeviathanStatusResultBody {
  ErrorCode error = ErrorCode::GENERIC;
  LeviathanStatus status;
  static const SOFieldTable& Fields();
};

struct LeviathanSendBody {
  i64 userUid = 0;
  CarDesign design;
  static const SOFieldTable& Fields();
};

// The same bits as ChatProto::UpdateLanguage.
struct LeviathanGetForBattleBody {
  i32 usersRating = 0;
  static const SOFieldTable& Fields();
};

struct LeviathanSetBattleResultBody {
  Vector<LeviathanBattleResult> result;
  static const SOFieldTable& Fields();
};

// Chat texts: a channel name of 64 characters, a nickname of 59, a line of 4096. The bit-stream
// reader keeps one character less of channel names and lines; nicknames keep all 59 in both forms, as
// the user objects that send them expect.
using ChatChannelName = StaticString<64>;
using ChatNickname = StaticString<59>;
using ChatText = StaticString<4096>;
using ChatChannelCodec = SOCutText<64>;
using ChatTextCodec = SOCutText<4096>;

// The decoration of a chat line: a prefix shown before it and a colour (0xAARRGGBB).
struct ChatDecoration {
  StaticString<32> prefix;  // the bit-stream reader keeps 31
  u32 color = 0;
  bool IsEmpty() const { return prefix.Length() == 0 && color == 0; }
};

// Bits: one byte 0 for an empty decoration; else one byte 1, the prefix and the colour (32 bits).
// Dict: an object with "prefix" and "color" as "#rrggbbaa". A "color" text is read by the colour
// parser (a named colour, three or four decimal bytes, or the "#" form written here); an integer is the
// packed value; anything else is 0.
template <>
struct SOCodec<ChatDecoration> {
  static constexpr SOFieldKind kKind = SOFieldKind::RECORD;
  static void Write(const ChatDecoration& v, BitStream& s);
  static void Read(ChatDecoration& v, BitStream& s);
  static void ToDict(const ChatDecoration& v, Dict& d, const char* key);
  static void FromDict(ChatDecoration& v, const Dict& d, const char* key);
  // The Dict keys, and the fewest bits: the flag byte.
  static const SOFieldTable* Record();
};

struct ChatUserPunishedBody {
  i64 accusedUid = 0;
  i64 punisherUid = 0;  // 0 when the back end itself punishes
  i64 until = 0;        // server time at which the punishment ends
  i32 type = 0;         // 0 ban, 1 and 2 mutes (2 voice)
  i32 reason = 0;
  static const SOFieldTable& Fields();
};

struct ChatUpdateNicknameBody {
  i64 uid = 0;
  ChatNickname nickName;
  static const SOFieldTable& Fields();
};

struct ChatPunishmentClearedBody {
  i64 accusedUid = 0;
  i64 punisherUid = 0;
  i32 type = 0;
  static const SOFieldTable& Fields();
};

// The same bits as ChatMutedBody.
struct ChatAccusedBody {
  i64 accusedUid = 0;
  static const SOFieldTable& Fields();
};

struct ChatMutedBody {
  i64 timeLeft = 0;
  static const SOFieldTable& Fields();
};

// The same bits as ChatEnableBody.
struct ChatAuthResBody {
  bool result = false;
  static const SOFieldTable& Fields();
};

struct ChatEnableBody {
  bool enable = false;
  static const SOFieldTable& Fields();
};

// Members of a channel: uids and nicknames in matching order.
struct ChatListChannelResBody {
  ChatChannelName channel;
  Vector<i64> uids;
  Vector<String> nicks;
  static const SOFieldTable& Fields();
};

struct ChatChannelNotifyBody {
  ChatChannelName channel;
  u8 type = 0;  // the client acts on 0, 1, 2, 3 and 9
  i64 uid = 0;
  static const SOFieldTable& Fields();
};

struct ChatSystemMsgBody {
  ChatText text;
  u8 flags = 0;
  static const SOFieldTable& Fields();
};

// A chat line as the service hands it on: its keys sit beside the message's own.
struct ChatLine {
  ChatNickname nick;
  u8 flags = 0;  // the service's; passed on to the chat window
  ChatText text;
  ChatDecoration decoration;
  static const SOFieldTable& Fields();
};

struct ChatSayMsgBody {
  ChatChannelName channel;
  i64 from = 0;
  ChatLine line;
  static const SOFieldTable& Fields();
};

// A received whisper; the echo to its sender has the same bits with the addressee in "to".
struct ChatWhisperMsgBody {
  i64 from = 0;
  ChatLine line;
  static const SOFieldTable& Fields();
};

struct ChatWhisperToMsgBody {
  i64 to = 0;
  ChatLine line;
  static const SOFieldTable& Fields();
};

struct ChatAuthBody {
  SOLoginToken token;
  bool filterEnabled = false;
  i32 language = 0;
  static const SOFieldTable& Fields();
};

struct ChatChannelBody {
  ChatChannelName channel;
  static const SOFieldTable& Fields();
};

struct ChatSayBody {
  ChatChannelName channel;
  ChatText text;
  static const SOFieldTable& Fields();
};

struct ChatWhisperBody {
  i64 uid = 0;
  ChatText text;
  static const SOFieldTable& Fields();
};

// The same bits as LeviathanGetForBattleBody.
struct ChatLanguageBody {
  i32 language = 0;
  static const SOFieldTable& Fields();
};

// The same bits as MMP::CustomBrawlsUpdate.
struct ChatBlockListBody {
  Vector<i64> blockList;
  static const SOFieldTable& Fields();
};

namespace Leviathan {
inline constexpr u32 kMsgSetId = 0x5be61eecu;
inline constexpr u32 kSignature = 0xc707b42au;
SO_MESSAGE_DEF(Leviathan, kMsgSetId, OperationResult, 1, SOErrorBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, DescriptionResult, 2, LeviathanDescriptionResultBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, StatusResult, 3, LeviathanStatusResultBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, Send, 4, LeviathanSendBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, Return, 5, SOUserUidBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, ReceiveReward, 6, SOUserUidBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, GetForBattle, 7, LeviathanGetForBattleBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, SetBattleResult, 8, LeviathanSetBattleResultBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, GetStatus, 9, SOUserUidBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, Wipe, 10, SOEmptyBody);
SOMessageSet& Set();
}  // namespace Leviathan

namespace ChatProto {
inline constexpr u32 kMsgSetId = 0xcd365356u;
inline constexpr u32 kSignature = 0xcbac8bdfu;
SO_MESSAGE_DEF(ChatProto, kMsgSetId, UserPunished, 1, ChatUserPunishedBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, UserPunishmentCleared, 2, ChatPunishmentClearedBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, EraseUserMessages, 3, ChatAccusedBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, AuthRes, 4, ChatAuthResBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, ListChannelRes, 5, ChatListChannelResBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, ChannelNotify, 6, ChatChannelNotifyBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, SystemMsg, 7, ChatSystemMsgBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, SayMsg, 8, ChatSayMsgBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, WhisperMsg, 9, ChatWhisperMsgBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, WhisperToMsg, 10, ChatWhisperToMsgBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, Muted, 11, ChatMutedBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, AntispamNotice, 12, SOEmptyBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, Auth, 13, ChatAuthBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, JoinChannel, 14, ChatChannelBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, LeaveChannel, 15, ChatChannelBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, ListChannel, 16, ChatChannelBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, Say, 17, ChatSayBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, Whisper, 18, ChatWhisperBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, EnableObscFilter, 19, ChatEnableBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, UpdateNickname, 20, ChatUpdateNicknameBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, UpdateLanguage, 21, ChatLanguageBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, UpdateBlockList, 22, ChatBlockListBody);
SOMessageSet& Set();
}  // namespace ChatProto

// The Leviathan difficulties by index: "leviathan_easy", "leviathan_medium", "leviathan_hard".
struct LeviathanDifficulty {
  const char* name;
  u32 index;
};
const LeviathanDifficulty* LeviathanDifficulties(u32& count);

// The name of a player report reason 0..13 ("CHAT_FILTHY_LANGUAGE" ... "SYS_VALHALLA_REPORT"), else "".
const char* ReportReasonName(i32 reason);

// The interned names of the empty banner and the empty stamp.
SharedString GetBannerEmptyName();
SharedString GetStampEmptyName();

// The server-object id of the custom-game lobby with that object id.
SOObjId MakeCustomGameLobbyId(u64 objectId);
