// The alarm trap's radius check, its alarm and the use that ends it.
#include "Game/GameEntity/AlarmTrap.h"

#include <algorithm>
#include <cstring>

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/GameEntity/TestDriveLogic.h"
#include "Game/GameEntity/UnorderedObjectList.h"

namespace alarm_trap {
using List = UnorderedObjectList<AlarmTrap, &AlarmTrap::m_listIndex>;

// The hook may be unset; -1 then stands for no local player, and the callers test for a negative
// slot.
i32 LocalSlot() { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; }
}  // namespace alarm_trap

using namespace alarm_trap;

AlarmTrap::AlarmTrap() {
  List::Add(this);
  SetThinkEnabled(true);
}

AlarmTrap::~AlarmTrap() {
  // Remove may already have taken the trap off the list; a negative index marks that.
  if (m_listIndex >= 0) List::Remove(this);
}

void AlarmTrap::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  f32 distance = 1.0f;
  if (defTable) defTable->GetFloat("alarm_distance", distance);
  // Written so that a negative distance or a NaN becomes 0, since neither compares greater than 0.
  m_alarmDistance = distance > 0.0f ? distance : 0.0f;
  m_alarmOn = false;
  m_playerInside = false;
  if (!UsableComponentType::StorageOf(this)) return;
  UsableComponent* usable = UsableComponentType::GetOrAdd(this);
  if (IsReplica()) return;
  usable->SetOnUsed(&OnUsed, this);
  // The trap starts out unusable for the local player; Think sets the bit again when the alarm
  // goes off.
  RemoveLocalPlayerUse();
}

void AlarmTrap::RemoveLocalPlayerUse() {
  const i32 slot = LocalSlot();
  UsableComponent* usable = UsableComponentType::Get(this);
  // The mask has 32 bits, one per slot, so a slot outside 0 to 31 must not reach the shift. Slot 3
  // clears bit value 8.
  if (!usable || slot < 0 || slot >= 32) return;
  usable->enabledMask &= ~(1u << slot);
  usable->useTimes[slot] = 0.0;
}

void AlarmTrap::SwitchOff() {
  m_alarmOn = false;
  RemoveLocalPlayerUse();
}

// The alarm flag is not touched here: a use clears the mob cars, and Think switches the alarm off
// once the drive reports none.
void AlarmTrap::OnUsed(void*, EngineEntity&, EntityHandle) {
  if (TestDriveLogic* drive = TestDriveLogic::Current()) drive->ClearMobCars();
}

void AlarmTrap::ResetAll() {
  if (TestDriveLogic* drive = TestDriveLogic::Current(); drive && List::Count() > 0) drive->ClearMobCars();
  for (u32 i = 0; i < List::Count(); ++i)
    if (!List::At(i)->IsReplica()) List::At(i)->SwitchOff();
}

bool AlarmTrap::LocalCarInside() const {
  const i32 slot = LocalSlot();
  EngineEntity* car = slot >= 0 && Gameplay().playerEntity ? Gameplay().playerEntity(slot) : nullptr;
  if (!car || car->IsRemoved() || (car->m_stateFlags & ENTITY_DEAD) || !(car->m_layerMask & m_layerMask)) return false;
  const Vec3 d = car->GetTransform().position - GetTransform().position;
  // Squared lengths are compared, which saves the root; a car exactly at the alarm distance counts
  // as inside.
  return d.LengthSq() <= m_alarmDistance * m_alarmDistance;
}

void AlarmTrap::Think() {
  const bool sounding = IsSoundEventPlaying(kSoundChannel);
  if (!m_alarmOn && sounding) StopChannelSounds(kSoundChannel);
  // Reached on each Think while the alarm is on, so a sound that has ended starts again.
  if (m_alarmOn && !sounding) PlayDefSound(kSoundChannel, "alarm_sound");
  // The lit model: the item's value follows the flag, written only when it differs.
  m_litValue = m_alarmOn ? 1u : 0u;
  if (MeshItem* item = MeshItemOf(*this)) {
    const f32 lit = static_cast<f32>(m_litValue);
    u32 word = 0;
    std::memcpy(&word, &lit, sizeof(word));
    // The item holds raw words, so the float's bits are compared, not its value.
    if (item->customData[kLitSlot.row * 4 + kLitSlot.column] != word)
      MeshesOf(*this)->SetItemCustomData(m_sceneItem, kLitSlot, &word);
  }

  TestDriveLogic* drive = TestDriveLogic::Current();
  // A replica has done its sound and lighting by now; the alarm's decisions below are left to the
  // authority.
  if (!drive || IsReplica()) return;
  const bool inside = LocalCarInside();
  const bool entered = inside && !m_playerInside;
  // Stored before the returns below, so the entry test stays right while the alarm is on. A car
  // that is still inside when the alarm ends does not set it off again; it has to leave and come
  // back.
  m_playerInside = inside;
  if (m_alarmOn) {
    if (!drive->HasMobCars()) SwitchOff();
    return;
  }
  if (!entered) return;
  m_alarmOn = true;
  if (!drive->HasMobCars()) drive->RequestMobCars();
  const i32 slot = LocalSlot();
  if (UsableComponent* usable = UsableComponentType::Get(this); usable && slot >= 0 && slot < 32)
    usable->enabledMask |= 1u << slot;
}

void AlarmTrap::Remove() {
  StopAllSounds();
  // Taken off the list at removal, not at destruction, so ResetAll no longer reaches a removed
  // trap.
  if (m_listIndex >= 0) List::Remove(this);
  BaseEntity::Remove();
}

void AlarmTrap::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  if (DebugDrawView* draw = DebugDrawView::Of(view))
    draw->AddWireSphere(GetTransform().position, m_alarmDistance, kDebugColour);
}
