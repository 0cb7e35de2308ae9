// The practice range's damage meter: players shoot its sensor, and for a fixed window the meter adds up
// the damage the sensor takes and shows the running total (and, optionally, the blast damage alone on a
// second display). Then it cools down, its lamp blinking, and is ready again with the totals cleared.
// The sensor (`DpsMeterSensor`) is a network-synced entity on the meter's "sensor" bone that never dies:
// its health is refilled after every hit. The server measures; clients get the totals and the phase
// through the net state and notifications 1 (ready), 2 (measuring) and 3 (cooldown). Main thread only.
#pragma once
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/NumericDisplay.h"

struct DamageInfo;
struct RenderTexture;

enum DpsMeterPhase : i32 { kDpsReady = 1, kDpsMeasuring = 2, kDpsCooldown = 3 };

// The measuring window and its totals.
struct DpsMeterWindow {
  i32 state = 0;
  f64 endTime = 0.0;
  f32 total = 0.0f, blastTotal = 0.0f;
  f32 duration = 1.0f, cooldown = 1.0f;  // seconds, at least 0.01
  bool showBlast = false;

  // A hit of `amount` (blast damage when `blast`): ignored during the cooldown; a ready meter opens a
  // window first. The phase entered, 0 for none.
  i32 OnHit(f64 now, f32 amount, bool blast);
  // The window's and the cooldown's end: the phase entered, 0 for none.
  i32 Tick(f64 now);
  // Ready with the totals cleared.
  void Ready();
};
// The display value of a total: the nearest whole number, halves up, held to the 32-bit range.
u32 DpsDisplayValue(f32 total);

class alignas(16) DpsMeter : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  DpsMeter();
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The phase's sound, lamp values and (server) notification; another number is logged and ignored.
  void SetPhase(i32 phase);
  // The displays from the totals; each redraws only when its value changed.
  void ShowTotals();
  // The sensor of `name` made, checked (network-synced), attached at "sensor" and listened to.
  void SpawnSensor(const char* name);
  // The look of a definition outside a battle: the sensor, the digits and the blast digits in place.
  static void SpawnPreview(EngineEntity& preview, const ScriptTable& definition, i32 stage);
  // The sensor's damage listener (server): the hit counts, the sensor's health is refilled.
  void OnSensorDamaged(EngineEntity* damaged, const DamageInfo& request, f32 damage);

  EngineEntity* Sensor() const { return Game::ResolveEntityReference(m_sensor); }
  const DpsMeterWindow& Window() const { return m_window; }
  u32 DamageShown() const { return m_damageDisplay.value; }
  u32 BlastShown() const { return m_blastDisplay.value; }
  // The lamp values of the last phase change: its start (game time), the rate and the lamp.
  f64 PhaseStart() const { return m_phaseStart; }
  f32 Rate() const { return m_rate; }
  f32 Lamp() const { return m_lamp; }
  f32 BlinkPeriod() const { return m_blinkPeriod; }
  f64 DamageEffectUntil() const { return m_damageEffectUntil; }
  // The distance (metres) the meter and its sensor fade at as one group: the union of the meter's
  // box and the sensor's in the meter's frame (0 until the first think found the sensor).
  f32 FadeDistanceWith(const EngineEntity& sensor) const;
  f32 FadeDistance() const { return m_fadeDistance; }

 private:
  void MaterialValues(i32 phase);
  void Enter(i32 phase);
  DpsMeterWindow m_window;
  NumericDisplayDigits m_damageDisplay, m_blastDisplay;
  Game::EntityReference m_sensor = {0, 0xFFFFFFFFu, -1};
  EntityHandle m_damageEffect = kNoEntityHandle;
  f64 m_damageEffectUntil = 0.0;
  f32 m_damageEffectDecay = 1.0f;
  f32 m_flickRate = 0.25f;
  f32 m_blinkPeriod = 0.0f;
  f64 m_phaseStart = 0.0;
  f32 m_rate = 0.0f, m_lamp = 0.0f;
  bool m_sensorPrepared = false;
  f32 m_fadeDistance = 0.0f;
  u32 m_sounds[3] = {0, 0, 0};  // ready, start, stop (cue name ids)
};

// The sensor: health from its definition, a calcination state for its highlight, never dying.
class alignas(16) DpsMeterSensor : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  ~DpsMeterSensor() override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Each frame, on both sides: its scene item glows with the heat (or cold) its hits left.
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

 private:
  RenderTexture* m_highlightTextures[2] = {nullptr, nullptr};  // counted references, heat and cold
};

DpsMeter* AsDpsMeter(EngineEntity* entity);
