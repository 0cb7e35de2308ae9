// The coefficients of the leviathan (PvE) battle rewards: per difficulty (easy, medium, hard) a kill
// multiplier, two divisors, a points-to-reward factor and a battle multiplier, then the bounds that
// turn a player's battle values into reward points. The built-in defaults leave the divisors at 0, so
// content must give all three difficulties to pass.
#pragma once
#include "GameShared/ServerObject/UserRoles.h"

struct LeviathanDifficultyParams {
  f32 killMult = 0.0f;
  f32 avgLifeTimeDiv = 0.0f;
  f32 avgDamageDiv = 0.0f;
  f32 pointsToReward = 0.0f;
  f32 battleMult = 0.1f;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct LeviathanSettingsData {
  static constexpr u32 kDifficulties = 3;  // "leviathan_easy", "leviathan_medium", "leviathan_hard"
  LeviathanDifficultyParams difficultyParams[kDifficulties];
  f32 maxBattleValue = 1.25f;
  f32 maxKillValue = 1.5f;
  f32 minDamageValue = 0.25f;
  f32 maxDamageValue = 2.0f;
  f32 minLifeTimeValue = 0.25f;
  f32 maxLifeTimeValue = 2.0f;
  f32 minWinRateValue = 0.25f;
  f32 valueToPoints = 10000.0f;
  // The first three elements of "difficultyParams" fill the entries; entries it does not give take the
  // entry defaults.
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
  // The message of the first rule that fails, or null.
  const char* FirstFault() const;
};

class LeviathanSettings final : public PersistableData {
 public:
  LeviathanSettingsData data;

  bool Load() override { return false; }  // the defaults pass reads its file
  // Stops at the first fault and reports only its message.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
