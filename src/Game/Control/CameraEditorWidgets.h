// The widget calls the car camera's settings editor makes, in the shape of the developer tools' ImGui
// layer (the application maps them onto that layer's context; without an open developer frame it passes
// no widgets and the editor draws nothing). Each call answers as the matching ImGui widget would: a
// slider or input returns true when it changed the value, a tree node true while open, a button true on
// the frame it is clicked.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class CameraEditorWidgets {
 public:
  virtual ~CameraEditorWidgets() = default;
  // The developer tools' car camera editor flag.
  virtual bool EditorFlag() = 0;
  // The neighbouring flag, which shows the free observer's "Observer camera" window.
  virtual bool ObserverFlag() = 0;
  // False when the window is collapsed or hidden; EndWindow is called either way.
  virtual bool BeginWindow(const char* title) = 0;
  virtual void EndWindow() = 0;
  virtual void Text(const char* text) = 0;
  virtual void Separator() = 0;
  virtual void Spacing() = 0;
  virtual void NewLine() = 0;
  virtual void SameLine() = 0;
  virtual bool TreeNode(const char* label, bool openByDefault) = 0;
  virtual void TreePop() = 0;
  virtual bool SliderFloat(const char* label, f32* value, f32 minimum, f32 maximum, const char* format) = 0;
  virtual bool InputFloat(const char* label, f32* value, f32 step, f32 fastStep, const char* format, f32 width) = 0;
  virtual bool Checkbox(const char* label, bool* value) = 0;
  virtual void BeginDisabled(bool disabled) = 0;
  virtual void EndDisabled() = 0;
  // The style alpha times the style's disabled alpha until PopAlpha; the widgets still react.
  virtual void PushDimmed() = 0;
  virtual void PopDimmed() = 0;
  virtual bool Button(const char* label) = 0;
  virtual void OpenPopup(const char* name) = 0;
  // Modal, always auto-resized; false when it is not open (EndPopup is then not called).
  virtual bool BeginPopupModal(const char* name) = 0;
  virtual void EndPopup() = 0;
  virtual void CloseCurrentPopup() = 0;
  virtual bool EscapePressed() = 0;  // with key repeat
  // A text field on `buffer` of `size` bytes; true when Enter was pressed in it.
  virtual bool InputTextEnter(const char* label, char* buffer, u32 size) = 0;
  virtual bool MenuItem(const char* label) = 0;
};
