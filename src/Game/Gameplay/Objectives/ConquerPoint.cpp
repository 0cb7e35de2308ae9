/*
 * Runs a capture point that one team takes by keeping its cars inside a volume. Each think counts
 * the eligible cars in the 32 player slots, and where the point is not a replica every car builds
 * up a share whose sum is the progress. Changes of team and progress then become events, which are
 * handled locally and sent to the clients, whose handlers call the same methods. A replica only
 * carries the progress forward between net states, and each accepted net state overwrites its
 * guess. The slot mask links the two sides: it is rebuilt on the authority and read on the
 * replica.
 */
#include "Game/Gameplay/Objectives/ConquerPoint.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Network/NetworkSystem.h"

DURN_RTTI_CLASS(ConquerPoint, BaseEntity);

namespace conquer_point {
constexpr i32 kMaxTeam = 64;
// One counter for each team from 0 to kMaxTeam inclusive, so a team that passed the range check
// can index the array directly.
constexpr u32 kTeams = 65;
constexpr i32 kMaxContributors = 32;

const PropertyRow kRows[] = {
    {"capture_height", PropertyRow::kLevelAttribute, nullptr, "m_captureHeight",
     [](EngineEntity* self) -> void* { return &static_cast<ConquerPoint*>(self)->volume.height; }, PropertyKind::Float},
    {"capture_bottom_padding", PropertyRow::kLevelAttribute, nullptr, "m_captureBottomPadding",
     [](EngineEntity* self) -> void* { return &static_cast<ConquerPoint*>(self)->volume.bottomPadding; },
     PropertyKind::Float},
};

// The cells stand above g_handlers because objects in one source file are initialised in order,
// and the Handlers constructor assigns into them.
RpcHandlerCell g_startCell, g_almostCell, g_capturedCell;
GameRpcRegistration g_startCall("OnConquerPointCaptureStart", RpcSide::ToClient, "NU", "ConquerPoint", &g_startCell);
GameRpcRegistration g_almostCall("OnConquerPointAlmostCaptured", RpcSide::ToClient, "NU", "ConquerPoint",
                                 &g_almostCell);
GameRpcRegistration g_capturedCall("OnConquerPointCaptured", RpcSide::ToClient, "NU", "ConquerPoint",
                                   &g_capturedCell);

ConquerPoint* Cast(EngineEntity* e) {
  return e && e->IsA(ConquerPoint::s_class) ? static_cast<ConquerPoint*>(e) : nullptr;
}
// A team from a peer is 0..64; anything else is refused with the call's name.
bool TeamFromPeer(u32 team, const char* call) {
  // The comparison is unsigned, so a -1 from a peer arrives as 4294967295 and is refused as well.
  if (team <= static_cast<u32>(kMaxTeam)) return true;
  CORE_LOG(LOG_ERROR, "ConquerPoint: %s(%u) refused: teams are 0..64", call, team);
  return false;
}
struct Handlers {
  Handlers() {
    g_startCell.handler = [](const RpcCall& call) {
      if (ConquerPoint* p = Cast(call.target); p && TeamFromPeer(call.u32s[0], "OnConquerPointCaptureStart"))
        p->OnCaptureStart(static_cast<i32>(call.u32s[0]));
    };
    g_almostCell.handler = [](const RpcCall& call) {
      if (ConquerPoint* p = Cast(call.target); p && TeamFromPeer(call.u32s[0], "OnConquerPointAlmostCaptured"))
        p->OnAlmostCaptured(static_cast<i32>(call.u32s[0]));
    };
    // This call carries the slot mask, not a team, so the team check does not apply: any 32-bit
    // value is a possible mask.
    g_capturedCell.handler = [](const RpcCall& call) {
      if (ConquerPoint* p = Cast(call.target)) p->OnCaptured(call.u32s[0]);
    };
  }
} g_handlers;

// Writes the message id, the call's hash, the point's network id and one value: 8 + 3 * 32 = 104
// bits. A point without a network id is skipped, as clients could not tell which one is meant.
void Send(const GameRpcRegistration& call, const ConquerPoint& point, u32 value) {
  if (point.NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  message.WriteUIntBits(NamedCallSend::kMessageId, 8);
  message.WriteUInt32(call.node.hash);
  message.WriteUInt32(point.NetworkId());
  message.WriteUInt32(value);
  NamedCallSend::ToClients(message, 32, false);
}

// Yields -1 when no hook is installed, so callers check the range before shifting by the slot.
i32 LocalSlot() { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; }
}  // namespace conquer_point

using namespace conquer_point;

const PropertyTable ConquerPoint::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &kBaseEntityActions};

ConquerPoint::ConquerPoint() {
  List::Add(this);
  SetThinkEnabled(true);
}

ConquerPoint::~ConquerPoint() { List::Remove(this); }

const Vector<ConquerPoint*>& ConquerPoint::All() { return List::All(); }

void ConquerPoint::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const ScriptTable def = defTable && defTable->IsValid() ? *defTable : ScriptTable();
  const StringView name = GetName();
  char owner[96];
  std::snprintf(owner, sizeof owner, "ConquerPoint '%.*s'", static_cast<int>(name.len), name.ptr);
  volume.radius = 30.0f;
  tiebreaker = false;
  if (def.IsValid()) {
    def.GetFloat("capture_radius", volume.radius);
    def.GetBool("tiebreaker", tiebreaker);
  }
  // Written as a negated comparison so that NaN, which fails every comparison, also ends up at the
  // minimum.
  if (!(volume.radius >= kMinRadius)) volume.radius = kMinRadius;
  captureTimes.Read(def, CapturePointRules::Key("capture_time", "capture_time_quick"), owner);
  // Guarantees at least one entry, so a spawned point has a time for any number of contributors.
  if (captureTimes.seconds.Empty()) captureTimes.seconds.PushBack(CaptureTimeTable::kDefaultSeconds);
}

void ConquerPoint::Think() {
  if (IsRemoved()) return;
  // The values from before the update are kept because EmitEvents detects crossings by comparing
  // them with the new ones. A replica emits nothing itself and gets these events as calls.
  const i32 team = m_team;
  const f32 progress = m_progress;
  UpdateCapture(static_cast<f32>(g_FrameTimer.gameDelta));
  if (!IsReplica()) EmitEvents(team, progress);
}

void ConquerPoint::Remove() {
  StopChannelSounds(kTickChannel);
  StopChannelSounds(kWorkChannel);
  StopChannelSounds(kAlertChannel);
  BaseEntity::Remove();
}

void ConquerPoint::ResetForRules(bool disabled) {
  // A replica leaves the capture state to the next net state. Elsewhere, zeroing the progress is
  // also what lets a conquered point be taken again, since UpdateCapture stops at 1.
  if (!IsReplica()) {
    m_contributors.Clear();
    m_team = 0;
    m_contributorCount = 0;
    m_slotMask = 0;
    m_slotCount = 0;
    m_progress = 0.0f;
    m_remaining = 0.0f;
  }
  m_disabled = disabled;
  m_occupied = false;
  SetHidden(disabled);
}

bool ConquerPoint::Counts(i32 slot, const EngineEntity* entity) const {
  if (!entity || !entity->IsA(Car::s_class) || entity->IsRemoved()) return false;
  const Car& car = *static_cast<const Car*>(entity);
  // A car whose design is still loading counts where the server's mask says so (never on the server,
  // whose mask is cleared before counting).
  if (CapturePoints().carDesignPending && CapturePoints().carDesignPending(car))
    return (car.m_layerMask & m_layerMask) && (m_slotMask & (1u << static_cast<u32>(slot))) != 0;
  return CapturePointRules::IsEligibleCapturer(*this, volume, entity);
}

// The table is indexed by contributors minus one and its last entry serves any larger group. With
// times 30, 20 and 15, one car gives 30, two give 20 and five give 15; a count of 0 is treated as
// 1.
f32 ConquerPoint::SecondsFor(i32 contributors) const {
  const u32 n = captureTimes.seconds.Size();
  if (n == 0) return 0.0f;
  return captureTimes.seconds[std::min<u32>(static_cast<u32>(std::max(contributors - 1, 0)), n - 1)];
}

void ConquerPoint::UpdateCapture(f32 dt) {
  if (m_disabled || m_progress >= 1.0f) return;
  u32 perTeam[kTeams] = {};
  u32 total = 0;
  i32 lastTeam = -1;
  // Only the authority clears the mask. On a replica it must survive, because Counts and the tick
  // sound below read what the server sent.
  if (!IsReplica()) {
    m_slotMask = 0;
    m_slotCount = 0;
  }
  InlineVector<u32, 32> found;
  for (i32 slot = 0; slot < 32; ++slot) {
    const EngineEntity* e = Gameplay().playerEntity ? Gameplay().playerEntity(slot) : nullptr;
    if (!Counts(slot, e)) continue;
    if (!IsReplica()) {
      found.PushBack(e->Handle());
      m_slotMask |= 1u << static_cast<u32>(slot);
      ++m_slotCount;
    }
    const i32 team = static_cast<const BaseEntity*>(e)->RelationshipGroup();
    if (team >= 0 && team <= kMaxTeam) ++perTeam[team];
    ++total;
    lastTeam = team;
  }
  // Occupied means that all counted cars share one team. With teams 1, 1 and 2, lastTeam is 2 and
  // perTeam[2] is 1 against a total of 3, so the point is contested. A car with a team out of
  // range raises only the total and so contests it too.
  m_occupied = total > 0 && lastTeam >= 0 && lastTeam <= kMaxTeam && total == perTeam[lastTeam];
  // A contested point freezes: shares and progress stay as they are until one team is alone or the
  // point is empty.
  if (total > 0 && !m_occupied) return;

  const i32 local = LocalSlot();
  if (m_occupied && g_FrameTimer.gameTime >= m_nextTick && local >= 0 && local < 32 &&
      (m_slotMask & (1u << static_cast<u32>(local))) != 0) {
    PlayDefSound(kTickChannel, "tick_sound");
    m_nextTick = g_FrameTimer.gameTime + 1.0;
  }
  if (IsReplica()) {
    // Moves at the whole group's speed: with t = 20, a step of 0.1 s adds 0.005. The ceiling
    // bounds the guess until the next net state.
    const f32 t = SecondsFor(m_contributorCount);
    if (m_occupied && t > 0.0f) m_progress = std::clamp(m_progress + dt / t, 0.0f, kClientCeiling);
    return;
  }

  m_remaining = 0.0f;
  // An empty point loses all progress at once; there is no gradual decay.
  if (total == 0) {
    m_contributors.Clear();
    m_team = 0;
    m_contributorCount = 0;
    m_progress = 0.0f;
    return;
  }
  // Who stays keeps his share; who left loses it; who came starts from nothing.
  for (u32 i = 0; i < m_contributors.Size();) {
    u32 j = 0;
    while (j < found.Size() && found[j] != m_contributors[i].entity) ++j;
    if (j < found.Size()) {
      // Matched cars are taken out of `found`, so after the loop it holds only the newcomers.
      found.EraseSwap(j);
      ++i;
    } else {
      // The last element moves into the freed place, so i stays put to examine it next.
      m_contributors.EraseSwap(i);
    }
  }
  for (u32 handle : found) m_contributors.PushBack(Contributor{handle, 0.0f});

  m_team = lastTeam;
  const i32 n = static_cast<i32>(m_contributors.Size());
  m_contributorCount = n;
  const f32 t = SecondsFor(n);
  // Each car earns 1 / (n * t) per second, so the group as a whole needs t seconds. Two cars with
  // t = 20 earn 0.025 each, 0.05 together.
  const f32 rate = t > 0.0f ? 1.0f / (static_cast<f32>(n) * t) : 0.0f;
  // Progress is summed afresh from the shares, so a leaving car takes its part along: with 0.3 and
  // 0.2, losing the second drops it from 0.5 to 0.3.
  m_progress = 0.0f;
  for (Contributor& c : m_contributors) {
    c.share += rate * dt;
    m_progress += c.share;
  }
  // Conquer sets the progress to exactly 1, so the remaining time computed below comes out as 0
  // and not negative.
  if (m_progress >= 1.0f) Conquer();
  const f32 groupRate = t > 0.0f ? static_cast<f32>(n) / (static_cast<f32>(n) * t) : 0.0f;
  m_remaining = groupRate > 0.0f ? (1.0f - m_progress) * t : FLT_MAX;
}

void ConquerPoint::Conquer() {
  const f32 total = m_progress;
  m_progress = 1.0f;
  i32 slots[kMaxContributors];
  f32 shares[kMaxContributors];
  u32 n = 0;
  for (const Contributor& c : m_contributors) {
    const i32 slot = GetEntityPlayerIndex(EntityIdTable::Get(static_cast<EntityHandle>(c.entity)));
    if (slot < 0 || n == static_cast<u32>(kMaxContributors)) continue;
    slots[n] = slot;
    shares[n] = c.share / total;
    ++n;
  }
  if (CapturePoints().conquerCaptured) CapturePoints().conquerCaptured(this, slots, shares, n);
}

// Each event fires on a crossing, not on a state. If a departure pulls the progress back under
// kAlmostCaptured, climbing over it again announces it again. A change to team 0, when the point
// empties, is silent.
void ConquerPoint::EmitEvents(i32 teamBefore, f32 progressBefore) {
  if (m_team != teamBefore && m_team != 0) {
    OnCaptureStart(m_team);
    Send(g_startCall, *this, static_cast<u32>(m_team));
  }
  if (progressBefore < kAlmostCaptured && m_progress >= kAlmostCaptured) {
    OnAlmostCaptured(m_team);
    Send(g_almostCall, *this, static_cast<u32>(m_team));
  }
  if (progressBefore < 1.0f && m_progress >= 1.0f) {
    OnCaptured(m_slotMask);
    Send(g_capturedCall, *this, m_slotMask);
  }
}

void ConquerPoint::OnCaptureStart(i32 team) {
  m_team = team;
  // An alert still sounding is not restarted when another capture begins.
  if (!IsSoundEventPlaying(kAlertChannel)) PlayDefSound(kAlertChannel, "alert_sound");
  // The capture alert and almost-captured sentences wait for the character sentences' service.
}

void ConquerPoint::OnAlmostCaptured(i32 team) { m_team = team; }

void ConquerPoint::OnCaptured(u32 slotMask) {
  m_slotMask = slotMask;
  const i32 local = LocalSlot();
  // Only a local player whose slot is in the mask gets the timeline event; the range test keeps
  // the shift valid.
  if (local >= 0 && local < 32 && (slotMask & (1u << static_cast<u32>(local))) && CapturePoints().timelineEvent)
    CapturePoints().timelineEvent("point_capture");
}

void ConquerPoint::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  const f32 p = std::clamp(m_progress, 0.0f, 1.0f);
  stream.WriteU8(static_cast<u8>(static_cast<i8>(m_team)));
  // Sent apart from the progress because the byte below rounds: 0.999 becomes 255, the same as a
  // finished capture.
  stream.WriteBool(m_progress >= 1.0f);
  stream.WriteU8(static_cast<u8>(std::floor(p * 255.0f + 0.5f)));
  stream.WriteU8(static_cast<u8>(static_cast<i8>(m_contributorCount)));
  stream.WriteUInt32(m_slotMask);
  stream.WriteBool(m_disabled);
  stream.WriteBool((m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0);
  stream.WriteFloat(m_remaining);
}

bool ConquerPoint::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const i32 team = static_cast<i8>(stream.ReadU8());
  const bool conquered = stream.ReadBool();
  const u8 progress = stream.ReadU8();
  const i32 contributors = static_cast<i8>(stream.ReadU8());
  const u32 mask = stream.ReadUInt32();
  const bool disabled = stream.ReadBool();
  const bool hidden = stream.ReadBool();
  const f32 remaining = stream.ReadFloat();
  // All fields are read into locals first, so a truncated stream changes none of this class's
  // state.
  if (stream.failed) return false;
  // Out-of-range values are dropped but the result is still true: the fields were fully consumed,
  // so the stream remains in step.
  if (team < 0 || team > kMaxTeam || contributors < 0 || contributors > kMaxContributors) {
    CORE_LOG(LOG_ERROR, "ConquerPoint: net state with team %d and %d contributors refused (teams 0..64, 0..32)", team,
             contributors);
    return true;
  }
  m_team = team;
  m_progress = progress / 255.0f;
  // A byte of 255 without the conquered flag is only rounding. Left at 1 it would make
  // UpdateCapture treat the point as finished.
  if (!conquered && m_progress >= 1.0f) m_progress = kRoundedCeiling;
  m_contributorCount = contributors;
  m_slotMask = mask;
  // The count is derived from the mask, so the two cannot disagree.
  m_slotCount = std::popcount(mask);
  m_disabled = disabled;
  if (hidden != ((m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0)) SetHidden(hidden);
  m_remaining = std::isfinite(remaining) ? remaining : 0.0f;
  return true;
}
