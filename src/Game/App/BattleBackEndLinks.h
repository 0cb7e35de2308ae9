// What the battle rules ask of the back end and of the server's session. The achievement batches go to
// the players' `Achievements` objects: on a dedicated server to the object of the player's own user
// id, in a local battle to the current user's; the call goes through the installed back end and is not
// awaited; without a back end nothing is sent (the battle's results are not held up by it). The
// reports' game session id is the dedicated server's (0 without one), and their region the name of
// region 0 while no region service tells this server's; a player's complaint goes to the reporter's
// user object, and an exploration kill to the credited player's own one. Installed at start-up.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Dict;

namespace BattleBackEndLinks {
inline constexpr const char* kMethod = "SendAchievmentEventsBatch";
void Install();
// The batch of user `uid` (`currentUser`: the local user's object instead); false when there is no
// back end to send it or no user to send it to.
bool Send(u64 uid, bool currentUser, const Dict& batch);
// A player's complaint passed on: "ReportPlayer" on the reporter's `KepUser` object with the reported
// id, the reason and the details; false without a back end or a reporter id.
bool ReportPlayer(u64 reporter, u64 reported, i32 reason, const Dict& data);
// One exploration kill of user `uid`: "AddExplorationScoreKill" on his `KepUser` object, not awaited;
// false (nothing sent) without a back end, outside a dedicated server's game session or for uid 0.
bool AddExplorationScoreKill(u64 uid);
// A call of user `uid`'s `KepUser` object, not awaited; false without a back end, a user or a method.
bool CallUserObject(u64 uid, const char* method, const Dict& args);
// A local battle's call of the local user's objects: "Class.Method" goes to that object of his, a bare
// method to his `KepUser`; not awaited. False without a back end or for a name without its parts.
bool CallLocalUser(const char* method, const Dict& args);
u64 GameSessionId();
const char* RegionName();
}  // namespace BattleBackEndLinks
