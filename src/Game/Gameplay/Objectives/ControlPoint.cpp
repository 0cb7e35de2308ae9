/*
 * Runs the sector capture of a team's base and carries its result to clients. Each think enters
 * the capture step, which sorts the counted cars into attackers and defenders by relation to the
 * base's team, then moves the progress of the current sector. On the server that step also raises
 * the alert and sector events; each runs locally first and is then sent as a named call whose
 * handler runs the same method on the client. Lasting state travels separately in the net state,
 * where reader and writer must agree field by field.
 */
#include "Game/Gameplay/Objectives/ControlPoint.h"

#include <algorithm>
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
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"

DURN_RTTI_CLASS(ControlPoint, BaseEntity);

namespace control_point {
constexpr u8 kFriend = 0, kEnemy = 2;
// Seven bits hold 0..127, so team 64 fits but 65..127 can arrive too; the reader checks the range
// for that reason.
constexpr u32 kTeamBits = 7;
constexpr i32 kMaxTeam = 64;

const PropertyRow kRows[] = {
    {"capture_height", PropertyRow::kLevelAttribute, nullptr, "m_captureHeight",
     [](EngineEntity* self) -> void* { return &static_cast<ControlPoint*>(self)->volume.height; }, PropertyKind::Float},
    {"capture_bottom_padding", PropertyRow::kLevelAttribute, nullptr, "m_captureBottomPadding",
     [](EngineEntity* self) -> void* { return &static_cast<ControlPoint*>(self)->volume.bottomPadding; },
     PropertyKind::Float},
};

// These cells must stay above `g_handlers`: statics in one file are initialised in order of
// declaration, and the handlers are assigned into them.
RpcHandlerCell g_alertCell, g_sectorCell;
GameRpcRegistration g_alertCall("ControlPointEmitAlertSound", RpcSide::ToClient, "N", "ControlPoint", &g_alertCell);
GameRpcRegistration g_sectorCall("OnControlPointSectorCaptured", RpcSide::ToClient, "NU", "ControlPoint",
                                 &g_sectorCell);
struct Handlers {
  Handlers() {
    g_alertCell.handler = [](const RpcCall& call) {
      if (ControlPoint* p = ControlPoint::Cast(call.target)) p->OnAlert();
    };
    g_sectorCell.handler = [](const RpcCall& call) {
      ControlPoint* p = ControlPoint::Cast(call.target);
      if (!p) return;
      // Sectors are 0..3; a call naming more comes from a broken peer.
      if (call.u32s[0] > static_cast<u32>(ControlPoint::kSectors)) {
        CORE_LOG(LOG_ERROR, "ControlPoint: OnControlPointSectorCaptured(%u) refused: sectors are 0..3", call.u32s[0]);
        return;
      }
      p->OnSectorCaptured(static_cast<i32>(call.u32s[0]));
    };
  }
} g_handlers;

// Layout: message id, call hash, the point's network id, then the value if there is one. A point
// without a network id could not be named to the clients, so nothing is sent for it. The sector
// call needs `value`, because its handler reads `u32s[0]`.
void Send(const GameRpcRegistration& call, const ControlPoint& point, const u32* value) {
  if (point.NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  message.WriteUIntBits(NamedCallSend::kMessageId, 8);
  message.WriteUInt32(call.node.hash);
  message.WriteUInt32(point.NetworkId());
  if (value) message.WriteUInt32(*value);
  NamedCallSend::ToClients(message, 32, false);
}

// With no relationship table the answer is 1, neither friend nor enemy, so cars neither attack nor
// defend.
u8 Relation(i32 a, i32 b) {
  const RelationshipTable* t = RelationshipTable::Get();
  return t ? t->GetRelationship(a, b) : u8{1};
}

i32 GameplayType() { return CapturePoints().gameplayType ? CapturePoints().gameplayType() : 0; }
}  // namespace control_point

using namespace control_point;

const PropertyTable ControlPoint::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &kBaseEntityActions};

ControlPoint::ControlPoint() {
  List::Add(this);
  SetThinkEnabled(true);
}

// The class list holds plain pointers and other points walk it in their capture step, so a dying
// point has to leave it here.
ControlPoint::~ControlPoint() { List::Remove(this); }

const Vector<ControlPoint*>& ControlPoint::All() { return List::All(); }

ControlPoint* ControlPoint::Cast(EngineEntity* e) {
  return e && e->IsA(ControlPoint::s_class) ? static_cast<ControlPoint*>(e) : nullptr;
}

void ControlPoint::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const ScriptTable def = defTable && defTable->IsValid() ? *defTable : ScriptTable();
  const StringView name = GetName();
  char owner[96];
  std::snprintf(owner, sizeof owner, "ControlPoint '%.*s'", static_cast<int>(name.len), name.ptr);
  volume.radius = 30.0f;
  f32 regenSeconds = kDefaultRegenSeconds;
  bombCaptureSeconds = 0.0f;
  if (def.IsValid()) {
    def.GetFloat("capture_radius", volume.radius);
    def.GetFloat(CapturePointRules::Key("regen_time", "regen_time_quick"), regenSeconds);
    def.GetFloat("bomb_capture_time", bombCaptureSeconds);
  }
  // A regen time of zero, below zero or NaN fails this test and leaves `regenRate` as it was. The
  // default 20 seconds gives 0.05 of a sector a second.
  if (regenSeconds > 1.1920929e-7f) regenRate = 1.0f / regenSeconds;
  captureTimes.Read(def, CapturePointRules::Key("capture_time", "capture_time_quick"), owner);
  // Keeps at least one capture time in the table, so a single attacker has a rate after spawning.
  if (captureTimes.seconds.Empty()) captureTimes.seconds.PushBack(CaptureTimeTable::kDefaultSeconds);
  // Finiteness is tested first because `std::clamp` would let a NaN through. The 0 that replaces
  // it turns the bomb rule off in `BombRate`.
  bombCaptureSeconds = std::isfinite(bombCaptureSeconds) ? std::clamp(bombCaptureSeconds, 0.0f, kMaxBombSeconds) : 0.0f;
  // Written as a negated comparison so that a NaN radius also ends up at the minimum.
  if (!(volume.radius >= kMinRadius)) volume.radius = kMinRadius;
  effectsDirty = true;
}

void ControlPoint::ShowTeamColour(u32 rgb) {
  // Drops whatever the caller left in the top byte, since the second form of the colour sets that
  // byte to 0xFF itself.
  rgb &= 0x00FFFFFFu;
  CapturePointRules::ShowPointEffects(*this, rgb, 0xFF000000u | rgb, m_activeEffect, m_pointLight);
}

void ControlPoint::Think() {
  if (IsRemoved()) return;
  UpdateCapture(static_cast<f32>(g_FrameTimer.gameDelta));
}

void ControlPoint::Remove() {
  StopChannelSounds(kTickChannel);
  StopChannelSounds(kWorkChannel);
  StopChannelSounds(kAlertChannel);
  BaseEntity::Remove();
}

// Clearing the sectors of a fallen base also lifts the freeze it puts on the others in the assault
// modes. The disabled flag is left alone, and nothing is sent: clients get the cleared values with
// the net state.
void ControlPoint::ResetCapture() {
  m_progress = 0.0f;
  m_sectors = 0;
  m_attackers = 0;
  m_remaining = 0.0f;
  m_capturing = false;
}

// A result other than 0 replaces the cars' rate in `UpdateCapture`. The first bomb that passes
// every test decides; a second one inside adds nothing.
f32 ControlPoint::BombRate() const {
  if (GameplayType() != kModeBomberAssault || bombCaptureSeconds == 0.0f || !CapturePoints().bombHandles) return 0.0f;
  const i32* handles = CapturePoints().bombHandles();
  if (!handles) return 0.0f;
  for (u32 i = 0; i < 2; ++i) {
    // A negative handle is an empty slot and must be skipped before the cast to unsigned.
    if (handles[i] < 0) continue;
    const EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(static_cast<u32>(handles[i])));
    if (!e || e->IsRemoved() || !e->IsA(BaseEntity::s_class)) continue;
    const BaseEntity& bomb = *static_cast<const BaseEntity*>(e);
    if (Relation(bomb.RelationshipGroup(), Team()) != kEnemy) continue;
    // Only a carried bomb counts.
    const EngineEntity* carrier = bomb.Parent();
    if (!carrier || carrier->IsRemoved() || !(bomb.m_layerMask & m_layerMask)) continue;
    if (volume.Contains(CapturePointRules::BoxCentre(*this), CapturePointRules::BoxCentre(bomb)))
      return 1.0f / bombCaptureSeconds;
  }
  return 0.0f;
}

// Local cue, at most once per second of game time for each point, heard only when the local
// player's own car is among the attackers and no defender is inside. Without a local player it
// does nothing.
void ControlPoint::PlayTick(const CountedSlots& attackers, bool defenders) {
  if (defenders || g_FrameTimer.gameTime < m_nextTick) return;
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  if (local < 0 || !Gameplay().playerEntity) return;
  const EngineEntity* car = Gameplay().playerEntity(local);
  if (!car || !car->IsA(Car::s_class)) return;
  for (i32 slot : attackers)
    if (slot == local) {
      PlayDefSound(kTickChannel, "tick_sound");
      m_nextTick = g_FrameTimer.gameTime + 1.0;
      return;
    }
}

void ControlPoint::UpdateCapture(f32 dt) {
  if (m_disabled) return;
  if (m_sectors >= kSectors) {
    m_capturing = false;
    return;
  }
  const i32 mode = GameplayType();
  // In the assault modes one base with all its sectors taken stops the step for every base, until
  // that base is reset.
  if (mode == kModeAssault || mode == kModeBomberAssault)
    for (const ControlPoint* p : List::All())
      if (p->m_sectors >= kSectors) {
        m_capturing = false;
        return;
      }
  CountedSlots counted, attackers;
  CapturePointRules::CountCapturers(*this, volume, counted);
  bool defenders = false;
  for (i32 slot : counted) {
    // The player entity is used unchecked, so this relies on `CountCapturers` giving only slots
    // whose player has a `BaseEntity`.
    const BaseEntity& car = *static_cast<const BaseEntity*>(Gameplay().playerEntity(slot));
    const u8 r = Relation(car.RelationshipGroup(), Team());
    if (r == kEnemy) attackers.PushBack(slot);
    if (r == kFriend) defenders = true;
  }
  const f32 bombRate = BombRate();
  // Has to come before the replica test: a client copy leaves at that test, and the tick is the
  // part of the step meant for it.
  PlayTick(attackers, defenders);
  if (IsReplica()) return;

  m_attackers = static_cast<i32>(attackers.Size());
  const bool capturing = !defenders && m_attackers > 0;
  // Only the change from not capturing to capturing raises the alert. A defender who enters clears
  // the flag, so the alert sounds again when he leaves and attackers remain.
  if (!m_capturing && capturing) EmitAlert();
  m_capturing = capturing;
  m_remaining = 0.0f;
  // A defended base keeps its progress: it neither fills nor drains.
  if (defenders) return;
  if (m_attackers == 0) {
    // Only the current sector drains; sectors already taken stay taken. The bomb rate is not used
    // here, so a bomb needs at least one counted attacker to have effect.
    m_progress = std::max(0.0f, m_progress - dt * regenRate);
    return;
  }
  const u32 n = captureTimes.seconds.Size();
  // Entry i is the time for i + 1 cars, and more cars than entries use the last one. With times
  // 30, 20 and 15, five attackers use 15 seconds, a rate of 1/15.
  const f32 carRate = n == 0 ? 0.0f : 1.0f / captureTimes.seconds[std::min<u32>(static_cast<u32>(m_attackers - 1), n - 1)];
  const f32 rate = bombRate != 0.0f ? bombRate : carRate;
  m_progress += rate * dt;
  f32 lastRate = rate;
  if (m_progress >= 1.0f) {
    ++m_sectors;
    // Progress beyond 1 is dropped, so one step takes at most one sector.
    m_progress = 0.0f;
    lastRate = carRate;
    // The sector count is already raised here, so the last argument is true for the third sector.
    // The slots live in a local list, so the hook must not keep the pointer.
    if (CapturePoints().controlSectorCaptured)
      CapturePoints().controlSectorCaptured(this, attackers.begin(), attackers.Size(), m_sectors >= kSectors);
    EmitSectorCaptured();
  }
  const f32 perSector = carRate != 0.0f ? 1.0f / carRate : 0.0f;
  // Seconds until the base falls: the whole sectors after the current one at the cars' rate, plus
  // the rest of the current one. With one sector taken, progress 0.25 and a 20 second rate, that
  // is 1 * 20 + 0.75 / 0.05 = 35.
  m_remaining = static_cast<f32>(std::max(2 - m_sectors, 0)) * perSector;
  if (m_sectors < kSectors && lastRate != 0.0f) m_remaining += std::clamp(1.0f - m_progress, 0.0f, 1.0f) / lastRate;
}

void ControlPoint::OnAlert() {
  if (!IsSoundEventPlaying(kAlertChannel)) PlayDefSound(kAlertChannel, "alert_sound");
  // The commander's and the team's sentences wait for the character sentences' service.
}

// On a client this brings the new count without waiting for the net state; on the server it stores
// the values already held. The timeline event goes only to a local player who is an enemy of the
// base and inside its volume.
void ControlPoint::OnSectorCaptured(i32 sectors) {
  m_sectors = sectors;
  m_progress = 0.0f;
  const CapturePointHooks& hooks = CapturePoints();
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  const EngineEntity* e = local >= 0 && Gameplay().playerEntity ? Gameplay().playerEntity(local) : nullptr;
  if (!hooks.timelineEvent || !e || !e->IsA(BaseEntity::s_class)) return;
  if (Relation(static_cast<const BaseEntity*>(e)->RelationshipGroup(), Team()) != kEnemy) return;
  if (!volume.Contains(CapturePointRules::BoxCentre(*this), CapturePointRules::BoxCentre(*e))) return;
  hooks.timelineEvent(sectors >= kSectors ? "point_capture" : "sector_capture");
}

void ControlPoint::EmitAlert() {
  OnAlert();
  Send(g_alertCall, *this, nullptr);
}

void ControlPoint::EmitSectorCaptured() {
  OnSectorCaptured(m_sectors);
  const u32 sectors = static_cast<u32>(m_sectors);
  Send(g_sectorCall, *this, &sectors);
}

void ControlPoint::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  const f32 p = std::clamp(m_progress, 0.0f, 1.0f);
  // A level error (a team outside 1..64) goes as team 1 rather than as bits the reader refuses.
  const i32 team = Team() >= 1 && Team() <= kMaxTeam ? Team() : 1;
  stream.WriteUInt32(static_cast<u32>(m_sectors));
  // Rounds to the nearest of 255 steps: 0.5 goes as 128 and reads back as about 0.502. A value
  // just under 1 can arrive as 1, which takes no sector, because the count is sent on its own.
  stream.WriteU8(static_cast<u8>(std::floor(p * 255.0f + 0.5f)));
  stream.WriteBits(static_cast<u32>(team), kTeamBits);
  stream.WriteBool(m_capturing);
  stream.WriteBool(m_disabled);
  stream.WriteBool((m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0);
  stream.WriteU8(static_cast<u8>(std::clamp(m_attackers, 0, 255)));
  stream.WriteFloat(m_remaining);
}

bool ControlPoint::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const u32 sectors = stream.ReadUInt32();
  const u8 progress = stream.ReadU8();
  const i32 team = static_cast<i32>(stream.ReadBits(kTeamBits));
  const bool capturing = stream.ReadBool();
  const bool disabled = stream.ReadBool();
  const bool hidden = stream.ReadBool();
  const u8 attackers = stream.ReadU8();
  const f32 remaining = stream.ReadFloat();
  if (stream.failed) return false;
  // All fields have been read by now, so a refused record still leaves the stream at its end. That
  // is why this returns true, while a failed stream returns false.
  if (team < 1 || team > kMaxTeam || sectors > static_cast<u32>(kSectors)) {
    CORE_LOG(LOG_ERROR, "ControlPoint: net state with team %d and %u sectors refused (teams 1..64, sectors 0..3)", team,
             sectors);
    return true;
  }
  // The team is the relationship group itself, so it is set only on a change, which also marks the
  // effects for renewal.
  if (team != Team()) {
    SetRelationshipGroup(team);
    effectsDirty = true;
  }
  m_sectors = static_cast<i32>(sectors);
  m_progress = progress / 255.0f;
  m_capturing = capturing;
  m_disabled = disabled;
  if (hidden != ((m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0)) SetHidden(hidden);
  m_attackers = attackers;
  m_remaining = std::isfinite(remaining) ? remaining : 0.0f;
  return true;
}
