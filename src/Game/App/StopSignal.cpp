/*
 * Turns SIGTERM and SIGINT into a flag that the program polls through Requested(), and puts the
 * previous handlers back in Remove().
 */
#include "Game/App/StopSignal.h"

#include <signal.h>
#include <unistd.h>

namespace StopSignal {
namespace {
volatile sig_atomic_t g_requested = 0;
bool g_installed = false;
struct sigaction g_oldTerm = {}, g_oldInt = {};

// Runs in signal context, so it only touches a sig_atomic_t or calls _exit, which skips exit
// handlers and is async-signal-safe.
void OnSignal(int) {
  if (g_requested) _exit(143);  // the second: at once
  g_requested = 1;
}
}  // namespace

void Install() {
  if (g_installed) return;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, &g_oldTerm);
  sigaction(SIGINT, &action, &g_oldInt);
  g_installed = true;
}

void Remove() {
  if (!g_installed) return;
  sigaction(SIGTERM, &g_oldTerm, nullptr);
  sigaction(SIGINT, &g_oldInt, nullptr);
  g_installed = false;
}

bool Requested() { return g_requested != 0; }
void SetRequested(bool requested) { g_requested = requested ? 1 : 0; }

}  // namespace StopSignal
