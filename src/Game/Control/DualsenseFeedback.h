// The haptic feedback of a PlayStation 5 pad in its advanced vibration mode: vibration sounds on the
// haptics sound system (RumbleInstanceList), routed to the left and right actuators by the direction of
// the event as the feeling entity faces it.
//
// - One-shot events (`DualsenseFeedbackEvent`) play once; a burst of repeats within the definition's
//   `continuousTime` fades linearly to nothing over `adaptationTime` from its first event.
// - Continuous rumbles (`DualsenseContinuousRumble`) loop while their requester refreshes them every
//   think and stop `continuousTime` (0.1 s when 0) after the last refresh, when their filter bit is
//   cleared or when their adaptation ends.
// Definitions come from the feedback table (`DualsenseFeedbackDefs`, filled by the game data's loader
// of "gamedata/dualsense_feedback_events.xml"); a category's volume variable scales its levels.
//
// One player per game logic, created disabled; the level reset resets and enables it. Times are
// seconds of game time. Main thread only; nothing allocates per request.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"

class EngineEntity;
class RumbleSystem;

enum DualsenseFeedbackEvent : u32 {
  DS_CAR_ON_COLLISION = 0,
  DS_CAR_ON_LANDING = 1,
  DS_CAR_ON_BREAKABLE_HIT = 2,
  DS_CAR_ON_HIT = 3,
  DS_CAR_ON_BLAST = 4,
  DS_CAR_ON_STUN = 5,
  DS_CAR_ON_DESTROY = 6,
  DS_CAR_ON_PART_DETACH = 7,
  DS_CAR_ON_ENTER_WATER = 8,
  DS_CAR_ON_LEG_STEP = 9,
  DS_UI_CURSOR_ENTER = 10,
  DS_UI_ON_MATCH_FOUND = 11,
  DS_UI_ON_BRIEFING_WINDOW = 12,
  DS_SKILL_ON_DEPLOY = 13,
  DS_SKILL_ON_COUPLE = 14,
  DS_WEAPON_ON_SPEAR_EXPLODE = 15,
  DS_EVENT_COUNT = 16,
};

// The same numbers as the car's continuous channels (RumbleSystem.h).
enum DualsenseContinuousRumble : u32 {
  DS_RUMBLE_CROSSING_WATER = 0,
  DS_RUMBLE_TOUCHING_ACID = 1,
  DS_RUMBLE_SCRATCHING = 2,
  DS_RUMBLE_GEYSER_LIFTING_UP = 3,
  DS_RUMBLE_TOUCHING_BURNING_AREA = 4,
  DS_RUMBLE_WHEELS_MOVING = 5,
  DS_RUMBLE_TRACKS_MOVING = 6,
  DS_RUMBLE_HOVERS_MOVING = 7,
  DS_RUMBLE_WHEELS_BRAKING = 8,
  DS_RUMBLE_TRACKS_BRAKING = 9,
  DS_RUMBLE_BEING_SAWN = 10,
  DS_RUMBLE_BEING_LASERED = 11,
  DS_RUMBLE_BEING_STRUCK = 12,
  DS_RUMBLE_TOUCHING_FROST_AREA = 13,
  DS_RUMBLE_COUNT = 14,
};

enum DualsenseSettingCategory : u32 {
  DS_CATEGORY_MOVEMENT = 1,
  DS_CATEGORY_SHOOTING = 2,
  DS_CATEGORY_COLLISIONS = 3,
  DS_CATEGORY_EXPLOSIONS = 4,
  DS_CATEGORY_HITS = 5,
  DS_CATEGORY_UI_EVENTS = 6,
};

const char* DualsenseFeedbackEventName(u32 type);
const char* DualsenseContinuousRumbleName(u32 type);

struct DualsenseFeedbackDef {
  u32 vibrationPath = 0;  // interned name, 0 none
  f32 forceMult = 1.0f;   // 0 disables the entry
  f32 adaptationTime = 0.0f;  // s, 0 no adaptation
  f32 continuousTime = 0.0f;  // s
  bool canBePermanent = false;
  u32 settingCategory = 0;
};

// One definition per one-shot event and per continuous rumble, in enumeration order.
struct DualsenseFeedbackDefs {
  DualsenseFeedbackDef events[DS_EVENT_COUNT];
  DualsenseFeedbackDef rumbles[DS_RUMBLE_COUNT];
  static DualsenseFeedbackDefs& Get();
};

// The table's loader (one of the gameplay definition set's): every record back to its defaults, then
// "gamedata/dualsense_feedback_events.xml" read into it. The file: `DualsenseFeedbackEvents` (the first),
// its first `OneShotDualsenseFeedback` and first `ContinuousDualsenseFeedback`, in each one element per
// event named as the event (the first of a name counts; others are ignored), with the optional
// attributes `vibrationPath`, `forceMult`, `continuousTime`, `adaptationTime`, `canBePermanent` and
// `settingCategory` ("movement" 1 … "uiEvents" 6, exact; anything else 0). A missing file keeps the
// defaults. A load asked for while one runs is refused with a warning.
class XmlDocument;
void LoadDualsenseFeedbackEvents();
void ReadDualsenseFeedbackEvents(bool success, const XmlDocument& document);
bool DualsenseFeedbackEventsLoaded();
// True when the last load read a table from the file (a missing or rootless file leaves the defaults).
bool DualsenseFeedbackEventsFromFile();

struct DualsenseEventRequest {
  u32 type = 0;
  u32 channelMask = 1;
  Vec3 position;  // world position, or with no entity the direction in the entity's frame
  f32 strength = 1.0f;
  const EngineEntity* entity = nullptr;
  u32 vibrationPath = 0;  // 0: the definition's
};

struct DualsenseRumbleRequest {
  f32 pitch = 1.0f;
  Vec3 position;
  const EngineEntity* entity = nullptr;
  u32 channelMask = 1;
  u32 vibrationPath = 0;
};

struct DualsenseRumbleSlot {
  DualsenseRumbleRequest request;
  i32 instance = -1;
  f64 endTime = 0.0;
  f64 adaptationEnd = 0.0;
  f32 left = 0.0f, right = 0.0f;
  f32 adaptation = 0.0f;
  bool permanent = false;
  // Stops the sound at once; the slot returns to its initial state.
  void Stop();
};

struct DualsenseEventRecord {
  u32 type = 0;
  f32 left = 0.0f, right = 0.0f;  // before the category volume
  f64 expiry = 0.0;
  f32 direction[2] = {0.0f, 0.0f};
};

// The actuator weights of a direction (x, z) in the feeling entity's frame.
struct DualsenseBalance {
  f32 left = 0.5f, right = 0.5f;
  f32 x = 0.0f, z = 0.0f;
};
DualsenseBalance DualsenseBalanceOf(const Vec3& position, const EngineEntity* entity);

class DualsenseFeedbackPlayer : public GlobalSystem<DualsenseFeedbackPlayer> {
 public:
  static constexpr f64 kRecordSeconds = 15.0;
  static constexpr f64 kDefaultContinuousSeconds = 0.1;

  void PlayEvent(const DualsenseEventRequest& request, f64 now);
  void PlayRumble(const DualsenseRumbleRequest& request, u32 type, f64 now);
  void StopRumble(u32 type);
  void StopAllRumbles();
  void Update(f64 now);
  // Every slot stopped, the filters all on, no adaptation and no record; disabled.
  void Reset();
  static f32 CategoryVolume(u32 category);
  // The pad can play: the active PlayStation pad has a handle, is connected and is a DualSense pad in
  // its advanced vibration mode, the haptics sound system runs and `Sound.Dualsense.RumblesEnable` is on.
  static bool Available();
  // The debug window while `Feedback.Dualsense.Debug` is on (drawn by Update).
  void DrawDebugWindow();

  bool enabled = false;
  u32 eventFilter = 0xFFFFFFFFu;
  u32 rumbleFilter = 0xFFFFFFFFu;
  // The global playback channel: 1 in normal play, 2 while a cinematic plays.
  u32 playbackChannel = 1;
  DualsenseRumbleSlot slots[DS_RUMBLE_COUNT];
  struct Adaptation {
    f64 adaptationEnd = 0.0;
    f64 windowEnd = 0.0;
  } adaptation[DS_EVENT_COUNT];
  InlineVector<DualsenseEventRecord, 16> lastEvents;
  f64 now = 0.0;  // the time of the last update, for the window
};

// The frame's feedback requests of the rumble system (one-shot kinds, refreshed and stopped continuous
// channels) played on the pad; before the rumble system ends its frame.
void PlayRumbleSystemFrame(const RumbleSystem& frame, DualsenseFeedbackPlayer& player, f64 now);
