// A client's reading of the gameplay HUD state from peer bytes, without a baseline: the first byte
// picks the local slot (32 and up: none, all slots read), then records until the stream fails.
//
// Whatever the bytes: the lists stay within their limits, the layout within 0..5 and the ammunition
// kind within 0..5.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct ClientHooks : HudStateHooks {
  i32 slot = -1;
  i32 LocalSlot() const override { return slot; }
  bool IsAuthority() const override { return false; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameplayHudState* hud = new GameplayHudState();
  static ClientHooks hooks;
  if (size < 1) return 0;
  hooks.slot = data[0] < 32 ? data[0] : -1;
  GameplayHudState::SetHooks(&hooks);
  BitStream in(data + 1, static_cast<u32>(size - 1));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 4 && !rd.failed; ++i) {
    if (!hud->Read(SnapshotContext{}, rd)) break;
    for (u32 s = 0; s < GameplayHudState::kSlots; ++s) {
      const HudPlayerState& p = hud->Player(s);
      Require(p.trackedEntities.size() <= GameplayHudState::kMaxTracked);
      Require(p.highlightAreas.size() <= GameplayHudState::kMaxHighlightAreas);
      Require(i32(p.titleLayout) >= 0 && i32(p.titleLayout) <= 5);
      Require(p.custom.ammoKind >= 0 && p.custom.ammoKind <= 5);
      Require(hud->Tasks(s).size() <= GameplayHudState::kMaxListOnWire);
    }
  }
  return 0;
}
