// The server's records of players who left the battle: the replicated record (message 178, kept in
// `LeftPlayerInfos`) and, beside it under the same number, the server-only `LeftPlayerRecord` the
// battle results read through the rules' `leftPlayers` hook. The player manager's leave step records
// every leaving human; bots and the modes "FreePlay" and "Exploration" leave none. Both lists are
// emptied when a level starts; the numbers run on for the life of the process. Main thread only.
#pragma once
#include <vector>

#include "Core/Base/Types.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"

namespace DepartedPlayers {
// Server: the slot's record and result, and message 178 to every client when serving. False when no
// record is made (a bot, no rules, a mode without records, a full list).
bool RecordDepartedPlayer(u32 slot, u32 reason);
const std::vector<Rules::LeftPlayerRecord>& Results();
// Both lists emptied (level start); the numbering goes on.
void Clear();
// The rules' hook over the result list.
void Install();
}  // namespace DepartedPlayers
