/*
 * Draws the developer windows' generic widget calls with the immediate-mode toolkit, mostly by
 * passing them straight on. Popups are the exception, since their open state lives here: OpenPopup
 * adds a name, BeginPopup draws it while it is listed, and a picked Selectable removes it.
 * EndPopup belongs only after a BeginPopup that returned true.
 */
#include "Game/App/DevWindowImGui.h"

#include <cstring>

#include "Engine/UI/ImGui.h"

bool ImGuiDevWindowUi::Shows(const char* windowSwitch) {
  const ImGui::Context* ui = ImGui::GetCurrentContext();
  return ui && ui->InFrame() && ui->Switch(windowSwitch);
}

bool ImGuiDevWindowUi::Begin(const char* title, bool* open) { return ImGui::Begin(title, open); }
void ImGuiDevWindowUi::End() { ImGui::End(); }

bool ImGuiDevWindowUi::CollapsingHeader(const char* label) {
  const bool open = ImGui::TreeNodeEx(label, ImGuiTreeNodeFlags_DefaultOpen);
  // Popped at once, so the caller has no closing call to make and draws the contents at the outer
  // level.
  if (open) ImGui::TreePop();
  return open;
}

bool ImGuiDevWindowUi::InputText(const char* label, char* buffer, u32 size) {
  // The length is bounded by the buffer's size, so text that fills it without a terminator is not
  // read past its end.
  const u32 n = buffer ? static_cast<u32>(strnlen(buffer, size)) : 0u;
  ImGui::Text("%s: %.*s", label, static_cast<int>(n), buffer ? buffer : "");
  return false;
}

bool ImGuiDevWindowUi::Checkbox(const char* label, bool* value) { return ImGui::Checkbox(label, value); }
bool ImGuiDevWindowUi::SliderFloat(const char* label, f32* value, f32 min, f32 max, const char* format) {
  return ImGui::SliderFloat(label, value, min, max, format);
}
bool ImGuiDevWindowUi::RadioButton(const char* label, bool active) {
  const bool pressed = ImGui::Button(label);
  // The button has no selected state of its own, so the active flag goes into its widget record.
  // This must directly follow the button, while it is still the last widget.
  if (ImGui::Context* ui = ImGui::GetCurrentContext())
    if (ImGui::WidgetRecord* last = ui->Last()) last->value[0] = active ? 1.0f : 0.0f;
  return pressed;
}
bool ImGuiDevWindowUi::InputInt2(const char* label, i32* values) {
  ImGui::Text("%s: %d %d", label, values[0], values[1]);
  return false;
}
bool ImGuiDevWindowUi::InputInt(const char* label, i32* value, i32 /*step*/, i32 /*fastStep*/) {
  return ImGui::DragInt(label, value, 1.0f, 0, 0, "%d");
}
bool ImGuiDevWindowUi::Button(const char* label) { return ImGui::Button(label); }

void ImGuiDevWindowUi::OpenPopup(const char* id) {
  // A name is listed once at most, so the single erase in Selectable is enough to close the popup.
  for (const String& p : m_openPopups)
    if (p.View() == StringView(id)) return;
  m_openPopups.PushBack(String(id));
}
bool ImGuiDevWindowUi::BeginPopup(const char* id) {
  bool open = false;
  for (const String& p : m_openPopups) open = open || p.View() == StringView(id);
  // A collapsed node also returns false, but the popup stays listed and can be expanded later.
  if (!open || !ImGui::TreeNodeEx(id, ImGuiTreeNodeFlags_DefaultOpen)) return false;
  m_currentPopup = String(id);
  return true;
}
bool ImGuiDevWindowUi::Selectable(const char* label) {
  if (!ImGui::Button(label)) return false;
  // A picked entry closes its popup.
  for (u32 i = 0; i < m_openPopups.Size(); ++i)
    if (m_openPopups[i].View() == m_currentPopup.View()) {
      // Only the list entry goes; the tree node stays open until EndPopup pops it.
      m_openPopups.EraseAt(i);
      break;
    }
  return true;
}
void ImGuiDevWindowUi::EndPopup() {
  ImGui::TreePop();
  m_currentPopup = String();
}

bool ImGuiDevWindowUi::Combo(const char* label, i32* current, const char* const* items, u32 count, f32 /*width*/) {
  int chosen = *current;
  const bool changed = ImGui::Combo(label, &chosen, items, static_cast<int>(count));
  *current = chosen;
  return changed;
}
void ImGuiDevWindowUi::Separator() { ImGui::Separator(); }
// Passed as an argument, so percent signs in the text are not taken as format codes.
void ImGuiDevWindowUi::Text(const char* text) { ImGui::Text("%s", text ? text : ""); }
void ImGuiDevWindowUi::Tooltip(const char* text) { ImGui::SetItemTooltip(text); }
