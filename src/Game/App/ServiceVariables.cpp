// The console variables and commands of the online services, the dedicated-server services, the
// game-event heat maps, the platform services and the localisation key reporter. The modules that
// read them find them by name; those that have no reader yet are accepted and stored by the console.
// The network system's own variables live beside it (Game/Network).
#include "Game/App/ChatStatus.h"

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"

namespace {

ChatStatus::Printer s_chatPrinter = nullptr;

// The client metrics go to the statsd collector this names (empty: the one `statsd_addr` names).
bool ApplyClientMetricsAddress(CVar* variable, void*) {
  const char* address = variable->GetString();
  CVar* statsd = CVar::Find("statsd_addr");
  if (address && *address && statsd) statsd->SetString(address);
  return true;
}

constexpr u32 kServerSetting = 0x2000;  // stored only: the dedicated server's settings pages list it

CVar cv_everyUserBlocked("Game.PsnServices.EveryUserIsBlocked", "0", 0, 1);
CVar cv_apiUrlOverride("vesnorsvc_apiUrlOverride", CVAR_STRING, "");
CVar cv_serverListUrl("vesnorsvc_serverListUrl", CVAR_STRING, "");
CVar cv_updateUrl("vesnorsvc_updateUrl", CVAR_STRING, "http://127.0.0.1/update.xml");
CVar cv_authDumpFileName("vesnorsvc_authDumpFileName", CVAR_STRING, "auth.json");
CVar cv_afkKickDelay("user_afkKickDelay", CVAR_INT, "900");
CVar cv_clientMetricsAddr("ClientMetrics.StatsdAddr", CVAR_STRING, "", 0, &ApplyClientMetricsAddress);
CVar cv_overrideConnectionAddr("sv_overrideClientConnectionAddr", CVAR_STRING, "");
CVar cv_frameTimeAlert("ds_frameTimeAlertValue", CVAR_FLOAT, "0.3", kServerSetting);
CVar cv_controlPort("DSServices.ControlPort", CVAR_INT, "0");
CVar cv_relayUrl("DSServices.QZNetRelay.URL", CVAR_STRING, "");
CVar cv_relayAuthorization("DSServices.QZNetRelay.AuthorizationHeader", CVAR_STRING, "");
CVar cv_relayLabels("DSServices.QZNetRelay.Labels", CVAR_STRING, "{region=RU}");
CVar cv_relayRefresh("DSServices.QZNetRelay.RefreshPeriod", CVAR_INT, "30");
CVar cv_heatmapsEnabled("GameEventHeatmaps.CollectionEnabled", "1", 0, 1, kServerSetting);
CVar cv_heatmapsStore("GameEventHeatmaps.StorePath", CVAR_STRING, "$Platform_GetGameUserDir$/heatmap_events",
                      kServerSetting);
CVar cv_heatmapsUpload("GameEventHeatmaps.UploadUrl", CVAR_STRING, "", kServerSetting);
CVar cv_heatmapsUploadCondition("GameEventHeatmaps.UploadCondition", CVAR_STRING, "", kServerSetting);
CVar cv_heatmapsSaveCondition("GameEventHeatmaps.LocalSaveCondition", CVAR_STRING, "");
CVar cv_dummyMenu("dummyMenu", "0", 0, 1);
CVar cv_dummyMenuName("dummyMenu_currentName", CVAR_STRING, "", CVAR_READONLY);
CVar cv_keysReporter("Localize.KeysReporterEnabled", "0", 0, 1);
CVar cv_keysReporterEndpoint("Localize.KeysReporterEndpoint", CVAR_STRING, "http://127.0.0.1:8085/qz/unrefstrings");
CVar cv_keysReporterInterval("Localize.KeysReporterInterval", CVAR_FLOAT, "10");
CVar cv_keysReporterLogging("Localize.KeysReporterLogging", "0", 0, 1);

// Accepted and doing nothing: configuration files of older builds still name them.
ConsoleCommand s_dummyMenuLoad("dummyMenu_load", [](const CmdArgs&) {});
ConsoleCommand s_logGamePerformance("Client.LogGamePerformance", [](const CmdArgs&) {});

// The game chat's connection and channels, as the chat client prints them.
ConsoleCommand s_chatStatus("chat_status", [](const CmdArgs&) {
  if (s_chatPrinter)
    s_chatPrinter();
  else
    CORE_LOG(LOG_CONSOLE, "chat: no chat client in this program");
});

}  // namespace

void ChatStatus::SetPrinter(Printer printer) { s_chatPrinter = printer; }
