// Score: every gain goes through AddScore on the server, is shown where it belongs and reaches the
// clients as message 166/0; the clients read it (and the gameplay events) back.
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Gameplay/Rules/QuestObserver.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Gameplay/Objectives/GameplaySystems.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"

using namespace Rules;

namespace Rules {
// The cast turns a negative reason into a huge number, so one comparison covers both ends. The
// names follow the order of the reason values, and an unknown reason gives an empty text that can
// still be formatted.
const char* ScoreReasonName(i32 reason) {
  constexpr const char* kNames[SCORE_REASON_COUNT] = {"KILL",   "OBJECTIVE", "PART_DETACH",   "FIRST_DAMAGE",
                                                      "POINT_CAPTURE", "RACE_CHECKPOINT", "INTERCEPT", "SHIELD",
                                                      "SUPPORT_SPELL", "FINISH_PLACE"};
  return static_cast<u32>(reason) < SCORE_REASON_COUNT ? kNames[reason] : "";
}

// -1 keeps a reason off the HUD, here the race checkpoint and the finish place. Categories after
// the checkpoint therefore sit one lower than their reason: INTERCEPT is reason 6 but category 5.
i32 ScoreReasonHudCategory(i32 reason) {
  constexpr i32 kCategory[SCORE_REASON_COUNT] = {0, 1, 2, 3, 4, -1, 5, 6, 7, -1};
  return static_cast<u32>(reason) < SCORE_REASON_COUNT ? kCategory[reason] : -1;
}

// The field order and widths must match the MSG_SCORE case of CL_OnGameplayMessage. The reason is
// cut to a byte, so -1 travels as 255 and the reader treats it as unknown.
void WriteScore(BitStream& out, i32 reason, u32 player, u32 amount) {
  out.WriteUIntBits(kRulesMessage, 8);
  out.WriteUIntBits(MSG_SCORE, 8);
  out.WriteUIntBits(static_cast<u32>(reason) & 0xFFu, 8);
  out.WriteVarUInt32(player);
  out.WriteVarUInt32(amount);
  out.WriteUIntBits(1, 8);
}
}  // namespace Rules

// Books a gain in the player, round, reason and team totals, then tells the quest observer, shows
// it locally and broadcasts it. Zero and negative amounts are dropped, so the totals never fall
// here and the amount can be sent unsigned.
void GameplayRules_Kep::AddScore(i32 player, i32 amount, i32 reason) {
  if (amount <= 0) return;
  // Shields and support spells may credit nobody (-1): nothing is counted for a slot outside the table.
  if (player < 0 || player >= static_cast<i32>(kSlots)) {
    CORE_LOG(LOG_WARNING, "GameplayRules: score %d (%s) for player %d outside the table; ignored", amount,
             ScoreReasonName(reason), player);
    return;
  }
  const u32 slot = static_cast<u32>(player);
  PlayerStats& stats = m_playerStats[slot];
  stats.score += amount;
  // The last entry is the round being counted; before there is one, only the battle total grows.
  if (!roundsStats[slot].empty()) roundsStats[slot].back().score += amount;
  // An unknown reason still adds to the total, but would index past this array.
  if (static_cast<u32>(reason) < SCORE_REASON_COUNT) stats.scoreByReason[reason] += amount;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  // Only team deathmatch turns personal gains into team score here. The group limits also keep the
  // index inside teamScore.
  if (gameplayType == MODE_TEAM_DEATHMATCH && p.state == PlayerTable::PLAYER_ACTIVE && p.relationshipGroup >= 1 &&
      p.relationshipGroup <= kMaxTeam)
    teamScore[p.relationshipGroup] += amount;
  QuestObserver::OnScore(slot, amount);
  ShowScore(slot, amount, reason, true);
  if (GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer()) {
    // One message reused: a fresh stream would clear its inline buffer on every gain.
    BitStream& message = *m_scoreMessage;
    // Both positions go back to zero, or this message would be appended behind the previous one.
    message.bitsUsed = message.readOffset = 0;
    WriteScore(message, reason, slot, static_cast<u32>(amount));
    GNetworkSystem->Broadcast(kNetNoClient, message, 0, kScoreReliability, true);
  }
}

// Reached from AddScore and, on a client, from the MSG_SCORE message. The HUD shows only the local
// player's gains, while the combat log gets a line for any player.
void GameplayRules_Kep::ShowScore(u32 player, i32 amount, i32 reason, bool flag) {
  CORE_CHECK(player < kSlots);
  const GameplayHooks& hooks = Gameplay();
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  const i32 category = ScoreReasonHudCategory(reason);
  // Without a local player the slot is -1 and matches nobody. The flag matters for PART_DETACH
  // alone; other reasons pass true.
  if (static_cast<i32>(player) == local && category >= 0 && RulesExternal().hudScore)
    RulesExternal().hudScore(category, amount, reason == SCORE_PART_DETACH ? flag : true);
  if (CombatLog* log = CombatLog::Get()) {
    StaticString<256> line;
    line.Format("Score:\t\tplayer:%3d,\t\tnick:%20s,\t\tGot:%4d,\t\treason: %s", player,
                PlayerTable::At(player).name.c_str(), amount, ScoreReasonName(reason));
    log->EmitLine(COMBAT_LINE_SCORE, line.c_str());
  }
}

namespace score_notices {
// A zero-ended text of a message into `out` (cut to fit); false when the stream ends or the text does
// not fit before its end.
template <u32 N>
bool ReadText(BitStream& stream, char (&out)[N]) {
  u32 length = 0;
  // One place is kept for the ending zero. With N = 256 a text of 254 characters and its zero is
  // accepted, and a text of 255 fails.
  while (length + 1 < N) {
    const u8 c = stream.ReadU8Value();
    if (!stream.m_lastReadOK) break;
    if (c == 0) {
      out[length] = '\0';
      return true;
    }
    out[length++] = static_cast<char>(c);
  }
  // The buffer is ended even on failure, but the stream may then stand in the middle of the text,
  // so callers drop the message.
  out[length] = '\0';
  return false;
}
// Also the guard for Notice, which uses GNetworkSystem without checking it; call Notice only after
// this returned true.
bool ServingClients() {
  if (!GNetworkSystem || !GNetworkSystem->IsActive() || !GNetworkSystem->IsServer()) return false;
  for (u32 slot = 0; slot < GameplayRules_Kep::kSlots; ++slot)
    if (GNetworkSystem->IsClientConnected(slot)) return true;
  return false;
}
i32 LocalSlot() {
  const GameplayHooks& hooks = Gameplay();
  return hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
}
void PlaySentence(u32 kind) {
  if (RulesExternal().playCommanderSentenceKind) RulesExternal().playCommanderSentenceKind(kind);
}
// fieldBits is 0, 8 or 32 and must agree with what CL_OnGameplayMessage reads for the code: a byte
// for the last car, 32 bits for a sentence, nothing for the charged bomb.
void Notice(u32 code, i32 fieldBits, u32 field) {
  BitStream message;
  message.WriteUIntBits(kRulesMessage, 8);
  message.WriteUIntBits(code, 8);
  if (fieldBits == 8) message.WriteUIntBits(field & 0xFFu, 8);
  if (fieldBits == 32) message.WriteUInt32(field);
  GNetworkSystem->Broadcast(kNetNoClient, message, 0, kScoreReliability, true);
}
}  // namespace score_notices

// Runs on the server and again on each client that gets the message. A client is not serving, so
// it plays the sentence without sending the notice on.
void GameplayRules_Kep::NotifyTeamLastCar(i32 team) {
  const i32 local = score_notices::LocalSlot();
  const bool hasLocal = local >= 0 && local < static_cast<i32>(kSlots) &&
                        PlayerTable::At(static_cast<u32>(local)).state != PlayerTable::PLAYER_EMPTY;
  // With no local player, team 1 is taken as the local side, so only another team's last car
  // triggers the sentence.
  const i32 localTeam = hasLocal ? PlayerTable::At(static_cast<u32>(local)).relationshipGroup : 1;
  if (team != localTeam) score_notices::PlaySentence(kSentenceFewEnemiesLeft);
  if (score_notices::ServingClients()) score_notices::Notice(MSG_TEAM_LAST_CAR, 8, static_cast<u32>(team));
}

// Sends the sentence to clients and also plays it here for a local player; clients answer the
// message with PlayLocalSentence alone, so it does not echo.
void GameplayRules_Kep::BroadcastSentence(u32 kind) {
  if (score_notices::ServingClients()) score_notices::Notice(MSG_SENTENCE, 32, kind);
  PlayLocalSentence(kind);
}

void GameplayRules_Kep::NotifyBombCharged() {
  if (score_notices::ServingClients()) score_notices::Notice(MSG_BOMB_CHARGED, 0, 0);
  PlayLocalSentence(kSentenceBombCharged);
}

// Only an active local player hears the sentence. With no local slot, as on a server without its
// own player, nothing plays.
void GameplayRules_Kep::PlayLocalSentence(u32 kind) {
  const i32 local = score_notices::LocalSlot();
  if (local >= 0 && local < static_cast<i32>(kSlots) &&
      PlayerTable::At(static_cast<u32>(local)).state == PlayerTable::PLAYER_ACTIVE)
    score_notices::PlaySentence(kind);
}

void GameplayRules_Kep::SetHudScoreboardKind() const {
  i32 kind = -1;
  switch (gameplayType) {
    case MODE_ASSAULT:
    case MODE_CONQUER:
    case MODE_DOMINATION:
    case MODE_FIELD_BATTLE:
    case MODE_BOMBER_ASSAULT:
    case MODE_BOMB_PLANTING:
      kind = 0;
      break;
    case MODE_PVE_LEVIATHAN:
      kind = 2;
      break;
    case MODE_DEATHMATCH_RANDOM_DESIGN:
    case MODE_TEAM_DEATHMATCH:
      kind = 1;
      break;
    default:
      // A mode not listed leaves the HUD's present scoreboard untouched instead of sending -1.
      return;
  }
  if (RulesExternal().hudScoreboardKind) RulesExternal().hudScoreboardKind(kind);
}

// Handles one rules message from the server after its code was read. Fields are read in the order
// they were written, and the cases that read them here check the stream before acting, so a
// message cut short changes nothing. Unknown codes are ignored.
void GameplayRules_Kep::CL_OnGameplayMessage(u32 code, BitStream& stream) {
  switch (code) {
    case MSG_BATTLE_ACTIVE:
      SetHudScoreboardKind();
      break;
    case MSG_TEAM_LAST_CAR: {
      const u32 team = stream.ReadU8Value();
      if (!stream.m_lastReadOK) return;
      NotifyTeamLastCar(static_cast<i32>(team));
      break;
    }
    case MSG_TIEBREAK_STARTED:
      OnTiebreakStarted();
      break;
    case MSG_TIEBREAK_WAITING: {
      const u32 control = stream.ReadBitsValue(7);
      // m_lastReadOK speaks only for the latest read, so the first result is saved before the
      // second read replaces it.
      const bool read = stream.m_lastReadOK;
      const u32 conquer = stream.ReadBitsValue(7);
      if (!read || !stream.m_lastReadOK) return;
      OnTiebreakWaiting(static_cast<i32>(control), static_cast<i32>(conquer));
      break;
    }
    case MSG_BOMB_CHARGED:
      PlayLocalSentence(kSentenceBombCharged);
      break;
    case MSG_SENTENCE: {
      const u32 kind = stream.ReadUInt32Value();
      // The sentence table ends at 22: another kind from the server plays nothing.
      if (!stream.m_lastReadOK || kind > kLastSentenceKind) {
        CORE_LOG(LOG_WARNING, "GameplayRules: sentence message with kind %u dropped", kind);
        return;
      }
      PlayLocalSentence(kind);
      break;
    }
    case MSG_SCORE: {
      const u32 reason = stream.ReadU8Value();
      const u32 player = stream.ReadVarUInt32();
      const u32 amount = stream.ReadVarUInt32();
      const u32 flag = stream.ReadU8Value();
      if (!stream.m_allReadOk) {
        CORE_LOG(LOG_WARNING, "GameplayRules: score message cut short; ignored");
        return;
      }
      // The server names players of the table only.
      if (player >= kSlots) {
        CORE_LOG(LOG_WARNING, "GameplayRules: score message for player %u outside the table; ignored", player);
        return;
      }
      // The cap keeps the cast from turning negative: 0x80000000 would become a minus amount, and
      // is shown as 2147483647 instead.
      ShowScore(player, static_cast<i32>(amount > 0x7FFFFFFFu ? 0x7FFFFFFFu : amount), static_cast<i32>(reason),
                flag != 0);
      break;
    }
    case MSG_ROUND_END: {
      // Three signed and two unsigned 32-bit fields, read in a fixed order; a single check
      // afterwards covers all five.
      const i32 winner = stream.ReadInt32Value();
      const i32 reason = stream.ReadInt32Value();
      const i32 finish = stream.ReadInt32Value();
      const u32 wins1 = stream.ReadUInt32Value();
      const u32 wins2 = stream.ReadUInt32Value();
      if (!stream.m_allReadOk) {
        CORE_LOG(LOG_WARNING, "GameplayRules: round end message cut short; ignored");
        return;
      }
      NotifyRoundEnd(winner, reason, finish, wins1, wins2);
      break;
    }
    case MSG_DEBRIEFING:
      CL_ApplyDebriefing(stream);
      break;
    case MSG_AFK_NOTE: {
      const u32 player = stream.ReadVarUInt32();
      const f32 left = stream.ReadFloat();
      // A NaN or infinite time would pass an ordinary read check, so it is refused separately.
      if (!stream.m_allReadOk || player >= kSlots || !std::isfinite(left)) {
        CORE_LOG(LOG_WARNING, "GameplayRules: idle note cut short or out of range; ignored");
        return;
      }
      SendAfkNote(player, left);
      break;
    }
    case MSG_RACE_SUICIDE_NOTE:
      SendRaceSuicideNote();
      break;
    case MSG_MOB_SPAWN: {
      const u32 index = stream.ReadVarUInt32();
      char owner[256];
      const bool ended = score_notices::ReadText(stream, owner);
      const u64 packed = stream.Read64Value();
      // An unknown definition announces nothing.
      if (!ended || !stream.m_allReadOk || index > 0x7FFFFFFFu || !MobDefAt(static_cast<i32>(index))) {
        CORE_LOG(LOG_WARNING, "GameplayRules: mob spawn message cut short or of an unknown mob (%u); ignored", index);
        return;
      }
      AnnounceMobSpawn(static_cast<i32>(index), owner, ShortVec3::Unpack(packed));
      break;
    }
    case MSG_GAMEPLAY_EVENT: {
      char name[256];
      // A name that does not fit the buffer with its zero fails here, and the event is not raised
      // under a shortened name.
      const bool ended = score_notices::ReadText(stream, name);
      const u32 a = stream.ReadVarUInt32();
      const u32 b = stream.ReadVarUInt32();
      if (!ended || !stream.m_allReadOk) {
        CORE_LOG(LOG_WARNING, "GameplayRules: gameplay event message cut short or too long; ignored");
        return;
      }
      RaiseGameplayEvent(name, a, b);
      break;
    }
    default:
      break;
  }
}
