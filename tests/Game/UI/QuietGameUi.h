// A game UI for tests that answers the controller's required calls with nothing; tests derive from it
// and record only what they look at.
#pragma once
#include "Game/UI/GameUi.h"

struct QuietGameUi : GameUi {
  void SetLevelActive(bool) override {}
  void OnResetLevelBegin(bool) override {}
  void OnDefsReloaded() override {}
  void OnViewedPlayerChanged() override {}
  bool TakeCycleViewedPlayer(bool) override { return false; }
};
