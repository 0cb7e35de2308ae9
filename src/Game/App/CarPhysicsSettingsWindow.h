// The developer window "Car physics settings": one collapsible steering-smoothing panel per kind of
// drive over the car physics settings the vehicle solver reads, edited in place, with the window's
// own save and reload buttons. Drawn into the developer tools' frame while its switch is on.
// Main thread only.
#pragma once
#include "Engine/Physics/CarPhysicsSettings.h"

// One kind of drive's panel: nothing is drawn or changed while its tree node is closed.
void DrawSteerSmoothingPanel(CarPhysicsSettings::SteerSmoothing& record, const char* label);

class CarPhysicsSettingsWindow {
 public:
  static constexpr const char* kPanelSwitch = "Car physics settings";
  // The five panels, then "Save" and "Reload".
  static void Draw(CarPhysicsSettings& settings);
  // Draw over the settings the solver reads, when the developer frame is open and the switch is on.
  static void DrawDeveloperPanel();
};
