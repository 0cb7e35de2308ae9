// `Smasher`: a heavy press on a map that waits raised, slams down, lies on the ground and rises again.
// While its down stroke plays everything damageable inside a box zone on its "smasher" bone loses all
// of its health; a warning effect runs during the last seconds before each stroke. The server runs the
// cycle on the level's timers; clients mirror the animation and the warning from the replicated state
// and flag. Main thread only.
#pragma once
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/GameEntity/AnimatedEntity.h"

struct EntityDef;
struct PreservedAssetSet;

class alignas(16) Smasher : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  enum State : i32 { kReady = 0, kSmashing = 1, kGround = 2, kRising = 3 };
  static constexpr EActivity kRiseActivity = 7;    // first frame lowered, last frame raised
  static constexpr EActivity kStrokeActivity = 8;  // the down stroke
  static constexpr u32 kQueryMask = 0x20000003u;
  static constexpr u32 kKillFlags = 0x201u;
  static constexpr f32 kMinimumMass = 1.0e6f;  // the press is not pushed around by what it hits

  Smasher();
  ~Smasher() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The definition's solid with its mass raised to at least a million.
  void InitPhysics() override;
  void Think() override;
  void DebugInfo(void* view) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // A state outside 0..3 comes from no smasher: ignored (the flag still read), the stream stays good.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  // A replicated state applied to the animation (clients); nothing when unchanged.
  void SetState(i32 state);
  // One kill pass over the zone (server).
  void Smash();
  // True drops the candidate: what is going away or cannot be damaged, the smasher itself and what it
  // hangs on or carries.
  bool SmasherFilter(EngineEntity* candidate) const;

  bool ZoneValid() const {
    return m_zone.max.x >= m_zone.min.x && m_zone.max.y >= m_zone.min.y && m_zone.max.z >= m_zone.min.z;
  }
  const Aabb& Zone() const { return m_zone; }
  OrientedBox ZoneBox() const;
  i32 CurrentState() const { return m_state; }
  bool Ready() const { return m_ready; }
  f64 StateEndTime() const { return m_stateEndTime; }
  EntityHandle ReadyEffect() const { return m_readyEffect; }

  f32 m_groundTime = 1.0f;      // "groundTime", seconds
  f32 m_readyTime = 2.0f;       // "readyTime", seconds
  f32 m_fxChargingTime = 0.0f;  // "fxReadyTime", seconds

 private:
  void UpdateReadyEffect();
  bool SequenceDone() const;

  static constexpr Aabb kNoZone{Vec3(1, 1, 1), Vec3(-1, -1, -1)};  // min above max
  Aabb m_zone = kNoZone;  // smasher-bone space
  f64 m_stateEndTime = 0.0;
  i32 m_smasherBone = 0;
  EntityHandle m_readyEffect = kNoEntityHandle;
  bool m_ready = false;
  i32 m_state = kReady;
};
