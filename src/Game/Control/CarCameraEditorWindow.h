// The car camera's settings editor drawn into the developer tools' widget context: the editor's widget
// calls mapped onto the context's widgets. The context has no layout (separators, spacing, same line
// and dimming draw nothing) and no keys but a text field's Enter, so Escape never closes a popup there;
// its popups are windows of their own while open, and a menu item is a button. Widgets between BeginDisabled(true) and EndDisabled are drawn but do not react.
//
// Main thread only.
#pragma once
#include "Core/Text/String.h"
#include "Game/Control/CameraEditorWidgets.h"

class CarCamera;

class CarCameraEditorWindow final : public CameraEditorWidgets {
 public:
  // The developer switch that shows the window.
  static constexpr const char* kPanelSwitch = "Car Camera";
  // The switch that shows the free observer's window.
  static constexpr const char* kObserverSwitch = "Observer camera";

  // The editor's developer switch as the camera reads it between frames (the free observer's permission,
  // the on-foot camera's inspection): off without a developer tools context.
  static bool DeveloperSwitchOn();

  // The camera's per-frame update with these widgets while the developer frame is open, else without.
  void Update(CarCamera& camera);

  bool EditorFlag() override;
  bool ObserverFlag() override;
  bool BeginWindow(const char* title) override;
  void EndWindow() override;
  void Text(const char* text) override;
  void Separator() override {}
  void Spacing() override {}
  void NewLine() override {}
  void SameLine() override {}
  bool TreeNode(const char* label, bool openByDefault) override;
  void TreePop() override;
  bool SliderFloat(const char* label, f32* value, f32 minimum, f32 maximum, const char* format) override;
  bool InputFloat(const char* label, f32* value, f32 step, f32 fastStep, const char* format, f32 width) override;
  bool Checkbox(const char* label, bool* value) override;
  void BeginDisabled(bool disabled) override;
  void EndDisabled() override;
  void PushDimmed() override {}
  void PopDimmed() override {}
  bool Button(const char* label) override;
  void OpenPopup(const char* name) override;
  bool BeginPopupModal(const char* name) override;
  void EndPopup() override;
  void CloseCurrentPopup() override;
  bool EscapePressed() override { return false; }
  bool InputTextEnter(const char* label, char* buffer, u32 size) override;
  bool MenuItem(const char* label) override;

 private:
  static constexpr u32 kMaxDisabledDepth = 32;
  bool Disabled() const { return m_disabledDepth != 0 && (m_disabledMask & ((1u << m_disabledDepth) - 1u)) != 0; }

  String m_popup;  // the open popup's name, empty when none is open
  u32 m_disabledDepth = 0;
  u32 m_disabledMask = 0;  // bit i: level i + 1 disables
};
