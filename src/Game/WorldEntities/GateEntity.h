// The gate's own rules: the navigation obstacle boxes and the masks that say which of them block the
// way, the open/closed state machine with its proximity rule, the obstruction test that keeps a gate
// from closing on something, and the gate's record on the wire. The gate entity carries one
// `GateObstacles` and one `GateState`; the server decides, clients take the record and play the
// transitions. Game thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/SceneContainer.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

class BitStreamDelta;
class EngineEntity;
class PhysicsWorld;
struct PreservedAssetSet;
struct EntityDef;
struct OccluderGeometry;
class XmlNode;
class ScriptTable;
struct DamageInfo;
struct HealthComponent;
struct RigidObject;

struct GateObstacleBox {
  Vec3 minimum;
  Vec3 maximum;
};

// Box i owns bit i of each mask, so only 32 boxes can be told apart: a 33rd is refused rather than
// sharing a bit with box 0.
class GateObstacles {
 public:
  static constexpr u32 kMaxBoxes = 32;

  // One "navmesh_obstacles" entry (`index` 1-based, for the messages). An empty box on any axis, or a
  // box past the 32nd, is logged and skipped (false); both switches at once are logged and the box is
  // kept, blocking either way.
  bool Add(const GateObstacleBox& box, bool disableOnOpen, bool enableOnOpen, bool gateOpen, StringView defName,
           i32 index);
  // Every entry of the definition's "navmesh_obstacles" list ("box_min", "box_max", "disable_on_open",
  // "enable_on_open"); false when the list is absent, and the obstacle is to come from the physics.
  bool ReadDefinition(const ScriptTable& def, StringView defName, bool gateOpen);
  // The obstacle taken from the physics bodies: bit 0, gone while the gate is open.
  bool AddFromPhysics(const GateObstacleBox& box, bool gateOpen);
  // The transition's step: switch each box to the configuration of an open or closed gate.
  void Configure(bool open);

  const InlineVector<GateObstacleBox, 3>& Boxes() const { return m_boxes; }
  u32 Active() const { return m_active; }
  u32 DisableOnOpen() const { return m_disableOnOpen; }
  u32 EnableOnOpen() const { return m_enableOnOpen; }

 private:
  InlineVector<GateObstacleBox, 3> m_boxes;
  u32 m_active = 0;
  u32 m_disableOnOpen = 0;
  u32 m_enableOnOpen = 0;
};

// What a transition asks of the entity (animation, sound, effect, physics, navigation mesh).
enum class GateTransition : u8 { kNone, kOpening, kClosing };

class GateState {
 public:
  static constexpr u32 kPlayerSlots = 32;
  static constexpr u32 kObstructionMask = 0x103;  // groups 0, 1 and 8

  // "auto_open_distance", "auto_close_distance" (stored squared) and "auto_close_retry_delay".
  void SetAutoDistances(f32 openDistance, f32 closeDistance, f32 retryDelay);
  // The same keys from the definition; a value that is not a finite number leaves the default (ERROR).
  void ReadDefinition(const ScriptTable& def, StringView defName);

  // The server's proximity rule for one frame. `players` holds 32 slots, null where a slot has no
  // player entity; `obstructed` is asked only when the answer matters.
  template <class Obstructed>
  void RunProximityRule(const Vec3& gate, const Vec3* const* players, f64 now, bool animationRunning,
                        Obstructed&& obstructed) {
    if (m_destroyed || (m_autoOpen2 <= 0.0f && m_autoClose2 <= 0.0f) || now < m_nextAutoCheck) return;
    bool near = false;
    for (u32 slot = 0; slot < kPlayerSlots; ++slot) {
      if (!players[slot]) continue;
      const f32 d = (*players[slot] - gate).LengthSq();
      if (m_autoOpen2 > 0.0f && d < m_autoOpen2) {
        m_targetOpen = true;
        return;
      }
      if (m_autoClose2 > 0.0f && d < m_autoClose2) near = true;
    }
    if (!near || !m_open) {
      if ((animationRunning || m_open) && obstructed()) {
        m_targetOpen = true;
        m_nextAutoCheck = now + m_retryDelay;
      } else if (!near) {
        m_targetOpen = false;
      }
    }
  }

  // Brings `open` to the target and the obstacle masks with it; nothing once destroyed.
  GateTransition Transition(GateObstacles& obstacles);
  // The force actions, "default_open" and the reset: state only, no masks, physics or sounds.
  void SetImmediately(bool open) { m_targetOpen = m_open = open; }
  void SetTargetOpen(bool open) { m_targetOpen = open; }
  // The first call wins (true); the obstacles take their open configuration.
  bool Destroy(GateObstacles& obstacles);

  // Target open, destroyed, the health record, whether the gate shows in the HUD.
  void WriteNetState(BitStreamDelta& stream, const HealthComponent& health, bool inHud) const;
  // The same order. A failed read applies nothing and returns false; `becameDestroyed` tells the
  // caller to run its make-destroyed step (the obstacles are already configured).
  bool ReadNetState(BitStreamDelta& stream, HealthComponent& health, GateObstacles& obstacles, bool& inHud,
                    bool& becameDestroyed);

  bool TargetOpen() const { return m_targetOpen; }
  bool Open() const { return m_open; }
  bool Destroyed() const { return m_destroyed; }
  f64 NextAutoCheck() const { return m_nextAutoCheck; }

 private:
  void MakeDestroyed(GateObstacles& obstacles);

  bool m_targetOpen = false;
  bool m_open = false;
  bool m_destroyed = false;
  bool m_destroyGuard = false;
  f32 m_autoOpen2 = 0.0f;
  f32 m_autoClose2 = 0.0f;
  f32 m_retryDelay = 5.0f;
  f64 m_nextAutoCheck = 0.0;
};

// What never holds a gate open: the gate's own bodies and breakables (the gate knocks them over).
class GateObstructionFilter final : public EntityQueryFilter {
 public:
  explicit GateObstructionFilter(const EngineEntity* gate) : m_gate(gate) {}
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32 hitFlags) override;

 private:
  const EngineEntity* m_gate;
};

// Whether a body of groups 0, 1 or 8 that `filter` lets through overlaps the gate's oriented local
// bounds (already scaled and placed in the world).
bool GateObstructed(const PhysicsWorld* world, const Vec3& centre, const Vec3& halfExtents, const Quat& rotation,
                    EntityQueryFilter* filter);

// `GateEntity`: the placed gate itself. It thinks every frame: the server runs the proximity rule, and
// every side plays the transitions that the target state asks for (the OPEN or CLOSE activity, the
// sound, the open effect, the switchable bodies, the obstacle masks and the navigation update). A model
// with occluder geometry puts an occluder into the scene, shown only while the gate stands shut.
class GateEntity : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  // "OpenGate", "CloseGate", "ForceOpenGate", "ForceCloseGate" over the animated entity's actions.
  static const PropertyTable s_properties;
  static constexpr f32 kMinimumMass = 1000000.0f;
  static constexpr f32 kMinimumAdditionalMass = 10.0f;
  static constexpr u32 kCarClipGroup = 11;

  GateEntity();
  ~GateEntity() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The main body from the definition's "physics" (mass at least 1000000), then "additional_physics".
  void InitPhysics() override;
  // The additional bodies go with the main body.
  void ReleasePhysics() override;
  void Think() override;
  // Leaves the reset list, takes the occluder out of the scene and lets go of the open effect.
  void Remove() override;
  // The occluder follows the gate.
  void OnTransformChanged(bool moved, const Transform& previous) override;
  // The occluder takes the scene item's view mask.
  void ApplyLayerMask() override;
  // What loading a gate's definition precaches: the game entity's keys, the death effects, then every
  // name of "animated_skins" as a resource of kind 2.
  static void CollectDefResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  void SetTargetOpen(bool open) { m_state.SetTargetOpen(open); }
  // The target and the state at once, the activity posed at its end; the masks, bodies and sounds stay.
  void SetOpenImmediately() { SetImmediately(true); }
  void SetClosedImmediately() { SetImmediately(false); }
  // Once: the additional bodies go, the gate hides, the obstacles open and the destruction effects play.
  void DestroyGate();
  // Something of groups 0, 1 or 8 other than the gate and breakables stands in the gate's bounds.
  bool IsObstructed() const;

  // The script methods' switches. An aggro target component, once added, stays.
  void ShowInHud(bool show);
  void SetDamageable(bool damageable);
  void SetTargetable(bool targetable);

  // Target open, destroyed, the health record and the HUD flag: the gate's own state alone (it never
  // moves, so no placement record).
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // A record cut short applies nothing (false).
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The gameplay reset of the server's gates: each returns to its definition's "default_open".
  static void ResetAll();

  struct AdditionalBody {
    RigidObject* body = nullptr;
    i32 bone = 0;
    bool carClip = false;
    bool switchable = false;  // present only while the gate is closed
  };
  const GateState& State() const { return m_state; }
  const GateObstacles& Obstacles() const { return m_obstacles; }
  const Vector<AdditionalBody>& AdditionalBodies() const { return m_additional; }
  const GateObstacleBox& PhysicsBounds() const { return m_physicsBounds; }
  EntityHandle OpenEffect() const { return m_openEffect; }
  // The scene occluder made from the model's occluder geometry (kNoSceneItem: none), hidden while the
  // gate is hidden, moving, open or destroyed.
  SceneItemHandle Occluder() const { return m_occluder; }
  bool OccluderHidden() const { return m_occluderHidden; }

 private:
  static void OnDied(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  void SetImmediately(bool open);
  void ReadAdditionalPhysics(const ScriptTable& def, const SolidDesc& solid);
  void ComputePhysicsBounds();
  void SwitchBodies(bool open);
  void ReleaseAdditionalBodies();
  void MakeDestroyed();
  void PlayTransition(GateTransition transition);
  void RefreshNavigation();
  void EnsureAggroTarget();
  // The model's occluder geometry placed at the gate; false when the model has none.
  bool OccluderGeometryNow(OccluderGeometry& out) const;
  void CreateOccluder();
  void UpdateOccluderHidden();

  GateObstacles m_obstacles;
  GateState m_state;
  GateObstacleBox m_physicsBounds{};
  Vector<AdditionalBody> m_additional;
  EntityHandle m_openEffect = kNoEntityHandle;
  SceneItemHandle m_occluder = kNoSceneItem;
  bool m_occluderHidden = false;
  bool m_obstaclesFromPhysics = false;
  bool m_destroyOnKilled = false;
  i32 m_resetIndex = -1;

 public:
  using ResetList = UnorderedObjectList<GateEntity, &GateEntity::m_resetIndex>;
};
