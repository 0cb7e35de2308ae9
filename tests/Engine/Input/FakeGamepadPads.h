// A pads layer for tests: the slots answer what the test puts in them, and what they were told to
// vibrate is remembered.
#pragma once
#include <string>
#include <vector>

#include "Engine/Input/GamepadPads.h"

struct FakeGamepadPads final : GamepadPads {
  bool xPlugged[4] = {};
  XInputPadData x[4];
  bool psPlugged[4] = {};
  PlayStationPadData ps[4];
  u32 xReads[4] = {};
  std::vector<std::string> sent;

  PlayStationPad ActivePlayStationPad() const override { return {}; }
  void SendPlayStationVibration(u8, u8) override {}
  void XInputSetVibration(u32 i, u16 l, u16 r) override {
    sent.push_back("x" + std::to_string(i) + " " + std::to_string(l) + " " + std::to_string(r));
  }
  bool XInputRead(u32 i, XInputPadData& out) override {
    ++xReads[i];
    if (!xPlugged[i]) return false;
    out = x[i];
    return true;
  }
  bool PlayStationRead(u32 slot, PlayStationPadData& out) override {
    if (!psPlugged[slot]) return false;
    out = ps[slot];
    return true;
  }
  void PlayStationSetRumble(u32 slot, u8 l, u8 r) override {
    sent.push_back("ps" + std::to_string(slot) + " " + std::to_string(l) + " " + std::to_string(r));
  }
};
