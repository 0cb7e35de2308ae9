// What players see and hear of a part's perk: the looping effect picked from the perk's effect list
// (only within 50 m of a local player's entity), the activate, deactivate and charge sounds, and the
// one-shot effects of activation and of a new stack count, which the server also sends to the clients
// as two named remote calls. Main thread.
#include <algorithm>

#include "Core/Base/StringView.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/NetworkSystem.h"

namespace carpartperkeffects {
using M = PerkMechanic;
// Compared with squared distances, so no square root is needed; every test is a strict less-than,
// which puts a viewer at exactly 50 m out of range.
constexpr f32 kNearSq = 2500.0f;  // 50 m

// Without a distance service the answer is the largest float, so each near test fails and no perk
// effect is shown.
f32 ViewerDistanceSq(const EngineEntity& where, const Vec3& at) {
  const CarPartPerkPresentationServices& s = CarPartPerkPresentation();
  return s.viewerDistanceSq ? s.viewerDistanceSq(where, at) : 3.402823466e38f;
}
// Sound id 0 stands for no sound, and a part without a car stays silent because the service needs
// the car.
void CarSound(CarPart& part, u32 sound) {
  Car* car = part.FindParentCar();
  if (car && sound != 0 && CarPartPerkPresentation().carSound) CarPartPerkPresentation().carSound(*car, part, sound);
}
// Both ids are cleared even when no stop service is set, so the next update starts from a clean
// state and can spawn again.
void StopLoop(CarPart& part) {
  if (part.m_perkFxEntity != 0 && CarPartPerkPresentation().stopEffect) CarPartPerkPresentation().stopEffect(part.m_perkFxEntity);
  part.m_perkFxEntity = 0;
  part.m_perkFxEffect = 0;
}
// The effect list index a mechanic shows now (-1: none); `stop` for the one that shows only its stack
// effect.
i32 EffectIndex(CarPart& part, const PerkDef& d, f64 now, bool* stop) {
  const i32 stacks = part.perk.stack;
  *stop = false;
  switch (d.mechanics) {
    case M::CLEAN_IT_FIRST: return stacks == d.max_stack ? 0 : -1;
    case M::BURST_SPECIAL_PROJECTILE_TYPE: return part.m_perkActive ? 1 : 0;
    // The caller returns on `stop` before it reaches StopLoop, so unlike a plain -1 this leaves
    // the loop state untouched.
    case M::SHOOT_FROM_ALL_BARRELS_PER_STACK: *stop = true; return -1;
    case M::WHEELS_CHARGE_SHIELD: return stacks == 0 ? 0 : -1;
    case M::ACCURATE_DIRECT_FIRE: return stacks < d.max_stack || part.IsSwitchedOff() ? -1 : 0;
    case M::CHAINSAW_WHEELS: return part.m_perkProgress > 0.0f ? 0 : -1;
    case M::BRAKE_TO_SPEED_UP: return now < part.m_perkTimer ? 1 : 0;
    // The stack count is one-based: 0 stacks give -1 and no loop, 3 stacks give index 2. The
    // caller limits an index past the end of the list to the last effect.
    default: return stacks - 1;
  }
}
}  // namespace carpartperkeffects

using namespace carpartperkeffects;

// One table shared by all parts, built on first use. Its entries may be unset, so test each
// function before calling it.
CarPartPerkPresentationServices& CarPartPerkPresentation() {
  static CarPartPerkPresentationServices services;
  return services;
}

// Plays the charge sound once on reaching exactly one stack. Any other count rearms it, so going
// 1, 2, 1 plays it twice, while staying at 1 plays it once.
void CarPart::UpdatePerkChargeSound() {
  if (perk.stack != 1) {
    perk.chargeSoundPlayed = false;
  } else if (!perk.chargeSoundPlayed) {
    if (perk.def) CarSound(*this, perk.def->chargeSound);
    perk.chargeSoundPlayed = true;
  }
}

// Works in two stages: the first switch handles sounds, animation input and activities that follow
// the perk's state, then the looping effect is matched to what EffectIndex asks for. Effects are
// compared with the remembered loop, so repeated calls don't respawn it.
void CarPart::UpdatePerkEffects() {
  const PerkDef* d = perk.def;
  if (!d) return;
  const CarPartPerkPresentationServices& s = CarPartPerkPresentation();
  const f64 now = g_FrameTimer.gameTime;
  Car* car = FindParentCar();
  switch (d->mechanics) {
    case M::WARMED_UP_RESISTANCE: {
      f32 heat = 0.0f, max = 0.0f;
      const bool has = PerkComponentHooks().heat && PerkComponentHooks().heat(*this, &heat, &max);
      // Heat 30 of 60 gives 0.5; a missing hook or a zero maximum gives 0 instead of a division by
      // zero.
      if (s.setAnimInput) s.setAnimInput(*this, has && max > 0.0f ? heat / max : 0.0f);
      UpdatePerkChargeSound();
      break;
    }
    case M::BACKSTAB:
      if (!car) break;
      if (!m_perkActive && perk.stack == 1) {
        CarSound(*this, d->activateSound);
        m_perkActive = true;
      } else if (m_perkActive && perk.stack == 0 && now >= m_perkTimer) {
        // Switching off needs both an empty stack and an expired timer. m_perkActive remembers
        // which sound came last, so each plays once per change.
        CarSound(*this, d->deactivateSound);
        m_perkActive = false;
      }
      break;
    case M::HIGH_SPEED_RESIST: {
      const bool off = car && (carpartmechanics::SwitchedCar(*car) || carpartmechanics::ListedPart(*car, *this));
      f32 t = 0.0f;
      if (!off) {
        const f32 k = car ? car->GetSpeedKmh() : 0.0f, m = car ? PartPerkSpeedMultiplier(*car, *this) : 1.0f;
        const f32 lo = m * d->perk_param, hi = m * d->perk_max_value;
        // Maps speed onto 0..1 between the two scaled limits: with limits 60 and 100, 80 km/h
        // gives (80 - 60) / (100 - 60) = 0.5.
        t = k <= lo ? 0.0f : k >= hi ? 1.0f : (hi > lo ? (k - lo) / (hi - lo) : 1.0f);
      }
      if (s.setAnimInput) s.setAnimInput(*this, t);
      // While the perk is off, the charge sound's flag is left as it was, so the sound is neither
      // played nor rearmed.
      if (!off) UpdatePerkChargeSound();
      break;
    }
    case M::ESCAPE_WHEELS:
      if (perk.value != 2.0f) UpdatePerkChargeSound();
      break;
    case M::HEALTH_RESTORE_FROM_WRECK:
      if (s.hasActivity && s.startActivity) {
        if (perk.stack == 2 && s.hasActivity(*this, 2)) s.startActivity(*this, 2, 0);
        if (s.activityIdle && s.activityIdle(*this)) s.startActivity(*this, 1, 1);
      }
      UpdatePerkChargeSound();
      break;
    case M::FUNC_SPOT_DAMAGE_ABSORPTION:
      // The sounds are swapped compared with BACKSTAB because this shield absorbs while it has no
      // stacks (see PrepareIncomingDamage): gaining the stack means the shield goes down.
      if (!m_perkActive && perk.stack == 1) {
        CarSound(*this, d->deactivateSound);
        m_perkActive = true;
      } else if (m_perkActive && perk.stack == 0) {
        CarSound(*this, d->activateSound);
        m_perkActive = false;
      }
      break;
    default: UpdatePerkChargeSound(); break;
  }
  if (d->effectCount == 0) return;
  bool stop = false;
  const i32 a = EffectIndex(*this, *d, now, &stop);
  if (stop) return;
  // The negated comparison also treats a NaN distance as too far. Leaving the range ends the loop,
  // and a later update spawns it again once a viewer is near.
  if (a < 0 || !(ViewerDistanceSq(*this, GetTransform().position) < kNearSq)) {
    StopLoop(*this);
    return;
  }
  // With three effects, index 4 becomes 2. The subtraction cannot wrap because an empty list has
  // already returned above.
  const u32 wanted = d->effects[std::min<u32>(static_cast<u32>(a), d->effectCount - 1)];
  // Without an aliveness service, a nonzero entity id alone counts as a living effect.
  const bool alive = m_perkFxEntity != 0 && (!s.effectAlive || s.effectAlive(m_perkFxEntity));
  if (!alive || m_perkFxEffect != wanted) {
    StopLoop(*this);
    if (s.spawnEffect) m_perkFxEntity = s.spawnEffect(*this, wanted, false);
    // The effect is remembered only if the spawn gave an entity; otherwise both ids stay 0 and the
    // next update tries again. Parameters are first set on the update after the spawn.
    m_perkFxEffect = m_perkFxEntity != 0 ? wanted : 0;
    return;
  }
  if (!s.setEffectParam) return;
  switch (d->mechanics) {
    case M::BURST_SPECIAL_PROJECTILE_TYPE: s.setEffectParam(m_perkFxEntity, 0, perk.value); break;
    case M::WHEELS_CHARGE_SHIELD:
      s.setEffectParam(m_perkFxEntity, 0, m_perkProgress);
      s.setEffectParam(m_perkFxEntity, 1, perk.value);
      break;
    case M::CHAINSAW_WHEELS: s.setEffectParam(m_perkFxEntity, 0, m_perkProgress); break;
    default: break;
  }
}

// Plays only for the mechanics listed below. A count from the network arrives as unsigned and is
// cast, so values above the signed range turn negative and are dropped with zero.
void CarPart::PlayPerkStackEffect(i32 stacks) {
  const PerkDef* d = perk.def;
  if (!d || stacks <= 0 || !(ViewerDistanceSq(*this, GetTransform().position) < kNearSq)) return;
  const M m = d->mechanics;
  if (m != M::SHOOT_FROM_ALL_BARRELS_PER_STACK && m != M::ELECTRO_RAM && m != M::UNICORN_RIDE && m != M::DMG_DIST_PIERCING &&
      m != M::BLAST_RADIUS_INFINITY_AMMO)
    return;
  const CarPartPerkPresentationServices& s = CarPartPerkPresentation();
  if (d->effectCount != 0 && s.spawnEffect) {
    // Five stacks with three effects give min(5, 3) - 1 = 2, the last entry.
    const u32 i = std::min(static_cast<u32>(stacks), d->effectCount) - 1;
    s.spawnEffect(*this, d->effects[i], true);
  }
  if (d->perkSound != 0 && s.partSound) {
    const bool own = s.controlledByLocalPlayer && s.controlledByLocalPlayer(*this);
    // Scales the count to 0..1: 3 stacks of 5 give 2 / 4 = 0.5. With a maximum below 2 there is no
    // range to divide by, and -1 is passed instead.
    const f32 param = d->max_stack >= 2 ? static_cast<f32>(stacks - 1) / static_cast<f32>(d->max_stack - 1) : -1.0f;
    s.partSound(*this, d->perkSound, own, param);
  }
}

void CarPart::PlayPerkEffect(bool on) {
  const PerkDef* d = perk.def;
  Car* car = FindParentCar();
  // Range is measured from the car's position here, not from the part's as in PlayPerkStackEffect.
  if (!d || !car || !(ViewerDistanceSq(*this, car->GetTransform().position) < kNearSq)) return;
  CarSound(*this, on ? d->activateSound : d->deactivateSound);
  const CarPartPerkPresentationServices& s = CarPartPerkPresentation();
  if (const u32 fx = on ? d->activateEffect : d->deactivateEffect; fx != 0 && s.spawnEffect) s.spawnEffect(*this, fx, true);
  if (d->mechanics == M::RECOVERY_AMMO_AFTER_DESTRUCTION && s.hasActivity && s.startActivity && s.hasActivity(*this, 35))
    s.startActivity(*this, 35, 0);
}

// Layout is the message id, the hash of the call's name, the part's network id, then the argument.
// The name must match the one in RegisterCarPartPerkCalls.
void WriteCarPartPerkEffect(BitStream& out, u32 networkId, bool on) {
  out.WriteU8(NamedCallSend::kMessageId);
  out.WriteUInt32(GameRpcManager::RpcHash(StringView("EmitCarPartPerkEffect")));
  out.WriteUInt32(networkId);
  out.WriteBool(on);
}
void WriteCarPartPerkStackEffect(BitStream& out, u32 networkId, u32 stacks) {
  out.WriteU8(NamedCallSend::kMessageId);
  out.WriteUInt32(GameRpcManager::RpcHash(StringView("EmitCarPartPerkStackEffect")));
  out.WriteUInt32(networkId);
  out.WriteUInt32(stacks);
}

// Both calls go out unreliable sequenced (delivery mode 1) to every client.
void CarPart::EmitPerkEffect(bool on) {
  // The local effect plays first and needs no network; only a server with a networked part goes on
  // to send the call.
  PlayPerkEffect(on);
  if (NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  WriteCarPartPerkEffect(message, NetworkId(), on);
  NamedCallSend::ToClients(message, 32, false);
}
void CarPart::EmitPerkStackEffect(u32 stacks) {
  PlayPerkStackEffect(static_cast<i32>(stacks));
  if (NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  WriteCarPartPerkStackEffect(message, NetworkId(), stacks);
  NamedCallSend::ToClients(message, 32, false);
}

namespace carpartperkeffects {
// The call table resolves the id to a `CarPart` (else it warns "RPC error: No such entity ..." and
// drops the call, the argument read).
void ReceivePerkEffect(const RpcCall& call) {
  // Calls the Play method, not the Emit one, so receiving a call never sends another.
  if (CarPart* part = AsCarPart(call.target)) part->PlayPerkEffect(call.bit);
}
void ReceivePerkStackEffect(const RpcCall& call) {
  if (CarPart* part = AsCarPart(call.target)) part->PlayPerkStackEffect(static_cast<i32>(call.u32s[0]));
}
}  // namespace carpartperkeffects

void RegisterCarPartPerkCalls() {
  // A call without a cell is skipped, leaving the other one to be registered on its own.
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("EmitCarPartPerkEffect"))) cell->handler = &ReceivePerkEffect;
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("EmitCarPartPerkStackEffect")))
    cell->handler = &ReceivePerkStackEffect;
}
