// The engine's eleven entity component kinds, in registration order, with the records their storages
// keep per entity until the owning subsystems give them their full form (model loading, sounds,
// collision, particles, physics bodies, animation, animation proxies). Each kind's `s_typeId` is its
// index in the component kind table once `RegisterEngineModule` has run.
//
// The IK and jiggle kinds (`G` below) keep records of the game module, which the engine cannot name:
// the engine holds their places in the table (`IKComponentKind`, `JigglesComponentKind`) and the game
// installs their storage factory before it builds a world. A world built without the game holds none.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/DenseComponentStorage.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityComponents.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"

#define DURN_ENGINE_COMPONENTS(X, G)    \
  X(EntityModelLoadComponent, false)    \
  X(SoundEmitter, true)                 \
  X(CompoundCollisionComponent, false)  \
  X(ParticleEffectLoadComponent, false) \
  X(HitCollisionComponent, false)       \
  X(RigidObjectComponent, false)        \
  X(EntityAnimationComponent, false)    \
  X(AnimationComponent, false)          \
  G(IKComponent, false)                 \
  G(JigglesComponent, false)            \
  X(AnimatedEntityProxyComponent, false)

// A kind whose record holds nothing beyond a state word until its owner fills it in.
#define DURN_ENGINE_COMPONENT_RECORD(Name) \
  struct Name {                            \
    static u32 s_typeId;                   \
    static ComponentKind s_kind;           \
    u32 state = 0;                         \
  }
DURN_ENGINE_COMPONENT_RECORD(AnimationComponent);
#undef DURN_ENGINE_COMPONENT_RECORD

class AnimPose;
namespace Game {
class EntityAnimationComponent;
class IKComponent;
class JigglesComponent;
}  // namespace Game

// What an entity that is no animated entity itself animates through: links to its animation, IK and
// jiggle records and to the pose the three work on (each may be null; the owner keeps them current),
// a flag its animation clears every frame, and what the entity animation system keeps per entity:
// the bones its last evaluation produced and those whose attached entities follow (bit i = bone i),
// and whether attached entities are left alone.
struct AnimatedEntityProxyComponent {
  static u32 s_typeId;
  static ComponentKind s_kind;
  EngineEntity* owner = nullptr;
  Game::EntityAnimationComponent* animation = nullptr;
  Game::IKComponent* ik = nullptr;
  Game::JigglesComponent* jiggles = nullptr;
  AnimPose* pose = nullptr;
  u64 poseMask[4] = {0, 0, 0, 0};
  u64 attachmentMask[4] = {0, 0, 0, 0};
  bool frameFlag = false;
  bool skip = false;
  bool noChildUpdate = false;
  u32 state = 0;
};

// Where each kind's storage takes its records from: the heap, but for the animation components, the
// physics records and the hit records, which come from a pool of their own in every world (every
// shot's projectile takes a physics record and gives it back a moment later, every respawned car takes
// hit records for itself and its parts: the pool's freed places serve the next ones).
template <class T>
constexpr ComponentPoolSpec ComponentPoolOf() {
  return {};
}
template <>
constexpr ComponentPoolSpec ComponentPoolOf<AnimationComponent>() {
  return {"EntityComponent/AnimationComponent", 128 * 1024, 8};
}

// The place of a kind whose records are the game module's.
#define DURN_ENGINE_GAME_RECORD_KIND(Name) \
  struct Name##Kind {                      \
    static u32 s_typeId;                   \
    static ComponentKind s_kind;           \
  }
DURN_ENGINE_GAME_RECORD_KIND(IKComponent);
DURN_ENGINE_GAME_RECORD_KIND(JigglesComponent);
#undef DURN_ENGINE_GAME_RECORD_KIND

// The storage of such a kind in a world built before the game installed its factory: it holds none.
class EmptyComponentStorage : public ComponentStorage {
 public:
  void Remove(EngineEntity*) override {}
  void DropAll() override {}
  bool Has(const EngineEntity*) const override { return false; }
};

// Gives a kind the storage factory of its records. The first installation must come before any world
// exists (a world's storages are made once); installing the same factory again changes nothing.
void InstallComponentFactory(ComponentKind& kind, ComponentStorageFactory factory);

// The sounds an entity plays: up to kMaxEntries cue instances, each with the caller's channel and the
// bone it follows. Entries whose instance has ended are dropped when the entity next plays a sound.
struct SoundEmitter {
  static u32 s_typeId;
  static ComponentKind s_kind;
  static constexpr u32 kMaxEntries = 16;
  struct Entry {
    i32 handle = -1;
    i32 channel = 0;
    i32 bone = 0;
  };
  Vector<Entry> entries;
  u32 state = 0;
};

// EntityModelLoadComponent::state bits.
enum EntityModelLoadState : u32 {
  ENTITY_MODEL_LOAD_INIT_PHYSICS = 1u << 0,    // InitPhysics once the model is there
  ENTITY_MODEL_LOAD_APPLY_VELOCITY = 1u << 1,  // SetLinearVelocity(velocity) then
};

// Something to run once an entity's background model load has finished: `fn` gets the entity and its
// own record (context and value are the caller's).
struct ModelLoadCallback {
  void (*fn)(EngineEntity* entity, ModelLoadCallback& self) = nullptr;
  void* context = nullptr;
  u64 value = 0;
};

// A render model still loading for an entity: the requested model (a counted reference, released with
// the record; a move takes it along), its name, the skin request and what to do when it arrives.
struct EntityModelLoadComponent {
  static u32 s_typeId;
  static ComponentKind s_kind;
  EntityModelLoadComponent() = default;
  EntityModelLoadComponent(const EntityModelLoadComponent&) = delete;
  EntityModelLoadComponent& operator=(const EntityModelLoadComponent&) = delete;
  EntityModelLoadComponent(EntityModelLoadComponent&& o) noexcept {
    *this = static_cast<EntityModelLoadComponent&&>(o);
  }
  EntityModelLoadComponent& operator=(EntityModelLoadComponent&& o) noexcept;
  ~EntityModelLoadComponent();

  EngineEntity* entity = nullptr;
  RenderModel* model = nullptr;
  u32 modelName = 0;
  SkinRequest request;
  u32 state = 0;
  Vec3 velocity{0.0f, 0.0f, 0.0f};
  Vector<ModelLoadCallback> callbacks;  // run in order after OnModelLoadComplete
};

// The once-per-frame step of the model-load records: every entity whose model finished loading (or
// failed) loses its record, then gets OnModelLoadComplete and the record's callbacks in order; an
// entity being removed is told nothing. Records made while the step runs (a callback starting another
// load) wait for the next step. Run by EntityWorld::UpdateStorages.
void UpdateEntityModelLoads(EntityWorld& world);
struct RenderTexture;
// What keeps assets alive while something still needs them (the asset-preservation pass).
class ModelHolder {
 public:
  virtual void HoldModel(RenderModel* model) = 0;
  virtual void HoldTexture(RenderTexture* texture) = 0;

 protected:
  ~ModelHolder() = default;
};
// Every model the world's entities still wait for goes to the holder with the textures of its skins'
// materials, each once, so that they survive until the waiting records are done with them.
void CollectPendingModels(EntityWorld& world, ModelHolder& holder);
// Adds a callback to the entity's pending model load; false (nothing kept) when no load is pending.
bool AddModelLoadCallback(EngineEntity* entity, const ModelLoadCallback& callback);

struct ParticleEffect;

// A particle effect still loading for an entity: the effect (a counted reference, released with the
// record; a move takes it along) and the four parameters the entity gets with it.
struct ParticleEffectLoadComponent {
  static u32 s_typeId;
  static ComponentKind s_kind;
  ParticleEffectLoadComponent() = default;
  ParticleEffectLoadComponent(const ParticleEffectLoadComponent&) = delete;
  ParticleEffectLoadComponent& operator=(const ParticleEffectLoadComponent&) = delete;
  ParticleEffectLoadComponent(ParticleEffectLoadComponent&& o) noexcept {
    *this = static_cast<ParticleEffectLoadComponent&&>(o);
  }
  ParticleEffectLoadComponent& operator=(ParticleEffectLoadComponent&& o) noexcept;
  ~ParticleEffectLoadComponent();

  EngineEntity* entity = nullptr;
  ParticleEffect* effect = nullptr;
  Vec4 params[4];
  u32 state = 0;
};

// Starts waiting for the effect (taking a reference on it), replacing what the entity waited for
// before; null without a world or a registered kind.
ParticleEffectLoadComponent* BeginParticleEffectLoad(EngineEntity* entity, ParticleEffect* effect,
                                                     const Vec4 params[4]);
// The once-per-frame step of the particle-effect records: every entity whose effect has loaded gets
// OnParticleEffectLoaded and then loses its record, unless the call started another load, which waits
// for the next step. An entity being removed is told nothing. Run by EntityWorld::UpdateStorages.
void UpdateParticleEffectLoads(EntityWorld& world);

// The animation state of an entity: an overall blend and four animation slots, each at full weight
// until the animation code sets them.
struct EntityAnimationComponent {
  static u32 s_typeId;
  static ComponentKind s_kind;
  struct Slot {
    f32 time = 0.0f;
    f32 weight = 1.0f;
    u32 animation = 0;
    f32 speed = 0.0f;
  };
  f32 blend = 1.0f;
  Slot slots[4];
  u32 state = 0;
};

struct RigidObject;      // the physics world's body
struct CollisionObject;  // one collision object of a compound body or of the hit world

// The hit objects an entity carries in the hit world, each following a bone (0: the entity itself)
// at the scale it was placed with. The objects belong to the component: they are destroyed with it.
// A car and each of its parts carry a few, made again at every respawn: the first ones sit inside the
// record, which comes from the world's pool, so a respawn takes its records from the places the last
// car gave back.
struct HitCollisionComponent {
  static u32 s_typeId;
  static ComponentKind s_kind;
  HitCollisionComponent() = default;
  HitCollisionComponent(const HitCollisionComponent&) = delete;
  HitCollisionComponent& operator=(const HitCollisionComponent&) = delete;
  ~HitCollisionComponent();
  struct Entry {
    CollisionObject* object = nullptr;
    i32 bone = 0;
    Vec3 scale{1.0f, 1.0f, 1.0f};
  };
  static constexpr u32 kInlineEntries = 4;
  InlineVector<Entry, kInlineEntries> entries;
  u32 state = 0;
};
template <>
constexpr ComponentPoolSpec ComponentPoolOf<HitCollisionComponent>() {
  return {"EntityComponent/HitCollisionComponent", 64 * 1024, 16};
}

// The compound body an entity (a vehicle) owns, as its parts' shapes need it: the physics wrapper
// gives one collision object per shape (or null), keeps each object's user index, and destroys
// objects in batches.
class CompoundBody {
 public:
  virtual ~CompoundBody() = default;
  virtual CollisionObject* AddShape(u32 shape) = 0;
  virtual void DestroyObjects(CollisionObject* const* objects, u32 count) = 0;
  virtual void SetUserIndex(CollisionObject* object, i32 index) = 0;
  virtual i32 UserIndex(const CollisionObject* object) const = 0;
};

// Which part owns which collision object of an entity's compound body.
struct CompoundCollisionComponent {
  static u32 s_typeId;
  static ComponentKind s_kind;
  static constexpr i32 kFlagShapeBit0 = 0x1000;
  static constexpr i32 kFlagShapeBit1 = 0x40;
  struct Entry {
    CollisionObject* object = nullptr;
    EntityHandle owner = kNoEntityHandle;
    i32 flags = 0;
    u32 model = 0;  // name id of the model the shape came from
  };
  CompoundBody* body = nullptr;
  Vector<Entry> entries;
  u32 state = 0;
};

// The physics bodies of an entity: a main body for the shapes not tied to a bone and one body per
// bone group; the contact dispatch keeps the two lists. Whoever makes the bodies destroys them before
// the component goes.
struct RigidObjectComponent {
  static constexpr bool kCachedInEntity = true;  // EngineEntity::m_rigidObject
  static u32 s_typeId;
  static ComponentKind s_kind;
  struct BoneBody {
    RigidObject* body = nullptr;
    i32 bone = -1;
  };
  // Few bodies touch one at a time: the lists start inside the record, so a new body's first contacts
  // take no heap memory. Past that (a wreck in a heap of them) a list takes its room from blocks kept
  // for reuse (ContactCollector.cpp).
  struct ContactListSpill {
    static IAllocator* Get();
  };
  using ContactList = InlineVector<EntityHandle, 4, ContactListSpill>;
  ContactList overlapping;  // entities overlapping this one (trigger volumes)
  ContactList touching;     // entities in contact with this one
  RigidObject* mainBody = nullptr;
  Vector<BoneBody> boneBodies;

  bool HasBodies() const { return mainBody || !boneBodies.Empty(); }
};
template <>
constexpr ComponentPoolSpec ComponentPoolOf<RigidObjectComponent>() {
  return {"EntityComponent/RigidObjectComponent", 64 * 1024, 16};
}

// The storage of each engine kind. Records are made one by one by default, so a pointer to one holds
// until its component goes (the physics component is cached in its entity). The two load kinds keep
// their records in dense slots: nothing holds on to a load record across a removal, and the frame
// sweeps walk them. Their maps start with room for 512 and 256 entities.
template <class T>
struct EngineComponentStorage {
  using Type = RecordComponentStorage<T>;
  static ComponentStorage* Make() { return new Type(&T::s_typeId, false, ComponentPoolOf<T>()); }
};
template <>
struct EngineComponentStorage<EntityModelLoadComponent> {
  using Type = DenseComponentStorage<EntityModelLoadComponent>;
  static ComponentStorage* Make() { return new Type(512, false); }
};
template <>
struct EngineComponentStorage<ParticleEffectLoadComponent> {
  using Type = DenseComponentStorage<ParticleEffectLoadComponent>;
  static ComponentStorage* Make() { return new Type(256, false); }
};

// The world's storage of one of the engine's kinds (null: kind unregistered or no storage).
// `Kind` holds the type id: the record type itself, or the place of a kind with the game's records.
template <class T, class Kind = T>
typename EngineComponentStorage<T>::Type* EngineStorageOf(EntityWorld& world) {
  if (Kind::s_typeId == ComponentKind::kUnregistered) return nullptr;
  return static_cast<typename EngineComponentStorage<T>::Type*>(world.Storage(Kind::s_typeId));
}

// The entity's record of one of the engine's kinds, or null (no world, kind unregistered, none held).
template <class T, class Kind = T>
T* FindEngineComponent(const EngineEntity* e) {
  EntityWorld* world = e->World();
  if (!world || Kind::s_typeId == ComponentKind::kUnregistered || !e->HasComponent(Kind::s_typeId)) return nullptr;
  auto* s = EngineStorageOf<T, Kind>(*world);
  return s ? s->Find(e) : nullptr;
}

// The entity's record of one of the engine's kinds, made when missing (null without a world, a
// registered kind or a handle). For a kind with the game's records, the world's storage must be the
// game's (see InstallComponentFactory). A record of a dense kind holds until the next add or remove
// of that kind.
template <class T, class Kind = T>
T* CreateEngineComponent(EngineEntity* e) {
  EntityWorld* world = e->World();
  if (!world || e->Handle() == kNoEntityHandle) return nullptr;
  auto* s = EngineStorageOf<T, Kind>(*world);
  if (!s) return nullptr;
  if constexpr (requires { s->GetOrAdd(e); })
    return s->GetOrAdd(e);
  else
    return s->Create(e);
}
