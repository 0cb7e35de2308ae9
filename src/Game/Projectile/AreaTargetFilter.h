// The test the damaging areas choose their targets with. It holds two entities, P (the area) and Q (its
// owner), and is asked about a hit entity and its root; true leaves the entity out.
//   - one destroyed, or being removed, is left out; a hit without root is kept;
//   - one marked as nobody's friend, or not a friend of Q, is kept (so everything when Q is gone);
//   - of Q's friends, one that is not a friend of P is left out, and without P all of them are;
//   - what is left is kept only when it is P or in P's parent chain, or has P in its own.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

class AreaTargetFilter {
 public:
  // Each null hook takes the live entities' answer: destroyed is the dead state flag, nobody's friend
  // the friendly-fire override of the setup flags, friends the relationship of the two entities.
  struct Hooks {
    bool (*destroyed)(const EngineEntity& e) = nullptr;
    bool (*nobodysFriend)(const EngineEntity& e) = nullptr;
    bool (*areFriends)(const EngineEntity& a, const EngineEntity& b) = nullptr;
  };
  static void SetHooks(const Hooks& hooks);

  EngineEntity* p = nullptr;
  EngineEntity* q = nullptr;
  bool operator()(EngineEntity* hit, EngineEntity* root) const;
};
