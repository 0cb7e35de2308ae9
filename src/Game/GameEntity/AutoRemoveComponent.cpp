/*
 * Registers three enumerations with the reflection system and implements the timed removal record.
 * The enumerations are declared through static objects, while the component type is registered by
 * an explicit call. Schedule arms an entity's record with an absolute time, and Update later
 * compares that time with the frame timer; its result asks for the entity's removal.
 */
#include "Game/GameEntity/AutoRemoveComponent.h"

#include "Core/Reflection/TypeRegistry.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Game/Entity/InventoryComponent.h"

namespace {
// Registered beside the component: the flame effect kinds, the weapon slots of on-foot characters
// (whose type lives with the character) and the inventory's item categories.
const EnumValueDecl kFlameEffectTypes[] = {{"none", nullptr, 0, 0, {}, nullptr, 0},
                                           {"flame", nullptr, 1, 0, {}, nullptr, 0},
                                           {"frost", nullptr, 2, 0, {}, nullptr, 0}};
// "Num" is declared as a value too, so reflection lists four entries for three slots.
const EnumValueDecl kWeaponSlotTypes[] = {{"Primary", nullptr, 0, 0, {}, nullptr, 0},
                                          {"Secondary", nullptr, 1, 0, {}, nullptr, 0},
                                          {"Heavy", nullptr, 2, 0, {}, nullptr, 0},
                                          {"Num", nullptr, 3, 0, {}, nullptr, 0}};
const EnumValueDecl kInventoryItemTypes[] = {{"Other", nullptr, INVENTORY_OTHER, 0, {}, nullptr, 0},
                                             {"Cabin", nullptr, INVENTORY_CABIN, 0, {}, nullptr, 0},
                                             {"Hull", nullptr, INVENTORY_HULL, 0, {}, nullptr, 0},
                                             {"Wheel", nullptr, INVENTORY_WHEEL, 0, {}, nullptr, 0},
                                             {"Weapon", nullptr, INVENTORY_WEAPON, 0, {}, nullptr, 0},
                                             {"Num", nullptr, INVENTORY_NUM, 0, {}, nullptr, 0}};
// The literal 6 must follow the number of rows in the table, and the size in the key must match
// the underlying type.
TypeInfo* DeclareInventoryItemType(TypeRegistry& r) {
  return r.DeclareEnum(TypeKey::Make("Durnvale::EInventoryItemType", 4), kInventoryItemTypes, 6,
                       r.FindOrCreate("int32_t", 4), EnumInfo::kKindSerializable);
}
// One byte wide, matching the u8 base of the enumeration in the header.
TypeInfo* DeclareFlameEffectType(TypeRegistry& r) {
  return r.DeclareEnum(TypeKey::Make("Durnvale::EFlameEffectType", 1), kFlameEffectTypes, 3,
                       r.FindOrCreate("uint8_t", 1), EnumInfo::kKindSerializable);
}
TypeInfo* DeclareWeaponSlotType(TypeRegistry& r) {
  return r.DeclareEnum(TypeKey::Make("Durnvale::DvCharacterWeaponParams::EWeaponSlotType", 4), kWeaponSlotTypes, 4,
                       r.FindOrCreate("int32_t", 4), EnumInfo::kKindSerializable);
}
// Each key here repeats the one its declare function uses; change name or size in both places
// together.
TypeDeclaration s_flameEffectType(&DeclareFlameEffectType, TypeKey::Make("Durnvale::EFlameEffectType", 1));
TypeDeclaration s_weaponSlotType(&DeclareWeaponSlotType,
                                 TypeKey::Make("Durnvale::DvCharacterWeaponParams::EWeaponSlotType", 4));
TypeDeclaration s_inventoryItemType(&DeclareInventoryItemType, TypeKey::Make("Durnvale::EInventoryItemType", 4));
}  // namespace

u32 AutoRemoveComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind AutoRemoveComponent::s_kind = AutoRemoveComponentType::Describe("AutoRemoveComponent");

bool AutoRemoveComponent::Update(f32) {
  // A record is due as soon as the clock reaches its time, equality included. The time is
  // absolute, so the frame step is not needed.
  if (!active || removalTime > g_FrameTimer.realTime) return false;
  if (!effect) return true;
  // On any other kind of entity a due effect record is merely disarmed, and the entity stays.
  if (entity->IsA(EffectEntity::s_class)) static_cast<EffectEntity*>(entity)->StopAndKill(0.0f);
  active = false;
  return false;
}

// A second call replaces the first deadline: 5 seconds set at time 100 mean 105, and 5 more set at
// 103 mean 108. A zero or negative delay is due at the next Update.
void AutoRemove::Schedule(EngineEntity& entity, f64 delaySeconds, bool effect) {
  AutoRemoveComponent* r = AutoRemoveComponentType::GetOrAdd(&entity);
  r->active = true;
  r->effect = effect;
  r->removalTime = g_FrameTimer.realTime + delaySeconds;
}

void RegisterAutoRemoveComponent() { AutoRemoveComponentType::Register(); }
