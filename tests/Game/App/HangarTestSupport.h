// A hangar service the tests set (the hangar the player is in and its variant) and the hangar they use:
// "Garage", whose maps are "garage_day" for preset 1 and "garage_night" for preset 2, the player in its
// night variant.
#pragma once
#include "Core/Types/SharedString.h"
#include "Game/WorldEntities/Services/HangarService.h"
#include "GameShared/FakeGameDefinitions.h"

struct FakeHangars final : HangarService {
  SharedString name;
  i32 variant = -1;
  void CurrentHangar(SharedString& n, i32& v) const override {
    n = name;
    v = variant;
  }
};

inline void AddGarage(settingstest::FakeGameDefinitions& defs, FakeHangars& service) {
  HangarDef garage;
  garage.name = SharedString("Garage");
  garage.maps.PushBack(HangarMapDef{SharedString("garage_day"), 1});
  garage.maps.PushBack(HangarMapDef{SharedString("garage_night"), 2});
  defs.hangars.PushBack(garage);
  service.name = SharedString("Garage");
  service.variant = 2;
}
