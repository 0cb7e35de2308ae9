/*
 * Puts the camera's editor on screen through the developer tools' ImGui context. Each frame Update
 * clears the disabled state and hands this object to the camera, whose editor code calls back into
 * the widget methods. The two flag methods decide whether a window is wanted at all. Widgets that
 * change values consult a shared stack of disabled levels, and popups share one stored name, so a
 * single popup can be open at a time. Each begin that succeeds must be matched by its end.
 */
#include "Game/Control/CarCameraEditorWindow.h"

#include <cstring>

#include "Engine/UI/ImGui.h"
#include "Game/Control/CarCamera.h"

void CarCameraEditorWindow::Update(CarCamera& camera) {
  const ImGui::Context* ui = ImGui::GetCurrentContext();
  // A disabled block left open by a frame that ended early does not carry over.
  m_disabledDepth = 0;
  m_disabledMask = 0;
  camera.Update(ui && ui->InFrame() ? this : nullptr);
}

bool CarCameraEditorWindow::EditorFlag() {
  const ImGui::Context* ui = ImGui::GetCurrentContext();
  return ui && ui->InFrame() && ui->Switch(kPanelSwitch);
}

bool CarCameraEditorWindow::ObserverFlag() {
  const ImGui::Context* ui = ImGui::GetCurrentContext();
  return ui && ui->InFrame() && ui->Switch(kObserverSwitch);
}

bool CarCameraEditorWindow::DeveloperSwitchOn() {
  const ImGui::Context* ui = ImGui::GetCurrentContext();
  return ui && ui->Switch(kPanelSwitch);
}

bool CarCameraEditorWindow::BeginWindow(const char* title) { return ImGui::Begin(title, nullptr); }
void CarCameraEditorWindow::EndWindow() { ImGui::End(); }
void CarCameraEditorWindow::Text(const char* text) { ImGui::Text("%s", text); }

bool CarCameraEditorWindow::TreeNode(const char* label, bool openByDefault) {
  return ImGui::TreeNodeEx(label, openByDefault ? ImGuiTreeNodeFlags_DefaultOpen : 0);
}
void CarCameraEditorWindow::TreePop() { ImGui::TreePop(); }

// A disabled widget is drawn over a copy: what is queued for it changes nothing.
bool CarCameraEditorWindow::SliderFloat(const char* label, f32* value, f32 minimum, f32 maximum, const char* format) {
  if (!Disabled()) return ImGui::SliderFloat(label, value, minimum, maximum, format);
  f32 copy = *value;
  ImGui::SliderFloat(label, &copy, minimum, maximum, format);
  return false;
}

bool CarCameraEditorWindow::InputFloat(const char* label, f32* value, f32 step, f32 fastStep, const char* format,
                                       f32 /*width*/) {
  if (!Disabled()) return ImGui::InputFloat(label, value, step, fastStep, format);
  f32 copy = *value;
  ImGui::InputFloat(label, &copy, step, fastStep, format);
  return false;
}

bool CarCameraEditorWindow::Checkbox(const char* label, bool* value) {
  if (!Disabled()) return ImGui::Checkbox(label, value);
  bool copy = *value;
  ImGui::Checkbox(label, &copy);
  return false;
}

// The button is drawn before the disabled test, so it stays visible while its click is dropped.
bool CarCameraEditorWindow::Button(const char* label) { return ImGui::Button(label) && !Disabled(); }

void CarCameraEditorWindow::BeginDisabled(bool disabled) {
  // Deeper than the mask holds: the level counts as disabled, the safe side for a widget.
  if (m_disabledDepth < kMaxDisabledDepth) {
    // One bit per level: an outer true and an inner false leave mask 01 at depth 2, so the inner
    // widgets stay disabled.
    if (disabled) m_disabledMask |= 1u << m_disabledDepth;
    else m_disabledMask &= ~(1u << m_disabledDepth);
  }
  ++m_disabledDepth;
}

void CarCameraEditorWindow::EndDisabled() {
  // A surplus call is ignored; without this the unsigned depth would wrap.
  if (m_disabledDepth == 0) return;
  --m_disabledDepth;
  if (m_disabledDepth < kMaxDisabledDepth) m_disabledMask &= ~(1u << m_disabledDepth);
}

void CarCameraEditorWindow::OpenPopup(const char* name) { m_popup = String(name); }

bool CarCameraEditorWindow::BeginPopupModal(const char* name) {
  if (m_popup.Empty() || std::strcmp(m_popup.c_str(), name) != 0) return false;
  bool open = true;
  ImGui::Begin(name, &open);
  // The caller skips EndPopup when it gets false, so the window has to be ended here.
  if (!open) {  // its close button
    ImGui::End();
    m_popup = String();
    return false;
  }
  return true;
}

void CarCameraEditorWindow::EndPopup() { ImGui::End(); }
// Only forgets the name: the window already begun this frame is still finished by EndPopup, and
// the next BeginPopupModal returns false.
void CarCameraEditorWindow::CloseCurrentPopup() { m_popup = String(); }

bool CarCameraEditorWindow::InputTextEnter(const char* label, char* buffer, u32 size) {
  return ImGui::InputText(label, buffer, size, ImGuiInputTextFlags_EnterReturnsTrue);
}

bool CarCameraEditorWindow::MenuItem(const char* label) { return ImGui::Button(label); }
