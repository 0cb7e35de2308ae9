#include "Game/App/BattleCommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Game/App/ScreenshotCommand.h"
#include "Core/Events/Event.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameApp.h"
#include "Game/App/CameraFrame.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Core/GameIdentity.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/UI/UiServices.h"
#include "Game/Control/CarCamera.h"
#include "Game/Durnvale/VoiceChat.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Network/NetworkSystem.h"
#include "GameShared/GameDefinitions.h"

namespace BattleCommands {
namespace {
std::vector<FilePath> s_levels;
bool s_levelsFound = false;
bool s_registered = false;

bool ClientOfNetworkGame() { return GNetworkSystem && GNetworkSystem->IsActive() && !GNetworkSystem->IsServer(); }
bool ServerOfNetworkGame() { return GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer(); }

// The text after the last '/' up to its last '.'.
StringView ShortName(StringView path) {
  u32 from = 0;
  for (u32 i = 0; i < path.len; ++i)
    if (path.ptr[i] == '/') from = i + 1;
  u32 to = path.len;
  for (u32 i = path.len; i > from; --i)
    if (path.ptr[i - 1] == '.') {
      to = i - 1;
      break;
    }
  return StringView(path.ptr + from, to - from);
}

void LoadLevel(const CmdArgs& args, const char* usage, bool withGameplay) {
  if (args.Count() < 2) {
    CORE_LOG(LOG_CONSOLE, "%s", usage);
    return;
  }
  if (ClientOfNetworkGame()) {
    CORE_LOG(LOG_ERROR, "Cannot load maps on client-side!");
    return;
  }
  const StringView typed = args.Arg(1);
  LevelLoadRequest request;
  if (!FindLevel(typed, &request.mapPath)) {
    CORE_LOG(LOG_ERROR, "Level '%.*s' does not exist", static_cast<int>(typed.len), typed.ptr);
    return;
  }
  request.kind = ServerOfNetworkGame() ? LevelLoadRequest::KIND_HOST : LevelLoadRequest::KIND_SINGLE;
  if (withGameplay) {
    const StringView gameplay = args.Count() >= 3 ? args.Arg(2) : StringView();
    request.gameplay.Assign(gameplay);
    request.reload = true;
  }
  PostLevelLoadEvent(request);
}

void CmdMap(const CmdArgs& args) { LoadLevel(args, "usage: /map <level_name>", false); }
void CmdGame(const CmdArgs& args) { LoadLevel(args, "usage: /game <level_name> [gameplay]", true); }

void CmdMapReload(const CmdArgs&) {
  if (GameLogic::IsClient() || GameLogic::IsReplay()) {
    CORE_LOG(LOG_ERROR, "This level started as multiplayer level and cannot be reloaded");
    return;
  }
  if (ClientOfNetworkGame()) {
    CORE_LOG(LOG_ERROR, "Cannot load maps on client-side!");
    return;
  }
  EventDispatcher::Instance().Post(Event(EVENT_LEVEL_RELOAD));
}

void CompleteLevels(CmdCompletionRequest& request) {
  for (const FilePath& level : LevelList()) {
    const StringView name = ShortName(level.View());
    char text[kMaxPath + 1];
    const u32 n = name.len < kMaxPath ? name.len : kMaxPath;
    std::memcpy(text, name.ptr, n);
    text[n] = 0;
    if (!request.Report(text)) return;
  }
}

// "level word" commands: the second word is being completed once a known level is named (or a second word
// is already being typed); until then the level names are offered.
bool CompletingSecondWord(const CmdArgs& typed) {
  const u32 tokens = typed.Count() + 1;  // the command name is token 0
  FilePath found;
  return tokens == 3 || (tokens == 2 && FindLevel(typed.Arg(0), &found));
}

bool ReportLevelPair(CmdCompletionRequest& request, StringView level, const char* second) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*s %s", static_cast<int>(level.len), level.ptr, second);
  return request.Report(text);
}

// With a level named (and a gameplay being typed), the gameplays the map-gameplay table lists for it as
// "level gameplay"; otherwise the level short names.
void CompleteGame(CmdCompletionRequest& request) {
  const CmdArgs typed{request.typed};
  if (!CompletingSecondWord(typed)) {
    CompleteLevels(request);
    return;
  }
  const StringView level = typed.Arg(0);
  const MapGameplayDef* map = GameDefinitions::Get().FindMapGameplays(SharedString(level));
  if (!map) return;
  for (const MapGameplayDef::Entry& e : map->gameplays) {
    if (!ReportLevelPair(request, level, e.gameplay.c_str())) return;
  }
}

}  // namespace

// As "game", with the environment presets of the named level's settings list in place of gameplays.
void CompleteLevelPresets(CmdCompletionRequest& request, const std::vector<MapEnvSettingDef>& levels) {
  const CmdArgs typed{request.typed};
  if (!CompletingSecondWord(typed)) {
    CompleteLevels(request);
    return;
  }
  const StringView level = typed.Arg(0);
  const StringView folder = ShortName(level);
  for (const MapEnvSettingDef& def : levels) {
    if (!(StringView(def.map.c_str()) == folder)) continue;
    for (const MapEnvItem& item : def.items) {
      if (!ReportLevelPair(request, level, item.name.c_str())) return;
    }
    return;
  }
}

namespace {
void CmdEntityEvent(const CmdArgs& args) {
  if (args.Count() < 3) {
    CORE_LOG(LOG_ERROR, "e_event: Bad args");
    return;
  }
  EntityWorld* world = GameLogic::MainWorld();
  const StringView name = args.Arg(1);
  EngineEntity* e = world ? world->Container().FindEntityByName(name, BaseEntity::s_class) : nullptr;
  if (!e || e->IsRemoved()) {
    CORE_LOG(LOG_ERROR, "e_event: Bad entity name '%.*s'", static_cast<int>(name.len), name.ptr);
    return;
  }
  ActionEventQueue::FireNow(e, args.Arg(2), args.Count() > 3 ? args.Arg(3) : StringView(""));
}

EngineEntity* LiveNamedEntity(StringView name) {
  EntityWorld* world = GameLogic::IsInitialised() ? GameLogic::MainWorld() : nullptr;
  EngineEntity* e = world ? world->Container().FindEntityByName(name, BaseEntity::s_class) : nullptr;
  return e && !e->IsRemoved() ? e : nullptr;
}

// With the entity and a partial event typed, that entity's deliverable actions; otherwise the names of
// the live named entities.
void CompleteEntityEvent(CmdCompletionRequest& request) {
  const CmdArgs typed{request.typed};
  if (typed.Count() + 1 == 3) {
    EngineEntity* e = LiveNamedEntity(typed.Arg(0));
    if (!e) return;
    const StringView entity = typed.Arg(0);
    for (const PropertyTable* t = e->GetPropertyTable(); t; t = t->base)
      for (u32 i = 0; i < t->count; ++i) {
        const PropertyRow& row = t->rows[i];
        if (!(row.flags & PropertyRow::kActionRow)) continue;
        char text[512];
        std::snprintf(text, sizeof text, "%.*s %s", static_cast<int>(entity.len), entity.ptr, row.name);
        if (!request.Report(text)) return;
      }
    return;
  }
  EntityWorld* world = GameLogic::IsInitialised() ? GameLogic::MainWorld() : nullptr;
  if (!world) return;
  world->Container().ForEachLive([&](EngineEntity* e) {
    const StringView name = e->GetName();
    if (name.len == 0 || request.stopped) return;
    char text[512];
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(name.len), name.ptr);
    request.Report(text);
  });
}

// The interface's desktop is up: a client program with its interface on.
bool UiDesktopExists() {
  const Application* app = Application::Get();
  return app && app->m_uiEnabled && CurrentProgramKind() != PROGRAM_KIND_DEDICATED_SERVER;
}

void Fade(const CmdArgs& args, u32 target) {
  if (!UiDesktopExists()) return;
  const f32 seconds = args.Count() > 1 ? static_cast<f32>(std::strtod(String(args.Arg(1)).c_str(), nullptr)) : 1.0f;
  UI::FadeScreen(target, seconds, FadeWnd::TIME_UNSCALED);
}
void CmdFadeOut(const CmdArgs& args) { Fade(args, 0xFFFFFFFFu); }
void CmdFadeIn(const CmdArgs& args) { Fade(args, 0u); }

// The counted cursor requests of the application.
void CmdShowCursor(const CmdArgs&) {
  if (Application* app = Application::Get()) app->SetCursorFree(true, true);
}
void CmdHideCursor(const CmdArgs&) {
  if (Application* app = Application::Get()) app->SetCursorFree(false, true);
}

void CmdNothing(const CmdArgs&) {}

// "-1" moves the view up the slots; anything else, or nothing, down.
void CmdToggleSpectatorTarget(const CmdArgs& args) {
  bool up = false;
  if (args.Count() > 1) {
    const String arg(args.Arg(1));
    char* end = nullptr;
    const long value = std::strtol(arg.c_str(), &end, 10);
    up = end != arg.c_str() && *end == 0 && value == -1;
  }
  if (GameLogic::IsInitialised()) GameLogic::CycleViewedPlayer(up);
}

void CmdResetSpectatorTarget(const CmdArgs&) {
  if (!GameLogic::IsInitialised() || !GameLogic::HasNoLocalPlayer()) return;
  const CarCamera* camera = CameraFrame::GetCarCamera();
  if (!camera || !camera->FreeObserverMode()) return;
  const i32 local = GameLogic::LocalPlayerSlot();
  GameLogic::SetViewedPlayerSlot(local < 0 ? 0u : static_cast<u32>(local));
}

void CmdTalkOn(const CmdArgs&) { VoiceChat::Get().SetPushToTalk(true); }
void CmdTalkOff(const CmdArgs&) { VoiceChat::Get().SetPushToTalk(false); }

void Add(const char* name, CmdHandler handler, CmdCompleter completer = nullptr) {
  CmdSystem::AddCommand(CmdRecord{StringView(name), StringView(), handler, completer, nullptr});
}

}  // namespace

const std::vector<FilePath>& LevelList() {
  if (!s_levelsFound) {
    s_levelsFound = true;
    std::vector<FilePath> scenes;
    FileSystem::FindArchiveFiles(scenes, StringView("levels/maps/*scene.mxml"));
    for (const FilePath& scene : scenes) {
      const StringView p = scene.View();
      u32 folder = 0;
      for (u32 i = 0; i < p.len; ++i)
        if (p.ptr[i] == '/') folder = i;
      s_levels.emplace_back(StringView(p.ptr, folder));
    }
  }
  return s_levels;
}

bool FindLevel(StringView name, FilePath* out) {
  FilePath path(name);
  path.ToForwardSlashes();
  const StringView v = path.View();
  bool folder = false;
  for (u32 i = 0; i < v.len; ++i) folder = folder || v.ptr[i] == '/';
  // "C:" alone is a drive, no folder.
  if (!folder) path = FilePath::Join(StringView("levels/maps"), v);
  for (const FilePath& level : LevelList())
    if (level.View() == path.View()) {
      *out = level;
      return true;
    }
  return false;
}

void RegisterBattleCommands() {
  if (s_registered) return;
  s_registered = true;
  Add("e_event", &CmdEntityEvent, &CompleteEntityEvent);
  Add("cl_fadeout", &CmdFadeOut);
  Add("cl_fadein", &CmdFadeIn);
  Add("map_reload", &CmdMapReload);
  Add("map", &CmdMap, &CompleteLevels);
  Add("game", &CmdGame, &CompleteGame);
  ScreenshotCommand::Register();
  Add("showCursor", &CmdShowCursor);
  Add("hideCursor", &CmdHideCursor);
  Add("cheat_toggleSpectatorTarget", &CmdNothing);
  Add("cl_toggleSpectatorTarget", &CmdToggleSpectatorTarget);
  Add("cl_resetSpectatorTarget", &CmdResetSpectatorTarget);
  Add("+voicechat_talk", &CmdTalkOn);
  Add("-voicechat_talk", &CmdTalkOff);
}

void SetLevelListForTests(std::vector<FilePath> list) {
  s_levels = std::move(list);
  s_levelsFound = !s_levels.empty();
}
}  // namespace BattleCommands
