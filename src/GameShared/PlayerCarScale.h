// How tough the parts of a player's car are by the car's rating, each part's rarity and the number of
// players: named scales, each a list of steps by increasing rating.
#pragma once
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

struct PlayerCarScaleStep {
  static constexpr u32 kRarities = 7;  // "BASE" 0 .. "EXOTIC" 6
  i32 rating = 999999;                 // the step applies below this rating
  f32 weaponHealthMul[kRarities] = {};
  f32 wheelHealthMul[kRarities] = {};
  Vector<f32> numPlayersScale;  // index: number of players
};

struct PlayerCarScaleEntry {
  SharedString name;
  Vector<PlayerCarScaleStep> steps;
};

class PlayerCarScaleContainer final : public PersistableData {
 public:
  Vector<PlayerCarScaleEntry> entries;

  bool Load() override { return false; }  // the defaults pass reads its file
  // Ratings must strictly increase within each scale.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

  // The first step, of the first scale of this name, whose rating is above the given one; null when
  // none qualifies.
  const PlayerCarScaleStep* FindStep(const SharedString& name, i32 rating) const;
};
