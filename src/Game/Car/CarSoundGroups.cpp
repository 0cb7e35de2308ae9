// Refreshes at the end of the parts refresh: the cabins' idle-sound groups, which legs may play step
// sounds under the car's budget, and the booster lights; and a model parameter set over an entity tree.
#include <algorithm>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"

CarSoundGroupHooks& CarSoundGroups() {
  static CarSoundGroupHooks hooks;
  return hooks;
}

void Car::RebuildIdleSoundGroups() {
  const CarSoundGroupHooks& hooks = CarSoundGroups();
  // Only the part lists are emptied; a group that gets a cabin again below keeps its running cue
  // through the refresh.
  for (CarIdleSoundGroup& g : m_idleSoundGroups) g.parts.Clear();
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = PartAt(i);
    const u32 sound = p && !p->IsRemoved() && hooks.cabinIdleSound ? hooks.cabinIdleSound(*p) : 0;
    if (sound == 0) continue;
    CarIdleSoundGroup* group = nullptr;
    // With one group per cabin there is no search, so a refresh appends new groups and the old,
    // now empty ones are dropped with their cues at the end.
    if (!m_idleSoundGroupPerCabin)
      for (CarIdleSoundGroup& g : m_idleSoundGroups)
        if (g.sound == sound) group = &g;
    if (!group) {
      CarIdleSoundGroup g;
      g.sound = sound;
      const f32 d = hooks.cueMaxDistance ? hooks.cueMaxDistance(sound) : 0.0f;
      g.maxDistanceSq = d * d;
      m_idleSoundGroups.PushBack(g);
      // Taken after the push, since growing the list can move its elements; the pointer is not
      // kept beyond this part.
      group = &m_idleSoundGroups.Back();
    }
    group->parts.PushBack(static_cast<u32>(p->Handle()));
  }
  // Groups left without parts stop their cue and go (the last takes the place).
  for (u32 i = 0; i < m_idleSoundGroups.Size();) {
    CarIdleSoundGroup& g = m_idleSoundGroups[i];
    if (!g.parts.Empty()) {
      ++i;
      continue;
    }
    if (g.cue != -1 && hooks.stopCue) hooks.stopCue(g.cue);
    // The index stays put after the swap because the group moved here has not been checked yet:
    // with A empty in A, B, C the list becomes C, B and C is examined next.
    m_idleSoundGroups[i] = m_idleSoundGroups.Back();
    m_idleSoundGroups.PopBack();
  }
}

void Car::AssignLegStepSounds() {
  // The smallest non-zero "max_leg_step_sounds" of the live parts; none leaves it unlimited.
  u32 budget = 0xFFFFFFFFu;
  // When this flag bit is set the parts are not asked and the budget stays unlimited.
  if ((m_carFlags & 1u) == 0)
    for (u32 i = 0; i < PartCount(); ++i) {
      const CarPart* p = PartAt(i);
      if (!p || p->IsRemoved() || (p->m_stateFlags & ENTITY_DEAD)) continue;
      // The cast drops fractions, so 0.9 becomes 0 and sets no limit.
      const i32 n = static_cast<i32>(cargear::DefFloat(p, "max_leg_step_sounds", 0.0f));
      if (n > 0) budget = std::min(budget, static_cast<u32>(n));
    }
  m_legStepSoundsEnabled.Resize(m_legs.Size());
  for (u32 i = 0; i < m_legs.Size(); ++i) {
    const bool plays = m_legs[i].stepSound != 0;
    // Legs are served in list order, and one without a step sound uses no budget: with a budget of
    // 2 and sounds on legs 0, 2 and 3, legs 0 and 2 play and leg 3 stays silent.
    m_legStepSoundsEnabled[i] = plays && budget > 0;
    if (m_legStepSoundsEnabled[i]) --budget;
  }
}

// Returns the light element of the last part that reported one, which may be negative, or -1 when
// none did. The effect, in contrast, comes from the first part with a non-zero one.
i32 Car::RebuildBoosterLights() {
  const CarSoundGroupHooks& hooks = CarSoundGroups();
  m_boosterLights.Clear();
  m_boostersActive = false;
  m_boosterEffect = 0;
  i32 last = -1;
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = PartAt(i);
    if (!p || p->IsRemoved() || !hooks.boosterLight) continue;
    CarBoosterLightInfo info;
    if (!hooks.boosterLight(*p, &info)) continue;
    last = info.lightElement;
    // A part with a negative element gets no light entry but still counts for the active flag and
    // the effect.
    if (info.lightElement >= 0) m_boosterLights.PushBack(CarBoosterLight{p->Handle(), info.lightElement});
    m_boostersActive |= info.active;
    if (m_boosterEffect == 0 && info.effect != 0) m_boosterEffect = info.effect;
  }
  m_boosterLightCount = m_boosterLights.Size();
  m_boosterLightsRebuilt = true;
  return last;
}

void SetModelParamRecursive(EngineEntity* entity, f32 value) {
  if (!entity) return;
  const CarSoundGroupHooks& hooks = CarSoundGroups();
  const CarPart* part = AsCarPart(entity);
  // A part that keeps its own parameter is passed over alone; its children are still visited
  // below.
  if (!(part && hooks.keepsModelParam && hooks.keepsModelParam(*part)) && hooks.setModelParam)
    hooks.setModelParam(*entity, value);
  for (EngineEntity* child = entity->FirstChild(); child; child = child->NextSibling()) SetModelParamRecursive(child, value);
}
