// Any bytes as the two settings files of the user folder: "user_config.xml" (applied to the console
// variables) and the `MainWindow` element of "windows.xml" (the window-mode keys).
//
// Invariants: whatever the input, what the user configuration would save reads back to the same values
// (and saving that again gives the same text), and window settings written and read again are the same
// record. Variables are put back to their defaults between inputs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/App/UserConfig.h"
#include "Engine/App/WindowMode.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

// User settings of several types, so the input can reach every setter.
CVar fuzz_int("Fuzz.Int", "3", -5, 50, CVAR_ARCHIVE);
CVar fuzz_float("Fuzz.Float", "0.5", 0.0f, 2.0f, CVAR_ARCHIVE);
CVar fuzz_text("Fuzz.Text", CVAR_STRING, "plain", CVAR_ARCHIVE);
CVar fuzz_color("Fuzz.Color", CVAR_COLOR, "1 2 3 4", CVAR_ARCHIVE);
// MainView.TAA and MainView.SSAO, which the settings translate, come with the client's variable registers.

struct TextWriter : IXmlWriter {
  std::string text;
  void Write(const void* data, size_t length) override { text.append(static_cast<const char*>(data), length); }
};

std::string SavedText() {
  XmlDocument doc;
  UserConfig::BuildUserConfigDocument(doc);
  TextWriter w;
  doc.Save(w, "  ", kXmlFormatIndent);
  return w.text;
}

void ResetUserSettings() {
  for (u32 i = 0; i < CVarRegistry::Count(); ++i) {
    CVar* v = CVarRegistry::At(i);
    if (!v->HasFlag(CVAR_ARCHIVE)) continue;
    v->ResetToDefault();
    v->ClearFlags(CVAR_MODIFIED);
  }
}

bool SameSettings(const WindowModeSettings& a, const WindowModeSettings& b) {
  return a.mode == b.mode && a.clientRect.x == b.clientRect.x && a.clientRect.y == b.clientRect.y &&
         a.clientRect.width == b.clientRect.width && a.clientRect.height == b.clientRect.height &&
         a.maximized == b.maximized && a.disableTopMost == b.disableTopMost;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CoreStartup();
  CmdSystem::Init();
  // Every setting is written, modified or not, so the round trip covers all of them.
  if (CVar* only = CVar::Find("cfg_saveOnlyModification")) only->SetInt(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  doc.LoadBuffer(reinterpret_cast<const char*>(data), size);

  ResetUserSettings();
  UserConfig::ApplyUserConfig(doc);
  const std::string saved = SavedText();
  ResetUserSettings();
  XmlDocument again;
  Require(again.LoadBuffer(saved.data(), saved.size()));
  UserConfig::ApplyUserConfig(again);
  Require(SavedText() == saved);

  WindowModeSettings settings;
  ReadWindowModeSettings(settings, doc.Child("MainWindow"));
  XmlDocument out;
  WriteWindowModeSettings(settings, out.CreateRoot("MainWindow"));
  WindowModeSettings back;
  ReadWindowModeSettings(back, out.Child("MainWindow"));
  // An unknown mode is written as "Unknown" and reads back as unknown.
  Require(SameSettings(settings, back));
  return 0;
}
