/*
 * Translates level events into calls on the store's timeline. Create builds the single listener
 * and subscribes it to the dispatcher; OnEvent then asks the installed battle source for the
 * current battle and opens, labels or closes a game phase. Destroy undoes both steps through the
 * destructor.
 */
#include "Game/App/SteamTimelineListener.h"

#include <new>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"
#include "Game/App/StorePlatform.h"

namespace {
SteamTimelineListener* s_instance = nullptr;
TimelineBattleSource s_battleSource = nullptr;
}  // namespace

SteamTimelineListener* SteamTimelineListener::Create() {
  CORE_CHECK(s_instance == nullptr);
  void* block = GlobalHeap::AllocSmall(sizeof(SteamTimelineListener));
  SteamTimelineListener* listener = new (block) SteamTimelineListener();
  s_instance = listener;
  listener->Subscribe();
  return listener;
}

void SteamTimelineListener::Destroy(SteamTimelineListener* listener) {
  if (listener == nullptr) return;
  // The object was built by placement new in a pool block, so its destructor is called by hand
  // before the block is freed.
  listener->~SteamTimelineListener();
  GlobalHeap::FreeSmall(listener);
}

SteamTimelineListener* SteamTimelineListener::Instance() { return s_instance; }

void SteamTimelineListener::SetBattleSource(TimelineBattleSource source) { s_battleSource = source; }

SteamTimelineListener::~SteamTimelineListener() {
  CORE_CHECK(s_instance == this);
  s_instance = nullptr;
  // Skipped after an explicit Unsubscribe, which has already cleared the pointer.
  if (m_dispatcher != nullptr) Unsubscribe();
}

void SteamTimelineListener::Subscribe() {
  // A refused type is logged by the dispatcher; the others still count.
  EventDispatcher& dispatcher = EventDispatcher::Instance();
  for (u32 type : kEventTypes) dispatcher.Subscribe(this, type);
  m_dispatcher = &dispatcher;
}

void SteamTimelineListener::Unsubscribe() {
  EventDispatcher::Instance().Unsubscribe(this);
  m_dispatcher = nullptr;
}

void SteamTimelineListener::OnEvent(const Event& event) {
  if (!SteamTimeline::Available()) return;
  TimelineBattle battle;
  // Asked afresh for every event; without a source or a battle the phase still starts and ends,
  // but gets no mode, map or "unfinished" tag.
  const bool known = s_battleSource != nullptr && s_battleSource(battle);
  switch (event.Type()) {
    case EVENT_LEVEL_STARTED:
      SteamTimeline::StartGamePhase();
      if (known) {
        SteamTimeline::SetGamePhaseAttribute("mode", battle.mode);
        SteamTimeline::SetGamePhaseAttribute("map", battle.map);
      }
      SteamTimeline::SetGamePhaseAttribute("score", "0");
      break;
    case EVENT_LEVEL_LOAD_BEGIN:
      // Tagged before the phase ends, because a tag applies to the phase in progress.
      if (known && !battle.reachedResult) SteamTimeline::AddGamePhaseTag("unfinished");
      SteamTimeline::EndGamePhase();
      break;
    case EVENT_NOTIFY: SteamTimeline::SetGameMode(kLoadingScreenMode); break;
    default: break;
  }
}
