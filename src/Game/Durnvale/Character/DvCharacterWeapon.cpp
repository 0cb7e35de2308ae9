#include "Game/Durnvale/Character/DvCharacterWeapon.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Durnvale/Character/DvCharacter.h"

DURN_RTTI_CLASS(DvCharacterWeapon, BaseEntity);

DvCharacterWeapon::DvCharacterWeapon() { SetClass(&s_class); }

void DvCharacterWeapon::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  m_params.Read(defTable);
  m_slotType = m_params.slotType;
  const EntityDef* def = Def();
  const StringView name = def ? def->Name() : StringView();
  // "Num" (or names joined into it) is no slot the character keeps: the weapon takes the first one.
  if (m_slotType < 0 || m_slotType >= Durnvale::DvCharacterWeaponParams::Num) {
    CORE_LOG(LOG_ERROR, "DvCharacterWeapon '%.*s': slot_type %d is no slot, Primary used", static_cast<int>(name.len),
             name.ptr, m_slotType);
    m_slotType = Durnvale::DvCharacterWeaponParams::Primary;
  }
  char defName[128] = {};
  std::memcpy(defName, name.ptr, name.len < sizeof defName - 1 ? name.len : sizeof defName - 1);
  m_pelletSpread.Read(defTable, m_params.pelletCount, defName);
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
