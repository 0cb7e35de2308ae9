// The dedicated server's stop signals (SIGTERM, SIGINT): the first asks the server to end its battle
// through the rules, tell its clients and quit with 0; a second one while that runs ends the process
// at once (exit 143), as an operator who sends it twice expects.
#pragma once

namespace StopSignal {
void Install();
void Remove();
bool Requested();
// For tests: as if a signal had come, or none.
void SetRequested(bool requested);
}  // namespace StopSignal
