// What a blueprint window shows, kept so that the window redraws only when something it shows
// changed: four words compared bit for bit, eleven switches, the view's position (moves under a
// millimetre do not count) and, when it has one, the list of entries it shows. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

struct BlueprintViewState {
  static constexpr u32 kWords = 4, kSwitches = 11;
  static constexpr f32 kPositionTolerance = 0.001f;

  u32 words[kWords] = {0, 0, 0, 0};
  u8 switches[kSwitches] = {};
  Vec3 position;
  bool hasList = false;
  Vector<u32> list;  // read only while hasList

  // True when anything the window shows differs from `other`.
  bool Differs(const BlueprintViewState& other) const;
};
