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
