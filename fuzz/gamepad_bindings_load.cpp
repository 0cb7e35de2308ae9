// The user's gamepad bindings file applied to the layout store.
//
// Input: the file's text. Whatever it holds, the store keeps its defaults, every override names a
// known action, and a file that parses writes back as JSON that applies to the same store again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Text/String.h"
#include "FuzzSupport.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GamepadLayouts.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
// The effective actions of every used layout, in store order.
std::string Snapshot() {
  std::string s;
  for (u32 m = 0; m < kGamepadModeCount; ++m)
    for (u32 l = 0; l < GamepadLayouts::LayoutCount(m); ++l)
      for (u32 slot = 0; slot < kGamepadSlotCount; ++slot) {
        const GamepadLayoutRecord& r = GamepadLayouts::Record(m, l, slot);
        Require(r.slot == static_cast<i32>(slot));
        Require(r.defaultAction >= 0 && r.defaultAction < static_cast<i32>(kGamepadActionCount));
        Require(!r.useUser || (r.userAction >= 0 && r.userAction < static_cast<i32>(kGamepadActionCount)));
        s.push_back(static_cast<char>(GamepadLayouts::EffectiveAction(m, l, slot)));
      }
  return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const StringView text(reinterpret_cast<const char*>(data), static_cast<u32>(size));
  const bool parsed = ApplyGamepadBindings(text, StringView("fuzz"));
  const std::string applied = Snapshot();
  if (parsed) {
    String written;
    WriteGamepadBindings(written);
    Require(ApplyGamepadBindings(written.View(), StringView("again")));
    Require(Snapshot() == applied);
  } else {
    Require(!GamepadLayouts::HasOverrides());
  }
  GamepadLayouts::ResetToDefaults();
  return 0;
}
