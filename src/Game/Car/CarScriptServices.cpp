/*
 * Carries out script requests on a car: dyeing it, sounding its horn, adding or refilling
 * ammunition, showing it in the HUD, ending it, listing what it owns and switching physics modes.
 * InstallCarScriptServices puts these functions into the shared operations table, so it has to run
 * before the table's entries are used. The horn and ammunition paths first change the car's
 * m_script record, then fill a shared scratch event, serialise it and send it as a notification.
 * Two optional hooks, kept in a function-local static, pass dyes and the local player's ammunition
 * changes on to other modules.
 */
#include "Game/Car/CarScriptServices.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HudComponent.h"

CarScriptServiceHooks& CarScriptServices() {
  static CarScriptServiceHooks hooks;
  return hooks;
}

namespace {
// A name's position here is its CarAmmoKind value and also the index into the ammo and ammoMax
// counters, so the order must follow that enum.
const char* const kAmmoTypeNames[kCarAmmoKinds] = {"bullet", "shotgun", "explosive", "rocket", "repair"};
}

u32 CarAmmoTypeFromName(StringView name) {
  for (u32 i = 0; i < kCarAmmoKinds; ++i)
    if (name == StringView(kAmmoTypeNames[i])) return i;
  // One past the last kind means "not found"; callers must test for it before they index the
  // counters, as AddCarAmmo does.
  return kCarAmmoKinds;
}

u32 ParseAmmoKind(const char* name) { return name ? CarAmmoTypeFromName(StringView(name)) : kCarAmmoKinds; }

const char* CarAmmoTypeName(u32 kind) { return kind < kCarAmmoKinds ? kAmmoTypeNames[kind] : ""; }

namespace carscriptservices {

void EquipDye(Car& car, const char* dye) {
  const u32 name = NameTable::Intern(StringView(dye ? dye : ""));
  // Without a definition table def is null, and SetDye still receives that null on the car and its
  // parts.
  const EntityDef* def = EntityDefTable::Get() ? EntityDefTable::Get()->Find(name) : nullptr;
  if (DyeingComponent* own = GetDyeingComponent(&car)) own->SetDye(def);
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* part = car.PartAt(i);
    if (!part || part->IsRemoved()) continue;
    if (DyeingComponent* d = GetDyeingComponent(part)) d->SetDye(def);
    // The hook takes the interned name, not the definition, so it runs for live parts without a
    // DyeingComponent too.
    if (CarScriptServices().setCoverDye) CarScriptServices().setCoverDye(*part, name);
  }
}

void ForceHorn(Car& car, f32 seconds) {
  // The end time is replaced, not extended: 5 seconds forced at time 100 and then 1 second at time
  // 102 end the horn at 103.
  car.m_script.hornUntil = g_FrameTimer.gameTime + static_cast<f64>(seconds);
  CarNotificationEvent& e = CarNotificationScratch();
  // The scratch event is shared between notifications, so it is reset first; otherwise fields of
  // an earlier one would remain in it.
  e = CarNotificationEvent{};
  e.number = kCarNoteHorn;
  // The duration is sent instead of the end time, because the receiver adds it to its own game
  // clock.
  e.values[0] = seconds;
  BitStream payload;
  if (WriteCarNotification(e, payload)) car.SendNotification(kCarNoteHorn, &payload);
}

void AddCarAmmo(Car& car, const char* kindName, i32 amount) {
  if (amount <= 0) {
    CORE_LOG(LOG_ERROR, "Car::AddCarAmmo( %s, %d ). amount should be positive", kindName ? kindName : "", amount);
    return;
  }
  const u32 kind = ParseAmmoKind(kindName);
  if (kind >= kCarAmmoKinds) return;
  const i32 previous = car.m_script.ammo[kind];
  // A counter already over its limit is never lowered by an addition.
  const i32 room = std::max(car.m_script.ammoMax[kind] - previous, 0);
  // Capping the amount before the addition keeps the sum within the limit and free of overflow: 90
  // of 100 plus 25 has room for 10 and becomes 100.
  const i32 now = previous + std::min(amount, room);
  // A full counter, or a kind whose capacity is 0, ends here without a notification or a UI call.
  if (now == previous) return;
  car.m_script.ammo[kind] = now;
  CarNotificationEvent& e = CarNotificationScratch();
  e = CarNotificationEvent{};
  e.number = kCarNoteAmmoAdded;
  e.byteValue = static_cast<u8>(kind);
  // The notification carries 16-bit counts: larger ones are sent at the limit.
  e.shortValues[0] = static_cast<u16>(std::clamp(previous, 0, 65535));
  e.shortValues[1] = static_cast<u16>(std::clamp(now, 0, 65535));
  BitStream payload;
  if (WriteCarNotification(e, payload)) car.SendNotification(kCarNoteAmmoAdded, &payload);
  const GameplayHooks& hooks = Gameplay();
  // A slot of -1 stands for no local player. The UI hook gets the full counts, not the 16-bit ones
  // of the notification.
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  if (local >= 0 && hooks.playerEntity && hooks.playerEntity(local) == &car && CarScriptServices().ammoChanged)
    CarScriptServices().ammoChanged(car, kind, previous, now);
}

void ShowInHud(Car& car, bool show) {
  if (!HudComponentType::StorageOf(&car)) return;
  if (!show) {
    HudComponentType::Remove(&car);
    return;
  }
  // A car already shown keeps its component and type; hud_type is read again only after a hide and
  // a new show.
  if (HudComponentType::Get(&car)) return;
  HudComponent* hud = HudComponentType::GetOrAdd(&car);
  const ScriptTable* table = car.Def() ? car.Def()->scriptTable : nullptr;
  // Without the key the component stays as it was created; "default" is used only when the key
  // exists but yields no string.
  if (!hud || !table || !table->HasKey("hud_type")) return;
  const char* type = nullptr;
  if (!table->GetString("hud_type", type) || !type) type = "default";
  hud->SetHudType(StringView(type));
}

void RefillPartsAmmo(Car& car, f32 share) {
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* part = car.PartAt(i); part && !part->IsRemoved()) part->RefillAmmo(share, nullptr);
}

void Suicide(Car& car, bool flag, bool second, bool third) {
  // Only the authoritative side ends a car; a replica follows through its net state.
  if (car.IsReplica()) {
    const StringView name = car.GetName();
    CORE_LOG(LOG_WARNING, "Car '%.*s': Suicide called on a replica, ignored", static_cast<int>(name.len), name.ptr);
    return;
  }
  car.Suicide(flag, second, third);
}

// The live entities whose owner is the car (its turrets, drones, projectiles and the cars it deployed),
// in the entity table's order: the first `capacity` are written, and the answer counts them all.
u32 OwnedEntities(Car& car, EngineEntity** out, u32 capacity) {
  u32 n = 0;
  for (u32 i = 0, slots = EntityIdTable::SlotCount(); i < slots; ++i) {
    EngineEntity* e = EntityIdTable::EntityAt(i);
    if (!e || e->IsRemoved() || !car.Owns(*e)) continue;
    // Counting goes on past the capacity, so a null buffer makes this a pure count, and a result
    // above the capacity tells the caller the list was cut: 5 owned entities with room for 3 write
    // 3 and return 5.
    if (n < capacity && out) out[n] = e;
    ++n;
  }
  return n;
}

}  // namespace carscriptservices

void InstallCarScriptServices() {
  CarScriptOpsTable& ops = CarScriptOps();
  ops.equipDye = &carscriptservices::EquipDye;
  ops.forceHorn = &carscriptservices::ForceHorn;
  ops.addCarAmmo = &carscriptservices::AddCarAmmo;
  ops.showInHud = &carscriptservices::ShowInHud;
  ops.refillPartsAmmo = &carscriptservices::RefillPartsAmmo;
  ops.suicide = &carscriptservices::Suicide;
  ops.ownedEntities = &carscriptservices::OwnedEntities;
  // These entries wrap member functions in lambdas so that they take the car as first argument,
  // like the entries above.
  ops.createStaticPhysics = [](Car& car) { car.CreateStaticPhysics(); };
  ops.setKinematicPhysics = [](Car& car, bool on) { car.SetKinematicPhysics(on); };
  ops.setDominantPhysics = [](Car& car, bool on) { car.SetDominantPhysics(on); };
}
