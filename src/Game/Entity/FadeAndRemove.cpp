/*
 * Keeps an entity's fade as an end time and a length and works out the opacity from them on every
 * update. ScheduleRemoval only records the times; Update starts the fade-out once no more time is
 * left than the fade needs, and removes the entity when the removal time comes.
 */
#include "Game/Entity/FadeAndRemove.h"

#include <algorithm>

#include "Core/Time/FrameTimer.h"

u32 FadeAndRemoveComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind FadeAndRemoveComponent::s_kind = FadeAndRemoveComponentType::Describe("FadeAndRemoveComponent");

void FadeAndRemoveComponent::ScheduleRemoval(f32 delay, f32 fadeSeconds) {
  CORE_CHECK(!entity->IsReplica());
  removalScheduled = true;
  fadeTime = fadeSeconds;
  removeTime = g_FrameTimer.gameTime + delay;
}

void FadeAndRemoveComponent::FadeIn(f32 seconds) {
  lastValue = 0.0f;
  entity->SetOpacity(0.0f);
  fadeLength = seconds;
  fadingOut = false;
  fadeEnd = g_FrameTimer.gameTime + seconds;
}

void FadeAndRemoveComponent::Update(f32) {
  const f64 now = g_FrameTimer.gameTime;
  if (!entity->IsReplica() && removalScheduled) {
    const f64 remaining = std::max(removeTime - now, 0.0);
    // With a delay of 5 and a fade of 2, this starts 3 seconds after scheduling.
    if (remaining <= fadeTime && !fadeStarted) {
      fadeStarted = true;
      fadeEnd = now + fadeTime;
      fadeLength = fadeTime;
      fadingOut = true;
    }
    if (!entity->IsRemoved() && now >= removeTime) {
      entity->Remove();
      return;
    }
  }
  // A zero fade length means the fade is over.
  f32 v = fadeLength > 0.0f ? static_cast<f32>(std::max(fadeEnd - now, 0.0)) / fadeLength : 0.0f;
  // The ratio runs from 1 down to 0, so a fade-in takes its complement and rests at full once
  // over.
  if (!fadingOut) v = 1.0f - v;
  v *= fullValue;
  if (v != lastValue) {
    lastValue = v;
    entity->SetOpacity(v);
  }
}
