// The per-world system of the on-foot characters: every character with a controller joins it. Before
// each physics step it runs the characters' pre-steps, after it their post-steps (each as a parallel
// loop on the task graph when the parallel option is on and enough characters take part, else one
// after another; the results are the same either way), and once per frame their updates. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Durnvale/Character/RagdollManager.h"

class DvCharacter;
class StatGroup;

// What a character's flocking reads of another: the state published after the last physics step.
// The characters' system copies it side by side before each pre-step, so that steps on many threads
// read one small block and not scattered parts of every character.
struct DvFlockMember {
  Vec3 position;
  Vec3 velocity;  // the wanted velocity
  u32 layerMask = 0;
  i32 relationshipGroup = 0;
  const DvCharacter* character = nullptr;
};

// The "CharacterData" statistics group (16 items), published once per frame by the characters'
// update; its item "updates" counts the character updates of the frame.
StatGroup& DvCharacterStats();

class DvCharacterUpdateSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  // More characters than this run their pre-steps in parallel.
  static constexpr u32 kParallelAbove = 8;
  // And their post-steps: one is about 25 ns (64 flocking characters took 1.5 us per physics step,
  // their pre-steps 45 us), less than a parallel loop costs to start and join below about a thousand.
  static constexpr u32 kParallelPostStepsAbove = 1024;

  DvCharacterUpdateSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Shutdown(EntityWorld&) override { m_characters.Clear(); }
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

  void PreStep(f32 dt);
  void PostStep(f32 dt);
  // Whether the last PreStep ran as a parallel loop.
  bool LastStepParallel() const { return m_lastParallel; }
  // The parallel option (on by default).
  bool m_parallel = true;
  // The world's death ragdolls.
  RagdollManager m_ragdolls;

 private:
  void Collect();
  EntityWorld* m_world = nullptr;
  Vector<u32> m_characters;  // entity handles
  Vector<DvCharacter*> m_live;
  Vector<DvFlockMember> m_flock;  // the live characters' published state, in the order of m_live
  bool m_lastParallel = false;
};
