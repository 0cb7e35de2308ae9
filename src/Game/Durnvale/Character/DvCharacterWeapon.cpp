#include "Game/Durnvale/Character/DvCharacterWeapon.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Durnvale/Character/DvCharacter.h"

DURN_RTTI_CLASS(DvCharacterWeapon, BaseEntity);

namespace Durnvale::DvCharacterWeaponParams {
namespace {
constexpr const char* kSlotNames[] = {"Primary", "Secondary", "Heavy", "Num"};
}
const char* WeaponSlotTypeName(i32 value) { return value >= 0 && value <= Num ? kSlotNames[value] : nullptr; }
i32 WeaponSlotTypeFromName(const char* name) {
  for (i32 i = 0; name && i <= Num; ++i)
    if (std::strcmp(name, kSlotNames[i]) == 0) return i;
  return -1;
}
}  // namespace Durnvale::DvCharacterWeaponParams

DvCharacterWeapon::DvCharacterWeapon() { SetClass(&s_class); }

void DvCharacterWeapon::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const char* slot = nullptr;
  if (!defTable || !defTable->IsValid() || !defTable->GetString("slot_type", slot) || !slot) return;
  using namespace Durnvale::DvCharacterWeaponParams;
  const i32 value = WeaponSlotTypeFromName(slot);
  if (value >= 0 && value < Num) {
    m_slotType = value;
    return;
  }
  const StringView name = GetName();
  CORE_LOG(LOG_ERROR, "DvCharacterWeapon '%.*s': unknown slot_type '%s', Primary kept", static_cast<int>(name.len),
           name.ptr, slot);
}

u32 DvCharacterWeapon::BoneName() const {
  const char* bone = "weapon";
  const EntityDef* def = Def();
  if (def && def->scriptTable && def->scriptTable->IsValid()) {
    const char* named = nullptr;
    if (def->scriptTable->GetString("weapon_bone", named) && named) bone = named;
  }
  return NameTable::Intern(StringView(bone));
}

void DvCharacterWeapon::Activate() {
  m_active = true;
  SetHidden(false);
}

void DvCharacterWeapon::Deactivate() {
  m_active = false;
  if (EngineEntity* effect = EntityIdTable::Get(m_boundEffect))
    if (!effect->IsRemoved()) effect->Remove();
  m_boundEffect = kNoEntityHandle;
  SetHidden(true);
}

DvCharacter* DvCharacterWeapon::GetOwnerCharacter() const { return AsCharacter(Parent()); }

DvCharacterWeapon* AsCharacterWeapon(EngineEntity* entity) {
  return entity && entity->IsA(DvCharacterWeapon::s_class) ? static_cast<DvCharacterWeapon*>(entity) : nullptr;
}
