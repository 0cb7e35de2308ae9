// `CarLauncher`: a map entity that launches AI mob cars in batches. Every reload interval the authority
// picks a mob definition by weight from its `car_list`, spawns it at the "fire_01" bone with the launch
// velocity in that bone's axes, and plays the launch sound and flare on every side (clients hear of a
// launch by entity notification 0). After `cars` cars the launcher pauses until a player uses it again;
// each resume starts a fresh batch after `delay_time`. An optional indicator entity shows while it runs.
// The paused flag and, for the player who may use it, the use record travel in the net state.
//
// Mob spawning is the car spawning service's (`CarSpawning`); without one no car is launched.
// Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Game/Entity/BaseEntity.h"

struct EntityDef;
struct PreservedAssetSet;

class alignas(16) CarLauncher : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kLaunchNotification = 0;
  static constexpr i32 kLaunchSoundChannel = 0;
  static constexpr f32 kMinHealthScale = 1e-7f;
  static constexpr f32 kMinWeightSum = 1e-5f;

  struct Entry {
    String mob;  // mob definition name
    f32 weight = 0.0f;
  };

  CarLauncher();
  ~CarLauncher() override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  // Number 0 plays the launch feedback; others are ignored.
  void OnEntityNotification(u32 number, BitStream& payload) override;
  // The base record, the paused bit, then a sticky flag: 1 and the use record when the receiving
  // client's player may use the launcher now, else 0.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // One car (authority): nothing while the list is empty or the batch is spent.
  void Launch();
  // The authority first tells the clients (notification 0); every side plays the sound and flare.
  void PlayLaunchFeedback();
  // A player's use (authority): paused and running swap; a resume starts a fresh batch.
  void Toggle();
  // The entry a draw r in [0, 1) picks: the first whose running weight sum reaches r, else the last.
  static u32 PickEntry(const Vector<Entry>& entries, f32 r);
  // The list's weights (each counted as at least 0) scaled to sum 1; all equal when the sum is at or
  // below 1e-5 (false then, for the caller's message).
  static bool NormaliseWeights(Vector<Entry>& entries);

  // The base precache, each listed mob definition and the indicator's class precache.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  bool Paused() const { return m_paused; }
  i32 CarsLeft() const { return m_carsLeft; }
  f64 NextLaunchTime() const { return m_nextLaunchTime; }
  const Vector<Entry>& CarList() const { return m_carList; }
  EntityHandle Indicator() const { return m_indicator; }
  i32 FireBone() const { return m_fireBone; }

  i32 m_cars = -1;                // "cars": batch size; negative: no limit
  f32 m_timeToSuicide = -1.0f;    // "time_to_suicide", seconds
  f32 m_reloadTime = 1.0f;        // "reload_time", seconds, at least 0
  f32 m_delayTime = 1.0f;         // "delay_time", seconds, at least 0
  f32 m_carHealthScale = 1.0f;    // "car_health_scale", at least 1e-7
  Vec3 m_velocity;                // "velocity", in the fire transform's axes
  String m_turnOnTitle;           // "turn_on_msg_title"
  String m_turnOffTitle;          // "turn_off_msg_title"

 private:
  static void OnUsed(void* context, EngineEntity& owner, EntityHandle user);
  void ReadCarList(const ScriptTable& t, StringView defName);
  Transform FireTransform() const;
  void UpdateIndicator();

  i32 m_carsLeft = -1;
  i32 m_fireBone = -1;
  Vector<Entry> m_carList;
  f64 m_nextLaunchTime = 0.0;
  bool m_paused = true;
  bool m_lastShownPaused = true;
  EntityHandle m_indicator = kNoEntityHandle;
};
