/*
 * Gives the perk code of car parts its view of the local player, its sounds, its effects and its
 * animations. Install puts the functions into the presentation services table, and the perk code
 * calls them from there with a part or an effect handle. Effects are passed around as handles and
 * looked up again at each use, so an effect that has ended meanwhile is simply not found. Sounds
 * are identified by interned name, with 0 for none.
 */
#include "Game/CarParts/Hooks/PartPerkPresentation.h"

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/CarParts/Hooks/HookSlots.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace PartPerkPresentation {
namespace {
// The largest finite float stands in for a squared distance when there is no viewer to measure
// from.
constexpr f32 kFar = 3.402823466e38f;

const EngineEntity* LocalPlayerEntity() {
  const GameplayHooks& g = Gameplay();
  // Either hook may be empty; a missing slot hook gives -1, which means no local player.
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  return slot >= 0 && g.playerEntity ? g.playerEntity(slot) : nullptr;
}

f32 ViewerDistanceSq(const EngineEntity& where, const Vec3& at) {
  const EngineEntity* player = LocalPlayerEntity();
  // Positions in different worlds cannot be compared, so a player elsewhere counts as far away.
  if (!player || player->IsRemoved() || player->World() != where.World()) return kFar;
  // The result stays squared, so limits must be squared too: an offset of 3 and 4 gives 25, not 5.
  return (player->GetTransform().position - at).LengthSq();
}

bool ControlledByLocalPlayer(const CarPart& part) { return HeardAsLocalPlayer(&part); }

// The perk's sounds are its table's keys; the car's part sounds read the event name from that table.
void CarSound(Car& car, CarPart& part, u32 sound) {
  const PerkDef* d = part.perk.def;
  const WeaponServices& w = GetWeaponServices();
  if (!d || sound == 0 || !w.perkTable) return;
  // The sound id is matched back to the key it came from. The first match wins, so a perk using
  // one sound for both activation and charge plays it under the activation key.
  const char* key = sound == d->activateSound     ? "perk_activate_sound"
                    : sound == d->deactivateSound ? "perk_deactivate_sound"
                    : sound == d->chargeSound     ? "perk_charge"
                    : sound == d->perkSound       ? "perk_sound"
                                                  : nullptr;
  const ScriptTable* table = key ? w.perkTable(*d) : nullptr;
  if (table) car.PlayPartSound(&part, key, table, false);
}

// A sound on the part itself (channel 0), the "_p" event for the local player's own; its "stacks"
// parameter when asked.
void PartSound(CarPart& part, u32 sound, bool own, f32 stacksParam) {
  SoundSystem* sounds = SoundSystem::Get();
  if (!sounds || !sounds->Enabled() || sound == 0) return;
  u32 name = sound;
  // The player's own variant is a separate event found by name: "boost" becomes "boost_p".
  if (own) {
    StaticString512_t text;
    text.Format("%s_p", NameTable::GetText(sound));
    name = NameTable::Intern(StringView(text.c_str()));
  }
  const i32 cue = part.PlaySound(0, name);
  // A negative value means no parameter was asked for; 0 is a real value and is set. Without a cue
  // instance there is nothing to set it on.
  if (cue != kNoCueInstance && stacksParam >= 0.0f) sounds->SetParamValue(cue, NameTable::Intern("stacks"), stacksParam);
}

// A looping effect keeps playing (emission off); a one-shot goes once played.
u32 SpawnEffect(CarPart& part, u32 effect, bool emissionOn) {
  EntityWorld* world = part.World();
  if (!world || effect == 0) return 0;
  // A part without a render model has no bones to search, and a model without the "perk_fx" bone
  // returns a negative index; both cases fall back to bone 0.
  i32 bone = part.m_renderModel ? part.GetBoneIndex(NameTable::Intern("perk_fx")) : 0;
  if (bone < 0) bone = 0;
  EffectEntity* fx = EffectEntity::Spawn(effect, *world, part.m_layerMask, emissionOn, &part, bone);
  return fx ? fx->Handle() : 0;
}
bool EffectAlive(u32 handle) { return EffectEntity::FromHandle(handle) != nullptr; }
void StopEffect(u32 handle) {
  if (EffectEntity* fx = EffectEntity::FromHandle(handle)) fx->StopAndKill(0.0f);
}
void SetEffectParam(u32 handle, u32 index, f32 value) {
  if (EffectEntity* fx = EffectEntity::FromHandle(handle)) fx->SetUserParam(index, value);
}

// A negative activity means the perk has none, so it is turned away before the cast to the enum.
bool HasActivity(const CarPart& part, i32 activity) {
  return activity >= 0 && part.HasSequenceForActivity(static_cast<EActivity>(activity));
}
// A finished activity may still be the current one, so both conditions count as idle.
bool ActivityIdle(const CarPart& part) { return part.CurrentActivity() == kActivityNone || part.IsActivityFinished(); }
void StartActivity(CarPart& part, i32 activity, u32 flags) {
  // Only the lowest flag bit is passed on: flags of 3 give true, flags of 2 give false.
  if (activity >= 0) part.StartActivity(static_cast<EActivity>(activity), (flags & 1) != 0);
}

using HookSlots::Put;
using HookSlots::Take;
}  // namespace

void Install() {
  // Put leaves a filled slot untouched, so calling this twice changes nothing the second time.
  CarPartPerkPresentationServices& s = CarPartPerkPresentation();
  Put(s.viewerDistanceSq, &ViewerDistanceSq);
  Put(s.controlledByLocalPlayer, &ControlledByLocalPlayer);
  Put(s.carSound, &CarSound);
  Put(s.partSound, &PartSound);
  Put(s.spawnEffect, &SpawnEffect);
  Put(s.effectAlive, &EffectAlive);
  Put(s.stopEffect, &StopEffect);
  Put(s.setEffectParam, &SetEffectParam);
  Put(s.hasActivity, &HasActivity);
  Put(s.activityIdle, &ActivityIdle);
  Put(s.startActivity, &StartActivity);
}

void Remove() {
  // The list mirrors Install. A slot added there needs its Take here, or the table would keep
  // pointing at the function after removal.
  CarPartPerkPresentationServices& s = CarPartPerkPresentation();
  Take(s.viewerDistanceSq, &ViewerDistanceSq);
  Take(s.controlledByLocalPlayer, &ControlledByLocalPlayer);
  Take(s.carSound, &CarSound);
  Take(s.partSound, &PartSound);
  Take(s.spawnEffect, &SpawnEffect);
  Take(s.effectAlive, &EffectAlive);
  Take(s.stopEffect, &StopEffect);
  Take(s.setEffectParam, &SetEffectParam);
  Take(s.hasActivity, &HasActivity);
  Take(s.activityIdle, &ActivityIdle);
  Take(s.startActivity, &StartActivity);
}
}  // namespace PartPerkPresentation
