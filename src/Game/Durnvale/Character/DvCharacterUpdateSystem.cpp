#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"

#include "Core/Stats/Stats.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Durnvale/Character/DvCharacter.h"

DURN_RTTI_CLASS(DvCharacterUpdateSystem, EntityWorldSystem);

namespace {
struct StepJob final : ParallelForTask {
  StepJob(DvCharacter* const* characters, u32 count, f32 dt, bool pre)
      : ParallelForTask(count, 1, 0, "DvCharacterUpdateSystem"), m_characters(characters), m_dt(dt), m_pre(pre) {}
  void RunRange(u64 range, u32) override {
    for (u32 i = RangeBegin(range); i < RangeEnd(range); ++i) {
      if (m_pre)
        m_characters[i]->OnPhysicsPreStep(m_dt);
      else
        m_characters[i]->OnPhysicsPostStep(m_dt);
    }
  }
  DvCharacter* const* m_characters;
  f32 m_dt;
  bool m_pre;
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
  if (!world) return nullptr;
  for (EntityWorldSystem* s : world->Systems())
    if (s->IsA(s_class)) return static_cast<DvCharacterUpdateSystem*>(s);
  return nullptr;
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
  m_ragdolls.Update();
}

void DvCharacterUpdateSystem::PreStep(f32 dt) {
  Collect();
  m_flock.Clear();
  for (DvCharacter* c : m_live) {
    m_flock.PushBack(
        DvFlockMember{c->m_publishedPosition, c->m_publishedVelocity, c->m_layerMask, c->RelationshipGroup(), c});
    if (c->m_neighbours != &m_flock) c->m_neighbours = &m_flock;
  }
  m_lastParallel = m_parallel && g_taskGraph && m_live.Size() > kParallelAbove;
  if (m_lastParallel) {
    StepJob job(m_live.begin(), m_live.Size(), dt, true);
    TaskGraph::ForkJoin(g_taskGraph, &job);
    return;
  }
  for (DvCharacter* c : m_live) c->OnPhysicsPreStep(dt);
}

void DvCharacterUpdateSystem::PostStep(f32 dt) {
  Collect();
  if (m_parallel && g_taskGraph && m_live.Size() > kParallelPostStepsAbove) {
    StepJob job(m_live.begin(), m_live.Size(), dt, false);
    TaskGraph::ForkJoin(g_taskGraph, &job);
  } else {
    for (DvCharacter* c : m_live) c->OnPhysicsPostStep(dt);
  }
  // The entity side (scene, children) is not the steps' to touch.
  for (DvCharacter* c : m_live) {
    c->SyncFromController();
    c->PublishStepState();
  }
}
