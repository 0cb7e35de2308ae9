// The per-world system of the on-foot characters: every character with a controller joins it. Before
// each physics step it runs the characters' pre-steps, after it their post-steps (each as a parallel
// loop on the task graph when the parallel option is on and enough characters take part, else one
// after another; the results are the same either way) and then moves each entity to its body, and
// once per frame their updates. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Durnvale/Character/RagdollManager.h"

class DvCharacter;
class StatGroup;

// What a character's flocking reads of another, published after the last physics step, in two
// blocks side by side: what the post-steps write on the workers (where each body ended) and what the
// main thread copies from the characters before each pre-step (rarely changed). Steps on many threads
// read these small blocks and not scattered parts of every character, and no line of them is written
// by both sides on every step.
struct DvFlockState {
  Vec3 position;
  Vec3 velocity;  // the wanted velocity
  Quat rotation;  // the body's, which the entity takes after the post-step
};
struct DvFlockKey {
  u32 layerMask = 0;
  i32 relationshipGroup = 0;
  const DvCharacter* character = nullptr;
  bool operator==(const DvFlockKey&) const = default;
};
struct DvFlock {
  Vector<DvFlockState> states;
  Vector<DvFlockKey> keys;  // in the order of `states`
};

// The "CharacterData" statistics group (16 items), published once per frame by the characters'
// update; its item "updates" counts the character updates of the frame.
StatGroup& DvCharacterStats();

class DvCharacterUpdateSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  // More characters than this run their pre- and post-steps in parallel.
  static constexpr u32 kParallelAbove = 8;

  DvCharacterUpdateSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Shutdown(EntityWorld&) override {
    m_characters.Clear();
    m_flockOrder.Clear();
    m_flockStale = true;
  }
  // The frame step (stage 0, phase 0): every character's update with the game time.
  void Update(const WorldSystemContext& context) override;
  // The ragdoll manager's synchronised count; the owner's figure on a remote view.
  void WriteNetState(BitStreamDelta& out) override { m_ragdolls.WriteNetState(out); }
  bool ReadNetState(BitStreamDelta& in, f64, f64) override { return m_ragdolls.ReadNetState(in, "the snapshot"); }

  // The world's system, null when the world has none.
  static DvCharacterUpdateSystem* Of(const EntityWorld* world);
  void Add(DvCharacter* character);
  void Remove(DvCharacter* character);
  u32 Count() const { return m_characters.Size(); }
  // The characters added, by handle (one may be gone already).
  const Vector<u32>& Handles() const { return m_characters; }

  void PreStep(f32 dt);
  void PostStep(f32 dt);
  // A character was placed from outside the steps: the flocking state is read from the characters again.
  void FlockStateChanged() { m_flockStale = true; }
  // Whether the last PreStep ran as a parallel loop.
  bool LastStepParallel() const { return m_lastParallel; }
  // The parallel option (on by default).
  bool m_parallel = true;
  // The world's death ragdolls.
  RagdollManager m_ragdolls;

 private:
  void Collect();
  bool RunParallel() const;
  void PublishFlock();
  EntityWorld* m_world = nullptr;
  Vector<u32> m_characters;  // entity handles
  Vector<DvCharacter*> m_live;
  DvFlock m_flock;                    // the live characters' published state, in the order of m_flockOrder
  Vector<DvCharacter*> m_flockOrder;  // the characters m_flock.states were written for
  Vector<u32> m_placements;           // each live character's placement count before its entity is synced
  bool m_flockStale = true;
  bool m_lastParallel = false;
};
