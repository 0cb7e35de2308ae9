// The sniper mode toggle of the car's think step.
#include "Game/Car/SniperMode.h"

#include <algorithm>
#include <cmath>

#include "Core/Time/FrameTimer.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

// Picks a car's sniper source, a scope part or the car itself, and runs the on/off switch, the
// two-level zoom, and the sound and highlight that go with them. `ConfigureSniperSource` selects
// the source and loads its settings through `Configure`, so it has to run before
// `UpdateSniperMode` can find a sight to switch on. `UpdateSniperMode` turns control flags into
// switch and zoom windows, then `Update` advances the zoom and presents the result. Each hook
// taken from the shared table is tested before its call, so an absent one just drops its effect.
SniperModeHooks& SniperModes() {
  static SniperModeHooks hooks;
  return hooks;
}

namespace {
// The position in this table is the value `ParseUiAimType` returns, so the order must match the
// aim type constants and every value up to `kUiAimTypeGravityGun` needs an entry.
const char* const kUiAimTypeNames[] = {"NONE",   "LIGHT",    "SHOTGUN",       "TANK",   "ROCKET",
                                       "CROSSBOW", "TEMPO_CROSSBOW", "MORTAR", "SIGHT",  "SIGHT_EXPLOSIVE",
                                       "SCOPE",  "TARGET_LOCK", "TARGET_UNSTABLE_LOCK", "HARPOON", "ROCKET_BURST",
                                       "ROCKET_SWARM", "REVOLVER", "GRAVITYGUN"};
}  // namespace

// Only the input is folded to upper case, so the table's names must stay upper case. Both strings
// have to end together: "sight" gives 8, while "SIGHT_E" matches neither SIGHT nor
// SIGHT_EXPLOSIVE. Null, empty and unknown text give `kUiAimTypeOther`.
i32 ParseUiAimType(const char* text) {
  if (!text) return kUiAimTypeOther;
  for (i32 i = 0; i <= kUiAimTypeGravityGun; ++i) {
    const char* name = kUiAimTypeNames[i];
    const char* t = text;
    while (*name && *t) {
      const char c = *t >= 'a' && *t <= 'z' ? static_cast<char>(*t - 'a' + 'A') : *t;
      if (c != *name) break;
      ++name, ++t;
    }
    if (!*name && !*t) return i;
  }
  return kUiAimTypeOther;
}

void SniperMode::SetOn(bool value) {
  if (value == on) return;
  on = value;
  ++changeStamp;
  const u32 frame = g_FrameTimer.frameCounter;
  // Remembers the frame of the switch so that `IsOnNow` keeps answering the old state until the
  // next frame. A second switch in the same frame restores the old state, so the mark is cleared:
  // off, on, off within frame 100 leaves 0, and `IsOnNow` answers `on`, which is false again.
  switchFrame = switchFrame == frame ? 0 : frame;
}

// Within the frame of a switch the answer is the state before it: switched on in frame 100, this
// is false in frame 100 and true from 101.
bool SniperMode::IsOnNow() const { return g_FrameTimer.frameCounter != switchFrame ? on : !on; }

f32 SniperMode::SwitchProgress(f64 now) const {
  // The progress rises after switching on and falls after switching off: a quarter into the window
  // it is 0.25 or 0.75. The duration test keeps the division from a zero divisor.
  if (WindowOpen(switchTime, now) && transitionDuration != 0.0f) {
    const f32 t = static_cast<f32>((now - switchTime) / transitionDuration);
    return std::clamp(on ? t : 1.0f - t, 0.0f, 1.0f);
  }
  return on ? 1.0f : 0.0f;
}

// Positive and negative modifiers are mirror images: for a value of 2, a modifier of 0.5 gives 3
// and -0.5 gives 2 / 1.5 = 1.33. The divisor stays above 1 for negative modifiers, so it can't
// reach zero.
f32 SniperZoomLevel(f32 value, f32 modifier) {
  const f32 z = modifier >= 0.0f ? (modifier + 1.0f) * value : value / (1.0f - modifier);
  return std::clamp(z, 1.0f, 100.0f);
}

namespace carentity {
Vector<Car*>& LiveCars();
}

namespace {
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
Vec3 UnitOr0(const Vec3& v) {
  const f32 l = v.LengthSq();
  // A NaN length fails the first comparison, so degenerate and non-finite vectors both fall back
  // to the default vector.
  return l > 1e-12f && std::isfinite(l) ? v * (1.0f / std::sqrt(l)) : Vec3();
}
f32 DefNumber(const ScriptTable& t, const char* key, f32 fallback) {
  f32 v = fallback;
  return t.GetFloat(key, v) && std::isfinite(v) ? v : fallback;
}
// The "zoom_value_mul" of the car's modifiers that apply to the source's subtype, of the item
// definition's perk and of the item's own perk.
f32 ZoomModifier(const Car& car, const DamageItems::ItemRef& item, const ScriptTable& def) {
  // All matching contributions add up: 0.2 from a car modifier and 0.3 from a perk give 0.5. A
  // mask of 0 fits every source, otherwise bit `subtype` must be set, so subtype 3 needs mask bit
  // 8. An unknown subtype (-1) takes only the maskless modifiers, and the range test keeps the
  // shift valid.
  f32 sum = 0.0f;
  i32 subtype = -1;
  u32 defName = 0;
  if (CarItems().itemDefinition) CarItems().itemDefinition(item, &defName, &subtype);
  if (const CarModifierList* list = car.m_modifiers.Find("zoom_value_mul"))
    for (const CarModifier& m : list->modifiers)
      if (m.subtypeMask == 0 || (subtype >= 0 && subtype < 64 && ((m.subtypeMask >> subtype) & 1u)))
        if (std::isfinite(m.value)) sum += m.value;
  if (CarItems().perkNumber) {
    const char* perk = nullptr;
    f32 v = 0.0f;
    if (def.GetString("perk", perk) && perk && perk[0]) {
      DamageItems::ItemRef named;
      named.qualifier = NameTable::Intern(StringView(perk));
      if (CarItems().perkNumber(named, "zoom_value_mul", &v)) sum += v;
    }
    // Reset so that the definition's perk value can't carry over into the item's own lookup.
    v = 0.0f;
    if (item.qualifier && CarItems().perkNumber(item, "zoom_value_mul", &v)) sum += v;
  }
  return sum;
}
}  // namespace

void SniperMode::Configure(Car& car, EngineEntity* sourceEntity) {
  // An unchanged source returns early; reading it again would throw the current zoom back to the
  // lower level.
  if (sourceEntity && EntityIdTable::Get(source) == sourceEntity) return;
  source = sourceEntity ? sourceEntity->Handle() : kNoEntityHandle;
  sourceIsCar = sourceEntity == &car;
  if (!sourceEntity) return;
  const DamageItems::ItemRef& item = GetEntityKepItem(sourceEntity);
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && !item.Empty() ? defs->Find(item.name) : nullptr;
  if (!def || !def->scriptTable) return;
  const ScriptTable& t = *def->scriptTable;
  spreadMul = DefNumber(t, "sniper_spread_mul", 0.0f);
  engineMaxSpeedMul = DefNumber(t, "sniper_engine_max_speed_mul", 0.0f);
  bool flag = false;
  highlighting = t.GetBool("highlighting", flag) && flag;
  const char* text = nullptr;
  remapTexture = t.GetString("remap_texture", text) && text && text[0] ? NameTable::Intern(StringView(text)) : 0;
  // The fallback when the key is absent: a part source is viewed from its bone, the car itself is
  // not.
  flag = !sourceIsCar;
  viewFromBone = t.GetBool("view_from_bone", flag) ? flag : !sourceIsCar;
  text = nullptr;
  aimType = ParseUiAimType(t.GetString("ui_aim_type", text) && text ? text : "");
  const f32 m = ZoomModifier(car, item, t);
  zoomValues[0] = SniperZoomLevel(DefNumber(t, "zoom_value_min", 2.0f), m);
  zoomValues[1] = SniperZoomLevel(DefNumber(t, "zoom_value_max", 5.0f), m);
  // The rest of the code takes entry 0 as the lower level and entry 1 as the higher, whatever
  // order the definition gives. With a modifier of 0.5 the defaults 2 and 5 become 3 and 7.5.
  if (zoomValues[0] > zoomValues[1]) std::swap(zoomValues[0], zoomValues[1]);
  currentZoom = zoomTarget = zoomValues[0];
}

void SniperMode::UpdateZoom(f64 now) {
  if (WindowOpen(zoomStartTime, now)) {
    const f32 e = transitionDuration > 0.0f
                      ? std::clamp(static_cast<f32>((now - zoomStartTime) / transitionDuration), 0.0f, 1.0f)
                      : 1.0f;
    // The start level isn't stored but follows from the target, as there are just two levels. With
    // 2 and 5, a third of the way is 3 going up and 4 going down.
    currentZoom = zoomTarget == zoomValues[1] ? zoomValues[0] + (zoomValues[1] - zoomValues[0]) * e
                                              : zoomValues[1] + (zoomValues[0] - zoomValues[1]) * e;
  } else if (now > zoomStartTime + transitionDuration) {
    // Lands exactly on the target, which `UpdateSniperMode` relies on when it compares the zoom
    // with a level by equality.
    currentZoom = zoomTarget;
  }
}

void SniperMode::Update(Car& car) {
  const SniperModeHooks& hooks = SniperModes();
  const f64 now = g_FrameTimer.gameTime;
  EngineEntity* src = EntityIdTable::Get(source);
  // 1. The source turns towards the aim of the car's control state.
  if (src && !car.IsControlBlocked() && !car.m_hiddenFromView && !(car.m_stateFlags & ENTITY_DEAD)) {
    const Vec3 offset = car.m_controlState.aimOffset;
    const bool aimed = offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f;
    const Vec3 P = aimed ? car.GetTransform().position + offset : Vec3();
    const Transform& t = src->GetTransform();
    const Vec3 M = t.position + t.rotation.Rotate((src->LocalBoundsMin() + src->LocalBoundsMax()) * 0.5f * t.scale);
    // The direction from the centre of the source's bounds to the aim point, in the source's own
    // axes. Local -z is straight ahead, giving yaw 0 and pitch 0; local -x gives yaw 90.
    const Vec3 l = UnitOr0(t.rotation.Conjugate().Rotate(UnitOr0(P - M)));
    if (hooks.aimSource && Finite(l))
      hooks.aimSource(*src, std::atan2(-l.x, -l.z) * 57.295776f, std::asin(std::clamp(l.y, -1.0f, 1.0f)) * 57.295776f);
  }
  // 2. The zoom along its window.
  UpdateZoom(now);
  // 3. The work sound on slot 48 while on or zooming.
  const bool working = IsOnNow() || WindowOpen(zoomStartTime, now);
  // The playing test keeps the sound from being restarted on every update.
  if (working && !car.IsSoundEventPlaying(48))
    car.PlayDefSound(48, "sniper_work_sound");
  else if (!working && car.IsSoundEventPlaying(48))
    car.StopChannelSounds(48);
  // 4. Only for a car watched here: the source's camera overlap and the other cars' highlight.
  if (!hooks.watched || !hooks.watched(car)) return;
  Vec3 eye;
  f32 nearDistance = 0.0f;
  if (src && src != &car && src->IsA(CarPart::s_class) && hooks.mainCamera && hooks.mainCamera(eye, nearDistance) &&
      hooks.setCameraInside &&
      !(CarBehaviour().alwaysHidden && CarBehaviour().alwaysHidden(*static_cast<const CarPart*>(src)))) {
    const Transform& t = src->GetTransform();
    const Vec3 s(t.scale.x != 0.0f ? 1.0f / t.scale.x : 0.0f, t.scale.y != 0.0f ? 1.0f / t.scale.y : 0.0f,
                 t.scale.z != 0.0f ? 1.0f / t.scale.z : 0.0f);
    // Brings the eye into the source's unscaled local space, where its bounds are axis-aligned. An
    // axis of zero scale yields 0 instead of a division by zero.
    const Vec3 local = t.rotation.Conjugate().Rotate(eye - t.position) * s;
    const f32 r = 1.5f * nearDistance;
    const Vec3 lo = src->LocalBoundsMin(), hi = src->LocalBoundsMax();
    // Per axis, how far the eye lies outside the box, 0 within it. With a near distance of 0.2 the
    // radius is 0.3, so an eye 0.2 out on two axes counts as inside (0.08 / 0.09 = 0.89).
    const Vec3 d(std::max({lo.x - local.x, 0.0f, local.x - hi.x}), std::max({lo.y - local.y, 0.0f, local.y - hi.y}),
                 std::max({lo.z - local.z, 0.0f, local.z - hi.z}));
    const bool inside = r > 0.0f ? d.LengthSq() / (r * r) <= 1.0f : d.LengthSq() == 0.0f;
    hooks.setCameraInside(*src, inside);
  }
  const bool viewedLocal = hooks.viewedIsLocal && hooks.viewedIsLocal();
  const bool pov = hooks.viewedWithPov && hooks.viewedWithPov(car);
  highlightActive = working && highlighting && (viewedLocal || pov);
  for (Car* other : carentity::LiveCars()) {
    if (other->World() != car.World()) continue;
    // The loop also runs while the highlight is inactive, because that is how marks set earlier
    // get removed. `ApplySniperHighlight` is called only when a car's mark changes.
    const bool wanted = highlightActive && other != &car && !other->m_hiddenFromView;
    if (wanted == other->m_sniperHighlight || (other->m_carFlags & 0x200u)) continue;
    other->m_sniperHighlight = wanted;
    other->ApplySniperHighlight();
  }
}

// Without `force` the switch itself changes only when the car is its own source; the marks and the
// work sound are handled in either case.
void SniperMode::ForceOff(Car& car, bool force) {
  if ((sourceIsCar || force) && on) SetOn(false);
  if (highlightActive)
    for (Car* other : carentity::LiveCars()) {
      if (other->World() != car.World() || !other->m_sniperHighlight || (other->m_carFlags & 0x200u)) continue;
      other->m_sniperHighlight = false;
      other->ApplySniperHighlight();
    }
  car.StopChannelSounds(48);
}

void Car::ConfigureSniperSource() {
  SniperMode& s = m_sniperMode;
  EngineEntity* scope = nullptr;
  bool configuredIsPart = false;
  const EngineEntity* configured = EntityIdTable::Get(s.source);
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = PartAt(i);
    if (!p || p->IsRemoved()) continue;
    if (p == configured) configuredIsPart = true;
    const char* subtype = nullptr;
    // The first scope found wins, but the loop goes on because it must still learn whether the
    // configured source is among the parts.
    if (!scope && p->Def() && p->Def()->scriptTable && p->Def()->scriptTable->GetString("subtype", subtype) && subtype &&
        StringView(subtype) == StringView("SniperScope"))
      scope = p;
  }
  // A part source that left the car switches the mode off before the new source is taken.
  if (configured && configured != this && !configuredIsPart) s.ForceOff(*this, false);
  s.Configure(*this, scope ? scope : this);
}

void Car::UpdateSniperMode(f32 dt) {
  if (m_wreck) return;
  SniperMode& s = m_sniperMode;
  const SniperModeHooks& hooks = SniperModes();
  const f64 now = g_FrameTimer.gameTime;
  if (!IsControlBlocked()) {
    const bool request = m_controlState.flags[kControlSniper];
    const bool second = m_controlState.flags[kControlSecondZoom];
    // A busy sight camera blocks switching on and, through `forced`, ends a mode that is already
    // on.
    const bool cameraBusy = s.sightOn && (s.cameraStates[0] != 0 || s.cameraStates[1] != 0);
    // 2. A human player's request counts once the mode is off.
    const i32 slot = GetEntityPlayerIndex(this);
    if (hooks.countActivation && !s.IsOn(now) && request && slot >= 0 && slot <= 31 && !IsBotSlot(slot) &&
        Gameplay().playerEntity && Gameplay().playerEntity(slot) == this)
      hooks.countActivation(slot);
    // 3.-4. A switch, wished or forced, once no window is open.
    const bool wish = request != s.IsOn(now) && !cameraBusy;
    const bool forced = s.IsOn(now) && cameraBusy;
    const bool hasSight = EntityIdTable::Get(s.source) != nullptr;
    auto sound = [&](const char* key) {
      if (hooks.playSound) hooks.playSound(*this, s.source, key);
    };
    // A wish that meets an open window isn't lost: it is worked out again from the request flag on
    // each step and acts once both windows have closed.
    if ((wish || forced) && hasSight && !s.WindowOpen(s.switchTime, now) && !s.WindowOpen(s.zoomStartTime, now)) {
      if (!s.IsOn(now)) {
        sound("sniper_activate_sound");
        // Each activation starts at the lower level with the target equal to it, so no zoom
        // movement is pending.
        s.zoomTarget = s.currentZoom = s.zoomValues[0];
        s.SetOn(true);
      } else {
        sound("sniper_deactivate_sound");
        s.SetOn(false);
      }
      s.switchTime = now;
    }
    // 6. The zoom level follows the second-zoom flag while on, once no transition runs (the zoom moves
    // along its own window, so a change must wait for the last one to end).
    if (s.IsOnNow() && !s.InTransition(now) && !(hooks.locked && hooks.locked(*this)) && hasSight && s.CanZoom()) {
      // The level to leave. With levels 2 and 5 and the flag set, a zoom of 2 starts towards 5,
      // while a zoom already at 5 doesn't match and nothing restarts.
      const i32 from = second ? 0 : 1;
      if (s.currentZoom == s.zoomValues[from]) {
        sound("sniper_reactivate_sound");
        s.zoomTarget = s.zoomValues[1 - from];
        s.zoomStartTime = now;
      }
    }
  }
  // 7. The mode's own update.
  s.Update(*this);
}
