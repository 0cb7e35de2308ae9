#include "Game/App/BattleBackEndLinks.h"

#include <cstring>
#include <string>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Script/ExplorationBackEnd.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "GameShared/SettingsEnums.h"
#include "GameShared/ServerObject/SOObjId.h"

namespace battle_back_end_links {
void SendHook(u64 uid, bool currentUser, const Dict& batch) { BattleBackEndLinks::Send(uid, currentUser, batch); }
void ReportHook(u64 reporter, u64 reported, i32 reason, const Dict& data) {
  BattleBackEndLinks::ReportPlayer(reporter, reported, reason, data);
}
void UserObjectHook(u64 uid, const char* method, const Dict& args) {
  BattleBackEndLinks::CallUserObject(uid, method, args);
}
void LocalUserHook(const char* method, const Dict& args) { BattleBackEndLinks::CallLocalUser(method, args); }
void ExplorationKillHook(u32 slot) {
  if (slot < PlayerTable::kSlots) BattleBackEndLinks::AddExplorationScoreKill(PlayerTable::At(slot).uid);
}
}  // namespace battle_back_end_links

namespace BattleBackEndLinks {
bool Send(u64 uid, bool currentUser, const Dict& batch) {
  ExplorationBackEnd* backEnd = ExplorationBackEnd::Get();
  if (!backEnd) return false;
  Dict params(batch);
  if (currentUser) {
    (void)backEnd->CallLocalObject("Achievements", kMethod, std::move(params));
    return true;
  }
  if (uid == 0) {
    CORE_LOG(LOG_WARNING, "GameplayRules: an achievement batch without a user id is not sent");
    return false;
  }
  (void)backEnd->CallUserObject(SOMakeClassId(StringView("Achievements"), uid), kMethod, std::move(params));
  return true;
}

bool ReportPlayer(u64 reporter, u64 reported, i32 reason, const Dict& data) {
  ExplorationBackEnd* backEnd = ExplorationBackEnd::Get();
  if (!backEnd || reporter == 0) return false;
  Dict params;
  params.SetInt64("uid", static_cast<i64>(reported));
  params.SetInt("reason", reason);
  params.SetObject("data", data);
  (void)backEnd->CallUserObject(SOMakeClassId(StringView("KepUser"), reporter), "ReportPlayer", std::move(params));
  return true;
}

bool CallUserObject(u64 uid, const char* method, const Dict& args) {
  ExplorationBackEnd* backEnd = ExplorationBackEnd::Get();
  if (!backEnd || uid == 0 || !method || !*method) return false;
  (void)backEnd->CallUserObject(SOMakeClassId(StringView("KepUser"), uid), method, Dict(args));
  return true;
}
bool CallLocalUser(const char* method, const Dict& args) {
  ExplorationBackEnd* backEnd = ExplorationBackEnd::Get();
  if (!backEnd || !method || !*method) return false;
  // "Class.Method" names another of the user's objects; a bare method is his KepUser's.
  const char* dot = std::strchr(method, '.');
  const std::string className = dot ? std::string(method, static_cast<size_t>(dot - method)) : "KepUser";
  const char* name = dot ? dot + 1 : method;
  if (className.empty() || !*name) {
    CORE_LOG(LOG_ERROR, "GameplayRules: the local user's call '%s' names no object or no method; not sent", method);
    return false;
  }
  (void)backEnd->CallLocalObject(className.c_str(), name, Dict(args));
  return true;
}
bool AddExplorationScoreKill(u64 uid) {
  ExplorationBackEnd* backEnd = ExplorationBackEnd::Get();
  if (!backEnd || uid == 0 || GameSessionId() == 0) return false;
  (void)backEnd->CallUserObject(SOMakeClassId(StringView("KepUser"), uid), "AddExplorationScoreKill", Dict());
  return true;
}

u64 GameSessionId() {
  const DSServices* services = DSServices::Get();
  return services ? services->GameSessionId() : 0;
}

const char* RegionName() {
  const char* name = SettingsEnumInfo(SettingsEnum::AuthRegion).NameOf(0);
  return name ? name : "";
}

void Install() {
  Rules::RulesServices& s = Rules::RulesExternal();
  s.sendAchievementBatch = &battle_back_end_links::SendHook;
  s.reportPlayer = &battle_back_end_links::ReportHook;
  s.addExplorationScoreKill = &battle_back_end_links::ExplorationKillHook;
  s.callLocalUser = &battle_back_end_links::LocalUserHook;
  s.callUserObject = &battle_back_end_links::UserObjectHook;
  s.gameSessionId = &GameSessionId;
  s.regionName = &RegionName;
}
}  // namespace BattleBackEndLinks
