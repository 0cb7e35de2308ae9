// `Nav3dManager`: the world system that answers the flying bots' 3D route requests. Each car holds one
// `Nav3dComponent` in it; a bot cancels, writes a target and marks it requested, and a later update
// answers with a list of points (destination first). One request is searched at a time, over frames
// within about 2 ms each; a free straight line is answered without a search. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/AI/Navigation/NavRoute.h"
#include "Game/WorldEntities/NavMesh3d.h"

class EngineEntity;
class Nav3dManager;

struct Nav3dComponent {
  enum State : i32 { kIdle = 0, kRequested = 2, kInProgress = 3, kDone = 4 };
  enum TargetKind : i32 { kNoTarget = 0, kTargetPosition = 1, kTargetEntity = 2 };

  Nav3dManager* owner = nullptr;
  u32 slot = 0;
  i32 state = kIdle;
  EntityHandle entity = kNoEntityHandle;
  EntityHandle targetEntity = kNoEntityHandle;
  Vec3 targetPosition;
  i32 targetKind = kNoTarget;
  i32 excludeFlags = 0;
  Vector<u32> portalRoute;  // first portal first
  NavRoute points;          // destination first, every point 0x40
  bool routeFound = false;
  // A start other than the entity's own position for the next search (SearchNow with a start).
  bool startGiven = false;
  Vec3 start;

  // Back to idle; a search running for this component stops.
  void Cancel();
  // A route at once (no time limit but a step cap); false, the route untouched, while another request
  // is being searched or without a usable mesh. The component is left idle.
  bool SearchNow(const Vec3& finish, NavRoute& out);
  // The same from `from` rather than the entity's position.
  bool SearchNow(const Vec3& from, const Vec3& finish, NavRoute& out);
};

class Nav3dManager : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kMaxComponents = 256;
  static constexpr u32 kBuckets = 256;
  static constexpr u32 kStepBatch = 1000;
  static constexpr f64 kBudgetMs = 2.0;
  // A search run at once stops here: a route that needs more is not worth a frame.
  static constexpr u32 kSearchNowSteps = 10000;

  Nav3dManager();
  ~Nav3dManager() override;

  void Initialize(EntityWorld& world) override;
  void Shutdown(EntityWorld& world) override;
  void Update(const WorldSystemContext& context) override;
  // The clear hook (the level ends): components still present are an ERROR each and are cancelled.
  void Reset() override;
  // Attaches to a mesh directly (the initialisation hook finds the world's).
  void Attach(NavMesh3d* mesh);

  static Nav3dManager* Of(const EntityWorld* world);

  Nav3dComponent* AddComponent(EngineEntity* entity);
  // The same by handle, with the name the capacity error gives.
  Nav3dComponent* AddComponent(EntityHandle handle, StringView name);
  void RemoveComponent(EntityHandle handle);
  i32 FindComponentIndex(EntityHandle handle, u32 hash) const;
  Nav3dComponent* Component(EntityHandle handle);
  static u32 HandleHash(EntityHandle handle);

  i32 CurrentRequest() const { return m_currentRequest; }
  u32 QueueSize() const { return m_queueCount; }
  u32 ComponentSlots() const { return m_count; }
  // Slot `slot` (below ComponentSlots); a free one has entity -1.
  const Nav3dComponent& ComponentAt(u32 slot) const { return m_components[slot]; }
  const NavMesh3d* Mesh() const { return m_mesh; }
  const NavMesh3dSearch& Search() const { return m_search; }

  // How a component's position and its target entity's are read (the entity table by default);
  // tests give their own.
  using PositionOf = bool (*)(EntityHandle handle, Vec3& out);
  void SetPositionReader(PositionOf reader) { m_positionOf = reader; }

 private:
  friend struct Nav3dComponent;
  void UpdateComponent(Nav3dComponent& c);
  bool TargetResolves(const Nav3dComponent& c) const;
  void ProcessRequest(u32 slot);
  void PublishResult();
  void Abandon();
  void Enqueue(u32 slot);
  void Dequeue(u32 slot);
  void Unlink(u32 slot);
  void CancelComponent(Nav3dComponent& c);
  static void OnMeshCreated(NavMesh3d& mesh, void* self);
  static void OnMeshDestroyed(NavMesh3d& mesh, void* self);
  void KeepSearchNowRoom();

  NavMesh3d* m_mesh = nullptr;
  Nav3dComponent m_components[kMaxComponents];
  u32 m_count = 0;
  i32 m_buckets[kBuckets];
  i32 m_next[kMaxComponents];
  u32 m_queue[kMaxComponents];
  u32 m_queueCount = 0;
  i32 m_currentRequest = -1;
  bool m_capacityLogged = false;
  NavMesh3dSearch m_search{true};
  bool m_blocked = false;
  Vec3 m_start;
  Vec3 m_finish;
  PositionOf m_positionOf = nullptr;
  // The lists a search run at once fills in its slot, shared by every slot (the route is copied out
  // and the slot emptied before the call returns): room for the longest such route, made when the
  // mesh is ready, so that no slot grows its own at a longer route than it had.
  Vector<u32> m_nowPortals;
  NavRoute m_nowPoints;
};

// The start-up registration: every game world gets one beside its 3D mesh; a second call changes
// nothing.
void RegisterNav3dManager();
