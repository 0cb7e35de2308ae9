// What the random collectables ask of the game around them: the level's random seed (level loading),
// the local player's slot and the collections a player owns (player records of the game network), the
// take-effect call to one player's client (the named remote calls), quest progress (the gameplay
// modes) and the back end's reward (the game services). Those owners fill it; without it nothing
// leaves the entity. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class EngineEntity;

class CollectableServices {
 public:
  virtual u32 LevelRandomSeed() const = 0;
  // -1 when this instance has no player (a dedicated server).
  virtual i32 LocalPlayerSlot() const = 0;
  virtual bool PlayerOwnsCollection(i32 slot, StringView collection) const = 0;
  // "EmitTakeEffectRpc" for `slot`'s client with the collectable's network id.
  virtual void SendTakeEffect(i32 slot, u32 networkId) = 0;
  // Quest objectives of kind 18.
  virtual void AddQuestProgress(i32 slot, EngineEntity* collectable) = 0;
  virtual void GiveExclusiveReward(i32 slot, StringView rewardItem, StringView collection) = 0;

  static CollectableServices* Get() { return s_instance; }
  static void Install(CollectableServices* services) { s_instance = services; }

 protected:
  ~CollectableServices() = default;

 private:
  static inline CollectableServices* s_instance = nullptr;
};
