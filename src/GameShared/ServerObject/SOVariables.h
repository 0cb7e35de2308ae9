// Console variables of the server-object module. The framework's and the registry client's are named
// here for their readers; the settings of the object classes built into the module (clans, users,
// chat, auction house, dedicated server) are found by name (`CVar::Find`) until their code moves in.
#pragma once
#include "Core/Console/CVar.h"

// string, "": the circuit name at the front of formatted server-object ids; a change applies at once.
extern CVar sv_circuit;
// string, "": the file holding the key that log-in tokens are checked with (AuthTokenSigning.h); a
// change loads it at once, and a file that cannot be used keeps the old key and setting.
extern CVar so_authTokenKeyFile;

extern CVar so_debugGhosting;
extern CVar so_debugReplicas;
extern CVar so_debugClientNotifications;
extern CVar so_debugCNFilter;
extern CVar so_debugSendDelay;
extern CVar so_debugSendDelayFilter;
extern CVar so_loadingRetryDelay;  // seconds
extern CVar so_partialReplication;
extern CVar so_loadTimings;
extern CVar so_extendedPopLogs;
extern CVar so_collectReplicaStats;
extern CVar so_collectSOCallStats;
extern CVar so_registryOwnageRefreshDelay;  // milliseconds
extern CVar so_logCalls;
extern CVar so_dirtySaveDelay;  // milliseconds, 1 or more
extern CVar so_suicideDelay;    // milliseconds, 1000 or more
extern CVar so_loadingTimeout;  // milliseconds, 1000 or more
// int, 16384 (1 or more): objects at most in a node's loading queue; a new object beyond it is not made
// (its caller is answered SERVER_UNAVAILABLE), so a flood of asks cannot queue loads without bound.
extern CVar so_loadingQueueLimit;
// int, 20 (0 or more): loads a second that one client link may cause (objects it calls or ghosts that
// are not here yet); int, 200 (1 or more): the budget a link starts with and refills up to.
extern CVar so_peerLoadRate;
extern CVar so_peerLoadBurst;
extern CVar so_lowDirtynessThreashhold;
extern CVar so_lowDirtynessSaveDelayMul;
extern CVar so_traceTimers;
extern CVar so_timerDeviateCf;
extern CVar so_makecallProfThreshold;  // milliseconds; the call profiler keeps the value
extern CVar so_debugStates;
extern CVar so_debugDirtyness;
// int 0..1, 0: the client container logs how long each full ghost took from request to replica.
extern CVar cl_debugLogSoReplicaLoadingTime;

extern CVar soReg_hbInterval;  // milliseconds
extern CVar soReg_verbosity;
extern CVar soReg_ownFilter;  // read at each heartbeat

// The client's stub files (developer runs): the suffix of their names, and 1 to leave them unwritten.
extern CVar user_dbgSaveSuffix;
extern CVar user_dbgSaveSkip;

// The call profiler's threshold in milliseconds, as the last accepted change of
// so_makecallProfThreshold left it.
float SOMakeCallProfThresholdMs();
