// The program's part in a battle, taken from its command line when the game stage has started:
// - a dedicated server (program kind 3, "-dedicated") opens the battle server on `net_gamePort` with
//   no playing host, installs the dedicated-server services with the address its clients use and
//   loads the level of "-map <levels/maps/name>" (with "-gameplay <name>") as the host's level;
// - "-connect <host:port>" makes a client that joins that server and loads the level it names; with
//   "-scriptedDriver" a fixed round of car commands (forward, turns, fire, reverse) stands in for the
//   player, run through the console as key bindings run them, so they reach the local slot's
//   controller and its control states as keys would.
// Neither: the program shows its main menu.
//
// While the level of a battle runs, the run's figures are kept: the server's ticks (the frame
// handler's work, without the frame cap's wait) with their largest and mean duration, and per
// client the snapshot chunks sent, acknowledged and their bytes, the datagram bytes each way and the
// control states (a client: sent and acknowledged; the server: the newest received).
// A server started with "-battleTime <seconds>" ends the run after that much game time of its level:
// it logs the figures, ends every client's connection with GAME_FINISHED, waits (at most
// kEndGrace seconds) for the sessions to close and quits with 0. A client logs its figures when its
// connection ends and quits (OnClientDisconnected).
//
// The figures are log lines "battle run: ..." of name-value pairs (one per client, one for the
// server), which scripts/run-battle.sh reads from the logs. Main thread only.
#pragma once
#include "Core/Base/Types.h"

namespace BattleRun {
constexpr f64 kEndGrace = 6.0;
// A server frame's budget: the run's frame cap of 30 frames a second ("-tickBudget <ms>" sets another).
constexpr f64 kTickBudget = 1.0 / 30.0;
// Under a battle mode: how long past the battle time the rules may take to end the battle (the finish
// and the debriefing wait) before the run gives up on them.
constexpr f64 kRulesGrace = 40.0;
// A server told to stop (SIGTERM, SIGINT) ends the battle through the rules, and waits at most this
// long for them to finalise it before it lets its clients go with GAME_SHUTDOWN and quits with 0.
constexpr f64 kStopGrace = 10.0;

// Takes the role named on the command line; false when none is named (the caller loads the main
// menu). A role that cannot start is logged as an ERROR and the program quits with 1.
bool Start();
// At the end of each frame with the frame handler's duration in seconds.
void OnFrameEnd(f64 frameSeconds);
// A client's battle connection ended (before its record is emptied): it logs its figures and, when it
// took its role from "-connect", quits: 0 when the server finished the game after the client played,
// 1 for any other end.
void OnClientDisconnected(u32 reason);
// Logs the figures kept so far (once per run; later calls log nothing).
void LogFigures();
// Forgets the run (figures, role and the services it installed); the game stage's shutdown.
void Stop();

struct TickFigures {
  u64 ticks = 0;
  f64 largest = 0.0;  // seconds
  f64 sum = 0.0;
  f64 Mean() const { return ticks ? sum / f64(ticks) : 0.0; }
};
const TickFigures& Ticks();
// The game time the current level has run, in seconds (0 before a battle level starts).
f64 LevelGameTime();
}  // namespace BattleRun
