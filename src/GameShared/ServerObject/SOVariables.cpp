/*
 * Defines the console variables that tune the server-object code, with their default values as
 * text. Most are plain values that wait to be read; three carry a callback that passes the new
 * value on to the circuit name, the token key file or the cached profiling threshold. Two
 * constructor forms are used: one names the type, the other gives a lower and an upper bound after
 * the default. The variables in the unnamed namespace cannot be reached from other files by their
 * C++ names, so such code has to go by the quoted name.
 */
#include "GameShared/ServerObject/SOVariables.h"

#include <climits>
#include <cstring>

#include "Core/Crash/CrashHandler.h"
#include "Core/GameIdentity.h"
#include "GameShared/ServerObject/AuthTokenSigning.h"
#include "GameShared/ServerObject/SOObjId.h"

namespace {

// A plain copy of so_makecallProfThreshold, so that readers need no variable lookup. It starts at
// the same 10 as that variable's default; change both together, or the getter can disagree with
// the variable until the callback runs. Being constant-initialized, it is ready before the
// variables below are constructed.
float g_makeCallProfThresholdMs = 10.0f;

// Every role takes the server circuit as its circuit name; only a server role records it in the
// crash report, where the client records cl_circuit.
bool OnCircuitChanged(CVar* v, void*) {
  const char* text = v->GetString();
  if (IsServerProgramKind(CurrentProgramKind())) CrashHandler::Get().SetField("build.type", text);
  SOSetCircuitName(StringView(text, u32(std::strlen(text))));
  return true;
}

bool OnProfThresholdChanged(CVar* v, void*) {
  g_makeCallProfThresholdMs = v->Float();
  return true;
}

// Passes on the outcome of applying the file as its own result, where the other two callbacks
// return true whatever the value.
bool OnAuthTokenKeyFileChanged(CVar* v, void*) {
  const char* text = v->GetString();
  return SOApplyAuthTokenKeyFile(StringView(text, u32(std::strlen(text))));
}

// Used as the upper bound where only the lower one is meant to restrict.
constexpr i32 kMax = INT_MAX;

}  // namespace

float SOMakeCallProfThresholdMs() { return g_makeCallProfThresholdMs; }

CVar sv_circuit("sv_circuit", CVAR_STRING, "", 0, &OnCircuitChanged);
// Holds the name of the key file, not the key; the callback hands that name on to be applied.
CVar so_authTokenKeyFile("so_authTokenKeyFile", CVAR_STRING, "", 0, &OnAuthTokenKeyFileChanged);

CVar so_debugGhosting("so_debugGhosting", CVAR_INT, "0");
CVar so_debugReplicas("so_debugReplicas", CVAR_INT, "0");
CVar so_debugClientNotifications("so_debugClientNotifications", CVAR_INT, "0");
CVar so_debugCNFilter("so_debugCNFilter", CVAR_STRING, "");
CVar so_debugSendDelay("so_debugSendDelay", CVAR_INT, "0");
CVar so_debugSendDelayFilter("so_debugSendDelayFilter", CVAR_STRING, "");
CVar so_loadingRetryDelay("so_loadingRetryDelay", CVAR_INT, "20");
CVar so_partialReplication("so_partialReplication", CVAR_INT, "1");
CVar so_loadTimings("so_loadTimings", CVAR_INT, "1");
CVar so_extendedPopLogs("so_extendedPopLogs", "1", 0, 1);
// On by default, but replicas are weighed only when a SOReplicaStats has been installed in the
// container as well.
CVar so_collectReplicaStats("so_collectReplicaStats", CVAR_INT, "1");
CVar so_collectSOCallStats("so_collectSOCallStats", CVAR_INT, "1");
CVar so_registryOwnageRefreshDelay("so_registryOwnageRefreshDelay", CVAR_INT, "10000");
CVar so_logCalls("so_logCalls", CVAR_INT, "1");
// The range starts at 1, which leaves out zero and negative delays; the two settings that follow
// start at 1000.
CVar so_dirtySaveDelay("so_dirtySaveDelay", "60000", 1, kMax);
CVar so_suicideDelay("so_suicideDelay", "30000", 1000, kMax);
CVar so_loadingTimeout("so_loadingTimeout", "60000", 1000, kMax);
CVar so_loadingQueueLimit("so_loadingQueueLimit", "16384", 1, kMax);
// Zero lies within this range, while the burst that goes with it starts at 1.
CVar so_peerLoadRate("so_peerLoadRate", "20", 0, kMax);
CVar so_peerLoadBurst("so_peerLoadBurst", "200", 1, kMax);
CVar so_lowDirtynessThreashhold("so_lowDirtynessThreashhold", CVAR_FLOAT, "0.125");
CVar so_lowDirtynessSaveDelayMul("so_lowDirtynessSaveDelayMul", CVAR_FLOAT, "10");
CVar so_traceTimers("so_traceTimers", CVAR_INT, "0");
CVar so_timerDeviateCf("so_timerDeviateCf", CVAR_FLOAT, "0.15");
CVar so_makecallProfThreshold("so_makecallProfThreshold", CVAR_FLOAT, "10", 0, &OnProfThresholdChanged);
CVar so_debugStates("so_debugStates", CVAR_INT, "0");
CVar cl_debugLogSoReplicaLoadingTime("cl_debugLogSoReplicaLoadingTime", "0", 0, 1);
CVar so_debugDirtyness("so_debugDirtyness", CVAR_INT, "0");

CVar user_dbgSaveSuffix("user_dbgSaveSuffix", CVAR_STRING, "");
CVar user_dbgSaveSkip("user_dbgSaveSkip", CVAR_INT, "0");

// In milliseconds. This is the period while a leader is known; without one the client uses a
// quarter, so the default 3000 becomes 750.
CVar soReg_hbInterval("soReg_hbInterval", CVAR_INT, "3000");
CVar soReg_verbosity("soReg_verbosity", CVAR_INT, "1");
// No callback is attached, so a new text takes effect when CL_SORegistry::ApplyOwnFilter next
// reads it.
CVar soReg_ownFilter("soReg_ownFilter", CVAR_STRING, "");

namespace {

// Settings of the object classes built into the module; flag bits 0x200, 0x400 and 0x1000 are theirs.
CVar clan_minRequiredActivityPoints("clan_minRequiredActivityPoints", CVAR_STRING, "35000;75000;250000;450000;800000",
                                    0x600);
// 0x1600 combines all three bits, 0x1000 + 0x400 + 0x200, while the 0x600 of other entries leaves
// out 0x1000. The day is kept as text in UTC form, so its reader has to parse it.
CVar clanWars_firstDay("clanWars_firstDay", CVAR_STRING, "2016-09-17T00:00:00Z", 0x1600);
CVar clanWars_curDaysOffset("clanWars_curDaysOffset", CVAR_INT, "0", 0x1600);
CVar clanWars_noDecaySeasons("clanWars_noDecaySeasons", CVAR_STRING, "", 0x600);
CVar clanPvp_firstDay("clanPvp_firstDay", CVAR_STRING, "2016-09-17T00:00:00Z", 0x1600);
CVar clanPvp_curDaysOffset("clanPvp_curDaysOffset", CVAR_INT, "0", 0x1600);
CVar pveLeviathan_firstDay("pveLeviathan_firstDay", CVAR_STRING, "2016-09-17T00:00:00Z", 0x1600);
CVar pveLeviathan_curDaysOffset("pveLeviathan_curDaysOffset", CVAR_INT, "0", 0x1600);
// The bounds 0 and 1 make this an on/off switch, here on by default.
CVar clan_leaderCanLeaveLast("clan_leaderCanLeaveLast", "1", 0, 1, 0x600);
CVar clanWars_enableLeadeboards("clanWars_enableLeadeboards", "1", 0, 1, 0x600);
// 0x1200 is 0x1000 + 0x200, without the 0x400 that the neighbouring switches carry.
CVar clanWars_coeffDelta("clanWars_coeffDelta", CVAR_FLOAT, "50", 0x1200);
CVar clanWars_minRatingCoeff("clanWars_minRatingCoeff", CVAR_FLOAT, "100", 0x1200);
CVar clanWars_opponentBanByBattles("clanWars_opponentBanByBattles", CVAR_INT, "10", 0x200);
CVar clanWars_opponentBanByTime("clanWars_opponentBanByTime", CVAR_INT, "3600", 0x200);
CVar clanPvp_enableLeadeboards("clanPvp_enableLeadeboards", "1", 0, 1, 0x600);
CVar pveLeviathan_enableLeadeboards("pveLeviathan_enableLeadeboards", "1", 0, 1, 0x600);
CVar clan_maxJoinRequests("clan_maxJoinRequests", CVAR_INT, "128", 0x200);
CVar clan_joinReqDuration("clan_joinReqDuration", CVAR_INT, "172800", 0x600);
CVar clan_pvpBestBattlesCount("clan_pvpBestBattlesCount", CVAR_INT, "5", 0x200);
CVar clan_pveLeviathanBestBattlesCount("clan_pveLeviathanBestBattlesCount", CVAR_INT, "5", 0x200);
CVar clan_leaderOfflineReelection("clan_leaderOfflineReelection", CVAR_INT, "15", 0x600);
CVar clan_damageToActivityPoints("clan_damageToActivityPoints", CVAR_INT, "1000", 0x600);
CVar clan_clanPvpRewardLockoutTime("clan_clanPvpRewardLockoutTime", CVAR_INT, "604800", 0x1600);
CVar clan_clanPvpUnlockRewardOnSeasonEnd("clan_clanPvpUnlockRewardOnSeasonEnd", "0", 0, 1, 0x1600);
// The quoted name has a dot, which a C++ identifier cannot hold, so the variable uses an
// underscore; settings have to spell the dotted form.
CVar Clan_RestrictCrossPlatformMembers("Clan.RestrictCrossPlatformMembers", "0", 0, 1, 0x200);

CVar user_maxFriends("user_maxFriends", CVAR_INT, "200", 0x200);
CVar user_maxBlackList("user_maxBlackList", CVAR_INT, "200", 0x200);
CVar user_allowCheats("user_allowCheats", "0", 0, 1, 0x200);
CVar User_BramorStoreServerPlatform("User.BramorStoreServerPlatform", CVAR_STRING, "None", 0x200);
CVar Chat_ServerSideFilterForAuthor("Chat.ServerSideFilterForAuthor", "0", 0, 1, 0x600);
// The upper bound of 99 keeps the value below 100.
CVar ah_fee("ah_fee", "10", 0, 99, 0x600);
CVar ah_minSellPrice("ah_minSellPrice", "2", 1, kMax, 0x600);
// The range starts at 2, one above the lowest value of ah_minSellPrice, so even the smallest
// maximum lies over the smallest minimum.
CVar ah_maxSellPrice("ah_maxSellPrice", "9999999", 2, kMax, 0x600);
CVar AuctionHouse_UseName("AuctionHouse.UseName", CVAR_STRING, "AUTO");
// Carries 0x1000 alone, as does the address below.
CVar sv_amazonPublicIpMode("sv_amazonPublicIpMode", CVAR_INT, "0", 0x1000);
// The link-local instance-metadata address of the cloud host.
CVar sv_amazonPublicIpURL("sv_amazonPublicIpURL", CVAR_STRING, "http://169.254.169.254/latest/meta-data/public-ipv4",
                          0x1000);
CVar sv_debugTeambuilding("sv_debugTeambuilding", "0", 0, 1, 0x1200);

}  // namespace
