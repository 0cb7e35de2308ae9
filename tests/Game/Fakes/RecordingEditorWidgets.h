// A recording stand-in for the developer tools' widget layer: every call is logged as one line
// ("slider:<label>", "node:<label>:open", ...), tree nodes open as the test says, and buttons, menu
// items and Enter fire when the test names them for the next frame.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "Game/Control/CameraEditorWidgets.h"

class RecordingEditorWidgets : public CameraEditorWidgets {
 public:
  bool flag = true;
  bool observerFlag = false;
  bool windowOpen = true;
  bool openAllNodes = false;
  std::set<std::string> openNodes;    // labels that open whatever their default
  std::set<std::string> clicks;       // buttons and menu items clicked this frame
  bool enterInText = false;           // Enter pressed in the text field this frame
  std::string typed;                  // replaces the text field's content when not empty
  std::set<std::string> openPopups;
  std::vector<std::string> log;
  std::vector<f32> sliderSets;        // values sliders take, in order, consumed one per slider call
  int disabledDepth = 0;
  std::set<std::string> disabledWidgets;

  void NextFrame() {
    log.clear();
    clicks.clear();
    enterInText = false;
  }
  bool Has(const std::string& line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }

  bool EditorFlag() override { return flag; }
  bool ObserverFlag() override { return observerFlag; }
  bool BeginWindow(const char* title) override {
    log.push_back(std::string("window:") + title);
    return windowOpen;
  }
  void EndWindow() override { log.push_back("endwindow"); }
  void Text(const char* text) override { log.push_back(std::string("text:") + text); }
  void Separator() override { log.push_back("separator"); }
  void Spacing() override { log.push_back("spacing"); }
  void NewLine() override { log.push_back("newline"); }
  void SameLine() override { log.push_back("sameline"); }
  bool TreeNode(const char* label, bool openByDefault) override {
    const bool open = openAllNodes || openNodes.count(label) || openByDefault;
    log.push_back(std::string("node:") + label + (openByDefault ? ":default" : "") + (open ? ":open" : ""));
    return open;
  }
  void TreePop() override {}
  bool SliderFloat(const char* label, f32* value, f32, f32, const char*) override {
    Widget("slider", label);
    if (!sliderTarget.empty() && sliderTarget == label) {
      *value = sliderValue;
      return true;
    }
    return false;
  }
  bool InputFloat(const char* label, f32*, f32, f32, const char*, f32) override {
    Widget("input", label);
    return false;
  }
  bool Checkbox(const char* label, bool*) override {
    Widget("check", label);
    return false;
  }
  void BeginDisabled(bool disabled) override {
    stack.push_back(disabled);
    if (disabled) ++disabledDepth;
  }
  void EndDisabled() override {
    if (stack.back()) --disabledDepth;
    stack.pop_back();
  }
  void PushDimmed() override { ++dimmed; }
  void PopDimmed() override { --dimmed; }
  bool Button(const char* label) override {
    Widget("button", label);
    return clicks.count(label) != 0;
  }
  void OpenPopup(const char* name) override {
    log.push_back(std::string("openpopup:") + name);
    openPopups.insert(name);
  }
  bool BeginPopupModal(const char* name) override {
    current = name;
    return openPopups.count(name) != 0;
  }
  void EndPopup() override {}
  void CloseCurrentPopup() override {
    log.push_back("closepopup:" + current);
    openPopups.erase(current);
  }
  bool EscapePressed() override { return false; }
  bool InputTextEnter(const char* label, char* buffer, u32 size) override {
    log.push_back(std::string("textfield:") + label + "=" + buffer);
    if (!typed.empty()) {
      std::snprintf(buffer, size, "%s", typed.c_str());
      typed.clear();
    }
    return enterInText;
  }
  bool MenuItem(const char* label) override {
    log.push_back(std::string("menu:") + label);
    return clicks.count(label) != 0;
  }

  std::string sliderTarget;
  f32 sliderValue = 0.0f;
  int dimmed = 0;
  std::set<std::string> dimmedWidgets;

 private:
  void Widget(const char* kind, const char* label) {
    log.push_back(std::string(kind) + ":" + label);
    if (disabledDepth) disabledWidgets.insert(label);
    if (dimmed) dimmedWidgets.insert(label);
  }
  std::vector<bool> stack;
  std::string current;
};
