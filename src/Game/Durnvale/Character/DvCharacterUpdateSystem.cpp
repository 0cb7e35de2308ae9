#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"

#include "Core/Stats/Stats.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"

DURN_RTTI_CLASS(DvCharacterUpdateSystem, EntityWorldSystem);

namespace {
// The whole post-step of a character on one thread: what its pre-step and the physics step wrote is
// read where it is, and the main thread reads back only the flocking block.
void FinishStep(DvCharacter* c, f32 dt, DvFlockState& state) {
  c->OnPhysicsPostStep(dt);
  c->SyncBodyRecord();
  c->PublishStepState(state);
}

struct StepJob final : ParallelForTask {
  StepJob(DvCharacter* const* characters, DvFlockState* states, u32 count, f32 dt)
      : ParallelForTask(count, 1, 0, "DvCharacterUpdateSystem"), m_characters(characters), m_states(states), m_dt(dt) {}
  void RunRange(u64 range, u32) override {
    for (u32 i = RangeBegin(range); i < RangeEnd(range); ++i) {
      if (m_states)
        FinishStep(m_characters[i], m_dt, m_states[i]);
      else
        m_characters[i]->OnPhysicsPreStep(m_dt);
    }
  }
  DvCharacter* const* m_characters;
  DvFlockState* m_states;  // null: the pre-steps
  f32 m_dt;
};
}  // namespace

DvCharacterUpdateSystem::DvCharacterUpdateSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 0, 0});
  m_replication.channelCount = 1;
  SetReplicationChannel(0, 1);  // on demand: the count goes out when it changes
  m_ragdolls.SetNetOwner(this);
}

DvCharacterUpdateSystem* DvCharacterUpdateSystem::Of(const EntityWorld* world) {
  return world ? world->FindSystem<DvCharacterUpdateSystem>() : nullptr;
}

void DvCharacterUpdateSystem::Add(DvCharacter* character) {
  const u32 h = character->Handle();
  for (u32 c : m_characters)
    if (c == h) return;
  m_characters.PushBack(h);
}

void DvCharacterUpdateSystem::Remove(DvCharacter* character) {
  const u32 h = character->Handle();
  for (u32 i = 0; i < m_characters.Size(); ++i) {
    if (m_characters[i] != h) continue;
    // Order is kept: the parallel and the serial steps visit the characters alike.
    m_characters.EraseAt(i);
    character->m_neighbours = nullptr;
    return;
  }
}

void DvCharacterUpdateSystem::Collect() {
  m_live.Clear();
  for (u32 h : m_characters) {
    DvCharacter* c = AsCharacter(EntityIdTable::Get(h));
    if (c && !c->IsRemoved()) m_live.PushBack(c);
  }
}

StatGroup& DvCharacterStats() {
  static StatGroup group;
  static const bool ready = (group.Init(StringView("CharacterData"), 0.0f, 16), true);
  (void)ready;
  return group;
}

void DvCharacterUpdateSystem::Update(const WorldSystemContext& context) {
  Collect();
  const f64 now = g_FrameTimer.gameTime;
  for (DvCharacter* c : m_live)
    if (!c->IsRemoved()) c->Update(context.dt, now);
  DvCharacterStats().Update();
  CharacterFigures().SettleShots(now);
  m_ragdolls.Update(now);
}

bool DvCharacterUpdateSystem::RunParallel() const {
  return m_parallel && g_taskGraph && m_live.Size() > kParallelAbove;
}

void DvCharacterUpdateSystem::PreStep(f32 dt) {
  Collect();
  const u32 n = m_live.Size();
  bool sameOrder = m_flockOrder.Size() == n;
  for (u32 i = 0; sameOrder && i < n; ++i) sameOrder = m_flockOrder[i] == m_live[i];
  if (m_flockStale || !sameOrder) {
    // Characters came, went or were placed: their published state is read again.
    m_flock.states.Resize(n);
    for (u32 i = 0; i < n; ++i) {
      const DvCharacter* c = m_live[i];
      m_flock.states[i] = DvFlockState{c->m_publishedPosition, c->m_publishedVelocity, Quat()};
    }
    m_flockOrder = m_live;
    m_flockStale = false;
  }
  m_flock.keys.Resize(n);
  for (u32 i = 0; i < n; ++i) {
    DvCharacter* c = m_live[i];
    // Written only when changed: the steps read these lines, and an unchanged line stays in their caches.
    const DvFlockKey key{c->m_layerMask, c->RelationshipGroup(), c};
    if (!(m_flock.keys[i] == key)) m_flock.keys[i] = key;
    if (c->m_neighbours != &m_flock) c->m_neighbours = &m_flock;
    const Vec3& scale = c->GetTransform().scale;
    if (!(c->m_stepScale == scale)) c->m_stepScale = scale;
  }
  m_lastParallel = RunParallel();
  if (m_lastParallel) {
    StepJob job(m_live.begin(), nullptr, n, dt);
    TaskGraph::ForkJoin(g_taskGraph, &job);
    return;
  }
  for (DvCharacter* c : m_live) c->OnPhysicsPreStep(dt);
}

void DvCharacterUpdateSystem::PostStep(f32 dt) {
  Collect();
  const u32 n = m_live.Size();
  m_placements.Resize(n);
  for (u32 i = 0; i < n; ++i) m_placements[i] = m_live[i]->m_placements;
  m_flock.states.Resize(n);
  m_flockOrder = m_live;
  m_flockStale = false;
  if (RunParallel()) {
    StepJob job(m_live.begin(), m_flock.states.begin(), n, dt);
    TaskGraph::ForkJoin(g_taskGraph, &job);
  } else {
    for (u32 i = 0; i < n; ++i) FinishStep(m_live[i], dt, m_flock.states[i]);
  }
  // The entity side (scene, children, hit shapes) is not the steps' to touch. A character placed
  // by another's move since its post-step takes its body as it is now, as when each took its own
  // place right after its post-step.
  for (u32 i = 0; i < n; ++i) {
    DvCharacter* c = m_live[i];
    if (c->m_placements == m_placements[i]) {
      c->TakeBodyPose(m_flock.states[i].position, m_flock.states[i].rotation);
    } else {
      c->SyncFromController();
      c->PublishStepState(m_flock.states[i]);
    }
  }
}
