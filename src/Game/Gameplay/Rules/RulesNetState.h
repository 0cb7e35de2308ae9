// The rules' replicated state: the part of the battle rules every client's HUD, score tables and timers
// show, sent inside each snapshot and delta-coded against the record the client acknowledged last.
// `RulesNetRecord` holds one record in its wire form; the rules capture it (server), walk it through a
// `BitStreamDelta` in one fixed order, and apply it (client). The walk is one function for both ends,
// so the two cannot drift apart; the layout is written down in docs/rules-state-format.md.
//
// A record read that fails applies nothing: the client keeps what it held and the snapshot system
// decides from the delta's failed flag what to do with the snapshot.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

namespace Rules {
struct RulesNetPlayer {
  u8 kills = 0, assists = 0;
  u32 score = 0, partsDetached = 0, mobPartsDetached = 0;
  u32 partsDetachedNotImportant = 0, mobPartsDetachedNotImportant = 0;
  u32 partsDetachedByCategory[3] = {}, mobPartsDetachedByCategory[3] = {};  // modules, weapons, movers
  f32 ratingDelta = 0.0f, damageReceived = 0.0f;
  u32 definition = 0;       // gameplay modifier entry + 1, 0 none
  u32 spectateTarget = 0;   // the raw value (-1 as 0xFFFFFFFF)
  u8 musicState = 0, checkpointsPassed = 0;
  u8 picked = 0;            // pickedDesignIndex + 1
  u8 eliminated = 0, currentPlace = 0;
  bool outOfRespawns = false, respawnPending = false;
  f32 respawnTime = 0.0f;   // absolute server frame time, 0 not set

  friend bool operator==(const RulesNetPlayer&, const RulesNetPlayer&) = default;
};

struct RulesNetRecord {
  static constexpr u32 kMaxOffers = 255;

  u32 battleState = 0;
  u32 winnerTeam = 0, winReason = 0, finishReason = 0;
  RulesNetPlayer players[32];
  f32 countdownLeft = 0.0f;  // seconds
  f32 timerEnd = 0.0f, stateTimer = 0.0f, noCarsDeadline = 0.0f;  // absolute server frame times
  bool noCarsPending = false;
  u8 roundNumber = 0;
  u8 customGameKind = 0;
  bool customPickFlag = false, playerDesignFixedOrder = false;
  u32 maxBlueprintOwners = 0;
  u8 mapBound[16] = {};
  u32 bombCarrierSlot = 0, bombEntity = 0;  // network id + 1
  u8 bombState = 0;
  u32 teamScore[2] = {};
  u8 teamAddPoints[2] = {}, overtimeCount = 0;
  u8 offerCount = 0;
  u8 offers[kMaxOffers] = {};
  u32 objectiveEntity[2] = {};  // network id + 1
  u16 objectiveFractionA[2] = {}, objectiveFractionB[2] = {};
  u8 raceCheckpointsTotal = 0;
  u8 tiebreakFlags = 0;  // bit 0 sudden-death tiebreaker, bit 1 auto respawn disabled
  bool tiebreakerRunning = false;
  f32 tiebreakerPointTime = 0.0f, tiebreakerEnd = 0.0f;
  bool allowFreeObserverMode = false;

  // Which conditional steps the record carries (set by the walk).
  bool hasSpectate = false, hasBomb = false, hasTeamScores = false, hasPickList = false, hasOffers = false;
  bool hasObjectives = false, hasPlaces = false, hasRace = false, hasPool = false, hasRespawns = false;

  friend bool operator==(const RulesNetRecord&, const RulesNetRecord&) = default;
};

// A fraction of the team objectives in 16 bits: trunc(f * 65535 + 0.5), f below 0 (or not a number)
// as 0; above 1 is a broken invariant.
u16 PackObjectiveFraction(f32 f);
inline f32 UnpackObjectiveFraction(u16 v) { return static_cast<f32>(v) / 65535.0f; }
}  // namespace Rules
