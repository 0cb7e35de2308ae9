// The car's own cues that follow its state every frame: the horn (channel 8 for the viewed car, 7 for
// the others; a fresh sounding after a release restarts it) and the suicide countdown's beeps on
// channel 0, each interval `car_suicideCountdownR` times the one before, then one final beep.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarSoundKeys.h"
#include "Game/Car/CarNotifications.h"

using namespace carsoundkeys;

// At 0 only the local car and its children may sound a horn; see UpdateHornSound.
CVar car_horn("car_horn", "1", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
// Seconds between the first and second beep of a countdown.
CVar car_suicideCountdownT("car_suicideCountdownT", "1", 0.0f, 10.0f, 0);
CVar car_suicideCountdownR("car_suicideCountdownR", "0.834323", 0.1f, 1.0f, 0);

namespace carsoundcues {
constexpr i32 kHornOther = 7;
constexpr i32 kHornViewed = 8;
constexpr i32 kBeepChannel = 0;
constexpr f32 kFinalBeepWindow = 1.0f;  // seconds left for the final beep

u32 Zoom() {
  static const u32 name = NameTable::Intern(StringView("zoom"));
  return name;
}
u32 Occlusion() {
  static const u32 name = NameTable::Intern(StringView("occlusion"));
  return name;
}

// The handler that was installed before ours; HornNotification passes each event on to it, so both
// see it.
void (*s_otherNotification)(Car&, const CarNotificationEvent&) = nullptr;
// A client hears the server's horn: it sounds for the notified seconds.
void HornNotification(Car& car, const CarNotificationEvent& e) {
  // Only a replica takes the time from the event, since ForceHorn has already set hornUntil on the
  // sending car.
  if (e.number == kCarNoteHorn && car.IsReplica() && e.values[0] > 0.0f)
    car.m_script.hornUntil = g_FrameTimer.gameTime + static_cast<f64>(e.values[0]);
  if (s_otherNotification) s_otherNotification(car, e);
}
}  // namespace carsoundcues

using namespace carsoundcues;

void InstallCarSoundCueNotifications() {
  // A second install would store HornNotification as its own predecessor, and the next event would
  // recurse without end.
  if (CarThink().notification == &HornNotification) return;
  s_otherNotification = CarThink().notification;
  CarThink().notification = &HornNotification;
}

void RemoveCarSoundCueNotifications() {
  // The earlier handler returns only while ours is still the installed one, so a handler set later
  // is not overwritten.
  if (CarThink().notification == &HornNotification) CarThink().notification = s_otherNotification;
  s_otherNotification = nullptr;
}

void Car::UpdateBombBeep(bool audible) {
  constexpr i32 kBombChannel = 18;
  // Written as a negated comparison so that a NaN duration stops the sound as well, and the
  // division below never sees zero.
  if (IsRemoved() || !audible || !(m_bombDuration > 0.0f)) {
    StopChannelSounds(kBombChannel);
    return;
  }
  static const u32 beep = NameTable::Intern(StringView("event:/festivals/helloween_bomb_beep"));
  static const u32 phase = NameTable::Intern(StringView("phase"));
  if (!IsSoundEventPlaying(kBombChannel)) PlaySound(kBombChannel, beep);
  // The phase is the share of time left: 3 seconds of 12 give 0.25. After the end time it stays at
  // 0 while the sound goes on, until a condition above stops it.
  const f64 left = std::max(m_bombEndTime - g_FrameTimer.gameTime, 0.0);
  SetSoundParameter(kBombChannel, phase, static_cast<f32>(left / static_cast<f64>(m_bombDuration)));
}

void Car::UpdateHornSound(bool audible) {
  CarHornState& h = m_presentation.horn;
  if (IsRemoved() || !audible || m_hornSound == 0) {
    StopChannelSounds(kHornViewed);
    StopChannelSounds(kHornOther);
    return;
  }
  const bool allowed = IsLocalCarOrChild() || car_horn.Int() != 0;
  const f64 now = g_FrameTimer.gameTime;
  // Either source keeps the horn on, the held state or a script's hornUntil, but the permission
  // check overrides both.
  if ((!h.held && now >= m_script.hornUntil) || !allowed) {
    ReleaseChannelSounds(kHornViewed);
    ReleaseChannelSounds(kHornOther);
    h.released = true;
    return;
  }
  // A released cue may still count as playing, which would hold back PlaySound below; stopping
  // both channels first makes the new sounding start over.
  if (h.released) {
    h.released = false;
    StopChannelSounds(kHornViewed);
    StopChannelSounds(kHornOther);
  }
  const char* name = NameTable::GetText(m_hornSound);
  if (IsViewedCar()) {
    // The view can change while the horn sounds, so the channel of the other role is stopped to
    // avoid hearing it twice.
    StopChannelSounds(kHornOther);
    if (!IsSoundEventPlaying(kHornViewed)) PlaySound(kHornViewed, ViewedCueName(name, true));
    if (IsSoundEventPlaying(kHornViewed)) {
      SetSoundParameter(kHornViewed, Zoom(), GetSoundZoom());
      SetSoundParameter(kHornViewed, Occlusion(), m_presentation.occlusion);
    }
  } else {
    StopChannelSounds(kHornViewed);
    if (!IsSoundEventPlaying(kHornOther)) PlaySound(kHornOther, ViewedCueName(name, IsViewedCarOrChild()));
    if (IsSoundEventPlaying(kHornOther)) SetSoundParameter(kHornOther, Occlusion(), m_presentation.occlusion);
  }
}

void Car::UpdateSuicideCountdownBeeps() {
  CarCountdownBeeps& b = m_presentation.countdown;
  const f64 now = g_FrameTimer.gameTime;
  if (!m_suicidePending || now >= m_suicideTime) {
    // The next countdown starts its beeps afresh.
    b.nextBeep = 0.0f;
    b.interval = 0.0f;
    return;
  }
  SoundSystem* s = SoundSystem::Get();
  // The beep follows the car between beeps, hence this comes before the early return.
  if (s && b.cue >= 0 && s->IsLive(b.cue) && s->IsEventValid(b.cue)) s->SetPosition(b.cue, GetBoundsCentre());
  if (static_cast<f32>(now) < b.nextBeep) return;
  if (s && b.cue >= 0 && s->IsLive(b.cue)) s->Stop(b.cue);
  b.cue = -1;
  const f32 r = static_cast<f32>(std::max(m_suicideTime - now, 0.0));
  // The window is tested only when a beep is due. With the defaults, a 3 second countdown beeps at
  // about 0, 1 and 1.83, and the beep due at 2.53 finds 0.47 seconds left and becomes the final
  // one.
  if (r > kFinalBeepWindow) {
    b.cue = StartViewedDefSound(kBeepChannel, kDefSounds[kCountdownBeep]);
    b.interval = b.interval == 0.0f ? car_suicideCountdownT.Float() : b.interval * car_suicideCountdownR.Float();
    b.nextBeep = static_cast<f32>(now) + b.interval;
  } else {
    b.cue = StartViewedDefSound(kBeepChannel, kDefSounds[kCountdownFinalBeep]);
    b.nextBeep = FLT_MAX;  // the final beep sounds once
  }
}
