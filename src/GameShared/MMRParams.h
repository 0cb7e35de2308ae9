// Matchmaking rating parameters: the coefficients of the piecewise-linear rating-to-MMR map and the
// frustration meter's changes after battles and rests.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

class MMRParams final : public PersistableData {
 public:
  static constexpr i32 kDrop = -1;  // resets the meter; written as "drop"

  f32 a = 0.6f;
  f32 a2 = 1.0f;
  f32 a3 = 0.4f;
  f32 b = 1000.0f;
  f32 q = 2000.0f;
  f32 q2 = 7000.0f;
  f32 q3 = 20000.0f;
  i32 victory = 0;
  i32 defeat = 0;
  i32 draw = 0;
  i32 disconnect = 0;
  i32 leave = 0;
  i32 isDead = 0;
  i32 restBonus = 0;
  i32 restBonusTimeout = 0;  // seconds
  i32 helpNeededActivationValue = 0;
  Vector<SharedString> fmQueues;

  bool Load() override { return false; }  // the defaults pass reads gamedata/mmr_params.json
  // Stops at the first failing rule; its message replaces the report.
  bool Validate(String& errors) const override;
  // A section that is missing or not an object keeps its values; a coefficient missing from "coefs"
  // reads as 0.
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
