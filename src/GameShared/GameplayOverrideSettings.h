// Per-gameplay overrides that the back end sets without a client update: countdown and car-pick
// durations, free PvE respawns, capture times, wave scores and the clan rating rules of a battle.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

// Clan PvP rating earned per performance of each action in a battle.
struct ClanPvpRatingSettings {
  i32 killsCoef = 0;
  i32 assistsCoef = 0;
  i32 captureCoef = 0;
  i32 deathCoef = 0;
  i32 detachCoef = 0;
  f32 victoryCoef = 1.0f;
  f32 minGameDurationSec = 60.0f;
  f32 maxGameDurationSec = 1200.0f;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct ClanPveLeviathanRatingSettings {
  InlineVector<i32, 3> scoreLeviathanKill;
  f32 minGameDurationSec = 60.0f;
  f32 maxGameDurationSec = 1200.0f;
  f32 mainScorePart = 0.7f;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct GameplayOverrideSettings {
  SharedString gameplayName;
  f32 countdownDuration = -1.0f;  // below 0: not overridden
  f32 pickCarDuration = 0.0f;
  i32 maxFreePveRespawns = -1;  // below 0: not overridden
  Vector<f32> captureTime;
  bool hasClanPvpRatingSettings = false;
  ClanPvpRatingSettings clanPvpRatingSettings;
  bool hasClanPveLeviathanRatingSettings = false;
  ClanPveLeviathanRatingSettings clanPveLeviathanRatingSettings;
  bool hasScoreCoeffPartDetachHelicopter = false;
  f32 scoreCoeffPartDetachHelicopter = 0.0f;
  Vector<i32> scoreForWave;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class GameplayOverrideSettingsContainer final : public PersistableData {
 public:
  // An entry under this name applies to every PvE gameplay.
  static constexpr const char* kAllPveGameplay = "AllPveGameplay";

  Vector<GameplayOverrideSettings> settings;

  // The first entry of that gameplay; null when it has none ("AllPveGameplay" only answers its own name).
  const GameplayOverrideSettings* Find(const SharedString& gameplay) const;
  // The same on the live storage; null without one.
  static const GameplayOverrideSettings* FindLive(const SharedString& gameplay);

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
