// The sniper mode toggle of the car's think step.
#include "Game/Car/SniperMode.h"

#include <algorithm>
#include <cmath>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

SniperModeHooks& SniperModes() {
  static SniperModeHooks hooks;
  return hooks;
}

namespace {
const char* const kUiAimTypeNames[] = {"NONE",   "LIGHT",    "SHOTGUN",       "TANK",   "ROCKET",
                                       "CROSSBOW", "TEMPO_CROSSBOW", "MORTAR", "SIGHT",  "SIGHT_EXPLOSIVE",
                                       "SCOPE",  "TARGET_LOCK", "TARGET_UNSTABLE_LOCK", "HARPOON", "ROCKET_BURST",
                                       "ROCKET_SWARM", "REVOLVER", "GRAVITYGUN"};
}  // namespace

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
  switchFrame = switchFrame == frame ? 0 : frame;
}

bool SniperMode::IsOnNow() const { return g_FrameTimer.frameCounter != switchFrame ? on : !on; }

f32 SniperMode::SwitchProgress(f64 now) const {
  if (WindowOpen(switchTime, now) && transitionDuration != 0.0f) {
    const f32 t = static_cast<f32>((now - switchTime) / transitionDuration);
    return std::clamp(on ? t : 1.0f - t, 0.0f, 1.0f);
  }
  return on ? 1.0f : 0.0f;
}

void SniperMode::Update(f32 dt) {
  const f32 span = std::fabs(zoomValues[1] - zoomValues[0]);
  const f32 rate = transitionDuration > 0.0f ? std::max(span, 1e-6f) / transitionDuration : 1e30f;
  const f32 step = rate * dt;
  currentZoom = zoomTarget > currentZoom ? std::min(zoomTarget, currentZoom + step) : std::max(zoomTarget, currentZoom - step);
}

void Car::UpdateSniperMode(f32 dt) {
  if (m_wreck) return;
  SniperMode& s = m_sniperMode;
  const SniperModeHooks& hooks = SniperModes();
  const f64 now = g_FrameTimer.gameTime;
  if (!IsControlBlocked()) {
    const bool request = m_controlState.flags[kControlSniper];
    const bool second = m_controlState.flags[kControlSecondZoom];
    const bool cameraBusy = s.sightOn && (s.cameraStates[0] != 0 || s.cameraStates[1] != 0);
    // 2. A human player's request counts once the mode is off.
    const i32 slot = GetEntityPlayerIndex(this);
    if (hooks.countActivation && !s.IsOn(now) && request && slot >= 0 && slot <= 31 && !IsBotSlot(slot) &&
        Gameplay().playerEntity && Gameplay().playerEntity(slot) == this)
      hooks.countActivation(slot);
    // 3.-4. A switch, wished or forced, once no window is open.
    const bool wish = request != s.IsOn(now) && !cameraBusy;
    const bool forced = s.IsOn(now) && cameraBusy;
    const bool hasSight = EntityIdTable::Get(s.soundEntity) != nullptr;
    auto sound = [&](const char* key) {
      if (hooks.playSound) hooks.playSound(*this, s.soundEntity, key);
    };
    if ((wish || forced) && hasSight && !s.WindowOpen(s.switchTime, now) && !s.WindowOpen(s.zoomStartTime, now)) {
      if (!s.IsOn(now)) {
        sound("sniper_activate_sound");
        s.zoomTarget = s.currentZoom = s.zoomValues[0];
        s.SetOn(true);
      } else {
        sound("sniper_deactivate_sound");
        s.SetOn(false);
      }
      s.switchTime = now;
    }
    // 6. The zoom level follows the second-zoom flag while on.
    if (s.IsOn(now) && !(hooks.locked && hooks.locked(*this)) && hasSight && s.zoomValues[0] != s.zoomValues[1]) {
      const i32 from = second ? 0 : 1;
      if (s.currentZoom == s.zoomValues[from]) {
        sound("sniper_reactivate_sound");
        s.zoomTarget = s.zoomValues[1 - from];
        s.zoomStartTime = s.WindowOpen(s.switchTime, now) ? s.switchTime + s.transitionDuration : now;
      }
    }
  }
  // 7. The mode's own update.
  s.Update(dt);
  if (hooks.update) hooks.update(*this, dt);
}
