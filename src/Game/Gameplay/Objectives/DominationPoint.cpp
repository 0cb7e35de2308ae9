/*
 * Runs a capture point that cars take for their team by staying inside its volume. `Think` drives
 * it every frame: on the authority it counts the cars, lets progress drain or advance, and changes
 * the owner when progress reaches 1. Replicas take the result from the snapshot through
 * `ReadNetState` and only estimate progress in between, so ownership never changes there by
 * itself. Sounds and effects are derived from that same state, with `effectsDirty` asking for a
 * redraw at the end of the frame's `Think`. Alerts and captures also go out as separate calls that
 * carry no state.
 */
#include "Game/Gameplay/Objectives/DominationPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/Car.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/GameplayHooks.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/LightEntities.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PointLightSpawn.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"

DURN_RTTI_CLASS(DominationPoint, BaseEntity);

namespace domination_point {
// Only the height and bottom padding are level attributes; the radius of the same volume comes
// from the definition in `Spawn`.
const PropertyRow kRows[] = {
    {"capture_height", PropertyRow::kLevelAttribute, nullptr, "m_captureHeight",
     [](EngineEntity* self) -> void* { return &static_cast<DominationPoint*>(self)->volume.height; }, PropertyKind::Float},
    {"capture_bottom_padding", PropertyRow::kLevelAttribute, nullptr, "m_captureBottomPadding",
     [](EngineEntity* self) -> void* { return &static_cast<DominationPoint*>(self)->volume.bottomPadding; },
     PropertyKind::Float},
};

// Built on first use, so the list exists however early a point is constructed.
Vector<DominationPoint*>& List() {
  static Vector<DominationPoint*> list;
  return list;
}

// The two calls carry the target's network id and the team.
RpcHandlerCell g_alertCell, g_captureCell;
GameRpcRegistration g_alertCall("DominationPointEmitAlertSound", RpcSide::ToClient, "NU", "DominationPoint",
                                &g_alertCell);
GameRpcRegistration g_captureCall("OnDominationPointCapture", RpcSide::ToClient, "NU", "DominationPoint",
                                  &g_captureCell);
// Fills the two cells during static initialisation; it stands below them because objects of one
// source file are constructed in order of definition. The class check guards the cast, since the
// target may be null or another kind of entity.
struct Handlers {
  Handlers() {
    g_alertCell.handler = [](const RpcCall& call) {
      if (call.target && call.target->IsA(DominationPoint::s_class))
        static_cast<DominationPoint*>(call.target)->OnAlert(static_cast<i32>(call.u32s[0]));
    };
    g_captureCell.handler = [](const RpcCall& call) {
      if (call.target && call.target->IsA(DominationPoint::s_class))
        static_cast<DominationPoint*>(call.target)->OnCapture(static_cast<i32>(call.u32s[0]));
    };
  }
} g_handlers;

// The interned cue a key of the point's definition names, as a definition sound reads it; 0 for none.
u32 DefCue(const EngineEntity& point, const char* key) {
  // A missing definition, a missing key and an empty cue all end as 0, which `PlayCue` treats as
  // silence.
  const ScriptTable* table = point.Def() ? point.Def()->scriptTable : nullptr;
  const char* cue = nullptr;
  if (!table || !table->GetString(key, cue) || !cue || !cue[0]) return 0;
  return NameTable::Intern(StringView(cue));
}

// Flags 0: the handler runs here too, and the message goes out with the unreliable sequenced kind.
void Invoke(const GameRpcRegistration& call, DominationPoint& point, i32 team,
            void (DominationPoint::*local)(i32)) {
  (point.*local)(team);
  // The local handler has already run, so a point without a network id or a process that does not
  // send still reacts itself.
  if (point.NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  // The id takes 8 bits, then call hash, network id and team take 32 each, the last two in the
  // order of "NU". A lost message costs only a sound or a timeline event, because the owner itself
  // travels in the snapshot.
  message.WriteUIntBits(NamedCallSend::kMessageId, 8);
  message.WriteUInt32(call.node.hash);
  message.WriteUInt32(point.NetworkId());
  message.WriteUInt32(static_cast<u32>(team));
  NamedCallSend::ToClients(message, 32, false);
}
}  // namespace domination_point

using namespace domination_point;

const PropertyTable DominationPoint::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &kBaseEntityActions};

DominationPoint::DominationPoint() {
  // Taken before the push, so the index equals the position the point is about to get.
  m_listIndex = static_cast<i32>(List().Size());
  List().PushBack(this);
  SetThinkEnabled(true);
}

DominationPoint::~DominationPoint() {
  Vector<DominationPoint*>& list = List();
  if (m_listIndex >= 0 && static_cast<u32>(m_listIndex) < list.Size() && list[static_cast<u32>(m_listIndex)] == this) {
    // The last point moves into the gap and must learn its new index. With four points, erasing
    // index 1 moves the one at 3 to 1; erasing index 3 moves nothing, and the size test skips the
    // repair.
    list.EraseSwap(static_cast<u32>(m_listIndex));
    if (static_cast<u32>(m_listIndex) < list.Size()) list[static_cast<u32>(m_listIndex)]->m_listIndex = m_listIndex;
  }
}

const Vector<DominationPoint*>& DominationPoint::All() { return List(); }

void DominationPoint::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class)) base(set, def, element);
  const char* effect = nullptr;
  if (def.scriptTable && def.scriptTable->IsTable() && def.scriptTable->GetString("active_fx", effect) && effect &&
      effect[0])
    set.AddEffect(NameTable::Intern(StringView(effect)));
}

void DominationPoint::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // An absent or invalid definition becomes an empty table, so the reads below need no null check.
  const ScriptTable def = defTable && defTable->IsValid() ? *defTable : ScriptTable();
  const StringView name = GetName();
  char owner[96];
  std::snprintf(owner, sizeof owner, "DominationPoint '%.*s'", static_cast<int>(name.len), name.ptr);
  captureTimes.Read(def, CapturePointRules::Key("capture_time", "capture_time_quick"), owner);
  recaptureTimes.Read(def, CapturePointRules::Key("recapture_time", "recapture_time_quick"), owner);
  // Defaults come before the definition is read, so they stand when there is no valid one.
  regenSeconds = kDefaultRegenSeconds;
  volume.radius = 30.0f;
  pointIndex = 0;
  m_workRange2 = CapturePointRules::WorkSoundRange2(def);
  m_workSound = DefCue(*this, "work_sound");
  m_tickSound = DefCue(*this, "tick_sound");
  m_alertSound = DefCue(*this, "alert_sound");
  if (def.IsValid()) {
    def.GetFloat(CapturePointRules::Key("regen_time", "regen_time_quick"), regenSeconds);
    def.GetFloat("capture_radius", volume.radius);
    def.GetInt("domination_point_idx", pointIndex);
  }
  // A regen time or radius below 0.1 (or not a number) would divide by nothing.
  if (!(regenSeconds >= CaptureTimeTable::kMinSeconds)) regenSeconds = CaptureTimeTable::kMinSeconds;
  // Written as a negated `>=` because every comparison with NaN is false: NaN gets the minimum
  // too, where a plain `<` would let it through.
  if (!(volume.radius >= kMinRadius)) volume.radius = kMinRadius;
}

void DominationPoint::Think() {
  // A disabled point and its children are hidden.
  if (m_shownHidden != m_disabled) {
    // Compared here, not in `SetDisabled`, because on a replica the flag changes through the
    // snapshot.
    SetHidden(m_disabled);
    m_shownHidden = m_disabled;
  }
  if (IsRemoved()) return;
  UpdateCapture(static_cast<f32>(g_FrameTimer.gameDelta));
  // Checked again because a capture calls out to the game's hook and handlers, which may remove
  // the point.
  if (IsRemoved()) return;
  UpdateSounds();
  UpdateWorkSound();
  if (effectsDirty) {
    // Cleared before the update, so a request made during it survives to the next frame.
    effectsDirty = false;
    UpdatePointEffects();
  }
}

void DominationPoint::UpdateWorkSound() {
  // Heard within the cue's own range, hidden or not.
  if (CapturePointRules::ListenerWithin(GetTransform().position, m_workRange2)) {
    // Started only when the channel is silent, so a cue that has ended begins again while the
    // listener stays in range.
    if (!IsSoundEventPlaying(kWorkChannel)) PlayCue(kWorkChannel, m_workSound);
  } else {
    StopChannelSounds(kWorkChannel);
  }
}

void DominationPoint::PlayCue(i32 channel, u32 cue) {
  if (cue) PlaySound(channel, cue);
}

u32 DominationPoint::EffectColour() const {
  if (m_owner == -1) return 0xFFFFFFFFu;
  const RelationshipTable* relations = RelationshipTable::Get();
  // Without a relationship table every owned point shows the enemy colour.
  const bool friendly = relations && relations->AreGroupsFriends(m_owner, CapturePointRules::LocalTeam());
  return (friendly ? cl_hudColorAlly : cl_hudColorEnemy).Color();
}

void DominationPoint::UpdatePointEffects() {
  const u32 colour = EffectColour();
  CapturePointRules::ShowPointEffects(*this, colour, CapturePointRules::BrightenColour(colour), m_activeEffect,
                                      m_pointLight);
}

// Null when there is no local player or the player's entity is not a car; callers rely on this
// check when they cast the result.
const EngineEntity* DominationPoint::LocalCar() const {
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  const EngineEntity* e = local >= 0 && Gameplay().playerEntity ? Gameplay().playerEntity(local) : nullptr;
  return e && e->IsA(Car::s_class) ? e : nullptr;
}

void DominationPoint::UpdateSounds() {
  // The tick while capturing, once a second, for a local car near enough (a sphere, not the cylinder).
  if (!m_capturing || g_FrameTimer.gameTime < m_nextTick) return;
  const EngineEntity* car = LocalCar();
  if (!car) return;
  const CapturePointHooks& hooks = CapturePoints();
  if (hooks.carConcealed && hooks.carConcealed(*static_cast<const Car*>(car))) return;
  const Vec3 d = CapturePointRules::BoxCentre(*car) - CapturePointRules::BoxCentre(*this);
  // Squared lengths save the root: radius 30 compares against 900. A car exactly at the radius
  // hears nothing.
  if (d.x * d.x + d.y * d.y + d.z * d.z >= volume.radius * volume.radius) return;
  PlayCue(kTickChannel, m_tickSound);
  // Moved on only after a tick has played, so a car that comes into range during a capture hears
  // one at once.
  m_nextTick = g_FrameTimer.gameTime + 1.0;
}

// An alert still sounding is not restarted, so teams that keep swapping do not cut it off.
void DominationPoint::OnAlert(i32) {
  if (!IsSoundEventPlaying(kAlertChannel)) PlayCue(kAlertChannel, m_alertSound);
}

// Records the capture for the local player only when the car is in the volume and its group is not
// an enemy of the new owner. Without a relationship table the enemy test is skipped.
void DominationPoint::OnCapture(i32 team) {
  const CapturePointHooks& hooks = CapturePoints();
  const EngineEntity* car = LocalCar();
  if (!hooks.timelineEvent || !car) return;
  const RelationshipTable* relations = RelationshipTable::Get();
  const i32 group = static_cast<const BaseEntity*>(car)->RelationshipGroup();
  if (relations && relations->AreGroupsEnemies(group, team)) return;
  if (CapturePointRules::IsEligibleCapturer(*this, volume, car)) hooks.timelineEvent("point_capture");
}

void DominationPoint::Remove() {
  StopChannelSounds(kTickChannel);
  StopChannelSounds(kWorkChannel);
  StopChannelSounds(kAlertChannel);
  BaseEntity::Remove();
}

// Enabling resets the point just as disabling does, so it always comes back neutral with no
// progress. A replica only asks for an effect refresh; its state comes from the snapshot.
void DominationPoint::SetDisabled(bool disabled) {
  effectsDirty = true;
  if (IsReplica()) return;
  m_owner = -1;
  m_capturingTeam = -1;
  m_progress = 0.0f;
  m_weight = 0;
  m_remaining = 0.0f;
  m_capturing = false;
  m_disabled = disabled;
}

void DominationPoint::SetCaptureTimes(const f32* seconds, u32 count) {
  captureTimes.Set(seconds, count);
  recaptureTimes.Set(seconds, count);
}

// `regenSeconds` is the time from full to empty: at 10 seconds, a progress of 0.5 is gone after 5.
// `max` yields an exact 0, so the equality test is reliable. Until then the capturing team is
// remembered and can resume without a new alert.
void DominationPoint::Drain(f32 dt) {
  m_progress = std::max(0.0f, m_progress - dt / regenSeconds);
  if (m_progress == 0.0f) m_capturingTeam = -1;
}

// Callers make sure a single team is present. A team other than the last one to make progress
// raises the alert and starts from 0.
void DominationPoint::Advance(f32 dt, const CaptureTimeTable& table, const CountedSlots& counted) {
  if (m_presentTeam != m_capturingTeam) {
    EmitAlert(m_presentTeam);
    m_capturingTeam = m_presentTeam;
    m_progress = 0.0f;
  }
  // Looked up every frame, so a car that joins or leaves changes the speed but not the progress
  // already made.
  const f32 t = table.At(m_weight);
  m_progress = std::min(1.0f, m_progress + dt / t);
  if (m_progress >= 1.0f) {
    Capture(counted);
    return;
  }
  m_capturing = true;
  // Seconds left at the present weight: with t = 20 and progress 0.25 this is 15.
  m_remaining = (1.0f - m_progress) * t;
}

void DominationPoint::Capture(const CountedSlots& counted) {
  // The server's record of a point changing hands (the battle summaries count these lines).
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "DominationPoint %d '%.*s' captured by team %d from team %d with %u cars", pointIndex,
           static_cast<int>(name.len), name.ptr, m_capturingTeam, m_owner, counted.Size());
  // Set after the log line, which needs the old owner, and before the hook and the call, which
  // should find the new one.
  m_owner = m_capturingTeam;
  m_progress = 0.0f;
  effectsDirty = true;
  if (CapturePoints().dominationCaptured) CapturePoints().dominationCaptured(this, counted.begin(), counted.Size());
  EmitCapture(m_owner);
}

void DominationPoint::UpdateCapture(f32 dt) {
  if (IsReplica()) {
    // Between snapshots: drain or rise by the replicated weight.
    const bool draining = m_weight == 0 || (m_owner != -1 && m_capturingTeam == m_owner);
    // Cars of mixed teams give a weight above 0 with `m_capturing` false, so neither branch runs
    // and progress holds. Even at 1 the replica waits for the snapshot to name the new owner.
    if (draining) {
      m_progress = std::max(0.0f, m_progress - dt / regenSeconds);
    } else if (m_capturing) {
      const f32 t = (m_owner == -1 ? captureTimes : recaptureTimes).At(m_weight);
      m_progress = std::min(1.0f, m_progress + dt / t);
    }
    return;
  }
  if (m_disabled) return;
  // These are recomputed from nothing each frame; only `Advance` sets the capturing flag and the
  // remaining time again.
  m_weight = 0;
  m_capturing = false;
  m_remaining = 0.0f;
  CountedSlots counted;
  CapturePointRules::CountCapturers(*this, volume, counted);
  // The first counted car names the present team; a car of another group makes it none for the frame.
  i32 present = -1;
  bool mixed = false;
  for (u32 i = 0; i < counted.Size(); ++i) {
    const Car& car = *static_cast<const Car*>(Gameplay().playerEntity(counted[i]));
    const i32 group = car.RelationshipGroup();
    if (i == 0)
      present = group;
    else if (group != present)
      mixed = true;
    // Two ordinary cars and one fast capturer give weight 4. Cars of mixed teams add up as well,
    // which keeps a contested point from draining.
    m_weight += CapturePointRules::FastCapture(counted[i], car) ? 2 : 1;
  }
  m_presentTeam = mixed ? -1 : present;
  // The neutral case needs its own branch: a mixed presence is -1, the same as no owner, so the
  // owned branch's test would drain a contested neutral point. Here progress stands still until
  // one team is left.
  if (m_owner == -1) {
    if (m_weight == 0)
      Drain(dt);
    else if (m_presentTeam != -1)
      Advance(dt, captureTimes, counted);
  } else {
    // The owner's cars alone wear down an attacker's progress at the same rate as an empty volume.
    if (m_weight == 0 || m_presentTeam == m_owner)
      Drain(dt);
    else if (m_presentTeam != -1)
      Advance(dt, recaptureTimes, counted);
  }
}

void DominationPoint::EmitAlert(i32 team) { Invoke(g_alertCall, *this, team, &DominationPoint::OnAlert); }
void DominationPoint::EmitCapture(i32 team) { Invoke(g_captureCall, *this, team, &DominationPoint::OnCapture); }

// Field order and widths must match `ReadNetState`.
void DominationPoint::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  const f32 p = std::clamp(m_progress, 0.0f, 1.0f);
  stream.WriteU8(static_cast<u8>(std::min(m_weight, 255)));
  // Rounded to the nearest of 256 steps: 0.5 becomes 128 and reads back as about 0.502.
  stream.WriteU8(static_cast<u8>(std::floor(p * 255.0f + 0.5f)));
  // No owner goes out as 255, which the reader's signed cast turns back into -1.
  stream.WriteU8(static_cast<u8>(m_owner < 0 ? 255 : m_owner));
  stream.WriteU8(static_cast<u8>(static_cast<i8>(m_capturingTeam)));
  stream.WriteU8(static_cast<u8>(static_cast<i8>(m_presentTeam)));
  stream.WriteBool(m_capturing);
  stream.WriteBool(m_disabled);
  stream.WriteFloat(m_remaining);
}

bool DominationPoint::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  // Everything is read into locals first, so a failed or refused record leaves the fields of this
  // class untouched.
  const u8 weight = stream.ReadU8();
  const u8 progress = stream.ReadU8();
  const i32 owner = static_cast<i8>(stream.ReadU8());
  const i32 capturing = static_cast<i8>(stream.ReadU8());
  const i32 present = static_cast<i8>(stream.ReadU8());
  const bool isCapturing = stream.ReadBool();
  const bool disabled = stream.ReadBool();
  const f32 remaining = stream.ReadFloat();
  if (stream.failed) return false;
  // Teams are -1..64: another value is a broken record, refused whole.
  if (owner < -1 || owner > 64 || capturing < -1 || capturing > 64 || present < -1 || present > 64) {
    CORE_LOG(LOG_ERROR,
             "DominationPoint: net state with owner %d, capturing team %d and present team %d refused (teams -1..64)",
             owner, capturing, present);
    // True although refused: the record was read to its end, so the stream stands where the next
    // reader expects it.
    return true;
  }
  // Compared before the assignment below; a record with the same owner causes no effect update.
  if (owner != m_owner) effectsDirty = true;
  m_weight = weight;
  m_progress = progress / 255.0f;
  m_owner = owner;
  m_capturingTeam = capturing;
  m_presentTeam = present;
  m_capturing = isCapturing;
  m_disabled = disabled;
  m_remaining = std::isfinite(remaining) ? remaining : 0.0f;
  return true;
}
