// The rules' game messages: group 166 with a code byte, and the two generic client requests 196 and 197
// (a 32-bit value after the group byte). Bit streams most significant bit first.
#pragma once
#include "Core/Base/Types.h"

class BitStream;

namespace Rules {
inline constexpr u32 kRulesMessage = 166;
inline constexpr u32 kClientRequest1 = 196;
inline constexpr u32 kClientRequest2 = 197;
inline constexpr u32 kPlayerComplaint = 187;
inline constexpr u32 kLastComplaintReason = 14;
enum RulesMessageCode : u32 {
  MSG_SCORE = 0,
  MSG_BATTLE_ACTIVE = 1,
  MSG_ROUND_END = 2,
  MSG_DEBRIEFING = 3,
  MSG_AFK_NOTE = 4,
  MSG_GAMEPLAY_EVENT = 5,
  MSG_MOB_SPAWN = 7,
  MSG_RACE_SUICIDE_NOTE = 8,
  MSG_RESPAWN_REQUEST = 6,
  MSG_HANGAR_VISITORS = 11,
  MSG_CHOOSE_CAR = 12,
  MSG_TEAM_LAST_CAR = 9,
  MSG_TIEBREAK_STARTED = 10,
  MSG_TIEBREAK_WAITING = 13,
  MSG_BOMB_CHARGED = 14,
  MSG_SENTENCE = 15,
};
// Commander sentences by kind (the sentence system's table runs 0..22).
inline constexpr u32 kSentenceFewEnemiesLeft = 12;
inline constexpr u32 kSentenceBombCharged = 16;
inline constexpr u32 kSentenceBombPlantedHalfTime = 17;
inline constexpr u32 kLastSentenceKind = 22;
// The network's reliability of rules messages.
inline constexpr u32 kReliable = 2;

// 166/5: the event's name (its characters and a zero byte), then the two values as compact integers.
void WriteGameplayEvent(BitStream& out, const char* name, u32 valueA, u32 valueB);
// 166/0: the reason byte, the player and the amount as compact integers, the flag byte (1).
void WriteScore(BitStream& out, i32 reason, u32 player, u32 amount);
// The network's reliability of the score message (the others go reliably).
inline constexpr u32 kScoreReliability = 1;
// 166/2: the winner, the win and finish reasons, the round wins of teams 1 and 2, 32 bits each.
void WriteRoundEnd(BitStream& out, i32 winner, i32 winReason, i32 finishReason, u32 winsTeam1, u32 winsTeam2);
// 166/4: the player as a compact integer, the seconds left as a 32-bit float.
void WriteAfkNote(BitStream& out, u32 player, f32 secondsLeft);
// 166/6, no payload.
void WriteRespawnRequest(BitStream& out);
// 166/12: the design index's low byte.
void WriteChooseCar(BitStream& out, u32 designIndex);
// 187 after its id: the reported and the reporting user ids (64 bits each), the reason byte, the
// details in the Dict bit form. False when the stream ends early or the details do not read.
struct PlayerComplaint {
  u64 reported = 0, reporter = 0;
  u32 reason = 0;
};
bool ReadPlayerComplaint(BitStream& in, PlayerComplaint& out, class Dict& details);
void WritePlayerComplaint(BitStream& out, const PlayerComplaint& complaint, const class Dict& details);
// 196 or 197 with the value.
void WriteClientRequest(BitStream& out, u32 group, u32 value);
}  // namespace Rules
