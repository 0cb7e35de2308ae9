#include "Game/App/BattleCommands.h"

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
#include "Game/App/GameLogic.h"
#include "Game/App/LevelLoadRequest.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Network/NetworkSystem.h"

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
  CmdSystem::AddCommand(CmdRecord{StringView("e_event"), StringView(), &CmdEntityEvent, nullptr, nullptr});
  CmdSystem::AddCommand(CmdRecord{StringView("map_reload"), StringView(), &CmdMapReload, nullptr, nullptr});
  CmdSystem::AddCommand(CmdRecord{StringView("map"), StringView(), &CmdMap, &CompleteLevels, nullptr});
  CmdSystem::AddCommand(CmdRecord{StringView("game"), StringView(), &CmdGame, &CompleteLevels, nullptr});
  ScreenshotCommand::Register();
}

void SetLevelListForTests(std::vector<FilePath> list) {
  s_levels = std::move(list);
  s_levelsFound = !s_levels.empty();
}
}  // namespace BattleCommands
