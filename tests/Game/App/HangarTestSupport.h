// A hangar service the tests set: the hangar the player is in and its variant.
#pragma once
#include "Core/Types/SharedString.h"
#include "Game/WorldEntities/Services/HangarService.h"

struct FakeHangars final : HangarService {
  SharedString name;
  i32 variant = -1;
  void CurrentHangar(SharedString& n, i32& v) const override {
    n = name;
    v = variant;
  }
};
