// How PvE enemies (mobs) scale to the players of a battle: per difficulty by the player's rating, the
// number of players and the bot list (PveMobScale), and in named sets that missions pick to scale mobs
// to each player alone (PersonalMobScale).
#pragma once
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

// One rating band: the multipliers of the damage a player below `rating` (exclusive) takes from mobs
// and deals to them.
struct RatingScaleBand {
  f32 incoming = 1.0f;
  f32 outgoing = 1.0f;
  i32 rating = 999999;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct MobScaleFactor {
  f32 damage = 1.0f;
  f32 health = 1.0f;
};

struct BotlistMobScale {
  SharedString name;
  f32 damage = 1.0f;
  f32 health = 1.0f;
};

struct PveDifficultyMobScale {
  Vector<RatingScaleBand> ratingBands;  // bounds increase
  Vector<MobScaleFactor> byPlayers;     // index: number of players - 1
  Vector<BotlistMobScale> byBotlist;
};

class PveMobScale final : public PersistableData {
 public:
  Vector<PveDifficultyMobScale> difficulties;  // index: battle difficulty
  Vector<f32> ammoRefill;                      // index: number of players - 1

  bool Load() override { return false; }  // the defaults pass reads its file
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

  // The first band of the difficulty (clamped to those there are) whose bound is above the rating;
  // null when there are no difficulties or no band qualifies.
  const RatingScaleBand* FindRatingBand(i32 difficulty, i32 rating) const;
  // Multiplies `damage` and `health` by the difficulty's record (clamped to those there are): with
  // `activePlayers` above 0 the entry for that many players (past the end: the last), then the first
  // bot-list entry named `botlist` (none for an empty name). Nothing without difficulties.
  void Apply(i32 difficulty, i32 activePlayers, const SharedString& botlist, f32& damage, f32& health) const;
};

struct PersonalMobScaleEntry {
  static constexpr u32 kPartySlots = 8;  // party sizes above 8 use the last
  Vector<RatingScaleBand> ratingBands;
  Vector<f32> healthScale;  // index: difficulty level - 1
  Vector<f32> damageScale;
  f32 partyIncoming[kPartySlots] = {};  // added to `incoming`, index: party size - 1
  f32 partyOutgoing[kPartySlots] = {};
  SharedString name;
};

class PersonalMobScale final : public PersistableData {
 public:
  Vector<PersonalMobScaleEntry> entries;

  bool Load() override { return false; }  // the defaults pass reads its file
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

  // The first entry of this name; null for none.
  const PersonalMobScaleEntry* Find(const SharedString& name) const;
};

// One side of a hit for the PvE damage scale: its player slot (-1: not a player), that player's rating
// and party size (the count value the mission sets index their additive terms by; 0: none).
struct PveHitSide {
  i32 player = -1;
  i32 rating = 0;
  i32 partySize = 0;
};
// The multiplier of damage from `attacker` to `target` in a PvE battle. Mob to player: the incoming
// factor of the rating band above the player's rating; player to mob: the outgoing factor by the
// attacker's rating; anything else 1. With a mission `key` the named set of `sets` replaces the
// difficulty's bands and adds its party term (capped at the eighth), clamped at 0; an unknown key or a
// battle that is not PvE (without a key) gives 1.
f32 PveDamageScale(const PveMobScale* scale, const PersonalMobScale* sets, i32 difficulty, bool pveBattle,
                   const SharedString& key, const PveHitSide& attacker, const PveHitSide& target);
