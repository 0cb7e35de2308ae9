// A sound service for tests: instances in slots, their positions, parameters, key-offs and stops
// recorded. Cue "cue_with_release" ends by a key-off; "cue_stops_pending" stops pending instances.
#pragma once
#include <map>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Sound/SoundSystem.h"

// Slot = the low 10 bits of a handle; a slot's generation above them.
class FakeSoundSystem : public SoundSystem {
 public:
  struct Instance {
    i32 handle = -1;
    u32 cue = 0;
    CueInstanceState state = CUE_INSTANCE_FREE;
    Vec3 position;
    std::map<u32, f32> params;
    bool keyedOff = false;
    f32 volume = 1.0f;
    i32 category = 0;  // the channel mask of the request that started it
  };
  FakeSoundSystem() { SoundSystem::Set(this); }
  ~FakeSoundSystem() override { SoundSystem::Set(nullptr); }

  bool Enabled() const override { return enabled; }
  Vec3 ListenerPosition() const override { return listener; }
  i32 StartCue(u32 cue, const Vec3& p) override {
    for (u32 slot = 0; slot < kCueInstanceSlots; ++slot) {
      Instance& i = pool[slot];
      if (i.state != CUE_INSTANCE_FREE) continue;
      i = Instance{static_cast<i32>((++generation << 10) | slot), cue, startState, p, {}, false, 1.0f};
      return i.handle;
    }
    return kNoCueInstance;
  }
  i32 InitInstance(u32 cue, const CuePlayParams& params) override {
    const i32 h = StartCue(cue, params.position);
    if (Instance* i = Live(h)) i->category = params.category;
    return h;
  }
  Instance* Live(i32 h) {
    if (h < 0) return nullptr;
    Instance& i = pool[static_cast<u32>(h) & (kCueInstanceSlots - 1)];
    return i.handle == h && i.state != CUE_INSTANCE_FREE ? &i : nullptr;
  }
  const Instance* Live(i32 h) const { return const_cast<FakeSoundSystem*>(this)->Live(h); }
  bool IsLive(i32 h) const override { return Live(h) != nullptr; }
  bool IsEventValid(i32 h) const override { return Live(h) && Live(h)->state != CUE_INSTANCE_STOPPED; }
  CueInstanceState State(i32 h) const override { return Live(h) ? Live(h)->state : CUE_INSTANCE_FREE; }
  void SetPosition(i32 h, const Vec3& p) override { Live(h)->position = p; }
  void SetParamValue(i32 h, u32 name, f32 v) override { Live(h)->params[name] = v; }
  bool HasParam(i32 h, u32 name) const override {
    if (!Live(h)) return false;
    for (u32 p : cueParams)
      if (p == name) return true;
    return false;
  }
  bool HasKeyOff(i32 h) const override { return Live(h)->cue == NameTable::Intern(StringView("cue_with_release")); }
  void KeyOff(i32 h) override { Live(h)->keyedOff = true; }
  void SetVolume(i32 h, f32 v) override { Live(h)->volume = v; }
  bool StopsPending(i32 h) const override { return Live(h)->cue == NameTable::Intern(StringView("cue_stops_pending")); }
  void Stop(i32 h) override { Live(h)->state = CUE_INSTANCE_STOPPED; }
  // Ends an instance and frees its slot, as the service does when a sound finishes.
  void Finish(i32 h) { Live(h)->state = CUE_INSTANCE_FREE; }
  // How far each cue carries (`cueReach`; 0 for a cue it does not list).
  f32 CueMaximumDistance(u32 cue) const override {
    const auto it = cueReach.find(cue);
    return it == cueReach.end() ? 0.0f : it->second;
  }
  // The instances started and not yet freed, in slot order.
  std::vector<const Instance*> Started() const {
    std::vector<const Instance*> out;
    for (const Instance& i : pool)
      if (i.state != CUE_INSTANCE_FREE) out.push_back(&i);
    return out;
  }

  bool enabled = true;
  Vec3 listener;
  std::vector<u32> cueParams;   // the parameters every cue has
  std::map<u32, f32> cueReach;  // NameTable id -> maximum distance
  CueInstanceState startState = CUE_INSTANCE_PLAYING;
  u32 generation = 0;
  Instance pool[kCueInstanceSlots];
};
