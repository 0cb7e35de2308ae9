// The client's configuration files: config.cfg (always, also with -safe), the user configuration, and
// their save at exit.
#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Crash/CrashHandler.h"
#include "Engine/App/UserConfig.h"
#include "Game/App/GameApp.h"

namespace {
// Recorded in the crash report as "build.type".
CVar cl_circuit("cl_circuit", CVAR_STRING, "live");
}  // namespace

void GameApp::LoadConfig() {
  ::LoadConfig("config.cfg");
  // No partner publisher is detected on this platform, so no publisher file follows.
  UserConfig::InitUserSettings();
  UserConfig::CaptureUserSettingDefaults();
  for (u32 i = 0; i < CVarRegistry::Count(); ++i) CVarRegistry::At(i)->ClearFlags(CVAR_MODIFIED);
  if (!CommandLine::HasArg("-safe")) UserConfig::LoadUserConfig();
  CrashHandler::Get().SetField("build.type", cl_circuit.GetString());
}

void GameApp::SaveConfig() {
  UserConfig::SaveUserConfig();
  // Key bindings have no file of their own yet; their save is the result and cannot fail.
  m_saveResult = true;
}
