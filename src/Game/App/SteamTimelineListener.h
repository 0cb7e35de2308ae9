// Marks battles on the store platform's timeline: a game phase from the start of a level to the start
// of the next load, and the loading-screen mode while a loading screen shows. One instance, made by
// the Steam start-up and destroyed by its stop; a second one while one lives is a broken invariant
// (trap). It listens on the process-wide dispatcher; without a timeline interface it does nothing.
// Main thread only.
#pragma once
#include "Core/Events/Event.h"
#include "Core/Events/EventDispatcher.h"

// What the timeline shows of the battle being played; the game modes fill it.
struct TimelineBattle {
  const char* mode = "";
  const char* map = "";
  bool reachedResult = false;
};
// False when no battle is known.
using TimelineBattleSource = bool (*)(TimelineBattle& out);

class SteamTimelineListener final : public IEventListener {
 public:
  static constexpr u32 kEventTypes[3] = {EVENT_LEVEL_STARTED, EVENT_LEVEL_LOAD_BEGIN, EVENT_NOTIFY};
  static constexpr u32 kLoadingScreenMode = 4;

  // From the small-object pool, recorded as the instance and subscribed.
  static SteamTimelineListener* Create();
  static void Destroy(SteamTimelineListener* listener);
  static SteamTimelineListener* Instance();
  static void SetBattleSource(TimelineBattleSource source);

  ~SteamTimelineListener() override;
  void OnEvent(const Event& event) override;
  void Subscribe();
  void Unsubscribe();
  // The dispatcher it is subscribed with; null when it is not.
  EventDispatcher* Dispatcher() const { return m_dispatcher; }

 private:
  SteamTimelineListener() = default;

  EventDispatcher* m_dispatcher = nullptr;
};
