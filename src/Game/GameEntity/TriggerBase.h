// The level's trigger classes over `Touchable`: `TriggerBase` holds the filter entity that decides
// which entities a trigger reacts to and its two outgoing events ("OnEnter", "OnLeave");
// `Location` is a named place with four texts for scripts; `TriggerRemove` removes what is inside it
// ("RemovEntities", spelled so in level files and the console); `TriggerHurt` carries the settings of
// the hurting volume. What a trigger does while things pass through it beyond this is the level
// content's. Main thread only.
#pragma once
#include "Core/Guid.h"
#include "Core/Text/String.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/GameEntity/Touchable.h"

struct ActionEventSpawner;

class TriggerBase : public Touchable {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  TriggerBase() = default;
  TriggerBase(const TriggerBase&) = delete;
  TriggerBase& operator=(const TriggerBase&) = delete;
  ~TriggerBase() override;

  // The touchable's, then the filter when it already exists (a level file fills the guid directly).
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The base setter stores "filter_guid"; the filter is then looked up among the level's entities
  // (a filter only when the entity is a `BaseFilter`).
  bool SetAttribute(StringView name, StringView text) override;
  // Once every entity of the level exists: a guid that names no filter is reported (ERROR) and the
  // trigger keeps no filter.
  void ResolveFilterAfterLoad();
  // The level's entities all exist: the filter named by a guid is looked up again.
  void OnLevelLoaded() override;
  // True without a live filter; otherwise the filter's answer, inverted by its "negate".
  bool PassesFilter(EngineEntity* entity) const;
  // The live entities the trigger's body overlaps now.
  void CollectInside(Vector<EngineEntity*>& out) const;
  // The volume filled in kVolumeColour at the entity's transform and scale, then the touchable's box.
  void DebugInfo(void* view) override;
  static constexpr u32 kVolumeColour = 0x20FFFFFFu;  // white, alpha 0x20

  EntityHandle m_filter = kNoEntityHandle;  // resolved from the guid; never read from a level file
  Guid m_filterGuid;                        // "filter_guid"
  ActionEventSpawner* m_enterEvent = nullptr;
  ActionEventSpawner* m_leaveEvent = nullptr;

 protected:
  void FireEvent(ActionEventSpawner*& list, EngineEntity* activator);

 private:
  EntityHandle FindFilter() const;
};

// A named place: "OnEnter" for what passes the filter, "OnLeave" for what passes it (or is gone).
class Location : public TriggerBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  static constexpr u32 kScriptParams = 4;

  // Hears of every entity entering a location, filtered or not, after the location's own "OnEnter":
  // the game above tells its rules and scripts of cars and characters there (null: nobody hears).
  using EnterListener = void (*)(Location& location, EngineEntity& entity);
  static void SetEnterListener(EnterListener listener) { s_enterListener = listener; }
  static EnterListener GetEnterListener() { return s_enterListener; }

  Location();
  // "OnEnter" when the entity passes the filter, then the enter listener.
  void OnTriggerEnter(EngineEntity* other) override;
  void OnTriggerLeave(EngineEntity* other) override;
  // False (ERROR) for an index outside 0..3; nothing changes.
  bool SetScriptParam(i32 index, StringView text);
  // Null (ERROR) for an index outside 0..3.
  const String* GetScriptParam(i32 index) const;

  String m_scriptParam[kScriptParams];  // "scriptParam0".."scriptParam3"

  // The cars that entered and left locations on the authority's side since the last reset (the battle
  // run's figures).
  struct CarTally {
    u32 entered = 0, left = 0;
  };
  static CarTally& Tally() { return s_tally; }

 private:
  static EnterListener s_enterListener;
  static CarTally s_tally;
};

class TriggerRemove : public TriggerBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  TriggerRemove();
  // Removes every entity inside that passes the filter; returns how many.
  u32 RemoveEntitiesInside();
};

// A volume that hurts what stands in it: every damageable, unfriendly entity that passes the filter
// takes max damage per second x 0.5 on the think after it enters and then every 0.5 s, scaled by the
// damage coefficient, with damage flags 1 << damage type. Only the authority deals damage. At most 64
// entities are listed at once.
class TriggerHurt : public TriggerBase {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  static constexpr u32 kMaxListed = 64;
  static constexpr f32 kTickSeconds = 0.5f;

  TriggerHurt();
  ~TriggerHurt() override;
  // "SetDamageCoef": never below 0 (a value that is no number gives 0).
  void SetDamageCoef(f32 coef);

  // The base entity's spawn; the authority joins the touchables' list, the trigger names itself as
  // the damage source, is not damageable itself and does not think until something enters.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void OnTriggerEnter(EngineEntity* other) override { AddToDamageList(other); }
  void OnTriggerLeave(EngineEntity* other) override { RemoveFromDamageList(other); }
  void Think() override;
  // The touchable's, then the list is dropped and thinking stops.
  void Deactivate() override;
  void DebugInfo(void* view) override;

  void AddToDamageList(EngineEntity* entity);
  void RemoveFromDamageList(EngineEntity* entity);
  // One hit of `amount` (before the coefficient) on the entity, from the trigger towards its centre.
  void DealDamage(EngineEntity* entity, f32 amount);
  u32 ListedCount() const { return m_listedCount; }
  // 1 << damage type; 0 for a type outside the flag word.
  u32 DamageFlags() const;

  f32 m_maxDamage = 10.0f;  // "max_damage_per_second"
  f32 m_minDamage = 10.0f;  // "min_damage_per_second": kept for the editor; damage reads the maximum
  i32 m_damageType = 0;     // "damage_type": the flags are 1 << this
  ActionEventSpawner* m_hurtPlayerEvent = nullptr;
  f32 m_damageCoef = 1.0f;

 private:
  struct Listed {
    u32 entity = 0;  // entity handle
    f32 timer = 0.0f;  // seconds to the next tick
  };
  i32 FindListed(u32 entity) const;
  void EraseListed(u32 index);

  Listed m_listed[kMaxListed];
  u32 m_listedCount = 0;
};
