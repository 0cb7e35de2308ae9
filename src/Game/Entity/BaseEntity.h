// `BaseEntity`: the game's base of every entity that takes part in play. Over the engine entity it
// adds the relationship group (who is friend or enemy, answered by the RelationshipTable), the AI
// think switch over its direct children, the game layer switch and the choice and size of the
// physics solid its definition asks for.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EngineUtils.h"
#include "Game/Entity/EntityHandleCallbackList.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/SnapshotContext.h"

class BitStream;
class BeamEffectEntity;
class EffectEntity;
class BitStreamDelta;
struct ContactEvent;
struct EntityDef;
class EntityContactTracker;
class XmlNode;

// m_stateFlags: the entity runs its AI think.
constexpr u8 kEntityStateAiThink = 1u << 3;

// A body's pose and velocities, as the client physics correction compares them.
struct BodyMotion {
  Vec3 position;
  Quat rotation = Quat::Identity();
  Vec3 linearVelocity;
  Vec3 angularVelocity;
};

struct SolidChoice {
  SolidKind kind = SolidKind::None;
  bool waitForModel = false;  // the model is still loading: ask again once it has
};

class BaseEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;

  i32 RelationshipGroup() const { return m_relationshipGroup; }
  // The share of a unit of damage of one kind bit (DMG_*) the entity would take now, every factor of
  // the damage road counted and nothing applied; 1 for an entity without health.
  static f32 GetProtectionCoef(const EngineEntity* entity, u32 kind);
  // Sets the group of the entity and of its children; false (ERROR, nothing changed) outside 0..64.
  bool SetRelationshipGroup(i32 group);

  // "relationship" sets the group (of the children too); false (ERROR) for text that is not a number
  // or a group outside 0..64. Every other name is the engine entity's.
  bool SetAttribute(StringView name, StringView text) override;
  // Spawn also reads the placement's "Relationship".
  bool SpawnReadsAttribute(StringView name) const override;

  // The game entity layer's steps after the engine entity's spawn and save, installed by the game
  // logic (the layer sits above this library); without them only the engine entity's steps run.
  struct LevelHooks {
    void (*spawned)(BaseEntity& entity, const XmlNode* element) = nullptr;
    void (*saved)(const BaseEntity& entity, XmlNode& element) = nullptr;
    void (*despawn)(BaseEntity& entity) = nullptr;  // leaves the level (none: the entity stays)
    // A copy of the entity's look that fades out where it is seen or a view is near (none: no copy).
    void (*fadingCopy)(BaseEntity& entity) = nullptr;
    // The impact sound and effect of a contact of the entity's body (none: no reaction).
    void (*collided)(BaseEntity& entity, const ContactEvent& contact, u32 side, u32 otherSide) = nullptr;
  };
  static LevelHooks s_levelHooks;
  // The actions every game entity offers (EntityActions.h); derived tables name them as their base.
  const PropertyTable* GetPropertyTable() const override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  // A child that is not independent takes this entity's relationship group.
  void OnChildAttached(EngineEntity* child) override;

  // The first removal runs `m_destroyCallbacks` once, with this entity as the subject, before the
  // engine entity's removal takes the bodies.
  void Remove() override;
  // What must hear that this entity is removed (a joint holding it breaks).
  EntityHandleCallbackList m_destroyCallbacks;
  // What asked to hear of this entity's changes; run by NotifyCallbacks with this entity as the subject.
  EntityHandleCallbackList m_notifyCallbacks;
  void NotifyCallbacks() { m_notifyCallbacks.Invoke(this); }

  // Whether the entity is hidden by stealth; plain entities never are.
  virtual bool IsStealthed() const { return false; }
  // Once after a level has loaded, for every live game entity of the level's world (all of the
  // level's entities exist by then); plain entities do nothing.
  virtual void OnLevelLoaded() {}
  // The entity that owns this one (a car's driver, a deployable's car); plain entities have none.
  virtual EntityHandle GetOwnerHandle() const { return kNoEntityHandle; }
  // A child this entity spawned from its definition's children, just attached (its definition may be
  // null); plain entities do nothing.
  virtual void OnChildSpawned(EngineEntity& child, const EntityDef* childDef) {}
  // The game entity layer's despawn (a fading copy stays where a view is near).
  void Despawn();

  // Every contact of the entity's body: the game entity layer's collision reaction. Classes that react
  // otherwise override it (and may call this one).
  void OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) override;
  // Whether the impact sound of a contact plays its local player's variant ("_p"), given the other
  // body's flags and the contact's sides: the local player's entity and what hangs below it.
  virtual bool UsesPlayerSoundVariant(u32 otherBodyFlags, u32 side, u32 otherSide) const;
  // Whether the fade list treats the entity as the player's own (its sounds' "_p" variant, its seen-time
  // rule); plain entities are not (a projectile shell answers what it was spawned with).
  virtual bool UsesPlayerVariant() const { return false; }
  // The game time of the entity's last collision reaction (reactions are at least 0.1 s apart).
  f64 m_lastCollisionReaction = -1.0e30;

  // On the server, an entity with a network id sends every client the notification with the payload
  // (null: empty); false when nothing was sent (a client copy, no network id, no networked battle).
  bool SendNotification(u32 number, const BitStream* payload = nullptr);
  // Client: a notification the server's copy sent (message 163); the class reads its own payload by
  // its own numbers. The base class knows none: logged and left unread.
  virtual void OnEntityNotification(u32 number, BitStream& payload);

  // ---- effects named by the definition ----
  // The effect named by the definition's string `key` (missing or empty: null). With `bone` other
  // than -1 it plays attached to this entity at that bone index, else unattached at the identity
  // placement; with `autoRemove` it goes once it has played.
  EffectEntity* CreateEffectFromDefKey(const char* key, bool autoRemove, i32 bone);
  // The effect named by `key` played once at `position` (missing or empty: nothing): identity
  // rotation, the emitter parameters given, white, float parameters 1 and the entity's fade group.
  EffectEntity* SpawnEffectFromDefKeyAt(const char* key, const Vec3& position, const Vec4& emitter);
  // A beam of the effect named by `key` (missing or empty: null) in the entity's layer, between the
  // world points `from` and `to`, with the entity's fade group; its owner moves and ends it.
  BeamEffectEntity* CreateBeamFromDefKey(const char* key, const Vec3& from, const Vec3& to);

  // Sets or clears the AI think bit of the entity and of each direct child.
  void EnableAiThink(bool enabled);
  bool IsAiThinkEnabled() const { return (m_stateFlags & kEntityStateAiThink) != 0; }

  // "All" 3, "Dynamic" 1, "Cinematic" 2; any other name keeps the current layer. Logs the debug-only
  // warning either way.
  void ChangeGameLayer(StringView name);

  // The body its definition asks for, through the installed body maker (none installed: no body).
  // A model still loading defers the body to the end of the load.
  void InitPhysics() override;
  void ReleasePhysics() override;
  // The bodies follow the entity: placed when it jumps, driven (kinematic) or placed when it travels.
  // A main body already where the entity now is (the entity just took its frame) is left alone.
  void OnTransformSet() override { FollowTransform(false); }
  void OnTransformMoved() override { FollowTransform(true); }

  // A replica's blend of its body towards the server's state (the client physics correction), once per
  // frame: the installed correction (none installed: nothing). Classes with a body of their own kind
  // (the character and its controller) override it.
  virtual void ApplyPhysicsCorrection(f32 dt);
  // Right before and right after each fixed physics step, for entities that carry an
  // EntityPhysicsPrePostUpdateComponent (the pass's step length in seconds, then the step number and
  // thread count the physics world gives). Nothing by default.
  virtual void OnPrePhysicsUpdate(f32 dt, u32 step, u32 threads) {}
  virtual void OnPostPhysicsUpdate(f32 dt, u32 step, u32 threads) {}
  // The correction the layer that owns it installs at start-up (null: none).
  using PhysicsCorrection = bool (*)(BaseEntity& entity, f32 dt);
  static void SetPhysicsCorrection(PhysicsCorrection apply) { s_physicsCorrection = apply; }
  // What a replica does with the server's motion of its awake body, installed by the correction's
  // owner (none: the motion is taken at once): `request` starts blending from the body's motion to the
  // received one and answers whether the caller must take it at once instead (an entity without a
  // correction record always must); `reset` drops what is left of a blend.
  struct BodyCorrectionHooks {
    bool (*request)(BaseEntity& entity, const BodyMotion& current, const BodyMotion& received) = nullptr;
    void (*reset)(BaseEntity& entity) = nullptr;
  };
  static BodyCorrectionHooks s_bodyCorrection;

  // The physics world's body maker for every BaseEntity (null: entities get no bodies).
  static void SetBodyMaker(PhysicsBodyMaker* maker) { s_bodyMaker = maker; }
  static PhysicsBodyMaker* BodyMaker() { return s_bodyMaker; }
  // Told of every main body made: navigation's layer makes an obstacle of an entity flagged as one
  // (null: nothing is told).
  using ObstacleBodyHook = void (*)(BaseEntity& entity, RigidObject& body, bool staticBody);
  static void SetObstacleBodyHook(ObstacleBodyHook hook) { s_obstacleBody = hook; }
  // A main body of that kind from the entity's bounds (effects' pieces make their own).
  bool CreateSolidBody(SolidKind kind, u32 physicsFlags, i32 group) {
    return CreateBody(SolidChoice{kind, false}, physicsFlags, group);
  }
  // A main body of another definition's solid kind and mass over this entity's bounds (a wreck takes
  // the solid of what it was); false when that solid is none or a collision model, or no body is made.
  bool CreateBodyFromDefSolid(const EntityDef& def, u32 physicsFlags, i32 group);
  // The world's contact tracker (null: none); an entity losing its bodies ends its contacts there.
  static void SetContactTracker(EntityContactTracker* tracker) { s_contacts = tracker; }

  // ---- replication ----
  // The entity's state in a snapshot, through the delta stream: here the placement record, which the
  // game entity layer installs (none installed: nothing is written). Classes with more state write it
  // after calling this, or write their own state alone.
  virtual void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream);
  // Reads what WriteNetState wrote; false when the stream is lost (what was held stays). A record read
  // whole whose values are refused is applied not at all and still returns true.
  virtual bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream);
  // Whether the snapshot builder may leave the entity out, after `skipped` snapshots in a row without it.
  virtual bool SkipInSnapshot(u32 skipped) const { return false; }
  // The same for one replication channel of an entity with several (0xFFFFFFFF: the channel has no
  // sent history yet); by default the entity's own answer.
  virtual bool SkipChannelInSnapshot(i32 channel, u32 skipped) const { return SkipInSnapshot(skipped); }
  struct NetStateHooks {
    void (*write)(BaseEntity& entity, const SnapshotContext& context, BitStreamDelta& stream) = nullptr;
    bool (*read)(BaseEntity& entity, const SnapshotContext& context, BitStreamDelta& stream) = nullptr;
    // The entity's replication channels changed while it had a network id.
    void (*channelsChanged)(BaseEntity& entity) = nullptr;
  };
  static NetStateHooks s_netHooks;

  // The modes of the channels the snapshot manager replicates the entity on (0: offered at every
  // snapshot, 1: sent when the entity asks for a net sync); one channel, nothing stored (0), after
  // construction. True when the value changed; an index outside the channels is
  // an ERROR (false). A change of an entity with a network id is reported at once.
  bool SetReplicationChannel(i32 index, u32 value);
  u32 ReplicationChannel(i32 index) const;
  const ReplicationSettings& Replication() const { return m_replication; }

  i32 m_relationshipGroup = 0;

 protected:
  // A class with more than one replication channel declares their count in its constructor.
  void DeclareReplicationChannels(i32 count) { m_replication.channelCount = count; }
  // The main body of `choice` through the body maker, with the physics flags and collision group
  // given (the maker's own group for kMakerCollisionGroup); true for no body wanted. `solid` null:
  // the definition's mass and the default material and damping.
  bool CreateBody(const SolidChoice& choice, u32 physicsFlags, i32 group, const SolidDesc* solid = nullptr);
  // The body of the definition's solid with the physics flags and group given (InitPhysics passes the
  // definition's own flags and the maker's group); true when the entity then has a main body. A body
  // wanted and not made is an ERROR; a model still loading defers the body to the end of the load.
  bool CreatePhysicsFromDef(u32 physicsFlags, i32 group);
  // The main body: a primitive of that size (its centre the local offset) through the body maker,
  // placed at the entity; null (nothing made) without a maker or when the world refuses it.
  RigidObject* CreatePrimitiveBody(SolidKind kind, const SolidSize& size, const SolidDesc& desc, u32 physicsFlags,
                                   i32 group);

 private:
  void FollowTransform(bool moved);
  ReplicationSettings m_replication{1, {}};
  static PhysicsBodyMaker* s_bodyMaker;
  static ObstacleBodyHook s_obstacleBody;
  static EntityContactTracker* s_contacts;
  static PhysicsCorrection s_physicsCorrection;
};

// The relation of two entities' groups; neutral when either is not a BaseEntity.
u8 GetEntitiesRelationship(const EngineEntity* a, const EngineEntity* b);
// The relation of an entity's group to a group; neutral for a null or non-BaseEntity entity.
u8 GetEntityRelationshipToGroup(const EngineEntity* entity, i32 group);
bool IsHostileTo(const EngineEntity* self, const EngineEntity* other);
bool IsFriendlyTo(const EngineEntity* self, const EngineEntity* other);
// Whether `e` is a car (the class registry's "Car" or a class derived from it); the car's own layer
// sits above the entity layers, so the class is found by name.
bool IsCarEntity(const EngineEntity* e);

// The definition's solid type (5: a collision model when the entity has one, else none) with none
// of the static, dynamic or kinematic bits meaning none.
SolidChoice ChooseSolid(const EntityDef& def, bool modelLoading, bool hasCollisionModel);
// The same for a solid type and physics flags given apart from a definition.
SolidChoice ChooseSolid(u32 solidType, u32 physicsFlags, bool modelLoading, bool hasCollisionModel);

// The size of a box, sphere or capsule made from the entity's bounds.
SolidSize SolidFromBounds(SolidKind kind, const Vec3& minimum, const Vec3& maximum);

// EntityModelLoadComponent::state: the entity asks for its physics once its model has loaded (the
// engine's model-load pass runs InitPhysics on it).
constexpr u32 kModelLoadPhysicsRequested = ENTITY_MODEL_LOAD_INIT_PHYSICS;
