// `EngineEntity`: the base of every object placed in a level (scene entities and the game's entities).
//
// It owns what all entities share: identity (class, definition, name, GUID, handle, network id), the
// world transform and the transform relative to a parent bone, the parent/child hierarchy, the
// presence bits of attached components and the think switch. Entities are made only by
// `EntityContainer::CreateEntity` and leave a level only through `Remove`; the object stays valid
// (and its handle resolves) until the container's deletion sweep destroys it.
//
// Transforms keep their validity rules: a value that breaks them is refused with an ERROR and never
// stored. The hierarchy refuses an attach that would make a cycle (self or an ancestor) or that would
// cross worlds, so that transform propagation always ends.
//
// Virtual operations keep their slot order (destructor first); the base behaviour of each is described
// where it is declared. Game thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Vector.h"
#include "Core/Guid.h"
#include "Core/Math/Transform.h"
#include "Core/Text/StaticString.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/SceneContainer.h"

struct EntityDef;
class EntityWorld;
class XmlNode;
class ScriptTable;
struct PropertyTable;
struct ContactEvent;
struct RigidObjectComponent;
struct HitCollisionComponent;
struct SoundEmitter;
struct EntityModelLoadComponent;
struct RenderModel;
struct ParticleEffect;
struct ModelPose;
class Scene;
class PropertyValue;

// Which skin a model request wants: mode 0 none (skin 0), 1 the named skin (a name the model lacks is
// reported), 2 the named skin without report.
struct SkinRequest {
  u32 mode = 0;
  u32 skin = 0;  // NameTable id
};
constexpr u32 kNoNetworkId = 0xFFFFFFFFu;
constexpr u32 kMaxComponentKinds = 128;

// m_stateFlags
enum EntityStateFlags : u8 {
  ENTITY_REMOVED = 1u << 0,
  ENTITY_THINK = 1u << 1,
  ENTITY_REPLICA = 1u << 2,
  ENTITY_DEAD = 1u << 4,
};
// m_setupFlags
enum EntitySetupFlags : u8 {
  ENTITY_SETUP_COLLISION = 1u << 0,
  ENTITY_SETUP_LEVEL = 1u << 2,
  ENTITY_SETUP_BACKGROUND_MODEL = 1u << 3,
  // Keeps its own relationship group and player slot instead of taking its parent's.
  ENTITY_SETUP_INDEPENDENT = 1u << 5,
};
// m_sceneFlags
enum EntitySceneFlags : u8 {
  ENTITY_SCENE_COLLISION_FIRST = 1u << 1,  // receives OnCollision before the pair's first entity
  ENTITY_SCENE_HIDDEN = 1u << 2,
  ENTITY_SCENE_NEAR_FADE = 1u << 3,
  ENTITY_SCENE_DUST = 1u << 4,
  ENTITY_SCENE_LOD_TRANSITION = 1u << 5,
  ENTITY_SCENE_INHERIT_VIEW_DISTANCE = 1u << 6,
  ENTITY_SCENE_ACCEPTS_COLLISION = 1u << 7,  // the class reads and writes the "collision" attribute
};
// m_cinematicFlags
enum EntityCinematicFlags : u8 {
  ENTITY_CINEMATIC_HIDDEN = 1u << 2,
};

class EngineEntity : public RttiBase {
 public:
  static ClassDescriptor s_class;

  EngineEntity();
  // Slot 0.
  ~EngineEntity() override;
  EngineEntity(const EngineEntity&) = delete;
  EngineEntity& operator=(const EngineEntity&) = delete;

  // ---- virtual operations, in slot order ----
  // 1: the class's reflected property rows, most derived first (`GetPropertyTable`); none here.
  virtual const PropertyTable* GetPropertyTable() const;
  // 2: the name, or the definition's name when unnamed.
  virtual StringView GetNameVirtual() const { return GetName(); }
  // Draws the local bounding box in the entity's world matrix, in magenta.
  virtual void DebugInfo(void* view);
  virtual void DebugDrawExtra(void* view, bool flag) {}
  // 5: stores the mask and spreads it to the children, the item, the hit objects and the bodies.
  virtual void SetLayerMask(u32 mask);
  // 6: the parent's answer, false without a parent.
  virtual bool ParentQuery(u32 a, u32 b, u32 c) { return m_parent ? m_parent->ParentQuery(a, b, c) : false; }
  // 7: gives each child inverse(W) P X inverse(P) W (W the child's matrix, P this entity's).
  virtual void ApplyDelta(const Matrix4& matrix);
  // 8 and 9: one attribute by name (the level editor, game code); false for an unknown name or a
  // text that does not convert.
  virtual bool SetAttribute(StringView name, StringView text) { return SetBaseAttribute(name, text); }
  virtual bool GetAttribute(StringView name, PropertyValue& value) { return GetBaseAttribute(name, value); }
  // 10: takes the entity's state from its level element (may be null) and definition table.
  virtual void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode);
  // 11: writes the entity into its level element; `transformOmitted` leaves out the placement.
  virtual void Save(XmlNode* xmlNode, bool transformOmitted) {
    if (xmlNode) SaveBase(*xmlNode, transformOmitted);
  }
  virtual void InitPhysics() {}
  virtual void ReleasePhysics() {}
  virtual void SyncFromPhysics(void* body) {}
  virtual void OnPhysicsMoved() {}
  virtual void OnTriggerEnter(EngineEntity* other) {}
  virtual void OnTriggerLeave(EngineEntity* other) {}
  virtual void OnTriggerStay(EngineEntity* other) {}
  // 19: one contact event; `side` is this entity's side of the pair, `otherSide` the other's.
  virtual void OnCollision(const ContactEvent& event, u32 side, u32 otherSide) {}
  // 20: called by the think pass while thinking is enabled.
  virtual void Think() {}
  // 21: the only way an entity leaves a level (see the .cpp); removing twice does nothing.
  virtual void Remove();
  virtual Vec3 GetCenter() const;
  virtual Vec3 GetTargetPoint() const { return GetCenter(); }
  virtual void SetHidden(bool hidden);
  // 25: stores the hidden bit and hides or shows the item.
  virtual void ApplyHidden(bool hidden);
  // 26: the item's layer bits become m_extraLayerMask | m_layerMask.
  virtual void ApplyLayerMask();
  // 27: mesh and tree items take the opacity; recursive.
  virtual void SetOpacity(f32 opacity);
  // Mesh and tree items their opacity, others 0.
  virtual f32 GetOpacity() const;
  virtual void OnRenderModelChanged() {}
  // A particle effect this entity waited for has loaded; `params` are the four the load began with.
  virtual void OnParticleEffectLoaded(ParticleEffect* /*effect*/, const Vec4* /*params*/) {}
  virtual u32 GetEditorModelName() const { return 0; }
  virtual void OnPoseUpdate(const void* boneSet) {}
  virtual void ResetAnimationState() {}
  virtual void OnAnimationEvents(u32 track, f32 from, f32 to) {}
  virtual void OnChildAttached(EngineEntity* child) {}
  // 35: after every change of the world transform: moved false with the previous transform from
  // SetTransform, true with the new one from MoveTransform.
  virtual void OnTransformChanged(bool moved, const Transform& transform) {}
  virtual void OnTransformSet() {}
  virtual void OnTransformMoved() {}
  virtual void OnResourceLoaded(void* resource, void* request) {}
  // After the entity's own transform changed: the attached children take theirs from it (`moved`:
  // they travel rather than jump). Classes that move bones of their own first override it.
  virtual void UpdateChildTransforms(bool moved);
  // Whether `Spawn` takes the level element's attribute `name` itself: the placement attributes of the
  // engine's table and the class's level properties. A class whose Spawn reads more of its element adds
  // those names on top of its base's answer.
  virtual bool SpawnReadsAttribute(StringView name) const;

  // ---- identity ----
  StringView GetName() const;
  // "Type: '%s', id: %d, def = '%s'" [", netId = %d"] [", name = '%s'"] into text; returns its characters.
  const char* Describe(StaticString512_t& text) const;
  EntityHandle Handle() const { return m_handle; }
  u32 NetworkId() const { return m_networkId; }
  EntityWorld* World() const { return m_world; }
  const EntityDef* Def() const { return m_def; }
  bool IsRemoved() const { return (m_stateFlags & ENTITY_REMOVED) != 0; }
  bool IsReplica() const { return (m_stateFlags & ENTITY_REPLICA) != 0; }
  bool IsThinkEnabled() const { return (m_stateFlags & ENTITY_THINK) != 0; }

  // Sets or clears the think flag and, with a handle, the entity's bit in its container's think set.
  void SetThinkEnabled(bool enabled);
  void SetThinkDelay(f32 seconds) { m_thinkDelay = seconds; }

  // ---- components ----
  bool HasComponent(u32 typeId) const {
    return typeId < kMaxComponentKinds && ((m_components[typeId >> 6] >> (typeId & 63)) & 1u);
  }
  // Inline: every component add and remove sets it.
  void SetComponentBit(u32 typeId, bool present) {
    CORE_CHECK(typeId < kMaxComponentKinds);
    const u64 bit = u64(1) << (typeId & 63);
    if (present)
      m_components[typeId >> 6] |= bit;
    else
      m_components[typeId >> 6] &= ~bit;
  }
  // The physics component, made through the world's storage on first use and cached.
  RigidObjectComponent* GetRigidObject();
  HitCollisionComponent* GetHitCollision() const;
  HitCollisionComponent* GetOrCreateHitCollision();
  SoundEmitter* GetSoundEmitter() const;
  SoundEmitter* GetOrCreateSoundEmitter();

  // ---- transforms ----
  // Placement: the entity jumps. False (with an ERROR, nothing stored) for a value that breaks the
  // validity rules.
  bool SetTransform(const Transform& transform);
  bool SetPosRotScale(const Vec3& position, const Quat& rotation, const Vec3& scale);
  bool SetPos(const Vec3& position);
  bool SetRot(const Quat& rotation);
  // Motion: the entity travels (kinematic bodies are driven).
  bool MoveTransform(const Transform& transform);
  bool MovePos(const Vec3& position);
  bool MoveRot(const Quat& rotation);
  // Facing along a unit direction (within 0.01); the scale becomes (1, 1, 1).
  bool SetPosDir(const Vec3& position, const Vec3& direction);
  bool MovePosDir(const Vec3& position, const Vec3& direction);
  // Upright along a unit `up` (squared length within 0.01 of 1); the scale becomes (1, 1, 1).
  bool SetPosUpDir(const Vec3& position, const Vec3& up);
  // The animation system's bulk form: stores the transform and recomputes the children's world
  // transforms, with no notification, network or physics update.
  bool SetTransformHierarchy(const Transform& transform);
  // Relative to the parent's bone; without a parent only the relative transform changes.
  bool SetLocalTransform(const Transform& transform);
  bool MoveLocalTransform(const Transform& transform);
  const Transform& GetTransform() const { return m_transform; }
  // The local bounding box (model space).
  const Vec3& LocalBoundsMin() const { return m_localBoundsMin; }
  const Vec3& LocalBoundsMax() const { return m_localBoundsMax; }
  const Transform& GetLocalTransform() const { return m_localTransform; }

  // ---- level node (EntityLevelNode.cpp) ----
  // The reflected level attributes of the class chain into the members / out of them; action-event
  // lists from and to "ActionEvent" child elements.
  void LoadProperties(const XmlNode& element);
  void SaveProperties(XmlNode& element);
  // Once a level element has made the entity: every attribute its Spawn does not read goes to
  // SetAttribute, in file order, as the level editor would set it on the live entity (classes keep
  // their keys there: a trigger's heights, a clip's geometry). A refused one is logged and skipped.
  void ApplyLevelAttributes(const XmlNode& element);
  // The base forms of slots 8, 9 and 11 (subclasses call them).
  bool SetBaseAttribute(StringView name, StringView text);
  bool GetBaseAttribute(StringView name, PropertyValue& value);
  void SaveBase(XmlNode& element, bool omitPlacement);

  // ---- render model, skins and bones (EntityModel.cpp) ----
  // The scene of the entity's world, or null.
  Scene* GetScene() const;
  bool HasMeshItem() const;
  bool HasTreeItem() const;
  bool IsModelLoading() const;
  // In the background: a load record and a non-blocking request; otherwise SetModelNow.
  void SetModel(u32 modelName, const SkinRequest& request, bool background);
  void SetModelNow(u32 modelName, const SkinRequest& request);
  // Installs a loaded model (or none): a new pose and a new scene item.
  void SetRenderModel(RenderModel* model, u32 skinIndex, bool notify);
  // A finished background request (the load store calls it, then drops the record).
  void OnModelLoadComplete(RenderModel* model, EntityModelLoadComponent& record);
  void SetSkin(u32 skinName);
  u32 GetSkinName() const;
  void SetSkinIndex(u32 index);
  i32 GetSkinIndex() const;
  // Mesh items only; -1 otherwise or for an unknown bone.
  i32 GetBoneIndex(u32 boneName) const;
  // "__World__" for entities without a mesh item.
  const char* GetBoneName(i32 index) const;
  // Bones of the pose (1 without one).
  i32 PoseBoneCount() const;
  // The world matrix of a bone of the pose; a bone outside the pose is bone 0, the entity itself.
  Matrix4 BoneWorldMatrix(i32 bone) const;
  // Attaches at the named bone (bone 0 for the empty name); while the model loads the binding waits
  // for it.
  bool AttachChildToBone(EngineEntity* child, u32 boneName);
  void SetParentBone(EngineEntity* child, i32 bone);

  // ---- presentation (EntityPresentation.cpp) ----
  void SetFadeGroup(i32 group);
  void SetNearFade(bool on);
  void SetViewDistance(f32 distance);
  f32 GetViewDistance() const;
  // Style 0-3 (a larger one is a broken invariant); recursive.
  void SetHighlight(bool on, u32 style);
  // The same for the entity's own item only.
  void SetOwnHighlight(bool on, u32 style);
  void SetOverlayParams(const f32 params[12]);
  void SetCustomParams(f32 x, f32 y, f32 z, f32 w);
  void SetForceFullDetail(bool on);
  // The camera sits inside this entity (a scope the view looks through): kept on the entity, its
  // attached children and its mesh item (also the items of later models), for the renderer to honour.
  void SetCameraInside(bool inside);
  bool CameraInsideFlag() const { return m_cameraInside; }
  // The class's word for the renderer, kept and handed to the mesh item (this one and the items of
  // later models).
  void SetSceneItemParam(u32 value);
  u32 SceneItemParam() const { return m_sceneItemParam; }
  // The item was drawn by a view rendered this frame; false without item or without views.
  bool IsVisible() const;
  // The per-frame pass over the pending list: children with the inherit flag take their parent's
  // view distance and distance origin.
  static void InheritViewDistances();
  static u32 PendingInheritCount();

  // ---- physics and sound (EntityPhysics.cpp) ----
  Vec3 GetLinearVelocity();
  Vec3 GetAngularVelocity();
  Vec3 GetPointVelocity(const Vec3& point);
  void SetLinearVelocity(const Vec3& velocity);
  void SetAngularVelocity(const Vec3& velocity);
  void SetLockedAxes(u32 axes);
  void SetGravityEnabled(bool on);
  // Mode 0 force, 1 impulse, 2 velocity change; other modes do nothing.
  void AddForceAtPos(const Vec3& force, const Vec3& point, i32 mode);
  void AddLocalForceAtLocalPos(const Vec3& force, const Vec3& point, i32 mode);
  f32 GetMass();
  Vec3 GetPhysicsCMassPos();
  Vec3 GetCMassLocalPos();

  // ---- sounds (EntitySound.cpp); sound off, no handle or a full list give -1 ----
  i32 PlaySound(i32 channel, u32 cueName);
  // The cue named by the definition's script-table string `key`.
  i32 PlayDefSound(i32 channel, const char* key);
  bool IsSoundEventPlaying(i32 channel) const;
  void SetSoundParameter(i32 channel, u32 paramName, f32 value);
  // Every live cue on the channel plays at the volume (0..1).
  void SetSoundVolume(i32 channel, f32 volume);
  void KeyOffSound(i32 channel);
  // Keys off (or stops) the channel's sounds and forgets them.
  void ReleaseChannelSounds(i32 channel);
  void StopChannelSounds(i32 channel);
  void StopAllSounds();

  // ---- hierarchy (called on the parent) ----
  // False, with an ERROR and nothing changed, for a null child, the entity itself, one of its
  // ancestors, a child of another world, or a networked child under a parent without network id.
  bool AttachChild(EngineEntity* child, i32 boneIndex = 0);
  // False (ERROR) when the entity is not the child's parent.
  bool DetachChild(EngineEntity* child);
  EngineEntity* Parent() const { return m_parent; }
  EngineEntity* FirstChild() const { return m_firstChild; }
  EngineEntity* NextSibling() const { return m_nextSibling; }
  i32 ChildCount() const { return m_childCount; }
  i32 ParentBone() const { return m_parentBone; }
  // True when `e` is this entity or one of its ancestors.
  bool IsSelfOrAncestor(const EngineEntity* e) const;

  // Network side hooks installed by the game's network layer (null until then): the entity is gone,
  // a child replicates (stays alive on a client when its parent is removed), a state sync request.
  struct NetworkHooks {
    void (*entityGone)(EngineEntity* e) = nullptr;
    bool (*replicates)(EngineEntity* e) = nullptr;
    void (*requestSync)(EngineEntity* e, u32 mask) = nullptr;
    // A replicated entity was made and spawned (it has its network id).
    void (*entityCreated)(EngineEntity* e) = nullptr;
  };
  static NetworkHooks s_networkHooks;
  void RequestNetSync(u32 mask);

  // ---- fields (the container and the entity's other faces read and write them) ----
  u8 m_stateFlags = 0x88;
  u8 m_sceneFlags = 0xB0;
  u8 m_setupFlags = 0x01;
  u8 m_cinematicFlags = 0;
  u32 m_name = 0;  // NameTable id, 0 = unnamed
  const EntityDef* m_def = nullptr;
  EntityWorld* m_world = nullptr;
  Guid m_guid;
  EntityHandle m_handle = kNoEntityHandle;
  // The component records the entity holds, four kinds at a time (EntityComponentSlots keeps them):
  // beside the handle, so the commonest lookup reads no table at all.
  u64 m_componentCache[4] = {0, 0, 0, 0};
  u32 m_layerMask = 3;  // bit 0 game view, bit 1 cinematic view
  i32 m_lastThinkFrame;
  f32 m_thinkDelay = 0.0f;  // seconds
  EngineEntity* m_parent = nullptr;
  EngineEntity* m_firstChild = nullptr;
  EngineEntity* m_nextSibling = nullptr;
  EngineEntity* m_lastChild = nullptr;
  EngineEntity* m_prevSibling = nullptr;
  i32 m_parentBone = 0;
  i32 m_childCount = 0;
  Vec3 m_localBoundsMin{-1.0f, -1.0f, -1.0f};
  Vec3 m_localBoundsMax{1.0f, 1.0f, 1.0f};
  Transform m_transform;
  Transform m_localTransform;
  SceneItemHandle m_sceneItem = kNoSceneItem;
  ModelPose* m_pose = nullptr;
  u32 m_extraLayerMask = 0;
  i32 m_fadeGroup = 0;
  i32 m_defaultFadeGroup = 0;
  i32 m_meshContainer = 1;
  u32 m_sceneItemParam = 0;
  RenderModel* m_renderModel = nullptr;
  u32 m_skinLoadFlags = 0;
  u32 m_pendingBoneName = 0;
  i32 m_pendingBoneIndex = -1;
  u32 m_networkId = kNoNetworkId;
  i32 m_soundCategory = 3;  // the sound category of the cues the entity plays
  i32 m_reservedInt = 1;
  Vector<u32> m_reservedList;
  u8 m_netDirty = 0;
  u8 m_levelFlag = 0;
  u8 m_creationMode = 0;  // the low two creation flags it was made with (sent to clients that create it)
  u8 m_replicateTransform = 0;
  bool m_cameraInside = false;
  u64 m_components[2] = {0, 0};
  RigidObjectComponent* m_rigidObject = nullptr;  // cached physics component

 private:
  bool ApplyTransform(const Transform& transform, bool moved);
  bool ApplyLocalTransform(const Transform& transform, bool moved);
  // The child's world transform from its relative transform and this entity's bone.
  Transform ChildWorld(const EngineEntity& child) const;
  // The item's box and mirrored flag after a transform change.
  void UpdateSceneItemPlacement();
  void UnlinkChild(EngineEntity* child);
};

// Process flags read by the entity tables: the level editor flag (false in the game) and whether this
// process is a battle client, which each level load sets (true for a network client's and a replay's
// level) and which is false before the first.
namespace EngineFlags {
bool EditorMode();
void SetEditorMode(bool on);
bool IsBattleClient();
void SetBattleClient(bool on);
}  // namespace EngineFlags
