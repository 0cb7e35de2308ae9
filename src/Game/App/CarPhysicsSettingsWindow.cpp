/*
 * Draws editing controls for the car's steering smoothing, with immediate-mode UI calls that write
 * straight into the settings they are given. One table of member pointers, labels and limits
 * drives the same panel code for the five records, so a row added there appears in all five.
 * DrawDeveloperPanel passes in the global settings; Draw also accepts another instance, for which
 * the Save and Reload buttons have no effect.
 */
#include "Game/App/CarPhysicsSettingsWindow.h"

#include "Engine/UI/ImGui.h"

namespace {
// One row of a panel: value is a pointer to member, so a row names a field without being tied to a
// record, and the panel applies it to whichever record it is drawing.
struct Field {
  f32 CarPhysicsSettings::SteerSmoothing::*value;
  const char* label;
  f32 min, max;
  const char* tooltip;
};
// In the order the panel draws them.
const Field kFields[] = {
    {&CarPhysicsSettings::SteerSmoothing::smoothingTime, "smooth time (s)", 0.0f, 5.0f,
     "a time to change current steer to the target one"},
    {&CarPhysicsSettings::SteerSmoothing::returnSmoothingTime, "return smooth time (s)", 0.0f, 5.0f,
     "time for the wheel to return to its initial position"},
    {&CarPhysicsSettings::SteerSmoothing::speedInfluenceThreshold, "speed influence threshold (Km/h)", 0.0f, 120.0f,
     "minimal speed to slowed down steering of the car"},
    {&CarPhysicsSettings::SteerSmoothing::returnSpeedInfluenceCoef, "return speed influence coef", -1.0f, 40.0f,
     "how strongly the wheel's return time depends on the linear speed"},
    {&CarPhysicsSettings::SteerSmoothing::speedForSlowingCoef, "speed for slowing coef", 0.0f, 240.0f,
     "speed from which the steering slowing coefficient acts (240 km/h in the tuning notes)"},
    {&CarPhysicsSettings::SteerSmoothing::slowingCoef, "speed for slowing Ccoef", 1.0f, 100.0f,
     "slowing coefficient of the wheel's turning at 240 km/h"},
};
}  // namespace

void DrawSteerSmoothingPanel(CarPhysicsSettings::SteerSmoothing& record, const char* label) {
  if (!ImGui::TreeNode(label)) return;
  for (const Field& f : kFields) {
    // The control edits the float through its address, so a change is in the settings at once,
    // before Save is pressed.
    ImGui::DragFloat(f.label, &(record.*f.value), 0.01f, f.min, f.max, "%.3f");
    ImGui::SetItemTooltip(f.tooltip);
  }
  if (ImGui::TreeNode("mass influence (kg)")) {
    ImGui::InputFloat("target mass", &record.massInfluence.targetMass, 1.0f, 100.0f, "%.3f");
    ImGui::SetItemTooltip("sample mass to slow down steering");
    ImGui::SliderFloat("value", &record.massInfluence.value, 0.0f, 0.9999f, "%.3f");
    ImGui::SetItemTooltip("value used to slow steering because of car mass");
    ImGui::TreePop();
  }
  ImGui::TreePop();
}

void CarPhysicsSettingsWindow::Draw(CarPhysicsSettings& settings) {
  DrawSteerSmoothingPanel(settings.wheelSteering, "Wheels steering");
  DrawSteerSmoothingPanel(settings.trackSteering, "Track steering");
  DrawSteerSmoothingPanel(settings.hoverSteering, "Legs engine steering: hovers, no legs");
  DrawSteerSmoothingPanel(settings.legsSteering, "Legs engine steering: legs, legs + hovers");
  DrawSteerSmoothingPanel(settings.propellerSteering, "Propellers steering");
  // The button call comes first in the condition, so the button is drawn for other settings too;
  // the address test then keeps a press from saving the global record while another one is shown.
  if (ImGui::Button("Save") && &settings == &CarPhysicsSettings::Global()) CarPhysicsSettings::Save();
  if (ImGui::Button("Reload") && &settings == &CarPhysicsSettings::Global()) CarPhysicsSettings::Load();
}

void CarPhysicsSettingsWindow::DrawDeveloperPanel() {
  ImGui::Context* ui = ImGui::GetCurrentContext();
  if (!ui || !ui->InFrame() || !ui->Switch(kPanelSwitch)) return;
  Draw(CarPhysicsSettings::Global());
}
