// The fairground strength tester: a car rams the sensor (a `ContactDetector` on the "sensor" bone), the
// strike scores the car's mass times its speed along the sensor's axis, the score shows on the digits,
// the hit animation (activity 7) rises to score / top score and the hit effect plays; after the cooldown
// the striker falls back to 0 (activity 8 at the previous score's height). Scoring runs on the
// authority; clients get the score through the net state. Main thread only.
#pragma once
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/NumericDisplay.h"

struct ContactEvent;
struct EntityDef;
struct PreservedAssetSet;
struct ReportedObject;
class ContactDetector;
class XmlNode;

// The score of a strike: max(mass x along, 0) x impulse scale + 0.5, truncated; 0 beyond 32 bits.
i32 HighStrikerScore(f32 mass, f32 along, f32 impulseScale);
// The hit animation's height for a level: level / top score held to [0, 1].
f32 HighStrikerHeight(u32 level, u32 topScore);
// Whether a contact between these two collision objects may score: never with a landscape tile (flag
// 8), nor where one side is marked 0x10000 and the other lacks 0x20000.
bool HighStrikerContactCounts(u32 flagsA, u32 flagsB);

// What the sensor-carrying meters (the high striker, the damage meter) load with a definition: the base
// entity's assets, the digits, then what the `sensor_def` definition's class loads.
void SensorMeterPrecache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
// The same for a preview: the digits, the sensor's model and the sensor definition.
void SensorMeterPreviewPrecache(PreservedAssetSet& set, const EntityDef& def);
// A preview's sensor: the `sensor_def` model on the preview's "sensor" bone (bone 0 when it has none),
// the preview's bounds grown by the sensor's box. Null without a sensor.
EngineEntity* SpawnSensorPreview(EngineEntity& preview, const ScriptTable& definition);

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
  // The look of a definition outside a battle: the sensor and the digits in place.
  static void SpawnPreview(EngineEntity& preview, const ScriptTable& definition, i32 stage);
  // The sensor bone's local Z axis in the world: the direction a strike is measured along.
  Vec3 StrikeAxis() const;
  i32 SensorBone() const { return m_sensorBone; }

  u32 Score() const { return m_digits.value; }
  f32 Height() const { return m_height; }
  f64 NextStrikeTime() const { return m_nextStrike; }
  EntityHandle Sensor() const { return m_sensor; }

 private:
  void ResolveSensorBone();
  NumericDisplayDigits m_digits;
  f64 m_nextStrike = 0.0;
  f32 m_cooldown = 0.1f;
  f32 m_impulseScale = 1.0f;
  u32 m_topScore = 9000;
  i32 m_sensorBone = -1;  // -1 until the model says (it may still be loading at spawn)
  f32 m_height = 0.0f;
  EntityHandle m_hitEffect = kNoEntityHandle;
  EntityHandle m_sensor = kNoEntityHandle;
};

HighStriker* AsHighStriker(EngineEntity* entity);
