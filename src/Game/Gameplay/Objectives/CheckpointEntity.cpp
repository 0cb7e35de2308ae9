/*
 * Passes a car's touch on the server to the installed hook and turns a mask of player slots into a
 * HUD marker on each copy. The mask is edited by slot, travels in the net state together with the
 * active state, and is tested again by each think, so a marker follows the mask one think later
 * instead of being switched by the edit itself.
 */
#include "Game/Gameplay/Objectives/CheckpointEntity.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RadarVision.h"

DURN_RTTI_CLASS(CheckpointEntity, Touchable);

namespace checkpoint_entity {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
const PropertyRow kRows[] = {
    {"nextCheckpoint", kLoaded, nullptr, "m_nextCheckpointGuid", DURN_FIELD(CheckpointEntity, m_nextCheckpointGuid),
     PropertyKind::Guid},
};

CheckpointHooks s_hooks;
}  // namespace checkpoint_entity

using namespace checkpoint_entity;

CheckpointHooks& Checkpoints() { return s_hooks; }

const PropertyTable CheckpointEntity::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &Touchable::s_properties};

CheckpointEntity::CheckpointEntity() {
  List::Add(this);
  SetThinkEnabled(true);
}

CheckpointEntity::~CheckpointEntity() { List::Remove(this); }

const Vector<CheckpointEntity*>& CheckpointEntity::All() { return List::All(); }

void CheckpointEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  Touchable::Spawn(transform, defTable, xmlNode);
  if (RadarVisionComponent* radar = RadarVisionComponent::GetOrAdd(this)) radar->visionType = 0;
  HudComponentType::Remove(this);
}

void CheckpointEntity::InitPhysics() {
  if (IsReplica()) return;
  Touchable::InitPhysics();
}

void CheckpointEntity::OnTriggerEnter(EngineEntity* other) {
  Touchable::OnTriggerEnter(other);
  if (IsReplica() || !other || !other->IsA(Car::s_class) || !s_hooks.reached) return;
  s_hooks.reached(this, other);
}

void CheckpointEntity::Think() {
  // A missing hook gives -1, and the range test comes before the shift because shifting 32 bits by
  // a negative count or by 32 and more is undefined. Slot 5 tests 1 << 5 = 0x20.
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  const bool mine = local >= 0 && local < 32 && (m_targetPlayers & (1u << local)) != 0;
  const bool shown = HudComponentType::Get(this) != nullptr;
  if (mine && !shown) HudComponentType::GetOrAdd(this);
  if (!mine && shown) HudComponentType::Remove(this);
}

void CheckpointEntity::AddTargetPlayer(u32 slot) {
  if (slot < 32) m_targetPlayers |= 1u << slot;
}

void CheckpointEntity::RemoveTargetPlayer(u32 slot) {
  if (slot < 32) m_targetPlayers &= ~(1u << slot);
}

CheckpointEntity* CheckpointEntity::NextCheckpoint() const {
  if (m_nextCheckpointGuid.IsNull() || !World() || !World()->HasContainer()) return nullptr;
  // The GUID is resolved on each call instead of keeping a pointer, so a target that was removed
  // since gives null. The class test must precede the static cast.
  EngineEntity* e = World()->Container().FindEntityByGuid(m_nextCheckpointGuid);
  return e && !e->IsRemoved() && e->IsA(CheckpointEntity::s_class) ? static_cast<CheckpointEntity*>(e) : nullptr;
}

void CheckpointEntity::WriteNetState(const SnapshotContext&, BitStreamDelta& out) {
  out.WriteUInt32(m_targetPlayers);
  out.WriteBool(m_active);
}

bool CheckpointEntity::ReadNetState(const SnapshotContext&, BitStreamDelta& in) {
  const u32 targets = in.ReadUInt32();
  const bool active = in.ReadBool();
  // Both values are read before either is applied, so a failed read leaves the mask and the active
  // state as they were.
  if (in.failed) return false;
  m_targetPlayers = targets;
  // Activate and Deactivate run only on a change, not with each snapshot.
  if (active != m_active) active ? Activate() : Deactivate();
  return true;
}
