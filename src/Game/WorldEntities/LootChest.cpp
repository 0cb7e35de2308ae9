// The loot chest's visibility to its users, its removal and its record.
#include "Game/WorldEntities/LootChest.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/WorldEntities/Cargo.h"

namespace loot_chest {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
const PropertyRow kRows[] = {
    {"lootTable", kLoaded, nullptr, "m_lootTableName", DURN_FIELD(LootChestEntity, m_lootTableName),
     PropertyKind::SharedString},
};

// Gives -1 when no hook is installed, so whatever takes this slot must cope with a negative one.
i32 LocalSlot() { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; }

bool Hidden(const EngineEntity& e) { return (e.m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
}  // namespace loot_chest

using namespace loot_chest;

DURN_RTTI_CLASS(LootChestEntity, BaseEntity);

const PropertyTable LootChestEntity::s_properties = {kRows, 1, &kBaseEntityActions};

// Visibility and removal are both decided in Think, so thinking is on from construction.
LootChestEntity::LootChestEntity() { SetThinkEnabled(true); }

LootChestEntity::~LootChestEntity() = default;

void LootChestEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (RadarVisionComponentType::StorageOf(this))
    if (RadarVisionComponent* radar = RadarVisionComponent::GetOrAdd(this)) radar->visionType = kRadarKind;
  // The chest names itself as the owner of its radar record.
  m_radarOwner = Handle();
  if (HudComponentType::StorageOf(this) && HudComponentType::Get(this)) HudComponentType::Remove(this);
  // Starting hidden matters: Think adds the HUD marker only on the change from hidden to shown. In
  // the editor Think returns at once, so the chest has to stay visible from here.
  if (!EngineFlags::EditorMode()) SetHidden(true);
}

void LootChestEntity::Think() {
  if (EngineFlags::EditorMode()) return;
  const UsableComponent* usable = UsableComponentType::StorageOf(this) ? UsableComponentType::Get(this) : nullptr;
  // A removal time of 0 switches off both tests, so an empty mask counts only once a time is set.
  // With time 120 at game time 90, a mask of 0 removes the chest at once, while any other mask
  // keeps it until 120.
  if (!IsReplica() && m_removalTime != 0.0 &&
      (m_removalTime <= g_FrameTimer.gameTime || (usable && usable->enabledMask == 0))) {
    Remove();
    return;
  }
  // A replica holds a use record only while the server sends it one, so having the record is proof
  // enough; the authority asks for the local player's slot instead.
  const bool shown = usable && (IsReplica() || usable->IsUsableBy(LocalSlot()));
  const bool hasHud = HudComponentType::StorageOf(this) && HudComponentType::Get(this);
  if (shown) {
    if (Hidden(*this)) {
      SetHidden(false);
      if (!hasHud && HudComponentType::StorageOf(this)) HudComponentType::GetOrAdd(this);
    }
  } else if (!Hidden(*this)) {
    SetHidden(true);
    if (hasHud) HudComponentType::Remove(this);
  }
}

// The order here must match ReadNetState exactly, since the radar part carries no flag of its own.
void LootChestEntity::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  if (const RadarVisionComponent* radar = RadarVisionComponent::Get(this)) radar->WriteNetState(stream);
  const UsableComponent* usable = UsableComponentType::StorageOf(this) ? UsableComponentType::Get(this) : nullptr;
  // Slots 0 to 31 pass through; 32 or a negative slot becomes -1.
  const i32 slot = context.clientSlot >= 0 && context.clientSlot < 32 ? context.clientSlot : -1;
  WriteCargoUsableState(stream, usable, slot);
}

bool LootChestEntity::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  // Both sides spawn the chest with its radar record, so the reader knows whether one follows.
  if (RadarVisionComponent* radar = RadarVisionComponent::Get(this))
    if (!radar->ReadNetState(stream)) return false;
  bool present = false;
  const bool ok = ReadCargoUsableState(
      stream, context.serverTime, g_FrameTimer.gameTime,
      [](void* self) -> UsableComponent* {
        // The lambda captures nothing so that it can be passed as a plain callback; the chest
        // arrives through the `this` argument instead.
        auto* chest = static_cast<LootChestEntity*>(self);
        return UsableComponentType::StorageOf(chest) ? UsableComponentType::GetOrAdd(chest) : nullptr;
      },
      this, &present);
  // Leaving before the presence test keeps a failed read from removing the existing use record.
  if (!ok) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: loot chest record refused", static_cast<int>(name.len), name.ptr ? name.ptr : "");
    return false;
  }
  // Losing the record makes the next Think hide the chest and drop its marker.
  if (!present && UsableComponentType::StorageOf(this) && UsableComponentType::Get(this))
    UsableComponentType::Remove(this);
  return true;
}
