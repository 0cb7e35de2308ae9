// `LootChestEntity`: a loot chest only the players allowed to use it see. It carries a loot table name
// (an editable property; what grants the loot is elsewhere), a radar-vision record of kind 3, a use
// record and, while shown, a HUD marker. It stays hidden for everybody else; the authority removes it
// at its removal time or as soon as nobody may use it any more. Each client receives the use record
// only when its player may use the chest, and loses it otherwise. Main thread only.
#pragma once
#include "Core/Text/String.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"

class alignas(16) LootChestEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr i32 kRadarKind = 3;

  LootChestEntity();
  ~LootChestEntity() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  // The base record, then the radar record (kind in 3 bits, an active bit) when the chest has one, then
  // a sticky flag: 1 and the use record when the receiving client's player may use the chest, else 0.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // Flag 1 reads the use record into the chest's own (made when missing); flag 0 removes it.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  EntityHandle RadarOwner() const { return m_radarOwner; }
  f64 m_removalTime = 0.0;  // game time; 0: the chest never removes itself by time
  String m_lootTableName;   // "lootTable"

 private:
  EntityHandle m_radarOwner = kNoEntityHandle;
};
