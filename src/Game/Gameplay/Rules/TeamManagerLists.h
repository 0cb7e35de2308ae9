// The team manager's line-up: "team_manager_config" of a battle's parameters fixes the team of each
// human player ("players": uid, nickName, team) and each bot ("bots": botId, team). The rules read the
// two arrays into plain lists when they parse their definition and write a player list back when they
// hand the line-up on to the next load.
//
// Reading replaces a list's whole content; an element that is not an object gives a record of
// defaults, a team outside 0..64 is logged and taken as no team (0). Main thread only.
#pragma once
#include <vector>

#include "Core/Base/Types.h"
#include "Core/Text/String.h"

class Dict;

namespace Rules {
struct TeamManagerPlayer {
  u64 uid = 0;      // "uid"
  String nickName;  // "nickName"
  i32 team = 0;     // "team"
};
struct TeamManagerBot {
  i32 botId = 0;  // "botId"
  i32 team = 0;   // "team"
};

void ReadTeamManagerPlayers(const Dict& config, std::vector<TeamManagerPlayer>& out);
void ReadTeamManagerBots(const Dict& config, std::vector<TeamManagerBot>& out);
// Appends one object {"uid", "nickName", "team"} a record to the array "players" (made when absent).
void WriteTeamManagerPlayers(const std::vector<TeamManagerPlayer>& list, Dict& out);
}  // namespace Rules
