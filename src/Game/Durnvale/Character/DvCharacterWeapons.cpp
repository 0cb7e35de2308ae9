// The character's weapons: one `DvCharacterWeapon` entity per slot type, spawned from its definition,
// attached to its weapon bone and switched by showing the active one; and the facing test that lets
// the fire input through.
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"

namespace {
constexpr f32 kDegrees = 57.29578f;

// Yaw in degrees with zero along -Z: (0, 0, -1) gives 0 and (-1, 0, 0) gives 90. Height plays no
// part.
f32 YawOf(const Vec3& forward) { return std::atan2(-forward.x, -forward.z) * kDegrees; }

bool Alive(const EngineEntity* e) { return e && !e->IsRemoved(); }
}  // namespace

// Takes an index outside the list, -1 included, so callers pass `m_activeWeapon` without testing
// it. The handle is resolved on each call, and a weapon removed elsewhere simply reads as an empty
// slot.
DvCharacterWeapon* DvCharacter::WeaponAt(i32 slot) const {
  if (slot < 0 || static_cast<u32>(slot) >= m_weaponHandles.Size()) return nullptr;
  DvCharacterWeapon* w = AsCharacterWeapon(EntityIdTable::Get(m_weaponHandles[static_cast<u32>(slot)]));
  return Alive(w) ? w : nullptr;
}

void DvCharacter::InitWeapons(const ScriptTable& definition) {
  using Durnvale::DvCharacterWeaponParams;
  constexpr i32 Num = DvCharacterWeaponParams::Num;
  auto WeaponSlotTypeName = &DvCharacterWeaponParams::WeaponSlotTypeName;
  m_weaponHandles.Clear();
  m_activeWeapon = -1;
  // A replica spawns nothing here and is left with an empty handle list and no active weapon.
  if (IsReplica()) return;
  // One empty handle per slot comes first, because the slot number is the index into this list and
  // `EquipWeapon` checks against its size.
  for (i32 i = 0; i < Num; ++i) m_weaponHandles.PushBack(kNoEntityHandle);
  ScriptTable list;
  if (!definition.GetTable("weapons", list)) return;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    const char* name = nullptr;
    if (!list.GetStringAt(i, name)) name = "";  // not a text: an empty name
    DvCharacterWeapon* weapon = SpawnWeapon(name);
    if (!weapon) continue;
    const i32 slot = weapon->m_slotType;
    // The first weapon of a slot wins. `SpawnWeapon` does not store the handle, so what `WeaponAt`
    // finds here is an earlier entry of the list.
    if (WeaponAt(slot)) {
      const StringView def = weapon->Def() ? weapon->Def()->Name() : StringView();
      CORE_LOG(LOG_ERROR, "DvCharacter::Weapons::Init: Multiple weapons with equal slot types! Type: %s. Def: %.*s.",
               WeaponSlotTypeName(slot) ? WeaponSlotTypeName(slot) : "(null)", static_cast<int>(def.len), def.ptr);
      weapon->Remove();
      continue;
    }
    // Weapons start inactive; `m_activeWeapon` stays -1 until `SelectWeapon` or `EquipWeapon` sets
    // it.
    weapon->Deactivate();
    m_weaponHandles[static_cast<u32>(slot)] = weapon->Handle();
  }
  list.Release();
}

// Creates the weapon and attaches it to the character, but leaves the slot list alone: the caller
// stores the handle or removes the weapon. A null, empty or unknown name ends in the error below
// and a null result.
DvCharacterWeapon* DvCharacter::SpawnWeapon(const char* name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && name && *name ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  Transform zero = Transform::Identity();
  EngineEntity* e = def && m_world ? m_world->Container().CreateEntity(def, DvCharacterWeapon::s_class, Guid(), 0,
                                                                       m_layerMask, nullptr, zero, 0, nullptr, false)
                                   : nullptr;
  DvCharacterWeapon* weapon = AsCharacterWeapon(e);
  if (!weapon) {
    // The definition may produce an entity that is not a character weapon; it is removed here,
    // since no caller would learn of it.
    if (e) e->Remove();
    CORE_LOG(LOG_ERROR, "Character::Spawn: couldn't spawn gun for character %d", static_cast<i32>(Handle()));
    return nullptr;
  }
  DvCharacterShootingComponentType::GetOrAdd(this);
  HoldWeapon(*weapon);
  return weapon;
}

// Can be repeated on a weapon already held: the parent test skips the attachment and a unit scale
// returns early. `UpdateWeaponVisibility` relies on this, calling it on each pass for the active
// weapon.
void DvCharacter::HoldWeapon(DvCharacterWeapon& weapon) {
  // Without a model (or without the bone) the weapon rides on the character's root.
  if (weapon.Parent() != this && !AttachChildToBone(&weapon, weapon.BoneName())) AttachChild(&weapon);
  Transform local = weapon.GetLocalTransform();
  if (local.scale == Vec3::One()) return;
  local.scale = Vec3::One();
  // A position that is not finite is not written back, even though the scale then stays as it was.
  if (std::isfinite(local.position.x) && std::isfinite(local.position.y) && std::isfinite(local.position.z))
    weapon.SetLocalTransform(local);
}

// Copies the character's input and movement into the active weapon's owner state; weapons in other
// slots keep their last values.
void DvCharacter::UpdateWeaponState() {
  DvCharacterWeapon* weapon = WeaponAt(m_activeWeapon);
  if (!weapon) return;
  DvCharacterWeaponState& state = weapon->m_ownerState;
  // The facing test runs only while fire is held, and a held trigger does nothing until the
  // character has turned to its target.
  state.firing = m_control.fire && IsFacingTarget();
  // Taken from the wanted velocity, while `speed` below comes from `m_horizontalSpeed`, so the two
  // can disagree.
  state.moving = m_wantedVelocity.LengthSq() > 0.0f;
  state.crouching = m_control.crouch;
  state.aiming = IsAiming();
  state.aimPoint = m_control.aimPoint;
  state.speed = m_horizontalSpeed;
}

void DvCharacter::UpdateWeaponVisibility() {
  const bool authoritative = IsAuthoritative();
  for (u32 slot = 0; slot < m_weaponHandles.Size(); ++slot) {
    DvCharacterWeapon* weapon = WeaponAt(static_cast<i32>(slot));
    if (!weapon) continue;
    if (static_cast<i32>(slot) == m_activeWeapon) {
      // On the authority `m_drawn` remembers what was last shown, so hiding, showing and stopping
      // sounds happen on a change. Elsewhere it is held false and the hidden flag is set again on
      // each pass.
      if (!authoritative || !weapon->m_drawn) {
        weapon->m_drawn = authoritative;
        weapon->SetHidden(false);
      }
      HoldWeapon(*weapon);
    } else if (!authoritative) {
      weapon->SetHidden(true);
    } else if (weapon->m_drawn) {
      weapon->m_drawn = false;
      weapon->StopAllSounds();
      weapon->SetHidden(true);
    }
  }
}

bool DvCharacter::SelectWeapon(i32 index) {
  // -1 is a valid choice and means no weapon. An empty slot within the list is accepted too: the
  // index changes and nothing is activated.
  if (index != -1 && (index < 0 || static_cast<u32>(index) >= m_weaponHandles.Size())) return false;
  if (index == m_activeWeapon) return false;
  // Must run before the index changes, as the old weapon is found through it.
  if (DvCharacterWeapon* current = WeaponAt(m_activeWeapon))
    if (current->IsActive()) current->Deactivate();
  m_activeWeapon = index;
  if (DvCharacterWeapon* next = WeaponAt(index))
    if (!next->IsActive()) next->Activate();
  return true;
}

bool DvCharacter::EquipWeapon(const char* name) {
  // Spawned before the old weapon is touched, so a failed spawn leaves the character armed as it
  // was.
  DvCharacterWeapon* weapon = SpawnWeapon(name);
  if (!weapon) return false;
  const i32 slot = weapon->m_slotType;
  // Needs the slots made by `InitWeapons`; an empty list fails this check.
  CORE_CHECK(slot >= 0 && static_cast<u32>(slot) < m_weaponHandles.Size());
  if (DvCharacterWeapon* old = WeaponAt(slot)) old->Remove();
  if (DvCharacterWeapon* current = WeaponAt(m_activeWeapon)) current->Deactivate();
  // Stored after the lookups above, which would otherwise find the new weapon and remove or
  // deactivate it.
  m_weaponHandles[static_cast<u32>(slot)] = weapon->Handle();
  m_activeWeapon = slot;
  weapon->Activate();
  return true;
}

// Compares the body's yaw with a wanted one: `m_facingYaw` when there is an `m_body`, otherwise
// the direction to the behaviour controller's target. A removed or dead character never passes.
bool DvCharacter::IsFacingTarget() const {
  if (IsRemoved() || IsDead()) return false;
  const f32 body = YawOf(GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  f32 wanted = m_facingYaw;
  if (!m_body) {
    // Without a tree the character aims where it stands; a tree without a target aims nowhere.
    BehaviorScheduler* behaviours = BehaviorScheduler::Get();
    if (!behaviours || !behaviours->HasRecord(Handle())) return true;
    const DvCharacterBehaviorController* controller = behaviours->CharacterController(Handle());
    Vec3 target;
    if (!controller || !controller->TargetPosition(&target)) return false;
    const Vec3 d = target - GetTransform().position;
    // A target at the character's own position gives no direction to compare.
    if (d.Length() < 1e-6f) return false;
    wanted = YawOf(d);
  }
  // Wrapped both ways: a difference of -350 degrees is 10.
  f32 diff = wanted - body;
  while (diff > 180.0f) diff -= 360.0f;
  while (diff < -180.0f) diff += 360.0f;
  // Within five degrees either way. Body 178 and wanted -179 differ by -357, which wraps to 3 and
  // passes.
  return std::fabs(diff) <= 5.0f;
}
