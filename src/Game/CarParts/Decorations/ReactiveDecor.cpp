/*
 * Makes two decorations react to their car: one turns a control value into a smoothed charge that
 * drives animation, effect and sound, the other turns the damage dealt into a displayed number.
 * BlowingLogicDecor::Think runs UpdateCharge, which moves the charge through BlowingChargeStep and
 * starts or stops the work around zero. NumericDisplayDecor::Think steps the counter only where
 * the part is not a replica; replicas get the number through ReadNetState and the start of the
 * effect through notification 0. Both keep their effect as a handle and look it up at each use.
 */
#include "Game/CarParts/Decorations/ReactiveDecor.h"

#include <algorithm>
#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/CarParts/Decorations/DecorationServices.h"

DURN_RTTI_CLASS(BlowingLogicDecor, CarPart);
DURN_RTTI_CLASS(NumericDisplayDecor, CarPart);

namespace {
// A missing table and a value that is not finite both give 0, so callers need no check of their
// own.
f32 KeyFloat(const ScriptTable* d, const char* key) {
  f32 v = 0.0f;
  if (d && d->IsTable()) d->GetFloat(key, v);
  return std::isfinite(v) ? v : 0.0f;
}
constexpr EActivity kActiveActivity = 2;
// The named bone of the part's model, the root (0) without one.
i32 BoneOrRoot(const EngineEntity& e, const char* name) {
  const i32 bone = e.m_renderModel ? e.m_renderModel->FindBone(NameTable::Intern(StringView(name))) : -1;
  return bone >= 0 ? bone : 0;
}
}  // namespace

// Moves the charge towards the drive, with the speed limited by front when rising and back when
// falling. From 0.2 towards 1 with front 0.5 and dt 0.1, the gap of 0.8 is cut to 0.5 and the
// result is 0.25. Once the gap is smaller than the limit, the step shrinks with it and the charge
// eases in.
f32 BlowingChargeStep(f32 charge, f32 drive, f32 deadZone, f32 front, f32 back, f32 dt) {
  // A charge that eases towards 0 gets ever smaller steps; the snap makes it exactly 0, which
  // UpdateCharge compares against to stop the work.
  const f32 c = charge < 0.001f ? 0.0f : charge;
  const f32 v = std::isfinite(drive) ? drive : 0.0f;
  // The dead zone is a threshold and is not subtracted: with 0.2, a drive of 0.2 targets 0 and a
  // drive of 0.3 targets 0.3.
  const f32 target = v > deadZone ? v : 0.0f;
  const f32 delta = target - c;
  const f32 rate = delta > 0.0f ? front : delta < 0.0f ? back : 0.0f;
  return std::clamp(c + std::clamp(delta, -rate, rate) * dt, 0.0f, 1.0f);
}

// [SECTION] blowing logic

BlowingLogicDecor::BlowingLogicDecor() { SetThinkEnabled(true); }

void BlowingLogicDecor::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, d, xmlNode);
  m_deadZone = std::clamp(KeyFloat(d, "blowing_logic_bottom_dead_zone"), 0.0f, 1.0f);
  m_front = KeyFloat(d, "blowing_logic_front_speed_coef");
  m_back = KeyFloat(d, "blowing_logic_back_speed_coef");
  if (EffectEntity* e = CreateEffectFromDefKey("work_effect", false, BoneOrRoot(*this, "fire"))) {
    // Stays stopped until UpdateCharge sees the first charge.
    e->Stop();
    m_workEffect = e->Handle();
  }
  // The charge drives the ACTIVE sequence, which stands still until the charge rises; a model without
  // one leaves the decoration idle.
  if (HasSequenceForActivity(kActiveActivity)) StartActivity(kActiveActivity, true);
  m_playbackSpeed = kStillPlayback;
  SetPlaybackRate(m_playbackSpeed);
  if (!IsReplica()) CarPartsTally::MarkCarried(CarPartsTally::Kind::Blower);
}

void BlowingLogicDecor::OnDestroyed(const DamageInfo& killingDamage) {
  // Done before the base handling, since the sound is stopped through the parent car.
  StopWork();
  CarPart::OnDestroyed(killingDamage);
}

void BlowingLogicDecor::UpdateCharge(f32 dt) {
  Car* car = FindParentCar();
  // Off a car or outside the active sequence the charge stands still, and work already running is
  // left as it is.
  if (!car || CurrentActivity() != kActiveActivity) return;
  m_charge = BlowingChargeStep(m_charge, car->m_controlState.thirdValue, m_deadZone, m_front, m_back, dt);
  // The rate has a floor, so a charge of 0 plays at kStillPlayback.
  m_playbackSpeed = std::max(m_charge, kStillPlayback);
  SetPlaybackRate(m_playbackSpeed);
  if (!m_working && m_charge > 0.0f && !IsRemoved()) {
    const DecorationServices& s = GetDecorationServices();
    // Being out of the listener's range does not count for the local player's own car. Without the
    // callbacks nothing is far, and the sound plays.
    const bool far = s.beyondListener && s.beyondListener(*this) && !(s.localPlayerCar && s.localPlayerCar(*car));
    if (far)
      car->StopPartSound(this, "work_sound");
    else
      m_workCue = car->PlayPartSound(this, "work_sound", nullptr, true);
    if (EffectEntity* e = EffectEntity::FromHandle(m_workEffect)) {
      e->Play();
      e->SetEmitting(false, 0.0f);
    }
    // Limits the start of sound and effect, and the tally, to once per run; only StopWork arms it
    // again.
    m_working = true;
    if (!IsReplica()) CarPartsTally::CountAct(CarPartsTally::Kind::Blower);
  }
  if (m_working && m_charge == 0.0f) StopWork();
}

void BlowingLogicDecor::StopWork() {
  // Makes repeated calls harmless, such as a destruction after the charge has already run out.
  if (!m_working) return;
  if (EffectEntity* e = EffectEntity::FromHandle(m_workEffect)) e->Stop();
  if (Car* car = FindParentCar()) car->StopPartSound(this, "work_sound");
  // A negative cue tells Think that there is no loop to steer.
  m_workCue = -1;
  m_charge = 0.0f;
  m_working = false;
}

void BlowingLogicDecor::Think() {
  CarPart::Think();
  // Comes before the test of m_working, so work started in this think gets its effect parameters
  // at once.
  UpdateCharge(g_FrameTimer.gameDelta);
  if (!m_working) return;
  if (EffectEntity* e = EffectEntity::FromHandle(m_workEffect)) {
    const f32 speed = GetPointVelocity(GetTransform().position).Length();
    // Reaches full strength at a speed of 50: 25 gives 0.5, and anything faster stays at 1.
    e->SetUserParam(0, std::min(speed * 0.02f, 1.0f));
    e->SetUserParam(1, m_charge);
  }
  // The loop's pitch follows the charge.
  static const u32 kChargeParam = NameTable::Intern(StringView("blowing_charge"));
  // The cue number can outlive its sound, so it is used only while the sound system reports it
  // live.
  if (SoundSystem* sound = SoundSystem::Get(); sound && m_workCue >= 0 && sound->IsLive(m_workCue))
    sound->SetParamValue(m_workCue, kChargeParam, m_charge);
}

// [SECTION] numeric display

bool DamageCounterState::Step(f64 now, f32 total) {
  // State 0 counts, state 1 holds the number until the timeout and state 2 shows 0 for the
  // fade-out. True is returned only by the call that enters state 1. The number is the total less
  // the baseline, so the car's running total is never reset.
  bool start = false;
  if (state == 0 && accumulate <= 0.0f) {
    shown = total - baseline;
    // Without an accumulation time the number follows the damage directly. With a maximum of 500
    // and a baseline of 1000, a total of 1300 shows 300, and 1520 shows 500 and starts the hold.
    if (maxValue <= shown) {
      shown = maxValue;
      baseline = total;
      deadline = now + timeout;
      state = 1;
      start = true;
    }
  } else if (state == 1) {
    if (now >= deadline) {
      state = 2;
      shown = 0.0f;
      deadline = now + fadeOut;
    }
  } else if (state == 2) {
    if (now >= deadline) {
      state = 0;
      // Damage dealt during the hold and the fade-out is dropped, as counting begins again from
      // the present total.
      baseline = total;
    }
  } else if (state == 0) {
    // Taken before the baseline moves, so the call that ends the window still puts the last damage
    // into the number that is held.
    const f32 d = total - baseline;
    if ((now >= deadline && accumulating) || shown >= maxValue) {
      baseline = total;
      state = 1;
      accumulating = false;
      deadline = now + timeout;
      start = true;
    }
    if (d > 1.0f) {
      // The first damage above 1 opens the window, and later damage does not extend it. With a
      // window of 3 seconds, 40 damage at time 10 sets the deadline to 13; 60 more at time 12
      // shows 100, which is then held from 13 on.
      if (now >= deadline) {
        accumulating = true;
        deadline = now + accumulate;
      }
      shown = std::min(d, maxValue);
    }
  }
  return start;
}

NumericDisplayDecor::NumericDisplayDecor() { m_display.owner = this; }

void NumericDisplayDecor::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, d, xmlNode);
  m_display.Build(StringView(""));
  m_counter.accumulate = KeyFloat(d, "accumulate_duration");
  m_counter.timeout = KeyFloat(d, "timeout");
  m_counter.fadeOut = KeyFloat(d, "fade_out_time");
  m_counter.maxValue = KeyFloat(d, "max_value");
  SetThinkEnabled(true);
  if (!IsReplica()) CarPartsTally::MarkCarried(CarPartsTally::Kind::DamageCounter);
}

void NumericDisplayDecor::Show(u32 value) {
  // The digits are refreshed only on a change, though Think calls this every time.
  if (value == m_display.value) return;
  m_display.value = value;
  m_display.Show();
}

void NumericDisplayDecor::StartWork() {
  // An effect still playing is removed first, because its handle is overwritten below.
  if (EffectEntity* old = EffectEntity::FromHandle(m_workEffect); old && old->IsPlaying()) old->Remove();
  EffectEntity* e = CreateEffectFromDefKey("work_effect", true, BoneOrRoot(*this, "fx1"));
  m_workEffect = e ? e->Handle() : kNoEntityHandle;
  // The work sound runs with the effect: started unless it already runs, stopped once the effect ends.
  if (Car* car = FindParentCar(); car && !m_workSound) {
    car->PlayPartSound(this, "work_sound", nullptr, true);
    m_workSound = true;
  }
  // A replica reaches this method through notification 0, and the test keeps it from sending
  // another one.
  if (!IsReplica() && NetworkId() != kNoNetworkId) SendNotification(0);
}

void NumericDisplayDecor::StopWorkSound() {
  if (!m_workSound) return;
  if (Car* car = FindParentCar()) car->StopPartSound(this, "work_sound");
  m_workSound = false;
}

void NumericDisplayDecor::OnDestroyed(const DamageInfo& killingDamage) {
  StopWorkSound();
  // Looked up by handle, since the effect may have ended by itself before the part is destroyed.
  if (EffectEntity* e = EffectEntity::FromHandle(m_workEffect)) e->Remove();
  m_workEffect = kNoEntityHandle;
  CarPart::OnDestroyed(killingDamage);
}

void NumericDisplayDecor::OnEntityNotification(u32 number, BitStream& payload) {
  if (number == 0) {
    StartWork();
    return;
  }
  CarPart::OnEntityNotification(number, payload);
}

void NumericDisplayDecor::Think() {
  CarPart::Think();
  // Placed before the return for replicas, which start the sound too and have to stop it
  // themselves.
  if (m_workSound) {
    const EffectEntity* e = EffectEntity::FromHandle(m_workEffect);
    if (!e || !e->IsPlaying()) StopWorkSound();
  }
  Car* car = FindParentCar();
  if (IsReplica() || !car) return;
  if (m_counter.Step(g_FrameTimer.gameTime, car->m_totalDealtDamage)) {
    CarPartsTally::CountAct(CarPartsTally::Kind::DamageCounter);
    StartWork();
  }
  const f32 shown = m_counter.shown;
  // The bounds keep the cast defined: as a float, 4294967295 rounds up to 2^32, so the comparison
  // has to be strict. A NaN fails both tests and shows 0, and fractions are cut off, so 99.7 shows
  // 99.
  Show(shown > 0.0f && shown < 4294967295.0f ? static_cast<u32>(shown) : 0u);
}

void NumericDisplayDecor::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CarPart::WriteNetState(context, s);
  s.WriteUInt32(m_display.value);
}

bool NumericDisplayDecor::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!CarPart::ReadNetState(context, s)) return false;
  const u32 value = s.ReadUInt32();
  // A failed read leaves the number on display unchanged.
  if (s.failed) return false;
  Show(value);
  return true;
}

void ReactiveDecorPrecache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // Runs the handler for CarPart first. The two comparisons rule out endless recursion should the
  // lookup return one of the handlers defined here.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&CarPart::s_class);
      base && base != &ReactiveDecorPrecache && base != &NumericDisplayDecorPrecache)
    base(set, def, element);
  const char* effect = nullptr;
  if (def.scriptTable && def.scriptTable->IsTable() && def.scriptTable->GetString("work_effect", effect) && effect &&
      *effect)
    set.AddEffect(NameTable::Intern(StringView(effect)));
}

void NumericDisplayDecorPrecache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // Adds the digits to what the shared handler collects, so the work effect is covered there.
  ReactiveDecorPrecache(set, def, element);
  NumericDisplayDigits::Precache(set, def);
}

void RegisterReactiveDecorations() {
  Rtti::RegisterClass(&BlowingLogicDecor::s_class);
  Rtti::RegisterClass(&NumericDisplayDecor::s_class);
  // Each class needs its own entry, as the numeric display has digits to load besides its effect.
  PrecacheHandlerTable::Register(BlowingLogicDecor::s_class, &ReactiveDecorPrecache);
  PrecacheHandlerTable::Register(NumericDisplayDecor::s_class, &NumericDisplayDecorPrecache);
}
