// The requests a user's server object sends to the Leviathan service (`Leviathan`) and to the chat
// service (`ChatProto`), and small helpers that belong with them. Ids the sets count without a body
// here create nothing. `Leviathan::Send` carries a car design and waits for the car design record.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/SOServiceBodies.h"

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
  StaticString<59> nickName;
  static const SOFieldTable& Fields();
};

namespace Leviathan {
inline constexpr u32 kMsgSetId = 0x5be61eecu;
inline constexpr u32 kSignature = 0xc707b42au;
SO_MESSAGE_DEF(Leviathan, kMsgSetId, Return, 5, SOUserUidBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, ReceiveReward, 6, SOUserUidBody);
SO_MESSAGE_DEF(Leviathan, kMsgSetId, GetStatus, 9, SOUserUidBody);
SOMessageSet& Set();
}  // namespace Leviathan

namespace ChatProto {
inline constexpr u32 kMsgSetId = 0xcd365356u;
inline constexpr u32 kSignature = 0xcbac8bdfu;
SO_MESSAGE_DEF(ChatProto, kMsgSetId, UserPunished, 1, ChatUserPunishedBody);
SO_MESSAGE_DEF(ChatProto, kMsgSetId, UpdateNickname, 20, ChatUpdateNicknameBody);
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
