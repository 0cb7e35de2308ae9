// Matchmaking A/B tests: each spreads the players of a queue over its test queues by a hash of the user
// id with the test's seed, optionally only for players past a frustration threshold or registered
// after a time.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

struct MmQueueAbTest {
  bool isEnabled = false;
  i32 seed = 0;
  Vector<SharedString> queues;  // the first is also the queue of players outside the test
  bool hasFrustrationThreshold = false;
  i32 frustrationThreshold = 0;
  bool hasMinRegistrationTime = false;
  i64 minRegistrationTime = 0;  // ms since 1970 UTC
  void ReadFromDict(const Dict& in);
  // The two optional values only when they are set.
  void WriteToDict(Dict& out) const;
};

class MmQueueAbTestContainer final : public PersistableData {
 public:
  Vector<MmQueueAbTest> tests;

  bool Load() override { return false; }
  // Disabled tests too; before the queue definitions have loaded every content is refused.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
