// `AlarmTrap`: a trap of the garage's test drive. When the local player's car comes within its alarm
// distance the alarm goes off: it sounds (channel 41), its model lights up, the test drive calls in
// its mob cars and the player may use the trap. Using it, or losing every mob, switches the alarm
// off, as does a reset of the game's entities. Outside the test drive it only shows and sounds what
// its flag says. Main thread only.
#pragma once
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/BaseEntity.h"

class alignas(16) AlarmTrap : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kSoundChannel = 41;
  static constexpr u32 kDebugColour = 0x80FF8080u;
  // Where the model's material reads the lit value (a float, 1 while the alarm is on).
  static constexpr SceneItemDataSlot kLitSlot{1, 1, 1};

  AlarmTrap();
  ~AlarmTrap() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void Remove() override;
  void DebugInfo(void* view) override;

  // The alarm stops and the local player may no longer use the trap.
  void SwitchOff();
  // A reset of the game's entities: the test drive's mobs go and every trap switches off.
  static void ResetAll();

  bool AlarmOn() const { return m_alarmOn; }
  bool PlayerInside() const { return m_playerInside; }
  // The model's lit value (1 while the alarm is on), handed to its mesh item as its custom shader
  // value (a float at kLitSlot) whenever the item holds another.
  u32 LitValue() const { return m_litValue; }

  f32 m_alarmDistance = 1.0f;  // "alarm_distance", metres, at least 0
  i32 m_listIndex = -1;

 private:
  static void OnUsed(void* context, EngineEntity& owner, EntityHandle user);
  void RemoveLocalPlayerUse();
  bool LocalCarInside() const;

  bool m_alarmOn = false;
  bool m_playerInside = false;
  u32 m_litValue = 0;
};
