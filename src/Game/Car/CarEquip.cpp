// Equipping parts on a running car: a part placed at a world position (sockets, scripts, the test
// drive) or put into a brawl slot. Both create the part from its item, attach it to the car at bone 0
// with a placement in the car's frame, give it its item, damage source, dye, damage listener and
// weapon group, and join it to the car's part list; the car's deferred update and network sync follow.
// An equipped part hangs straight from the car: losing another part never takes it along.
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Car/CarScriptState.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/Car/Services/CarEquipping.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Car/ScriptItemText.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WeaponGroupComponent.h"

void TiePartToCar(Car& car, CarPart& part, const DamageItems::ItemRef& item) {
  SetEntityKepItem(&part, item);
  DamageSource source;
  source.item = item;
  source.sourceName = part.Def() ? part.Def()->nameId : 0;
  DamageSourceComponent::SetDamageSource(&part, source);
  if (HealthComponent* health = HealthComponentType::Get(&part)) {
    health->damagedListeners.Add(car.Handle(), [](EngineEntity* listener, EngineEntity* damaged,
                                                  const DamageInfo& request, f32 amount) {
      Car* owner = AsCar(listener);
      CarPart* p = AsCarPart(damaged);
      if (owner && p && !owner->IsReplica()) CarEquipServices::Get().PartDamaged(*owner, *p, request, amount);
    });
  }
}

namespace carequip {

constexpr f32 kPlacementSnap = 5e-4f;  // m: coordinates closer to the car's axes than this are on them
constexpr i32 kMaxWeaponGroup = 8;

CarEquipServices* s_services = nullptr;

class NeutralEquipServices final : public CarEquipServices {};

const ScriptTable* DefTable(const EngineEntity& e) {
  const ScriptTable* t = e.Def() ? e.Def()->scriptTable : nullptr;
  return t && t->IsValid() ? t : nullptr;
}

// "brawl_equip_rot": an index of the orientation table; 0 for anything outside 1..23.
i32 EquipOrientation(const EngineEntity& part) {
  i32 rot = 0;
  if (const ScriptTable* t = DefTable(part)) t->GetInt("brawl_equip_rot", rot);
  return rot >= 1 && rot <= 23 ? rot : 0;
}

Vec3 Snap(Vec3 p) {
  if (std::fabs(p.x) < kPlacementSnap) p.x = 0.0f;
  if (std::fabs(p.y) < kPlacementSnap) p.y = 0.0f;
  if (std::fabs(p.z) < kPlacementSnap) p.z = 0.0f;
  p.w = 0.0f;
  return p;
}

// The item text's entity definition, with the parsed item; null when the text names none.
const EntityDef* ResolveItem(const char* text, DamageItems::ItemRef& item) {
  if (!GameScript::ParseScriptItemText(StringView(text), item) || item.Empty()) return nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs ? defs->Find(item.name) : nullptr;
}

// Common steps 2 to 5: the part entity with its item, damage source, sockets (when asked), dye and the
// listener that hands its damage to the car.
CarPart* CreateEquippedPart(Car& car, const EntityDef& def, const DamageItems::ItemRef& item, const char* dye,
                            bool withSockets) {
  if (!car.World() || !car.World()->HasContainer()) return nullptr;
  const u32 flags = car.NetworkId() == kNoNetworkId ? ENTITY_CREATE_NO_NETWORK_ID : 0u;
  EngineEntity* created = car.World()->Container().CreateEntity(&def, CarPart::s_class, Guid(), 0, car.m_layerMask,
                                                                nullptr, Transform(), flags, nullptr, false);
  CarPart* part = AsCarPart(created);
  if (!part) {
    if (created) created->Remove();
    return nullptr;
  }
  if (withSockets) GetOrCreatePartSockets(*part);
  if (dye && *dye) {
    if (!DyeingComponentType::Get(part) && DyeingComponentType::StorageOf(part)) DyeingComponentType::GetOrAdd(part);
    ApplyDyeByName(dye, *part);
  }
  TiePartToCar(car, *part, item);
  return part;
}

// Steps 7 to 9 of both operations: attached at bone 0 with the placement, listed, grouped. False (the
// part removed) when the car refuses it.
bool Mount(Car& car, CarPart& part, const CarDesignPlacement& placement) {
  if (!car.AttachChild(&part, 0)) {
    part.Remove();
    return false;
  }
  part.SetLocalTransform(Transform::Decompose(placement.ToMatrix()));
  part.m_orientationIndex = placement.orientation;
  if (!car.AddPart(&part)) {
    part.Remove();
    return false;
  }
  i32 group = static_cast<i32>(WeaponGroupComponent::GetGroup(&part));
  if (const ScriptTable* t = DefTable(part)) t->GetInt("brawl_weapon_group", group);
  group = group < 0 ? 0 : group > kMaxWeaponGroup ? kMaxWeaponGroup : group;
  WeaponGroupComponent* wg = WeaponGroupComponentType::Get(&part);
  if (!wg && group != 0 && WeaponGroupComponentType::StorageOf(&part)) wg = WeaponGroupComponentType::GetOrAdd(&part);
  if (wg) wg->SetGroup(static_cast<u32>(group));
  return true;
}

// Steps 11 to 13: the equip effect, the rules' statistics, the deferred update and the network sync.
void Finish(Car& car, CarPart& part) {
  f32 effect = 0.0f;
  if (const ScriptTable* t = DefTable(part)) t->GetFloat("brawl_equip_effect_time", effect);
  if (effect > 0.0f && std::isfinite(effect)) {
    car.m_equipEffectPart = Game::MakeEntityReference(&part);
    car.m_equipEffectEndTime = g_FrameTimer.gameTime + static_cast<f64>(effect);
  }
  if (Gameplay().rulesExist && Gameplay().rulesExist()) CarEquipServices::Get().CountEquippedItem(car, part);
  RegisterCarForUpdate(&car);
  if (car.NetworkId() != kNoNetworkId) car.RequestNetSync(1);
}

// The item in its text form, as the scripts write it: name, qualifier, then the relative or the
// absolute time (at most 512 characters).
void ItemText(const DamageItems::ItemRef& item, StaticString512_t& out) {
  out.Clear();
  if (item.Empty()) return;
  out.Append(StringView(NameTable::GetText(item.name), NameTable::GetLength(item.name)));
  if (!item.qualifier && !item.value) return;
  out.Append(':');
  if (item.qualifier) out.Append(StringView(NameTable::GetText(item.qualifier), NameTable::GetLength(item.qualifier)));
  if (item.value) out.AppendFormat(item.flag ? "::%llu" : ":%llu", static_cast<unsigned long long>(item.value));
}

// The scripts' forms: a replica car is refused with an ERROR (the scripts run on either end).
CarPart* ScriptEquipCarPart(Car& car, const char* item, const char* dye, const Vec3& position, bool mirrored) {
  if (car.IsReplica()) {
    CORE_LOG(LOG_ERROR, "Car::EquipCarPart. '%s' on a replicated car is refused", item ? item : "");
    return nullptr;
  }
  return car.EquipCarPart(item, dye, position, mirrored);
}
bool ScriptEquipBrawlCarPart(Car& car, i32 slot, const char* item, const char* dye) {
  if (car.IsReplica()) {
    CORE_LOG(LOG_ERROR, "Car::EquipBrawlCarPart. '%s' on a replicated car is refused", item ? item : "");
    return false;
  }
  return car.EquipBrawlCarPart(slot, item, dye);
}

bool s_installed = false;
}  // namespace carequip

using namespace carequip;

CarEquipServices& CarEquipServices::Get() {
  static NeutralEquipServices neutral;
  return s_services ? *s_services : neutral;
}
void CarEquipServices::Set(CarEquipServices* services) { s_services = services; }

CarPart* Car::EquipCarPart(const char* item, const char* dye, const Vec3& worldPosition, bool mirrored) {
  CORE_CHECK(!IsReplica());
  if (IsRemoved()) {
    CORE_LOG(LOG_ERROR, "Car::EquipCarPart. Car already removed.");
    return nullptr;
  }
  if (!item || !*item) return nullptr;
  DamageItems::ItemRef ref;
  const EntityDef* def = ResolveItem(item, ref);
  if (!def) {
    CORE_LOG(LOG_ERROR, "Car::EquipCarPart. invalid item '%s'", item);
    return nullptr;
  }
  CarPart* part = CreateEquippedPart(*this, *def, ref, dye, CarEquipServices::Get().AllowsGameplayCarEditor());
  const StringView defName = def->Name();
  if (!part) {
    CORE_LOG(LOG_ERROR, "Car::EquipCarPart. failed to spawn carPart from def '%.*s'", int(defName.len), defName.ptr);
    return nullptr;
  }
  CarDesignPlacement placement;
  placement.position = Snap(Matrix4::Inverse(GetTransform().ToMatrixWithScale()).TransformPoint(worldPosition));
  placement.orientation = EquipOrientation(*part);
  placement.mirrored = mirrored;
  if (!Mount(*this, *part, placement)) return nullptr;
  part->OnEquipped();
  Finish(*this, *part);
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "Car::EquipCarPart. player's %d'%.*s' carPart placed '%s' (dye '%s')", GetEntityPlayerIndex(this),
           int(name.len), name.ptr ? name.ptr : "", item, dye ? dye : "");
  return part;
}

bool Car::EquipBrawlCarPart(i32 slot, const char* item, const char* dye) {
  CORE_CHECK(!IsReplica());
  if (slot < 0 || slot >= static_cast<i32>(kCarBrawlSlots)) {
    CORE_LOG(LOG_ERROR, "Car::EquipBrawlCarPart. invalid slot %d", slot);
    return false;
  }
  if (IsRemoved()) {
    CORE_LOG(LOG_ERROR, "Car::EquipBrawlCarPart. Car already removed.");
    return false;
  }
  // 4. The slot's part leaves, remembered by its item.
  DamageItems::ItemRef oldItem;
  bool replaced = false;
  EngineEntity* old = Game::ResolveEntityReference(m_script.brawlParts[slot]);
  if (old && HasPart(old)) {
    oldItem = GetEntityKepItem(old);
    replaced = true;
    RemovePart(old, nullptr, false);
  }
  if (!item || !*item) return true;
  DamageItems::ItemRef ref;
  const EntityDef* def = ResolveItem(item, ref);
  if (!def) {
    CORE_LOG(LOG_ERROR, "Car::EquipBrawlCarPart. invalid item '%s'", item);
    return false;
  }
  CarPart* part = CreateEquippedPart(*this, *def, ref, dye, false);
  const StringView defName = def->Name();
  if (!part) {
    CORE_LOG(LOG_ERROR, "Car::EquipBrawlCarPart. failed to spawn carPart from def '%.*s'", int(defName.len),
             defName.ptr);
    return false;
  }
  CarDesignPlacement placement;
  Vec3 at;
  if (const ScriptTable* t = DefTable(*part)) t->GetVec3("brawl_equip_pos", at);
  if (!at.IsValid()) at = Vec3();
  placement.position = Snap(at);
  placement.orientation = EquipOrientation(*part);
  if (!Mount(*this, *part, placement)) return false;
  if (replaced) part->OnEquipped();
  Finish(*this, *part);
  m_script.brawlParts[slot] = Game::MakeEntityReference(part);
  StaticString512_t oldText;
  ItemText(oldItem, oldText);
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "Car::EquipBrawlCarPart. player's %d'%.*s' carPart replaced from '%s' to '%s' (dye '%s')",
           GetEntityPlayerIndex(this), int(name.len), name.ptr ? name.ptr : "", oldText.c_str(), item, dye ? dye : "");
  return true;
}

EngineEntity* Car::FindFreeCargoSocket(u32* socketIndex) const {
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    const PartSocketsComponent* sockets = part ? PartSocketsComponentType::Get(part) : nullptr;
    u32 index = 0;
    if (sockets && sockets->FindFreeCargoSocket(index)) {
      if (socketIndex) *socketIndex = index;
      return part;
    }
  }
  return nullptr;
}

void Car::RefreshPartSockets() {
  u32 cargo = 0, total = 0;
  const auto count = [&](PartSocketsComponent& sockets) {
    sockets.RefreshSockets();
    cargo += sockets.SocketCount(kSocketRowCargo);
    for (u32 row = 0; row < kSocketRowCount; ++row) total += sockets.SocketCount(row);
  };
  if (PartSocketsComponent* own = PartSocketsComponentType::Get(this)) count(*own);
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    if (PartSocketsComponent* sockets = part ? PartSocketsComponentType::Get(part) : nullptr) count(*sockets);
  }
  m_cargoSocketCount = cargo;
  m_totalSocketCount = total;
}

void InstallCarEquipping() {
  InstallPartSockets();
  InstallCarPartCovers();
  if (s_installed) return;
  s_installed = true;
  CarScriptOps().equipCarPart = &ScriptEquipCarPart;
  CarScriptOps().equipBrawlCarPart = &ScriptEquipBrawlCarPart;
}

void RemoveCarEquipping() {
  RemoveCarPartCovers();
  RemovePartSockets();
  if (!s_installed) return;
  s_installed = false;
  if (CarScriptOps().equipCarPart == &ScriptEquipCarPart) CarScriptOps().equipCarPart = nullptr;
  if (CarScriptOps().equipBrawlCarPart == &ScriptEquipBrawlCarPart) CarScriptOps().equipBrawlCarPart = nullptr;
}
