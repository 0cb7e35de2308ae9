/*
 * Answers route requests with a single search shared by all components. Update first turns each
 * kRequested component into one in progress, taken up at once or queued. It then publishes a
 * finished request, takes the next from the queue and runs search steps within the time budget.
 * m_currentRequest, m_blocked, m_start and m_finish describe the request in hand and must stay as
 * they are from ProcessRequest until PublishResult. Rebuilding or destroying the mesh puts that
 * request back in the queue, and SearchNow borrows the same state only while no request holds it.
 */
#include "Game/WorldEntities/Nav3dManager.h"

#include <algorithm>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Time/Timer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/GameWorldSystems.h"

DURN_RTTI_CLASS(Nav3dManager, EntityWorldSystem);

namespace nav3dmanager_detail {

bool EntityPosition(EntityHandle handle, Vec3& out) {
  EngineEntity* e = EntityIdTable::Get(handle);
  if (!e) return false;
  out = e->GetTransform().position;
  return true;
}

Vec3 ClampInto(const Vec3& p, const Aabb& b) {
  return Vec3(std::fmin(std::fmax(p.x, b.min.x), b.max.x), std::fmin(std::fmax(p.y, b.min.y), b.max.y),
              std::fmin(std::fmax(p.z, b.min.z), b.max.z));
}

}  // namespace nav3dmanager_detail

using namespace nav3dmanager_detail;

namespace {
// A slot back to a fresh component whose lists keep their storage for the next entity's routes
// (drones come and go all battle).
void ResetKeepingLists(Nav3dComponent& c) {
  // The lists are moved out first, because assigning a fresh component over c would replace them
  // and lose their storage.
  Vector<u32> portals(std::move(c.portalRoute));
  NavRoute points(std::move(c.points));
  portals.Clear();
  points.Clear();
  points.SetNavMeshType(0);
  c = Nav3dComponent{};
  c.portalRoute = std::move(portals);
  c.points = std::move(points);
}
}  // namespace

void Nav3dComponent::Cancel() {
  if (owner) owner->CancelComponent(*this);
}

// An immediate search goes through the same ProcessRequest and PublishResult as a queued one, so
// it may run only while the shared search is free. Found points are appended to out, which is not
// cleared first.
bool Nav3dComponent::SearchNow(const Vec3& finish, NavRoute& out) {
  if (!owner) return false;
  Nav3dManager& m = *owner;
  // If this component's own request is the current one, this frees the search and the check below
  // can pass. It also zeroes excludeFlags, so the search runs with none.
  Cancel();
  targetPosition = finish;
  targetKind = kTargetPosition;
  // PublishResult checks for this state before it marks the component done.
  state = kInProgress;
  bool ran = false;
  if (m.m_search.IsUsable() && !m.m_search.Searching() && m.m_currentRequest < 0) {
    // The reserved shared lists stand in for the component's own while the result is written, and
    // go back emptied but with their storage.
    std::swap(portalRoute, m.m_nowPortals);
    std::swap(points, m.m_nowPoints);
    m.ProcessRequest(slot);
    // An unblocked line has started no search. PublishResult then writes just the two ends.
    if (m.m_blocked) m.m_search.Run(Nav3dManager::kSearchNowSteps);
    // A search cut at the cap publishes as not found.
    if (m.m_search.Searching()) m.m_search.Stop();
    m.PublishResult();
    m.m_currentRequest = -1;
    for (u32 i = 0; i < points.Size(); ++i) out.Add(Vec4(points[i].position), points[i].flags, points[i].link);
    portalRoute.Clear();
    points.Clear();
    std::swap(portalRoute, m.m_nowPortals);
    std::swap(points, m.m_nowPoints);
    ran = true;
  }
  // Reached on both paths, so the target written above never stays behind as a pending request.
  Cancel();
  return ran;
}

// Cancel leaves start and startGiven alone, so the flag survives the cancel inside the other
// overload. It is lowered afterwards so that later requests start from the entity again.
bool Nav3dComponent::SearchNow(const Vec3& from, const Vec3& finish, NavRoute& out) {
  startGiven = true;
  start = from;
  const bool ran = SearchNow(finish, out);
  startGiven = false;
  return ran;
}

Nav3dManager::Nav3dManager() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 0, 0});
  // Slot 0 is a valid index, so -1 marks the end of a chain.
  for (i32& b : m_buckets) b = -1;
  for (i32& n : m_next) n = -1;
  m_positionOf = &EntityPosition;
}

// The mesh may be gone by now: the stop hook has already taken the notifications out of it.
Nav3dManager::~Nav3dManager() = default;

Nav3dManager* Nav3dManager::Of(const EntityWorld* world) { return world ? world->FindSystem<Nav3dManager>() : nullptr; }

void Nav3dManager::Initialize(EntityWorld& world) { Attach(world.FindSystem<NavMesh3d>()); }

// The old mesh is told to forget this manager before the new one is taken, and passing null only
// detaches. A mesh that is already ready has sent its creation notice before, so the search is set
// up here.
void Nav3dManager::Attach(NavMesh3d* mesh) {
  if (m_mesh) {
    m_mesh->SetOnCreated(nullptr, nullptr);
    m_mesh->SetOnDestroyed(nullptr, nullptr);
  }
  m_mesh = mesh;
  if (!mesh) return;
  mesh->SetOnCreated(&OnMeshCreated, this);
  mesh->SetOnDestroyed(&OnMeshDestroyed, this);
  if (mesh->IsReady()) {
    m_search.Init(mesh);
    KeepSearchNowRoom();
  }
}

// Each portal of a route was settled by its own step, and a search run at once stops after
// kSearchNowSteps: its route holds at most that many portals (or the mesh's), and its points two
// more (the clamped ends).
void Nav3dManager::KeepSearchNowRoom() {
  if (!m_mesh || !m_mesh->IsReady()) return;
  // The bots' searches run mid-battle: the search's own lists take their room for the mesh now.
  m_search.KeepRoomForEveryPortal();
  // A mesh of 4000 portals reserves 4000 and 4002 entries. One of 50000 is held to the step cap
  // and reserves 10000 and 10002.
  const u32 portals = std::min(m_mesh->Portals().Size(), kSearchNowSteps);
  m_nowPortals.Reserve(portals);
  m_nowPoints.Reserve(portals + 2);
}

void Nav3dManager::OnMeshCreated(NavMesh3d& mesh, void* self) {
  Nav3dManager& m = *static_cast<Nav3dManager*>(self);
  // The running search holds portal and sector numbers of the former mesh, so its request goes
  // back to the queue before Init points the search at the new one.
  m.Abandon();
  m.m_search.Init(&mesh);
  m.KeepSearchNowRoom();
}

void Nav3dManager::OnMeshDestroyed(NavMesh3d&, void* self) {
  Nav3dManager& m = *static_cast<Nav3dManager*>(self);
  m.Abandon();
  m.m_search.Release();
}

// The component stays kInProgress and joins the end of the queue, to be searched again from its
// first step. This also covers a free line that was taken but not yet published.
void Nav3dManager::Abandon() {
  if (m_currentRequest < 0) return;
  m_search.Stop();
  Enqueue(static_cast<u32>(m_currentRequest));
  m_currentRequest = -1;
}

void Nav3dManager::Reset() {
  for (u32 i = 0; i < m_count; ++i) {
    Nav3dComponent& c = m_components[i];
    if (c.entity == kNoEntityHandle) continue;
    CORE_LOG(LOG_ERROR, "Nav3dManager::Reset: component is not removed for entity id %d", static_cast<i32>(c.entity));
    // Drops the request and its results. The component keeps its slot and its hash entry.
    CancelComponent(c);
  }
  // The world and its mesh outlive the level here: the notifications stay, so that the next level's
  // mesh reaches the search; the stop hook takes them out.
}

void Nav3dManager::Shutdown(EntityWorld&) {
  // The mesh outlives no world: its notifications go before either is destroyed.
  if (m_mesh) {
    m_mesh->SetOnCreated(nullptr, nullptr);
    m_mesh->SetOnDestroyed(nullptr, nullptr);
    m_mesh = nullptr;
  }
  m_queueCount = 0;
  m_currentRequest = -1;
  m_capacityLogged = false;
  m_search.Release();
  m_nowPortals.Free();
  m_nowPoints = NavRoute();
  m_blocked = false;
  m_start = m_finish = Vec3();
}

u32 Nav3dManager::HandleHash(EntityHandle handle) { return MurmurFinalize32(handle); }

i32 Nav3dManager::FindComponentIndex(EntityHandle handle, u32 hash) const {
  // The mask picks a bucket correctly only while kBuckets is a power of two. Colliding slots are
  // chained through m_next.
  for (i32 s = m_buckets[hash & (kBuckets - 1)]; s >= 0; s = m_next[s]) {
    if (m_components[s].entity == handle) return s;
  }
  return -1;
}

Nav3dComponent* Nav3dManager::Component(EntityHandle handle) {
  if (handle == kNoEntityHandle) return nullptr;
  const i32 s = FindComponentIndex(handle, HandleHash(handle));
  return s < 0 ? nullptr : &m_components[s];
}

Nav3dComponent* Nav3dManager::AddComponent(EngineEntity* entity) {
  if (!entity) return nullptr;
  return AddComponent(entity->Handle(), entity->GetName());
}

// An entity that already has a component gets the same one back untouched. Freed slots are reused
// before m_count grows, and m_count does not shrink, so ComponentSlots can include free slots that
// a caller has to skip.
Nav3dComponent* Nav3dManager::AddComponent(EntityHandle handle, StringView name) {
  if (handle == kNoEntityHandle) return nullptr;
  const u32 h = HandleHash(handle);
  const i32 found = FindComponentIndex(handle, h);
  if (found >= 0) return &m_components[found];
  i32 slot = -1;
  for (u32 i = 0; i < m_count; ++i) {
    if (m_components[i].entity == kNoEntityHandle) {
      slot = static_cast<i32>(i);
      break;
    }
  }
  if (slot < 0) {
    if (m_count >= kMaxComponents) {
      // Logged once and then held back until Shutdown, since a caller may ask again every frame.
      if (!m_capacityLogged) {
        CORE_LOG(LOG_ERROR, "Can't add component for entity %.*s (id %d)", static_cast<int>(name.len), name.ptr,
                 static_cast<i32>(handle));
        m_capacityLogged = true;
      }
      return nullptr;
    }
    slot = static_cast<i32>(m_count++);
  }
  Nav3dComponent& c = m_components[slot];
  ResetKeepingLists(c);
  c.owner = this;
  c.slot = static_cast<u32>(slot);
  c.entity = handle;
  const u32 b = h & (kBuckets - 1);
  m_next[slot] = m_buckets[b];
  m_buckets[b] = slot;
  return &c;
}

// The bucket comes from the entity handle still stored in the slot, so this must run before the
// slot is reset. Walking with a pointer to the link itself makes removing the head the same as
// removing a later entry.
void Nav3dManager::Unlink(u32 slot) {
  const u32 b = HandleHash(m_components[slot].entity) & (kBuckets - 1);
  for (i32* link = &m_buckets[b]; *link >= 0; link = &m_next[*link]) {
    if (*link == static_cast<i32>(slot)) {
      *link = m_next[slot];
      m_next[slot] = -1;
      return;
    }
  }
}

void Nav3dManager::RemoveComponent(EntityHandle handle) {
  if (handle == kNoEntityHandle) return;
  const i32 slot = FindComponentIndex(handle, HandleHash(handle));
  if (slot < 0) return;
  Unlink(static_cast<u32>(slot));
  Nav3dComponent& c = m_components[slot];
  // Needs the slot number and owner to recognise the current request, so it comes before the reset
  // that clears them.
  CancelComponent(c);
  ResetKeepingLists(c);
  c.slot = static_cast<u32>(slot);
}

// A slot stands in the queue at most once. With kMaxComponents slots the array therefore cannot
// overflow.
void Nav3dManager::Enqueue(u32 slot) {
  for (u32 i = 0; i < m_queueCount; ++i) {
    if (m_queue[i] == slot) return;
  }
  if (m_queueCount < kMaxComponents) m_queue[m_queueCount++] = slot;
}

// Closes the gap and keeps the order of the rest: removing 5 from 3, 5, 7 leaves 3, 7. A slot that
// is not queued changes nothing.
void Nav3dManager::Dequeue(u32 slot) {
  u32 w = 0;
  for (u32 i = 0; i < m_queueCount; ++i) {
    if (m_queue[i] != slot) m_queue[w++] = m_queue[i];
  }
  m_queueCount = w;
}

void Nav3dManager::CancelComponent(Nav3dComponent& c) {
  // Only the component whose request is in hand may stop the search. Cancelling another one must
  // not disturb it.
  if (m_currentRequest == static_cast<i32>(c.slot) && c.owner == this) {
    m_search.Stop();
    m_currentRequest = -1;
  }
  Dequeue(c.slot);
  c.state = Nav3dComponent::kIdle;
  c.targetEntity = kNoEntityHandle;
  c.targetPosition = Vec3();
  c.targetKind = Nav3dComponent::kNoTarget;
  c.excludeFlags = 0;
  c.portalRoute.Clear();
  c.points.Clear();
  c.routeFound = false;
}

bool Nav3dManager::TargetResolves(const Nav3dComponent& c) const {
  if (c.targetKind == Nav3dComponent::kTargetPosition) return true;
  Vec3 p;
  return c.targetKind == Nav3dComponent::kTargetEntity && m_positionOf(c.targetEntity, p);
}

void Nav3dManager::Update(const WorldSystemContext&) {
  for (u32 i = 0; i < m_count; ++i) {
    Nav3dComponent& c = m_components[i];
    Vec3 p;
    // A component whose entity has no readable position is passed over, and its request stays
    // kRequested until a later update can read one.
    if (c.entity != kNoEntityHandle && m_positionOf(c.entity, p)) UpdateComponent(c);
  }
  if (m_search.IsUsable() && !m_search.Searching()) {
    if (m_currentRequest >= 0) {
      // Publishing comes before the next request is taken, because ProcessRequest overwrites the
      // start, finish and search that the result is read from.
      PublishResult();
      m_currentRequest = -1;
    }
    if (m_queueCount > 0) {
      const u32 slot = m_queue[0];
      Dequeue(slot);
      Nav3dComponent& c = m_components[slot];
      // Taken here, a free line is published in the next update.
      if (TargetResolves(c)) ProcessRequest(slot);
      else c.state = Nav3dComponent::kDone;
    }
  }
  if (m_search.Searching()) {
    const u64 began = CoreTimer::ReadTicks();
    while (m_search.Searching()) {
      // The clock is read after each batch of kStepBatch steps, so an update with a search in hand
      // runs at least one batch even if that alone takes longer than the budget.
      if (m_search.Run(kStepBatch)) break;
      if (static_cast<f64>(CoreTimer::ReadTicks() - began) * CoreTimer::MsPerTick() >= kBudgetMs) break;
    }
  }
}

void Nav3dManager::UpdateComponent(Nav3dComponent& c) {
  if (c.state != Nav3dComponent::kRequested) return;
  c.portalRoute.Clear();
  c.points.Clear();
  c.routeFound = false;
  c.state = Nav3dComponent::kInProgress;
  if (!m_search.Searching() && m_currentRequest < 0 && m_search.IsUsable()) {
    // Taken here, a free line is published by this update's next phase.
    if (TargetResolves(c)) ProcessRequest(c.slot);
    else c.state = Nav3dComponent::kDone;
    return;
  }
  Enqueue(c.slot);
}

// Decides between a free line and a search. An unreadable position falls back to the zero vector.
// The raycast receives the whole exclude mask, while the search receives its low 8 bits.
void Nav3dManager::ProcessRequest(u32 slot) {
  m_currentRequest = static_cast<i32>(slot);
  Nav3dComponent& c = m_components[slot];
  Vec3 start;
  if (c.startGiven)
    start = c.start;
  else if (!m_positionOf(c.entity, start))
    start = Vec3();
  Vec3 finish;
  if (c.targetKind == Nav3dComponent::kTargetPosition) {
    finish = c.targetPosition;
  } else if (c.targetKind != Nav3dComponent::kTargetEntity || !m_positionOf(c.targetEntity, finish)) {
    finish = Vec3();
  }
  m_start = start;
  m_finish = finish;
  // Without a mesh the line counts as blocked, which keeps PublishResult from reporting a free
  // line.
  m_blocked = !m_mesh || m_mesh->Raycast(start, finish, 0.0f, static_cast<u32>(c.excludeFlags));
  if (m_blocked) m_search.Start(start, finish, static_cast<u8>(c.excludeFlags & 0xFF));
}

// The search lists its route from the finish portal back. Route 9, 4, 2 becomes portalRoute 2, 4,
// 9, while the points keep the order 9, 4, 2 with the clamped finish before them and the clamped
// start after them where those are needed.
void Nav3dManager::PublishResult() {
  Nav3dComponent& c = m_components[m_currentRequest];
  constexpr u32 kCorner = 0x40;
  if (m_blocked && !m_search.Found())
    CORE_LOG(LOG_WARNING, "Nav3dManager: failed from %d sector to %d sector", m_search.SourceSector(),
             m_search.TargetSector());
  if (m_blocked) {
    const Vector<u32>& route = m_search.Route();
    c.portalRoute.Clear();
    for (u32 i = route.Size(); i > 0; --i) c.portalRoute.PushBack(route[i - 1]);
    if (!route.Empty() && m_mesh) {
      // The slack grows with the cube: a half size of 512 gives 0.00512. An end inside its
      // sector's box within that slack gets no point of its own.
      const f32 t = m_mesh->BoxHalfSize() * 0.00001f;
      const Vec3 grow(t, t, t);
      auto outside = [&](const Vec3& p, const Aabb& b) { return !Aabb{b.min - grow, b.max + grow}.Contains(p); };
      if (m_search.TargetSector() >= 0) {
        const Aabb target = m_mesh->GetSectorBox(static_cast<u32>(m_search.TargetSector()));
        if (outside(m_finish, target)) c.points.Add(Vec4(ClampInto(m_finish, target), 0.0f), kCorner, 0);
      }
      for (u32 i = 0; i < route.Size(); ++i)
        c.points.Add(Vec4(m_mesh->GetPortalPoint(m_mesh->Portals()[route[i]]), 0.0f), kCorner, 0);
      if (m_search.SourceSector() >= 0) {
        const Aabb source = m_mesh->GetSectorBox(static_cast<u32>(m_search.SourceSector()));
        if (outside(m_start, source)) c.points.Add(Vec4(ClampInto(m_start, source), 0.0f), kCorner, 0);
      }
    }
    c.routeFound = m_search.Found();
  } else {
    // A free line has no portals, and its two points are the unclamped ends.
    c.portalRoute.Clear();
    c.points.Add(Vec4(m_finish, 0.0f), kCorner, 0);
    c.points.Add(Vec4(m_start, 0.0f), kCorner, 0);
  }
  CORE_CHECK(c.state == Nav3dComponent::kInProgress);
  c.state = Nav3dComponent::kDone;
}

void RegisterNav3dManager() {
  Rtti::RegisterClass(&Nav3dManager::s_class);
  AddGameWorldSystemClass(&Nav3dManager::s_class, GameWorldSystemPlace::NavMesh);
}
