// A user record for tests that answers the blueprint questions with nothing (no bought or unlocked
// blueprints, no progress, no decks); tests derive from it and answer only what they look at.
#pragma once
#include "Game/WorldEntities/Services/UserServerObjects.h"

struct QuietKepUser : KepUserObject {
  u32 BoughtUserBlueprints() const override { return 0; }
  const u64* UnlockedBlueprints(u32& count) const override {
    count = 0;
    return nullptr;
  }
  i32 Progress() const override { return 0; }
  KepDeck* GetOrCreateDeck(i32) override { return nullptr; }
};
