/*
 * The server side of a point runs from Think: UpdateCapture counts the cars inside, moves the bar
 * and, on a new team or a full bar, runs the matching On... handler here and then sends the same
 * call to the clients. WriteNetState and ReadNetState carry the whole state as well, so a copy
 * gets its values from snapshots and from calls. The two must keep the same field order and
 * widths, and the sector width comes from sectorsToWin, so both ends need the same definition.
 * ResetForRules puts the point back to its start, open or closed, between rounds.
 */
#include "Game/Gameplay/Objectives/RivalryPoint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Car/Car.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"

DURN_RTTI_CLASS(RivalryPoint, BaseEntity);

namespace rivalry_point {
// Teams travel as team + 1, so -1..64 becomes 0..65 and fits in 7 bits. The car count needs 0..32,
// which fits in 6.
constexpr i32 kMaxTeam = 64;
constexpr u32 kTeamBits = 7;
constexpr u32 kCountBits = 6;

// Each row hands out an address inside the point's own volume, so a level attribute is stored
// straight into the field. Spawn never sets these two values; it only reads them to decide whether
// the point has a height.
const PropertyRow kRows[] = {
    {"capture_height", PropertyRow::kLevelAttribute, nullptr, "m_captureHeight",
     [](EngineEntity* self) -> void* { return &static_cast<RivalryPoint*>(self)->volume.height; }, PropertyKind::Float},
    {"capture_bottom_padding", PropertyRow::kLevelAttribute, nullptr, "m_captureBottomPadding",
     [](EngineEntity* self) -> void* { return &static_cast<RivalryPoint*>(self)->volume.bottomPadding; },
     PropertyKind::Float},
};

// The two names are spelled as the clients know them.
RpcHandlerCell g_startCell, g_sectorCell;
// The text after the side describes what Send writes behind the call's hash: the network id, then
// one number here and two for the sector call. Change them together.
GameRpcRegistration g_startCall("OnRivlaryPointCaptureStart", RpcSide::ToClient, "NU", "RivalryPoint", &g_startCell);
GameRpcRegistration g_sectorCall("OnRivlaryPointSectorCaptured", RpcSide::ToClient, "NUU", "RivalryPoint",
                                 &g_sectorCell);

// A team from a peer is 0..64 (it indexes the sector table); anything else is refused with the call.
bool TeamFromPeer(u32 team, const char* call) {
  // The bound protects m_sectors, which OnSectorCaptured indexes with the team without a check of
  // its own. A negative team cast to u32 by a sender arrives as a huge number and is refused too.
  if (team <= static_cast<u32>(kMaxTeam)) return true;
  CORE_LOG(LOG_ERROR, "RivalryPoint: %s(%u) refused: teams are 0..64", call, team);
  return false;
}
struct Handlers {
  // Filled during static construction, after the cells and registrations above, which the handlers
  // refer to. A call whose target is gone or is of another class is dropped without a log.
  Handlers() {
    g_startCell.handler = [](const RpcCall& call) {
      if (RivalryPoint* p = RivalryPoint::Cast(call.target); p && TeamFromPeer(call.u32s[0], g_startCall.node.name))
        p->OnCaptureStart(static_cast<i32>(call.u32s[0]));
    };
    // The sector count is capped at the largest i32 before the cast, so a large number from the
    // wire cannot turn negative.
    g_sectorCell.handler = [](const RpcCall& call) {
      if (RivalryPoint* p = RivalryPoint::Cast(call.target); p && TeamFromPeer(call.u32s[0], g_sectorCall.node.name))
        p->OnSectorCaptured(static_cast<i32>(call.u32s[0]), static_cast<i32>(std::min<u32>(call.u32s[1], 0x7FFFFFFFu)));
    };
  }
} g_handlers;

// A null second means a call with one argument. Nothing goes out for a point without a network id
// or when this side is not the one that sends, so callers need no check.
void Send(const GameRpcRegistration& call, const RivalryPoint& point, u32 first, const u32* second) {
  if (point.NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  message.WriteUIntBits(NamedCallSend::kMessageId, 8);
  message.WriteUInt32(call.node.hash);
  message.WriteUInt32(point.NetworkId());
  message.WriteUInt32(first);
  if (second) message.WriteUInt32(*second);
  NamedCallSend::ToClients(message, 32, false);
}

// A missing hook gives -1, which LocalCar and OnSectorCaptured both take as no local player.
i32 LocalSlot() { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; }
const EngineEntity* LocalCar() {
  const i32 local = LocalSlot();
  if (local < 0 || local >= 32 || !Gameplay().playerEntity) return nullptr;
  return Gameplay().playerEntity(local);
}
// Without a relationship table nobody counts as an enemy, so LocalCarTakesPart then accepts every
// team as a friend.
bool Enemies(i32 a, i32 b) {
  const RelationshipTable* t = RelationshipTable::Get();
  return t && t->AreGroupsEnemies(a, b);
}
i32 LocalTeam() {
  const EngineEntity* car = LocalCar();
  return car && car->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(car)->RelationshipGroup() : 1;
}

// Seconds become progress per second; a time that is not positive gives a rate of 0.
f32 RateOf(f32 seconds) { return seconds > 0.0f && std::isfinite(seconds) ? 1.0f / seconds : 0.0f; }
}  // namespace rivalry_point

using namespace rivalry_point;

const PropertyTable RivalryPoint::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &kBaseEntityActions};

// The point joins the class list at construction, before Spawn, so a walk over All can meet one
// with a zero radius and no rates. The destructor takes it out again.
RivalryPoint::RivalryPoint() {
  List::Add(this);
  SetThinkEnabled(true);
  volume.radius = 0.0f;
}

RivalryPoint::~RivalryPoint() { List::Remove(this); }

const Vector<RivalryPoint*>& RivalryPoint::All() { return List::All(); }

// Gives null for null and for an entity of another class, so callers can test the result alone.
RivalryPoint* RivalryPoint::Cast(EngineEntity* e) {
  return e && e->IsA(RivalryPoint::s_class) ? static_cast<RivalryPoint*>(e) : nullptr;
}

// Everything read from the definition is first set back to its default, so a missing table or key
// leaves no value from before. The volume's height and padding are left alone, as they come from
// the level.
void RivalryPoint::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::RivalryPoint);
  const ScriptTable def = defTable && defTable->IsValid() ? *defTable : ScriptTable();
  rates.Clear();
  regenRate = 0.0f;
  volume.radius = 0.0f;
  sectorsToWin = 1;
  if (def.IsValid()) {
    ScriptTable list;
    if (def.GetTable(CapturePointRules::Key("capture_time", "capture_time_quick"), list)) {
      // Counts past 32 cars are never reached.
      const i32 n = std::min<i32>(list.Length(), static_cast<i32>(rates.Capacity()));
      // Entry i is the capture time for i + 1 cars. An unreadable entry still takes its place with
      // a rate of 0, or the later times would shift to the wrong car count. Times of 10 and 5
      // seconds give rates 0.1 and 0.2.
      for (i32 i = 0; i < n; ++i) {
        f32 t = 0.0f;
        if (!list.GetFloatAt(i, t)) t = 0.0f;
        rates.PushBack(RateOf(t));
      }
    }
    f32 regen = 0.0f;
    def.GetFloat(CapturePointRules::Key("regen_time", "regen_time_quick"), regen);
    regenRate = RateOf(regen);
    def.GetFloat("capture_radius", volume.radius);
    f32 sectors = 1.0f;
    // Values below 2 keep the default of one sector, and fractions are cut off: 2.9 gives 2. The
    // bound 2147483520 is the largest f32 below 2^31; from there on the count is pinned to the i32
    // maximum, because the cast would overflow.
    if (def.GetFloat("capture_sectors", sectors) && std::isfinite(sectors) && sectors >= 2.0f)
      sectorsToWin = sectors >= 2147483520.0f ? 0x7FFFFFFF : static_cast<i32>(sectors);
  }
  // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0. The
  // test below uses the same form.
  if (!(volume.radius >= 0.0f)) volume.radius = 0.0f;
  // Without a volume or capture times the point never updates.
  if (!(volume.radius > 0.0f) || !(volume.height + volume.bottomPadding > 0.0f) || rates.Empty())
    SetThinkEnabled(false);
}

// Times past the table's capacity are dropped. Only the rates change: thinking that Spawn switched
// off for want of times is not switched on here.
void RivalryPoint::SetCaptureTimes(const f32* seconds, u32 count) {
  rates.Clear();
  for (u32 i = 0; i < count && rates.Size() < rates.Capacity(); ++i) rates.PushBack(RateOf(seconds[i]));
}

// Enough bits for the winning count itself: 1 sector takes 1 bit, 4 take 3, 5 take 3. The result
// must be equal on both ends, or every sector row is read at the wrong width.
u32 RivalryPoint::SectorBits() const {
  return sectorsToWin <= 0 ? 1u : static_cast<u32>(std::bit_width(static_cast<u32>(sectorsToWin)));
}

// More cars than the table has entries use its last rate. With rates 0.1 and 0.2, three cars fill
// the bar at 0.2 per second; no cars or no table gives 0.
f32 RivalryPoint::Rate(i32 cars) const {
  if (rates.Empty() || cars < 1) return 0.0f;
  return rates[std::min<u32>(static_cast<u32>(cars), rates.Size()) - 1];
}

// UpdateCapture calls out to the game rules, so the point may be removed by the time it returns.
// The check keeps a removed point from starting its sound again.
void RivalryPoint::Think() {
  UpdateCapture(static_cast<f32>(g_FrameTimer.gameDelta));
  if (IsRemoved()) return;
  // The work loop waits for the capture points' shared presentation (it is not played by any point).
  PlayTick();
}

// Plays at most once per second of game time, and only while the local player's own car is inside
// and counts. The first tick comes at once, as m_nextTick starts at 0.
void RivalryPoint::PlayTick() {
  if (g_FrameTimer.gameTime < m_nextTick || m_contested || m_count == 0) return;
  if (!CapturePointRules::IsEligibleCapturer(*this, volume, LocalCar())) return;
  PlayDefSound(kTickChannel, "tick_sound");
  m_nextTick = g_FrameTimer.gameTime + 1.0;
}

void RivalryPoint::Remove() {
  StopChannelSounds(kTickChannel);
  StopChannelSounds(kWorkChannel);
  StopChannelSounds(kAlertChannel);
  BaseEntity::Remove();
}

// A copy only changes its visibility here; its other values come with the next state. Clearing the
// capturing team makes the next team to enter announce a start again, even if it is the same one
// as before.
void RivalryPoint::ResetForRules(bool closed) {
  if (!IsReplica()) {
    m_progress = 0.0f;
    m_contested = false;
    m_capturingTeam = -1;
    std::fill(std::begin(m_sectors), std::end(m_sectors), 0);
    m_remaining = 0.0f;
    m_closed = closed;
    // The replicated flag follows, so a copy's next state keeps the point hidden too.
    m_disabled = closed;
  }
  SetHidden(closed);
}

void RivalryPoint::UpdateCapture(f32 dt) {
  if (m_disabled || m_closed) return;
  // A copy never awards a sector itself. Its bar stops at 1 until the server's call or state
  // arrives, and a contested point does not move at all.
  if (IsReplica()) {
    if (m_contested) return;
    if (m_count > 0)
      m_progress += Rate(m_count) * dt;
    else
      m_progress -= regenRate * dt;
    m_progress = std::clamp(m_progress, 0.0f, 1.0f);
    return;
  }
  m_remaining = 0.0f;
  CountedSlots slots;
  i32 team = -1;
  if (Gameplay().playerEntity)
    for (i32 slot = 0; slot < 32; ++slot) {
      // The eligibility test comes first because the cast to BaseEntity relies on it. Groups
      // outside 0..64 are passed over, which keeps the later use of team as an index into
      // m_sectors in range.
      const EngineEntity* e = Gameplay().playerEntity(slot);
      if (!CapturePointRules::IsEligibleCapturer(*this, volume, e)) continue;
      const i32 group = static_cast<const BaseEntity*>(e)->RelationshipGroup();
      if (group < 0 || group > kMaxTeam) continue;
      // Two teams inside: everything stays as it was.
      if (!slots.Empty() && group != team) {
        m_contested = true;
        return;
      }
      slots.PushBack(slot);
      team = group;
    }
  m_contested = false;
  m_count = static_cast<i32>(slots.Size());
  // An empty point loses progress but remembers its capturing team. If that team comes back before
  // another one enters, it goes on from what is left of the bar, and sectors already collected
  // stay.
  if (m_count == 0) {
    if (m_progress > 0.0f) m_progress = std::max(0.0f, m_progress - regenRate * dt);
    return;
  }
  // The bar must be emptied before the new team's share is added below. OnCaptureStart stores the
  // team, so this branch runs once per change and not on each step.
  if (team != m_capturingTeam) {
    m_progress = 0.0f;
    WorldEntityTally::CountActed(WorldEntityTally::Kind::RivalryPoint);
    OnCaptureStart(team);
    Send(g_startCall, *this, static_cast<u32>(team), nullptr);
  }
  const f32 rate = Rate(m_count);
  m_progress += rate * dt;
  // The excess carries over: 0.98 plus 0.05 gives one sector and a bar of 0.03. One step awards at
  // most one sector, and a bar of exactly 1 waits for the next step.
  if (m_progress > 1.0f) {
    m_progress -= 1.0f;
    const i32 n = ++m_sectors[team];
    if (n >= sectorsToWin) m_closed = true;
    if (CapturePoints().rivalrySectorCaptured)
      CapturePoints().rivalrySectorCaptured(this, slots.begin(), slots.Size(), m_closed);
    const u32 sectors = static_cast<u32>(n);
    WorldEntityTally::CountActed(WorldEntityTally::Kind::RivalryPoint, 1.0);
    OnSectorCaptured(team, n);
    Send(g_sectorCall, *this, static_cast<u32>(team), &sectors);
  }
  if (m_closed) return;
  // Estimates the seconds to the win at the present rate: full bars still to come after this one,
  // plus the rest of this bar. With 3 sectors needed, 1 held, rate 0.1 and bar 0.25, that is 10 +
  // 7.5 = 17.5. A zero rate gives 0.
  const f32 s = rate > 0.0f ? 1.0f / rate : 0.0f;
  const i32 left = sectorsToWin - m_sectors[team] - 1;
  m_remaining = (left > 0 ? static_cast<f32>(left) * s : 0.0f) + std::clamp(1.0f - m_progress, 0.0f, 1.0f) * s;
}

// Eligibility is tested before the cast, as in UpdateCapture. With mustBeFriend the car must also
// not be an enemy of the given team.
bool RivalryPoint::LocalCarTakesPart(i32 team, bool mustBeFriend) const {
  const EngineEntity* car = LocalCar();
  if (!car || !CapturePointRules::IsEligibleCapturer(*this, volume, car)) return false;
  return !mustBeFriend || !Enemies(static_cast<const BaseEntity*>(car)->RelationshipGroup(), team);
}

// Runs directly on the server and through the remote call on clients. An alert that is still
// playing is left to finish, so quick changes of team do not restart it.
void RivalryPoint::OnCaptureStart(i32 team) {
  m_capturingTeam = team;
  if (!IsSoundEventPlaying(kAlertChannel)) PlayDefSound(kAlertChannel, "alert_sound");
  // The capture alert sentence (for a local player not taking part) waits for the character
  // sentences' service.
}

// The count is stored before the timeline event is chosen, since the event depends on whether it
// has reached sectorsToWin.
void RivalryPoint::OnSectorCaptured(i32 team, i32 sectors) {
  m_capturingTeam = team;
  m_sectors[team] = sectors;
  // The authority keeps the excess it carried into the next sector; a copy starts its bar again.
  if (IsReplica()) m_progress = 0.0f;
  // The almost-captured sentence waits for the character sentences' service.
  if (!CapturePoints().timelineEvent || LocalSlot() < 0 || team < 0 || !LocalCarTakesPart(team, true)) return;
  CapturePoints().timelineEvent(m_sectors[team] >= sectorsToWin ? "point_capture" : "sector_capture");
}

void RivalryPoint::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::RivalryPoint);
  BaseEntity::WriteNetState(context, stream);
  stream.WriteBits(static_cast<u32>(std::clamp(m_count, 0, (1 << kCountBits) - 1)), kCountBits);
  stream.WriteBool(m_contested);
  stream.WriteBool(m_closed);
  // The bar is rounded to 1/255 steps: 0.5 is sent as 128 and read back as about 0.502.
  stream.WriteU8(static_cast<u8>(std::floor(std::clamp(m_progress, 0.0f, 1.0f) * 255.0f + 0.5f)));
  stream.WriteBits(static_cast<u32>(std::clamp(m_capturingTeam, -1, kMaxTeam) + 1), kTeamBits);
  stream.WriteBool(m_disabled);
  stream.WriteFloat(m_remaining);
  u32 rows = 0;
  // Only teams with sectors are sent, as pairs of group and count behind the number of rows. This
  // loop and the one below must use the same test, or the reader expects a different number of
  // rows.
  for (i32 s : m_sectors) rows += s > 0;
  stream.WriteU8Sticky(static_cast<u8>(rows));
  const u32 w = SectorBits();
  const u32 top = w >= 32 ? 0xFFFFFFFFu : (1u << w) - 1u;
  for (i32 group = 0; group < kTeams; ++group) {
    if (m_sectors[group] <= 0) continue;
    stream.WriteBits(static_cast<u32>(group), kTeamBits);
    stream.WriteBits(std::min(static_cast<u32>(m_sectors[group]), top), w);
  }
}

bool RivalryPoint::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const i32 count = static_cast<i32>(stream.ReadBits(kCountBits));
  const bool contested = stream.ReadBool();
  const bool closed = stream.ReadBool();
  const u8 progress = stream.ReadU8();
  const i32 team = static_cast<i32>(stream.ReadBits(kTeamBits)) - 1;
  const bool disabled = stream.ReadBool();
  const f32 remaining = stream.ReadFloat();
  const u32 rows = stream.ReadU8Sticky();
  // The values go into locals first and reach the members only after all checks. A failed stream
  // is tested before the row count is used, and again after the rows.
  if (stream.failed) return false;
  // Every row is read (at most 255), so a refused record still leaves the stream in step.
  i32 sectors[kTeams] = {};
  const u32 w = SectorBits();
  bool badGroup = false;
  for (u32 i = 0; i < rows; ++i) {
    const u32 group = stream.ReadBits(kTeamBits);
    const u32 value = stream.ReadBits(w);
    if (group > static_cast<u32>(kMaxTeam)) {
      badGroup = true;
      continue;
    }
    sectors[group] = static_cast<i32>(std::min<u32>(value, 0x7FFFFFFFu));
  }
  if (stream.failed) return false;
  // Returns true although the record is refused: its bits have all been consumed, so reading can
  // go on with what follows. False is kept for a stream that ran out or failed.
  if (rows > static_cast<u32>(kTeams) || team > kMaxTeam || badGroup) {
    CORE_LOG(LOG_ERROR,
             "RivalryPoint: net state with capturing team %d and %u sector rows refused (teams -1..64, groups 0..64, "
             "at most 65 rows)",
             team, rows);
    return true;
  }
  m_count = count;
  m_contested = contested;
  m_closed = closed;
  m_progress = progress / 255.0f;
  m_capturingTeam = team;
  m_disabled = disabled;
  m_remaining = std::isfinite(remaining) ? remaining : 0.0f;
  std::copy(std::begin(sectors), std::end(sectors), std::begin(m_sectors));
  // The hidden flag is compared first, so SetHidden runs only when the visibility really changes.
  if (disabled != ((m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0)) SetHidden(disabled);
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::RivalryPoint);
  return true;
}
