// The DualSense haptic feedback player (see DualsenseFeedback.h).
#include "Game/Control/DualsenseFeedback.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Input/GamepadPads.h"
#include "Engine/Sound/RumbleInstanceList.h"
#include "Engine/UI/ImGui.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/RumbleSystem.h"

namespace {
constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kMinWeight = 0.1f;  // one-shot weights below it are dropped
// Caps each side of a one-shot before the fade and the category volume are applied.
constexpr f32 kMaxLevel = 2.0f;

// Indexed by DualsenseFeedbackEvent, so the order must follow the enumeration. The strings serve
// both as the XML element names and as the labels in the debug window.
const char* const kEventNames[DS_EVENT_COUNT] = {
    "carOnCollision", "carOnLanding",  "carOnBreakableHit", "carOnHit",         "carOnBlast",
    "carOnStun",      "carOnDestroy",  "carOnPartDetach",   "carOnEnterWater",  "carOnLegStep",
    "uiCursorEnter",  "uiOnMatchFound", "uiOnBriefingWindow", "skillOnDeploy", "skillOnCouple",
    "weaponOnSpearExplode"};
const char* const kRumbleNames[DS_RUMBLE_COUNT] = {
    "crossingWater", "touchingAcid",  "scratching",    "geyserLiftingUp", "touchingBurningArea",
    "wheelsMoving",  "tracksMoving",  "hoversMoving",  "wheelsBraking",   "tracksBraking",
    "beingSawn",     "beingLasered",  "beingStruck",   "touchingFrostArea"};

// Needs both the console variable and the definition's own flag; a permanent entry skips
// adaptation and plays at full strength.
bool Permanent(const DualsenseFeedbackDef& d) { return Feedback_Dualsense_MovementPermanent.Int() != 0 && d.canBePermanent; }
}  // namespace

const char* DualsenseFeedbackEventName(u32 type) { return type < DS_EVENT_COUNT ? kEventNames[type] : ""; }
const char* DualsenseContinuousRumbleName(u32 type) { return type < DS_RUMBLE_COUNT ? kRumbleNames[type] : ""; }

DualsenseFeedbackDefs& DualsenseFeedbackDefs::Get() {
  static DualsenseFeedbackDefs s_defs;
  return s_defs;
}

namespace {
// The loaded flag publishes the definition table: it is stored with release after the table is
// written and read with acquire. The loading flag only keeps two loads from overlapping.
std::atomic<bool> s_feedbackLoaded{false};
std::atomic<bool> s_feedbackLoading{false};
std::atomic<bool> s_feedbackFromFile{false};

void ReadFeedbackGroup(const XmlNode& group, const char* const* names, u32 count, DualsenseFeedbackDef* defs) {
  static const char* const kCategories[] = {"movement", "shooting", "collisions", "explosions", "hits", "uiEvents"};
  if (!group) return;
  for (u32 i = 0; i < count; ++i) {
    // An entry without an element keeps the defaults, whose empty path gives it no sound of its
    // own.
    const XmlNode e = group.Child(names[i]);
    if (!e) continue;
    DualsenseFeedbackDef& d = defs[i];
    const char* path = e.GetAttribute("vibrationPath");
    d.vibrationPath = *path ? NameTable::Intern(StringView(path)) : 0;
    d.forceMult = e.GetFloatAttribute("forceMult", 1.0f);
    d.continuousTime = e.GetFloatAttribute("continuousTime", 0.0f);
    d.adaptationTime = e.GetFloatAttribute("adaptationTime", 0.0f);
    d.canBePermanent = e.GetBoolAttribute("canBePermanent", false);
    d.settingCategory = 0;
    const char* category = e.GetAttribute("settingCategory");
    // The position in kCategories plus one is the DualsenseSettingCategory value: "hits" is at
    // index 4 and becomes 5. An unknown name stays 0, for which CategoryVolume returns 1.
    for (u32 c = 0; c < 6; ++c)
      if (std::strcmp(category, kCategories[c]) == 0) d.settingCategory = c + 1;
  }
}
}  // namespace

void LoadDualsenseFeedbackEvents() {
  // The exchange returns the previous value, so of two overlapping calls just one sees false and
  // goes on.
  if (s_feedbackLoading.exchange(true)) {
    CORE_LOG(LOG_WARNING, "LoadDualsenseFeedbackEvents: a load is running; this one is refused");
    return;
  }
  s_feedbackLoaded.store(false, std::memory_order_release);
  XmlDocument document;
  const bool ok = document.LoadFile(StringView("gamedata/dualsense_feedback_events.xml"));
  if (!ok) CORE_LOG(LOG_WARNING, "DualsenseFeedback: cannot read 'gamedata/dualsense_feedback_events.xml'");
  // Called even when the file could not be read, so that the old definitions are still cleared and
  // the table is marked as loaded with its defaults.
  ReadDualsenseFeedbackEvents(ok, document);
  s_feedbackLoading.store(false);
}

void ReadDualsenseFeedbackEvents(bool success, const XmlDocument& document) {
  DualsenseFeedbackDefs& defs = DualsenseFeedbackDefs::Get();
  // The whole table is reset first; otherwise entries missing from the new document would keep
  // values from an earlier load.
  defs = DualsenseFeedbackDefs();
  const XmlNode root = success ? document.Child("DualsenseFeedbackEvents") : XmlNode();
  s_feedbackFromFile.store(static_cast<bool>(root), std::memory_order_release);
  if (root) {
    ReadFeedbackGroup(root.Child("OneShotDualsenseFeedback"), kEventNames, DS_EVENT_COUNT, defs.events);
    ReadFeedbackGroup(root.Child("ContinuousDualsenseFeedback"), kRumbleNames, DS_RUMBLE_COUNT, defs.rumbles);
  }
  s_feedbackLoaded.store(true, std::memory_order_release);
}

bool DualsenseFeedbackEventsLoaded() { return s_feedbackLoaded.load(std::memory_order_acquire); }
bool DualsenseFeedbackEventsFromFile() { return s_feedbackFromFile.load(std::memory_order_acquire); }

DualsenseBalance DualsenseBalanceOf(const Vec3& position, const EngineEntity* entity) {
  Vec3 v = position;
  if (entity) {
    const Transform& t = entity->GetTransform();
    // A level frame: third axis opposite to the facing direction, second the world up axis.
    const Vec3 facing = t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
    Vec3 back(-facing.x, 0.0f, -facing.z);
    const f32 length = std::sqrt(back.x * back.x + back.z * back.z);
    // An entity facing straight up or down has no horizontal facing, so a fixed axis stands in and
    // the division by zero is avoided.
    back = length > 1e-6f ? Vec3(back.x / length, 0.0f, back.z / length) : Vec3(0.0f, 0.0f, 1.0f);
    const Vec3 right(back.z, 0.0f, -back.x);  // up × back
    const Vec3 d = t.position - position;
    v = Vec3(d.x * right.x + d.z * right.z, d.y, d.x * back.x + d.z * back.z);
  }
  DualsenseBalance b;
  b.x = v.x;
  b.z = v.z;
  // The signed angle between (x, |z|) and (0, 1): ahead and behind both give 0.
  const f32 len = std::sqrt(v.x * v.x + v.z * v.z);
  f32 h = 0.0f;
  // A direction with no horizontal part keeps h at 0 and so weighs both sides equally.
  if (len >= 1e-6f) {
    // Rounding may push the ratio just past 1, where acos would return NaN.
    const f32 dot = std::clamp(std::fabs(v.z) / len, -1.0f, 1.0f);
    h = std::acos(dot);
    if (v.x < 0.0f) h = -h;
  }
  // h lies within ±π/2, so both weights stay in 0..1 and add up to 1. For v = (1, 0, 1), h is π/4,
  // which gives left 0.25 and right 0.75; for (0, 0, 1) both are 0.5.
  b.left = (kPi * 0.5f - h) / kPi;
  b.right = h / kPi + 0.5f;
  return b;
}

f32 DualsenseFeedbackPlayer::CategoryVolume(u32 category) {
  switch (category) {
    case DS_CATEGORY_MOVEMENT: return Sound_Dualsense_MovementRumblesVolume.Float();
    case DS_CATEGORY_SHOOTING: return Sound_Dualsense_WeaponVolume.Float();
    case DS_CATEGORY_COLLISIONS: return Feedback_Dualsense_CollisionsVolume.Float();
    case DS_CATEGORY_EXPLOSIONS: return Feedback_Dualsense_ExplosionsVolume.Float();
    case DS_CATEGORY_HITS: return Feedback_Dualsense_HitsVolume.Float();
    case DS_CATEGORY_UI_EVENTS: return Sound_Dualsense_UiVolume.Float();
    default: return 1.0f;
  }
}

bool DualsenseFeedbackPlayer::Available() {
  const GamepadPads* pads = GamepadPads::Get();
  if (!pads) return false;
  // A DualSense pad in its advanced vibration mode reports state 1 with output mode 2.
  const GamepadPads::PlayStationPad pad = pads->ActivePlayStationPad();
  return pad.hasHandle && pad.connected && pad.state == 1 && pad.outputMode == 2 &&
         RumbleInstanceList::Get().Running() && Sound_Dualsense_RumblesEnable.Int() != 0;
}

void DualsenseFeedbackPlayer::PlayEvent(const DualsenseEventRequest& r, f64 t) {
  // The range test comes first because the type is then used as a shift count and an array index.
  // An event refused here leaves the adaptation state alone.
  if (r.type >= DS_EVENT_COUNT || !(r.channelMask & playbackChannel) || !(eventFilter & (1u << r.type))) return;
  const DualsenseFeedbackDef& d = DualsenseFeedbackDefs::Get().events[r.type];
  if ((d.vibrationPath == 0 && r.vibrationPath == 0) || d.forceMult == 0.0f) return;
  f32 fade = 1.0f;
  // With continuousTime 0.5 and adaptationTime 2, an event at 10.0 sets the window end to 10.5 and
  // the fade end to 12.0 and plays at 1. A repeat at 10.4 moves the window to 10.9 and plays at
  // (12.0 - 10.4) / 2 = 0.8. Faded-out repeats still extend the window, so the burst restarts only
  // after a gap of at least 0.5 s.
  if (d.adaptationTime != 0.0f && !Permanent(d)) {
    Adaptation& a = adaptation[r.type];
    const f64 oldWindowEnd = a.windowEnd;
    a.windowEnd = t + d.continuousTime;
    // No repeat within the last window: a new burst starts at full strength.
    if (t >= oldWindowEnd) a.adaptationEnd = t + d.adaptationTime;
    fade = static_cast<f32>(std::max(a.adaptationEnd - t, 0.0)) / d.adaptationTime;
    if (fade <= 0.0f) return;
  }
  const f32 volume = CategoryVolume(d.settingCategory);
  // Tested after the adaptation step, so events that go unheard because of volume or pad state
  // still count towards the burst.
  if (volume == 0.0f || !Available()) return;
  RumbleInstanceList& list = RumbleInstanceList::Get();
  const i32 instance = list.Add(r.vibrationPath ? r.vibrationPath : d.vibrationPath, false);
  if (instance < 0) return;
  const DualsenseBalance b = DualsenseBalanceOf(r.position, r.entity);
  const f32 rawLeft = b.left < kMinWeight ? 0.0f : b.left;
  const f32 rawRight = b.right < kMinWeight ? 0.0f : b.right;
  const f32 k = d.forceMult * r.strength;
  // The cap comes before the fade so that strong events fade too: a weight of 0.75 times 4 is 3,
  // capped to 2, and at fade 0.5 gives 1. Fading first would give 1.5.
  const f32 left = std::min(rawLeft * k, kMaxLevel) * fade;
  const f32 right = std::min(rawRight * k, kMaxLevel) * fade;
  if (Feedback_Dualsense_Debug.Int() != 0) {
    DualsenseEventRecord rec;
    rec.type = r.type;
    rec.left = left;
    rec.right = right;
    rec.expiry = t + kRecordSeconds;
    const f32 sq = b.x * b.x + b.z * b.z;
    // An event without a horizontal direction keeps {0, 0} in its record instead of dividing by
    // zero.
    if (sq > 1e-12f) {
      const f32 inv = 1.0f / std::sqrt(sq);
      rec.direction[0] = b.x * inv;
      rec.direction[1] = b.z * inv;
    }
    lastEvents.PushBack(rec);
  }
  list.SetLevels(instance, left * volume, right * volume);
}

// Starts the loop on the first request and afterwards only refreshes the slot; the levels and
// pitch reach the sound in Update. As the instance is reused, a different path in a later request
// has no effect until the slot has stopped.
void DualsenseFeedbackPlayer::PlayRumble(const DualsenseRumbleRequest& r, u32 type, f64 t) {
  if (type >= DS_RUMBLE_COUNT || !(r.channelMask & playbackChannel)) return;
  const DualsenseFeedbackDef& d = DualsenseFeedbackDefs::Get().rumbles[type];
  // The request's own path does not stand in for a missing definition here.
  if (d.vibrationPath == 0 || d.forceMult == 0.0f) return;
  const f32 volume = CategoryVolume(d.settingCategory);
  // Returning before the slot is touched means a rumble already running is no longer refreshed and
  // ends at its endTime.
  if (volume == 0.0f) return;
  DualsenseRumbleSlot& slot = slots[type];
  const bool fresh = slot.instance < 0;
  if (fresh) {
    if (Available()) slot.instance = RumbleInstanceList::Get().Add(r.vibrationPath ? r.vibrationPath : d.vibrationPath, true);
    if (slot.instance < 0) {
      slot.instance = -1;
      return;
    }
  }
  const DualsenseBalance b = DualsenseBalanceOf(r.position, r.entity);
  slot.request = r;
  // The volume is baked in at each refresh, so a changed volume setting is heard from the next
  // request on. Unlike one-shots, these levels have neither the minimum weight nor the cap.
  slot.left = b.left * d.forceMult * volume;
  slot.right = b.right * d.forceMult * volume;
  slot.endTime = t + (d.continuousTime != 0.0f ? static_cast<f64>(d.continuousTime) : kDefaultContinuousSeconds);
  slot.permanent = Permanent(d);
  // Set only when the loop starts; if refreshes moved it too, a rumble requested on every think
  // would never fade.
  if (fresh && d.adaptationTime != 0.0f && !slot.permanent) slot.adaptationEnd = t + d.adaptationTime;
}

// The reset also clears the adaptation end, so the next request starts a fresh loop at full
// strength. Idle slots come through here as well, with instance -1.
void DualsenseRumbleSlot::Stop() {
  RumbleInstanceList::Get().Stop(instance);
  *this = DualsenseRumbleSlot{};
}

void DualsenseFeedbackPlayer::StopRumble(u32 type) {
  if (type < DS_RUMBLE_COUNT) slots[type].Stop();
}

void DualsenseFeedbackPlayer::StopAllRumbles() {
  for (DualsenseRumbleSlot& s : slots) s.Stop();
}

void DualsenseFeedbackPlayer::Update(f64 t) {
  // `enabled` is tested only here; PlayEvent and PlayRumble do not look at it.
  if (!enabled) return;
  now = t;
  // One-shot sounds that ended free their instances.
  RumbleInstanceList::Get().Update();
  // Walks backwards so that erasing an entry does not shift one that is still to be visited.
  for (u32 i = lastEvents.Size(); i-- > 0;)
    if (lastEvents[i].expiry <= t) lastEvents.Erase(i);
  RumbleInstanceList& list = RumbleInstanceList::Get();
  for (u32 type = 0; type < DS_RUMBLE_COUNT; ++type) {
    DualsenseRumbleSlot& s = slots[type];
    if (s.instance < 0) continue;
    // PlayRumble does not consult rumbleFilter, so a cleared bit takes effect at this point.
    if (t >= s.endTime || !(rumbleFilter & (1u << type))) {
      s.Stop();
      continue;
    }
    const f32 a = DualsenseFeedbackDefs::Get().rumbles[type].adaptationTime;
    // The fade is applied to copies. The slot keeps its unfaded levels, or the factor would
    // compound from one update to the next.
    f32 left = s.left, right = s.right;
    bool levels = true;
    if (a == 0.0f) {
      s.adaptation = 1.0f;
    } else if (t < s.adaptationEnd) {
      // This equals the remaining time divided by a: with a = 2 and 0.5 s left it is (0.5 - 2) / 2
      // + 1 = 0.25.
      s.adaptation = static_cast<f32>((std::max(s.adaptationEnd - t, 0.0) - a) / a) + 1.0f;
      if (s.adaptation > 0.0f) {
        left *= s.adaptation;
        right *= s.adaptation;
      } else {
        s.Stop();
        continue;
      }
    } else {
      // A slot that started out permanent never had its adaptationEnd set and takes this branch;
      // the debug window then shows 0 for it although it plays at full level.
      s.adaptation = 0.0f;
      // A faded slot keeps its last levels while it is refreshed; a permanent one plays at full.
      levels = s.permanent;
    }
    if (!levels) continue;
    list.SetLevels(s.instance, left, right);
    list.SetPitch(s.instance, s.request.pitch);
  }
  // Drawn last, so the window shows the slot values just computed.
  DrawDebugWindow();
}

void DualsenseFeedbackPlayer::DrawDebugWindow() {
  ImGui::Context* ui = ImGui::GetCurrentContext();
  // Widgets may only be issued between the start and end of an ImGui frame, so without a context
  // or an open frame nothing is drawn.
  if (Feedback_Dualsense_Debug.Int() == 0 || !ui || !ui->InFrame()) return;
  bool open = true;
  ImGui::Begin("Dualsense feedback (events)", &open);
  if (ImGui::TreeNodeEx("Continuous rumbles", ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::BeginTable("continuous_rumbles", 6, ImGuiTableFlags_None);
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const char* column : {"Rumble type", "Active", "Left balance", "Right balance", "Pitch", "Adaptation"})
      ImGui::TableSetupColumn(column);
    for (u32 type = 0; type < DS_RUMBLE_COUNT; ++type) {
      const DualsenseRumbleSlot& s = slots[type];
      ImGui::Text("%s", DualsenseContinuousRumbleName(type));
      ImGui::Text("%s", s.instance >= 0 ? "t" : "f");
      ImGui::Text("%.3f", static_cast<double>(s.left));
      ImGui::Text("%.3f", static_cast<double>(s.right));
      ImGui::Text("%.3f", static_cast<double>(s.request.pitch));
      ImGui::Text("%.3f", static_cast<double>(s.adaptation));
    }
    ImGui::EndTable();
    ImGui::TreePop();
  }
  if (ImGui::TreeNodeEx("Last events", ImGuiTreeNodeFlags_DefaultOpen)) {
    // Past ten records the table scrolls inside 230 pixels.
    const bool scroll = lastEvents.Size() > 10;
    int flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                ImGuiTableFlags_BordersOuterV;
    if (scroll) flags |= ImGuiTableFlags_ScrollY;
    ImGui::BeginTable("table_events", 4, flags, 0.0f, scroll ? 230.0f : 0.0f);
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const char* column : {"Event type", "Left balance", "Right balance", "Direction"}) ImGui::TableSetupColumn(column);
    // New records are appended at the back, so counting down lists the latest event first.
    for (u32 i = lastEvents.Size(); i-- > 0;) {
      const DualsenseEventRecord& r = lastEvents[i];
      ImGui::Text("%s", DualsenseFeedbackEventName(r.type));
      ImGui::Text("%.3f", static_cast<double>(r.left));
      ImGui::Text("%.3f", static_cast<double>(r.right));
      ImGui::Text("{%.3f, %.3f}", static_cast<double>(r.direction[0]), static_cast<double>(r.direction[1]));
    }
    ImGui::EndTable();
    ImGui::TreePop();
  }
  if (ImGui::TreeNodeEx("Events filter", 0)) {
    for (u32 type = 0; type < DS_EVENT_COUNT; ++type) {
      // Each type owns one bit: unticking type 3 clears 0x8 and turns 0xFFFFFFFF into 0xFFFFFFF7.
      // PlayEvent reads the mask on its next call.
      bool on = (eventFilter >> type) & 1u;
      if (ImGui::Checkbox(DualsenseFeedbackEventName(type), &on))
        eventFilter = on ? eventFilter | (1u << type) : eventFilter & ~(1u << type);
    }
    for (u32 type = 0; type < DS_RUMBLE_COUNT; ++type) {
      bool on = (rumbleFilter >> type) & 1u;
      if (ImGui::Checkbox(DualsenseContinuousRumbleName(type), &on))
        rumbleFilter = on ? rumbleFilter | (1u << type) : rumbleFilter & ~(1u << type);
    }
    ImGui::TreePop();
  }
  // ImGui requires End after each Begin, even when the window is collapsed, so it stands outside
  // all the conditions.
  ImGui::End();
  // The close button switches the window (and the recording) off.
  if (!open) Feedback_Dualsense_Debug.SetInt(0);
}

// The playback channel and the time of the last update are left as they are.
void DualsenseFeedbackPlayer::Reset() {
  StopAllRumbles();
  eventFilter = rumbleFilter = 0xFFFFFFFFu;
  for (Adaptation& a : adaptation) a = Adaptation{};
  lastEvents.Reset();
  enabled = false;
}

void PlayRumbleSystemFrame(const RumbleSystem& frame, DualsenseFeedbackPlayer& player, f64 t) {
  for (u32 i = 0; i < frame.EventCount(); ++i) {
    const u32 number = frame.EventAt(i).number;
    // One-shot numbers from kFeedbackBase upwards map to event types by subtraction, so the base
    // itself is type 0. Lower numbers are skipped, and PlayEvent drops types past the end of the
    // enumeration.
    if (number < RumbleSystem::kFeedbackBase) continue;
    const RumbleSystem::Request& r = frame.FeedbackAt(i);
    DualsenseEventRequest request;
    request.type = number - RumbleSystem::kFeedbackBase;
    request.channelMask = r.layer;
    request.position = r.position;
    request.strength = r.strength;
    request.entity = EntityIdTable::Get(r.entity);
    player.PlayEvent(request, t);
  }
  const u32 stopped = frame.StoppedThisFrame();
  for (u32 kind = 0; kind < DS_RUMBLE_COUNT; ++kind) {
    // A refresh wins over a stop: a channel that was both stopped and requested again within the
    // frame goes on playing.
    if (frame.RefreshedThisFrame(kind)) {
      const RumbleSystem::Request& r = frame.ContinuousChannel(kind).request;
      DualsenseRumbleRequest request;
      // The requester's strength drives the loop's pitch (1 = as recorded).
      request.pitch = r.strength > 0.0f ? r.strength : 1.0f;
      request.position = r.position;
      request.entity = EntityIdTable::Get(r.entity);
      request.channelMask = r.layer;
      player.PlayRumble(request, kind, t);
    } else if (stopped & (1u << kind)) {
      player.StopRumble(kind);
    }
  }
}
