// Small car operations of the car update, the car script functions and other subsystems: undamageable
// parts (from their definitions and the game mode's modifiers), the presentation of a use with its
// notification, the interaction user, the HUD type, the detail texture, the leviathan's player control
// and the aura test. The decal components are the car designs' and come with them.
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

// At 0 IsLeviathanPlayerControlled answers false for each car, whoever drives it.
CVar car_leviathanPlayerControl("car_leviathanPlayerControl", "1", 0, 1, 0);
namespace carentity {
Vector<Car*>& LiveCars();
}
namespace carpresent {
// Switching the detail texture reaches every car at once, not only those whose update runs.
bool DetailTextureChanged(CVar*, void*) {
  // The list is tested entry by entry, since a null or already removed car must not be asked to
  // switch textures.
  for (Car* car : carentity::LiveCars())
    if (car && !car->IsRemoved()) car->UpdateDetailTexture();
  return true;
}
}  // namespace carpresent
// At 0, the default, WantsDetailTexture answers false, so the next UpdateDetailTexture takes the
// texture off a car that has it.
CVar car_enableDetailTexture("car_enableDetailTexture", CVAR_INT, "0", 0, &carpresent::DetailTextureChanged);

namespace carpresent {
// Null for a null entity as well as for one without a definition, so the two readers below need
// only one test.
const ScriptTable* DefTable(const EngineEntity* e) { return e && e->Def() ? e->Def()->scriptTable : nullptr; }
bool DefBool(const EngineEntity* e, const char* key) {
  bool v = false;
  const ScriptTable* t = DefTable(e);
  // The key must be present and true: a missing table, a missing key and a stored false all read
  // as false.
  return t && t->GetBool(key, v) && v;
}
const char* DefString(const EngineEntity* e, const char* key) {
  const char* v = nullptr;
  const ScriptTable* t = DefTable(e);
  // An empty string counts as a missing key, so callers need to test for null only.
  return t && t->GetString(key, v) && v && *v ? v : nullptr;
}
}  // namespace carpresent

using namespace carpresent;

bool EntityHasAura(const EngineEntity* entity, i32 auraType) {
  // Negative types are refused before the cast, because -1 would otherwise become 4294967295 and
  // be looked up as an aura.
  return entity && auraType >= 0 && AuraHolderComponent::HasAura(AuraHolderComponent::Get(entity), static_cast<u32>(auraType));
}

bool Car::IsLeviathanPlayerControlled() const {
  const i32 slot = GetEntityPlayerIndex(this);
  // The slot's range is checked first, before it is handed to the hook and to IsBotSlot. The car
  // must also be the entity that slot's player currently has, so without the playerEntity hook no
  // car counts as human driven.
  const bool human = slot >= 0 && slot <= 31 && Gameplay().playerEntity && Gameplay().playerEntity(slot) == this && !IsBotSlot(slot);
  return m_carClass == 1 && human && car_leviathanPlayerControl.Int() != 0;
}

void Car::MakeCarPartsUndamageable() {
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = PartAt(i);
    if (!p) continue;
    // The definition's switch through the game mode's modifiers of "always_damageable".
    const f32 b = DefBool(p, "always_damageable") ? 1.0f : 0.0f;
    // The switch enters the modifiers as a number. With no modifier, a part that lacks the key
    // stays at 0 and loses its damageable flag below, while one with the key stays at 1 and keeps
    // it.
    const f32 v = ModifiedValue(b, "always_damageable", GetEntityKepItem(p));
    // Zero is tested within the f32 epsilon, so a rounding remainder still counts as zero. The
    // flag is only cleared here: a part that is already undamageable stays so whatever the value.
    if (std::fabs(v) <= 1.1920929e-7f) p->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  }
}

void Car::MakeFullUndamageable() {
  for (u32 i = 0; i < PartCount(); ++i)
    if (CarPart* p = PartAt(i)) p->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  // Unlike MakeCarPartsUndamageable, this asks neither definitions nor modifiers, and it includes
  // the car itself.
  m_setupFlags &= static_cast<u8>(~kEntityDamageable);
}

void Car::PresentUse(EngineEntity* used) {
  if (!used) return;
  const CarPresentationHooks& hooks = CarPresentation();
  // 1. The clients present it too.
  if (!IsReplica() && used->NetworkId() != kNoNetworkId && NetworkId() != kNoNetworkId) {
    BitStream payload;
    // The used entity travels by its network id, which is why both it and the car must have one
    // before anything is sent.
    payload.WriteCompactIndex(static_cast<i32>(used->NetworkId()));
    SendNotification(kCarNoteUse, &payload);
  }
  // 2. The sound, the player's variant for the viewed car.
  if (const char* sound = DefString(used, "use_sound"); sound && hooks.playSoundAt) {
    const i32 viewed = GetClientViewedSlot();
    // The test for viewed >= 0 matters: a car without a player and a client viewing no one could
    // both hold -1, and would then match.
    hooks.playSoundAt(sound, viewed >= 0 && GetEntityPlayerIndex(this) == viewed, used->GetTransform().position);
  }
  // 3. The effect.
  if (const char* effect = DefString(used, "use_effect"); effect && hooks.spawnEffect) hooks.spawnEffect(*used, effect);
  // 4. The light.
  const CVar* lights = CVar::Find(StringView("Client.LightsQuality"));
  // The light needs the quality setting to exist and be non-zero; otherwise a missing definition
  // is not even reported.
  if (const char* light = DefString(used, "use_light"); light && lights && const_cast<CVar*>(lights)->Int() != 0) {
    // The name is looked up before spawning so that an unknown definition gets its own message,
    // apart from a spawn that failed.
    if (!EntityDefTable::Get() || !EntityDefTable::Get()->Find(NameTable::Intern(StringView(light)))) {
      CORE_LOG(LOG_ERROR, "Couldn't find point light def: `%s`", light);
    } else if (!hooks.spawnLight || !hooks.spawnLight(*used, light)) {
      // Also reached when no spawnLight hook is installed.
      CORE_LOG(LOG_ERROR, "Cannot spawn PointLight '%s'.", light);
    }
  }
}

void Car::UpdateInteractionUser() {
  const i32 slot = GetEntityPlayerIndex(this);
  bool want = !m_wreck && slot >= 0 && slot <= 31;
  // On a client only the viewed car keeps the component; a change of view removes it from the old
  // car at that car's next update.
  if (want && IsReplica()) want = slot == GetClientViewedSlot();
  const bool has = InteractionUserComponentType::Get(this) != nullptr;
  if (has && !want) InteractionUserComponentType::Remove(this);
  if (!has && want && InteractionUserComponentType::StorageOf(this)) InteractionUserComponentType::GetOrAdd(this);
  // A wreck has just lost its component, because `want` is false for it; the stealth rule below is
  // for cars still in use.
  if (m_wreck) return;
  EngineEntity* target = GetInteractionTarget();
  // Worked out afresh on each pass, so the block ends as soon as the target is gone or changes to
  // one without the key.
  m_interactionStealthBlock = target && DefBool(target, "disable_stealth");
  if (!IsReplica() && m_interactionStealthBlock && IsInStealth() && CarPresentation().deactivateStealth)
    CarPresentation().deactivateStealth(*this);
}

void Car::SetHudTypeDef(const char* name) {
  HudComponent* hud = HudComponentType::Get(this);
  if (!hud) return;
  // A null name is passed on as an empty one, so the view is not built from a null pointer.
  hud->SetHudType(StringView(name ? name : ""));
}

bool Car::WantsDetailTexture() const {
  if (car_enableDetailTexture.Int() == 0) return false;
  // This spawn flag asks for the texture at any distance, but it still yields to the console
  // switch above.
  if (m_spawnFlags & 0x80u) return true;
  Vec3 camera, lookAt;
  if (!CarBehaviour().camera || !CarBehaviour().camera(&camera, &lookAt)) return false;
  // Distances are compared squared, so 100 means 10 units: a camera offset of (6, 0, 7) gives 85
  // and passes, (8, 0, 7) gives 113 and does not.
  if ((camera - GetTransform().position).LengthSq() < 100.0f) return true;
  // The parts are measured too, since one can be within 10 units of the camera while the car's
  // origin is farther off.
  for (u32 i = 0; i < PartCount(); ++i)
    if (const CarPart* p = PartAt(i); p && (camera - p->GetTransform().position).LengthSq() < 100.0f) return true;
  return false;
}

void Car::UpdateDetailTexture() {
  const bool want = WantsDetailTexture();
  // The hook runs only on a change, which makes this cheap to call repeatedly.
  if (want == m_detailTexture) return;
  m_detailTexture = want;
  if (!CarPresentation().setDetailTexture) return;
  CarPresentation().setDetailTexture(*this, want);
  for (u32 i = 0; i < PartCount(); ++i)
    if (CarPart* p = PartAt(i)) CarPresentation().setDetailTexture(*p, want);
}
