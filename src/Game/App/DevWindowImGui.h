// The developer windows' calls drawn into the developer tools' immediate-mode context: a window drawn
// through it shows, records and takes input like the other developer panels. A collapsing header is
// a tree node that nests nothing; a radio button and a popup's entry are buttons (a press picks
// them); a popup is a tree node shown from its opening until an entry is picked. The toolkit has no
// text field: a text input shows its text and is never edited. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Game/App/ScreenshotWindowState.h"

class ImGuiDevWindowUi : public DevWindowUi {
 public:
  // The window switch of a developer window drawn through this: the context is in its frame and the
  // switch is on.
  static bool Shows(const char* windowSwitch);

  bool Begin(const char* title, bool* open) override;
  void End() override;
  bool CollapsingHeader(const char* label) override;
  bool InputText(const char* label, char* buffer, u32 size) override;
  bool Checkbox(const char* label, bool* value) override;
  bool SliderFloat(const char* label, f32* value, f32 min, f32 max, const char* format) override;
  bool RadioButton(const char* label, bool active) override;
  void SameLine() override {}
  bool InputInt2(const char* label, i32* values) override;
  bool InputInt(const char* label, i32* value, i32 step, i32 fastStep) override;
  bool Button(const char* label) override;
  void OpenPopup(const char* id) override;
  bool BeginPopup(const char* id) override;
  bool Selectable(const char* label) override;
  void EndPopup() override;
  bool Combo(const char* label, i32* current, const char* const* items, u32 count, f32 width) override;
  void Separator() override;
  void Text(const char* text) override;
  void Tooltip(const char* text) override;

 private:
  Vector<String> m_openPopups;
  String m_currentPopup;  // the popup whose entries are being drawn
};
