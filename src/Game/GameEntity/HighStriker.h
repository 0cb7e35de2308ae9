// The fairground strength tester: a car rams the sensor (a `ContactDetector` on the "sensor" bone), the
// strike scores the car's mass times its speed along the sensor's axis, the score shows on the digits,
// the hit animation (activity 7) rises to score / top score and the hit effect plays; after the cooldown
// the striker falls back to 0 (activity 8 at the previous score's height). Scoring runs on the
// authority; clients get the score through the net state. Main thread only.
#pragma once
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/NumericDisplay.h"

struct ContactEvent;
class ContactDetector;

// The score of a strike: max(mass x along, 0) x impulse scale + 0.5, truncated; 0 beyond 32 bits.
i32 HighStrikerScore(f32 mass, f32 along, f32 impulseScale);
// The hit animation's height for a level: level / top score held to [0, 1].
f32 HighStrikerHeight(u32 level, u32 topScore);

class alignas(16) HighStriker : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr EActivity kHitActivity = 7, kFallActivity = 8;
  HighStriker() { m_digits.owner = this; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  void SetScore(u32 score, u32 previous);
  // A strike by `car` moving at `velocity` (mass `mass`, 0 for a body that is not dynamic) on the
  // sensor with axis `axis`; ignored during the cooldown. True when it scored.
  bool Strike(EngineEntity* car, const Vec3& velocity, f32 mass, const Vec3& axis);
  static void OnSensorContact(EngineEntity* striker, ContactDetector& detector, const ContactEvent& contact, u32 side,
                              u32 otherSide);

  u32 Score() const { return m_digits.value; }
  f32 Height() const { return m_height; }
  f64 NextStrikeTime() const { return m_nextStrike; }
  EntityHandle Sensor() const { return m_sensor; }

 private:
  NumericDisplayDigits m_digits;
  f64 m_nextStrike = 0.0;
  f32 m_cooldown = 0.1f;
  f32 m_impulseScale = 1.0f;
  u32 m_topScore = 9000;
  f32 m_height = 0.0f;
  EntityHandle m_hitEffect = kNoEntityHandle;
  EntityHandle m_sensor = kNoEntityHandle;
};

HighStriker* AsHighStriker(EngineEntity* entity);
