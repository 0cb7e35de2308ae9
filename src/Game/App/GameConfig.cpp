// The client's configuration files: config.cfg (always, also with -safe), the user configuration, and
// their save at exit.
#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/GameIdentity.h"
#include "Engine/App/UserConfig.h"
#include "Game/App/GameApp.h"
#include "Game/App/Publisher.h"

namespace {
// The client's circuit, recorded in the crash report as "build.type" (only by the client: a server
// role records its own sv_circuit).
bool OnClientCircuitChanged(CVar* v, void*) {
  if (CurrentProgramKind() == PROGRAM_KIND_CLIENT) CrashHandler::Get().SetField("build.type", v->GetString());
  return true;
}
CVar cl_circuit("cl_circuit", CVAR_STRING, "live", 0, &OnClientCircuitChanged);
}  // namespace

void GameApp::LoadConfig() {
  ::LoadConfig("config.cfg");
  // A partner publisher's file runs after the common one, so its assignments win.
  LoadPublisherConfig(GetPublisherId());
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
