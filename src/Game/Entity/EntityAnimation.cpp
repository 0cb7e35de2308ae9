/*
 * Plays sequences on an entity's model and writes the resulting pose. Starting a sequence moves
 * the running one into a ring of four fading slots; each update then advances the times, blends
 * the slots over the current sequence, lays the overlay on top and adds the result to the rest
 * pose. The owner is called along the way to add bone changes, apply the written bones and receive
 * sequence events. An ended sequence stays current until the following update, which clears it,
 * while an ended transition goes straight on into its target activity.
 */
#include "Game/Entity/EntityAnimation.h"

#include <algorithm>

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Math/SharedRandom.h"

namespace {
// A weight of 0 gives `a` and 1 gives `b`; translation is interpolated linearly and rotation
// spherically.
BoneTransform Blend(const BoneTransform& a, const BoneTransform& b, f32 w) {
  return {a.translation + (b.translation - a.translation) * w, Quat::Slerp(a.rotation, b.rotation, w)};
}
}  // namespace

// The first entry for the activity wins, so a duplicate further down the list has no effect.
f32 AnimSequence::BlendTimeTo(i32 toActivity) const {
  for (const BlendOut& b : blendOuts)
    if (b.activity == toActivity) return b.seconds;
  return defaultBlendOut;
}

void AnimSequence::Sample(f32 t, BoneTransform* out, BoneSet& touched) const {
  if (keyCount == 0) return;
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  // With 5 keys, t = 0.6 gives 2.4: keys 2 and 3 are mixed with weight 0.4. At t = 1 the first key
  // is already the last, so the second stays on it instead of reading past the end.
  const f32 at = t * static_cast<f32>(keyCount - 1);
  const u32 k0 = static_cast<u32>(at);
  const u32 k1 = k0 + 1 < keyCount ? k0 + 1 : k0;
  const f32 f = at - static_cast<f32>(k0);
  for (u32 b = 0; b < boneCount; ++b) {
    // Bones the sequence does not animate keep what `out` held before. That lets a blend child or
    // the overlay be sampled over an earlier result and replace only its own bones.
    if (b >= touches.Size() || !touches[b]) continue;
    out[b] = Blend(keys[k0 * boneCount + b], keys[k1 * boneCount + b], f);
    touched.Set(b);
  }
}

bool AnimSequence::UsesPoseParameter(i32 parameter) const {
  if (parameter < 0) return false;
  if (poseParameterX == parameter || poseParameterY == parameter) return true;
  for (const AnimSequence* sub : subSequences)
    if (sub->poseParameterX == parameter || sub->poseParameterY == parameter) return true;
  return false;
}

const AnimSequence* AnimModel::FindSequenceByName(StringView name) const {
  for (const AnimSequence* s : m_sequences)
    if (s->name && StringView(s->name, static_cast<u32>(std::strlen(s->name))) == name) return s;
  return nullptr;
}

f32 AnimModel::LongestSequenceForActivity(i32 activity) const {
  f32 longest = 0.0f;
  for (const AnimSequence* s : m_sequences)
    if (s->activity == activity && s->transitionFrom < 0 && s->duration > longest) longest = s->duration;
  return longest;
}

bool AnimModel::HasActivity(i32 activity) const {
  for (const AnimSequence* s : m_sequences)
    if (s->activity == activity) return true;
  return false;
}

const AnimSequence* AnimModel::PickSequenceForActivity(i32 activity) const {
  f32 total = 0.0f;
  for (const AnimSequence* s : m_sequences)
    if (s->activity == activity && s->transitionFrom < 0) total += s->weight;
  if (total <= 0.0f) return nullptr;
  f32 pick = SharedRandom::NextFloat() * total;
  const AnimSequence* last = nullptr;
  for (const AnimSequence* s : m_sequences) {
    if (s->activity != activity || s->transitionFrom >= 0) continue;
    last = s;
    if (pick < s->weight) return s;
    pick -= s->weight;
  }
  // Reached when rounding leaves the draw just past the final weight; the last candidate is taken
  // rather than none.
  return last;
}

const AnimSequence* AnimModel::FindTransition(i32 fromActivity, i32 toActivity) const {
  for (const AnimSequence* s : m_sequences)
    if (s->transitionFrom == fromActivity && s->transitionTo == toActivity) return s;
  return nullptr;
}

void Game::EntityAnimationComponent::Play(const AnimSequence* sequence, i32 activity, bool transition, bool loop,
                                          bool randomStart) {
  // A null sequence stops at once: nothing goes into a fading slot, and slots already fading are
  // left alone.
  if (!sequence) {
    m_current = nullptr;
    m_activity = 0;
    return;
  }
  if (m_current) {
    const f32 blend = m_current->BlendTimeTo(activity);
    if (blend > 0.001f) {
      // Older slots freeze at their present time and only lose weight; just the sequence being
      // replaced may go on moving while it fades.
      for (BlendOutSlot& s : m_slots) s.rate = 0.0f;
      // The ring steps backwards (0, 3, 2, 1), so `m_ring` is the newest slot and the entry
      // overwritten is the oldest.
      m_ring = (m_ring + 3) & 3;
      m_slots[m_ring] = {m_current, m_time, m_rate, 1.0f, blend, static_cast<u8>(m_looping)};
    }
  }
  m_current = sequence;
  m_activity = activity;
  if (activity != 0) m_lastActivity = activity;
  f32 start = 0.0f;
  // The raw 32-bit draw is scaled into the range: 2147483648 with a range of 0.5 starts at 0.25.
  if (randomStart && sequence->randomStartRange > 0.0f)
    start =
        static_cast<f32>((static_cast<double>(SharedRandom::NextRaw()) * sequence->randomStartRange) / 4294967296.0);
  m_time = m_previousTime = start;
  m_held = false;
  m_loopRequest = loop;
  m_finished = m_finishOnNextUpdate = false;
  m_transition = transition;
  // A transition must reach its end for `Update` to go on to the target, so it does not loop; the
  // wish to loop waits in `m_loopRequest`.
  m_looping = loop && !transition;
}

void Game::EntityAnimationComponent::PlayPicked(i32 activity, bool loop, bool randomStart, i32 fromActivity) {
  const AnimSequence* transition = fromActivity >= 0 ? m_model->FindTransition(fromActivity, activity) : nullptr;
  if (transition) {
    Play(transition, kTransitionActivity, true, loop, randomStart);
    m_activity = activity;  // stored: the transition finishes into it
    m_lastActivity = activity;
  } else {
    Play(m_model->PickSequenceForActivity(activity), activity, false, loop, randomStart);
  }
}

void Game::EntityAnimationComponent::PlayActivity(i32 activity, bool loop, bool randomStart) {
  PlayPicked(activity, loop, randomStart, m_current ? m_current->activity : -1);
  if (m_owner) m_owner->OnAnimationChanged();
}

// Shows the first or last moment of a picked sequence as a still pose, without fading out the
// previous one. The rate becomes 0 and `Play` does not restore it, so a caller that wants motion
// afterwards sets it with `SetRate`.
const AnimSequence* Game::EntityAnimationComponent::SetPose(i32 activity, bool atStart) {
  const AnimSequence* s = m_model->PickSequenceForActivity(activity);
  if (!s) return nullptr;
  m_current = s;
  m_activity = activity;
  m_time = m_previousTime = atStart ? 0.0f : 1.0f;
  m_rate = 0.0f;
  m_looping = false;
  // A pose set over a sequence that has just ended is shown for one update before it ends in turn.
  m_finished = false;
  m_transition = false;
  m_finishOnNextUpdate = true;
  if (m_owner) m_owner->OnAnimationChanged();
  return s;
}

void Game::EntityAnimationComponent::SetOverlay(const AnimSequence* sequence, i32 activity) {
  m_overlay = sequence;
  m_overlayActivity = activity;
  m_overlayTime = m_overlayPreviousTime = 0.0f;
}

bool Game::EntityAnimationComponent::HoldAt(f32 t) {
  if (!m_current || !m_current->FrameControlled() || !std::isfinite(t)) return false;
  m_time = std::clamp(t, 0.0f, 1.0f);
  m_held = true;
  return true;
}

bool Game::EntityAnimationComponent::HoldAtFrame(f32 frame) {
  if (!m_current || !m_current->FrameControlled() || !std::isfinite(frame)) return false;
  if (frame < 0.0f) {
    m_held = false;
    return true;
  }
  const u32 last = m_current->keyCount > 1 ? m_current->keyCount - 1 : 0;
  // With 11 keys, frame 5 holds at 0.5 and frame 20 is clamped to the end by `HoldAt`. A sequence
  // of one key has only position 0, which also avoids dividing by zero.
  return HoldAt(last ? frame / static_cast<f32>(last) : 0.0f);
}

void Game::EntityAnimationComponent::AdvanceTime(f32 dt, bool skipPose, BoneSet& mask) {
  m_previousTime = m_time;
  // Time is normalised, so 0.5 s at rate 1 moves a 2 s sequence by 0.25.
  if (!m_held) m_time += dt * m_rate / m_current->duration;
  if (m_time > 1.0f) {
    if (m_looping) {
      // The overshoot carries into the next round: 1.25 continues at 0.25. It is saved first
      // because `Play` resets the time.
      const f32 fraction = m_time - std::floor(m_time);
      // A transition from the activity to itself is preferred as the next round; otherwise a new
      // weighted pick may change the sequence each time round.
      const AnimSequence* self = m_model->FindTransition(m_current->activity, m_current->activity);
      const AnimSequence* next = self ? self : m_model->PickSequenceForActivity(m_current->activity);
      Play(next, m_activity, false, true, false);
      if (m_owner) m_owner->OnAnimationChanged();
      m_time = fraction;
      // If the same sequence comes round again, its fading copy stands still. Its time is past 1,
      // which sampling clamps to the last key; advancing it would wrap it back to the start.
      for (BlendOutSlot& s : m_slots)
        if (s.sequence == next) s.advancing = 0;
    } else {
      m_time = 0.999999f;
      m_finished = true;
    }
  }
  if (m_overlay) {
    m_overlayPreviousTime = m_overlayTime;
    // The overlay runs at the current sequence's rate, so a rate of 0 halts it as well.
    m_overlayTime += dt * m_rate / m_overlay->duration;
    if (m_overlayTime > 1.0f) m_overlay = nullptr;
  }
  if (m_finishOnNextUpdate) m_finished = true;
  for (BlendOutSlot& s : m_slots) {
    if (!s.sequence) continue;
    if (s.advancing) {
      s.time += dt * s.rate / s.sequence->duration;
      if (s.time > 1.0f) s.time -= std::floor(s.time);
    }
    // A 0.2 s blend loses 0.25 of weight in a 0.05 s update. Without a duration the whole weight
    // goes in one step.
    s.weight -= s.blendDuration > 0.0f ? dt / s.blendDuration : 1.0f;
    if (s.weight < 0.0f) s = BlendOutSlot{};
  }
  if (!skipPose) ComputePose(mask);
}

void Game::EntityAnimationComponent::ComputePose(BoneSet& mask) {
  const AnimSkeleton& skeleton = m_model->Skeleton();
  u32 n = m_current ? m_current->boneCount : 0;
  for (const BlendOutSlot& s : m_slots)
    if (s.sequence && s.sequence->boneCount > n) n = s.sequence->boneCount;
  if (n > skeleton.BoneCount()) n = skeleton.BoneCount();
  m_work.Resize(n);
  m_work2.Resize(n);
  for (u32 b = 0; b < n; ++b) m_work[b] = BoneTransform{};
  BoneSet touched;
  if (m_current) m_current->Sample(m_time, m_work.Data(), touched);
  // Goes from the newest slot to the oldest, each laid over the result so far by its weight. A
  // slot near weight 1 hides what lies beneath, which is why a switch starts from the old pose and
  // not with a jump.
  for (u32 k = 0; k < 4; ++k) {
    const BlendOutSlot& s = m_slots[(m_ring + k) & 3];
    if (!s.sequence) continue;
    for (u32 b = 0; b < n; ++b) m_work2[b] = BoneTransform{};
    BoneSet slotTouched;
    s.sequence->Sample(s.time, m_work2.Data(), slotTouched);
    for (const AnimSequence* sub : s.sequence->subSequences) sub->Sample(s.time, m_work2.Data(), slotTouched);
    for (u32 b = 0; b < n; ++b) m_work[b] = Blend(m_work[b], m_work2[b], s.weight);
    touched |= slotTouched;
  }
  // The overlay has no weight: it replaces the bones it animates after all fading is done.
  if (m_overlay) {
    m_overlay->Sample(m_overlayTime, m_work.Data(), touched);
    for (const AnimSequence* sub : m_overlay->subSequences) sub->Sample(m_overlayTime, m_work.Data(), touched);
  }
  // Bones the last pose moved but this one does not go back to rest.
  BoneSet all = touched;
  all |= m_lastMask;
  m_lastMask = touched;
  if (all.Test(0)) {
    if (!m_model->m_rootWarned) {
      CORE_LOG(LOG_WARNING, "EntityAnimationComponent: a sequence moves the model root bone; it stays at rest");
      const_cast<AnimModel*>(m_model)->m_rootWarned = true;
    }
    all.Clear(0);
  }
  // Bit 0 is the root and the set holds 256 bits, which gives both limits. Offsets are applied on
  // top of the rest pose, and a bone beyond the sampled range simply gets its rest pose.
  for (u32 b = 1; b < skeleton.BoneCount() && b < 256; ++b) {
    if (!all.Test(b)) continue;
    const BoneTransform& rest = skeleton.Bind(b);
    if (b < n) {
      m_pose->Local(b) = {m_work[b].translation + rest.translation, (rest.rotation * m_work[b].rotation).Normalized()};
    } else {
      m_pose->Local(b) = rest;
    }
  }
  mask |= all;
}

BoneSet Game::EntityAnimationComponent::EvaluatePoseNow() {
  BoneSet mask;
  ComputePose(mask);
  // The owner adds its bones before the model pose is updated, so its changes are included even
  // when no sequence moved a bone.
  if (m_owner) m_owner->AddBoneChangesToMasks(mask);
  if (!mask.Any()) return mask;
  m_pose->UpdateModel();
  m_pose->update |= mask;
  m_pose->written |= mask;
  if (m_owner) m_owner->ApplyDirtyBones(mask);
  return mask;
}

void Game::EntityAnimationComponent::Update(f32 dt, bool skipPose) {
  // The ended sequence was kept for one update so that its last pose and events could be seen;
  // clearing it here takes a call of its own.
  if (!m_current || m_finished) {
    if (m_current) {  // finished last update: cleared now, no time advance
      m_finished = false;
      m_current = nullptr;
      m_activity = 0;
      if (m_owner) m_owner->OnAnimationChanged();
    }
    return;
  }
  BoneSet mask;
  AdvanceTime(dt, skipPose, mask);
  if (m_owner) m_owner->AddBoneChangesToMasks(mask);
  if (mask.Any() && !skipPose) {
    m_pose->UpdateModel();
    m_pose->update |= mask;
    m_pose->written |= mask;
    if (m_owner) m_owner->ApplyDirtyBones(mask);
  }
  // Both pointers are tested again because advancing may have looped into no sequence or dropped
  // an overlay that ran out.
  if (m_owner && m_current) m_owner->OnSequenceEvents(*m_current, m_previousTime, m_time);
  if (m_owner && m_overlay) m_owner->OnSequenceEvents(*m_overlay, m_overlayPreviousTime, m_overlayTime);
  if (m_finished && m_transition) {
    // A finished transition goes on into the activity stored as current, at a random start like any
    // activity the entity asks for.
    PlayPicked(m_activity, m_loopRequest, true, kTransitionActivity);
    if (m_owner) m_owner->OnAnimationChanged();
    m_rate = 1.0f;
    if (m_owner && m_current) m_owner->OnSequenceEvents(*m_current, m_previousTime, m_time);
  }
}
