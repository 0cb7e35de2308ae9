// A sound system for the presentation benchmarks: cue slots with a generation and no parameter storage,
// so the code under test starts, tracks and stops its cues as against a real one without any audio.
#pragma once
#include <benchmark/benchmark.h>

#include "Engine/Sound/SoundSystem.h"

namespace bench_sound {

class PoolSound : public SoundSystem {
 public:
  bool Enabled() const override { return true; }
  i32 StartCue(u32, const Vec3&) override {
    for (u32 i = 0; i < kCueInstanceSlots; ++i) {
      const u32 slot = (m_next + i) % kCueInstanceSlots;
      if (m_state[slot] != CUE_INSTANCE_FREE && m_state[slot] != CUE_INSTANCE_STOPPED) continue;
      m_next = slot + 1;
      m_state[slot] = CUE_INSTANCE_PLAYING;
      m_handle[slot] = static_cast<i32>((++m_generation << 10) | slot);
      return m_handle[slot];
    }
    return kNoCueInstance;
  }
  bool Live(i32 h) const { return h >= 0 && m_handle[static_cast<u32>(h) & 1023] == h && m_state[h & 1023] != CUE_INSTANCE_FREE; }
  bool IsLive(i32 h) const override { return Live(h); }
  bool IsEventValid(i32 h) const override { return Live(h) && m_state[h & 1023] == CUE_INSTANCE_PLAYING; }
  CueInstanceState State(i32 h) const override { return Live(h) ? m_state[h & 1023] : CUE_INSTANCE_FREE; }
  void SetPosition(i32, const Vec3&) override {}
  void SetParamValue(i32, u32, f32 v) override { benchmark::DoNotOptimize(v); }
  bool HasKeyOff(i32) const override { return false; }
  void KeyOff(i32) override {}
  bool StopsPending(i32) const override { return false; }
  void Stop(i32 h) override {
    if (Live(h)) m_state[h & 1023] = CUE_INSTANCE_STOPPED;
  }

 private:
  CueInstanceState m_state[kCueInstanceSlots] = {};
  i32 m_handle[kCueInstanceSlots] = {};
  u32 m_generation = 0;
  u32 m_next = 0;
};

}  // namespace bench_sound
