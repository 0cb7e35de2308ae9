/*
 * Records a dispatched quit event in a file-local state that the main loop can poll.
 */
#include "Core/Events/QuitState.h"

#include "Core/Events/EventDispatcher.h"

namespace {
QuitState g_quit;

struct QuitListener final : IEventListener {
  void OnEvent(const Event& event) override {
    if (event.Type() != EVENT_QUIT) return;
    g_quit.requested = true;
    g_quit.exitCode = event.Payload();
  }
};
QuitListener g_listener;

// Subscribes before the entry point runs.
struct AutoInstall {
  // Works during static initialisation because Instance() constructs the dispatcher on demand,
  // whatever the order of the modules.
  AutoInstall() { InstallQuitListener(); }
} g_autoInstall;
}  // namespace

const QuitState& GetQuitState() { return g_quit; }
void ResetQuitState() { g_quit = QuitState(); }
void InstallQuitListener() { EventDispatcher::Instance().Subscribe(&g_listener, EVENT_QUIT); }
