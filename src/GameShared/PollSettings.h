// The polls the back end offers to players: each with an id, a time interval, a draw probability and a
// priority, questions and answers in several languages, and conditions on the player.
#pragma once
#include "Core/Containers/Vector.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/UserRoles.h"

// A question offers at most this many answers: the user object keeps a player's choice as a bit mask.
inline constexpr u32 kGamePollMaxAnswers = 32;

class GamePollContainer final : public PersistableData {
 public:
  Vector<GamePoll> polls;

  const GamePoll* Find(const SharedString& id) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
