/*
 * Carries numbered states from a client to the server, each coded against a base state that both
 * ends hold. A send pushes a state into the client's ring and names the acknowledged one as its
 * base. The server's two readers pass through ReadBase, which moves the server's ring up to that
 * base and appends the new number; they then read the rest and answer with the number. That answer
 * lets the client drop its older states. Control states must hold the same bits at both ends,
 * because the next delta is read against them.
 */
#include "Game/Network/ControlTransport.h"

#include "Game/Network/BattleNetworkSystem.h"
#include "Game/Network/RefusalLog.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/SessionMessages.h"
#include "Game/Network/SnapshotManager.h"

// One numbered state: its bits live in a stream reserved once, reused for every later state.
struct ControlTransport::State {
  u32 number = 0;
  f64 time = 0.0;
  BitStream bits;
  State() { bits.ReserveBits(kStateBits + 64); }
};

// A ring of states, oldest first; `acked` counts from the oldest (the acknowledged state is the
// oldest one whenever there is one).
struct ControlTransport::Channel {
  State states[kMaxStates];
  u32 head = 0, count = 0;
  bool hasAcked = false;
  // Indices count from the oldest state and wrap: with head 62, At(3) is slot 65 % 64 = 1.
  State& At(u32 i) { return states[(head + i) % kMaxStates]; }
  const State& At(u32 i) const { return states[(head + i) % kMaxStates]; }
  // 0 stands for an empty ring here and for no acknowledged state below, which is why the first
  // number sent is 1.
  u32 Newest() const { return count ? At(count - 1).number : 0u; }
  u32 Acked() const { return hasAcked ? At(0).number : 0u; }
  // Needs a non-empty ring and leaves hasAcked alone: Push clears it afterwards, AckTo sets it.
  void DropOldest() {
    head = (head + 1) % kMaxStates;
    --count;
  }
  // A new state at the newest end; a full ring loses its oldest (the acknowledged one first).
  State& Push(u32 number, f64 time) {
    if (count == kMaxStates) {
      DropOldest();
      hasAcked = false;
    }
    // In a full ring this is the very slot DropOldest has just released, so a pointer to the
    // former oldest state now sees the new one.
    State& s = At(count++);
    s.number = number;
    s.time = time;
    // Only the positions and read flags start over; the storage reserved by the constructor stays.
    s.bits.bitsUsed = s.bits.readOffset = 0;
    s.bits.m_lastReadOK = s.bits.m_allReadOk = true;
    return s;
  }
  // The number becomes free again, as the next one is taken from what is then the newest state.
  void PopNewest() { --count; }
  // Drops every state older than `number` and makes it the acknowledged one; false when absent.
  bool AckTo(u32 number) {
    // The search comes before any drop, so an absent number leaves the ring as it was. With 5, 6,
    // 7, 8 held, AckTo(7) leaves 7 and 8 with 7 as the base.
    u32 i = 0;
    while (i < count && At(i).number != number) ++i;
    if (i == count) return false;
    for (u32 k = 0; k < i; ++k) DropOldest();
    hasAcked = true;
    At(0).bits.readOffset = 0;
    return true;
  }
  void Clear() {
    head = count = 0;
    hasAcked = false;
  }
};

namespace {
void Rewind(BitStream& s) {
  s.readOffset = 0;
  s.m_lastReadOK = s.m_allReadOk = true;
}
}  // namespace

// 33 records of two channels give 66 places, all null until Record fills them.
ControlTransport::ControlTransport() { m_channels.Resize((kClients + 1) * 2, nullptr); }

ControlTransport::~ControlTransport() {
  for (Channel* c : m_channels) delete c;
  // The handlers reach the transport through this pointer, so it must not outlive the object;
  // another transport set since then is left in place.
  if (s_current == this) s_current = nullptr;
}

// Creates the ring on first use and keeps it until the destructor. Record 5, channel 1 is place
// 11.
ControlTransport::Channel& ControlTransport::Record(u32 record, u32 channel) {
  CORE_CHECK(record <= kClients && channel < 2);
  Channel*& c = m_channels[record * 2 + channel];
  if (!c) c = new Channel();
  return *c;
}

// The const lookup never creates a ring; the number queries below turn its null into 0.
const ControlTransport::Channel* ControlTransport::FindRecord(u32 record, u32 channel) const {
  return record <= kClients && channel < 2 ? m_channels[record * 2 + channel] : nullptr;
}

u32 ControlTransport::AckedNumber(u32 record, u32 channel) const {
  const Channel* c = FindRecord(record, channel);
  return c ? c->Acked() : 0u;
}
u32 ControlTransport::NewestNumber(u32 record, u32 channel) const {
  const Channel* c = FindRecord(record, channel);
  return c ? c->Newest() : 0u;
}
u32 ControlTransport::StateCount(u32 record, u32 channel) const {
  const Channel* c = FindRecord(record, channel);
  return c ? c->count : 0u;
}

// The state is built in the ring and in the message at the same time, and taken out of the ring
// again if it turns out not to be worth sending. The ring therefore keeps only states for which a
// send was tried.
bool ControlTransport::CL_SendControl(NetworkSystem& net, f64 now) {
  Channel& ch = Record(0, 0);
  State* base = ch.hasAcked ? &ch.At(0) : nullptr;
  const u32 baseNumber = base ? base->number : 0u;
  const u32 number = ch.count ? SnapshotSerial::Next(ch.Newest()) : 1u;
  // Earlier sends against the same base have moved its read position; each comparison has to start
  // at its first bit.
  if (base) Rewind(base->bits);
  State& s = ch.Push(number, now);
  // Push has reused the base's slot for the new state, so comparing against it would compare the
  // state with itself. The message goes out without a base instead.
  if (base && !ch.hasAcked) base = nullptr;  // the ring was full and the base went
  BitStream message;
  message.WriteU8(kControlId);
  message.WriteVarUInt32(base ? baseNumber : 0u);
  // State 43 against base 40 is written as 40 and 3; without a base it is 0 and 43.
  message.WriteVarUInt32(number - (base ? baseNumber : 0u));
  const bool pad = m_payload.gamepadInUse && m_payload.gamepadInUse();
  message.WriteBool(pad);
  s.bits.WriteBool(pad);
  bool changed = base == nullptr;
  // The delta reads the base and writes to both the new state and the message.
  BitStreamDelta d(base ? &base->bits : nullptr, &s.bits, &message, nullptr);
  if (base) {
    // Reading the base's gamepad bit also moves the base on to its payload, where the delta has to
    // begin.
    const bool old = base->bits.ReadBool();
    if (!base->bits.m_lastReadOK) {
      d.OnWriteFailed();
    } else if (old != pad) {
      changed = true;
    }
  }
  if (m_payload.write) m_payload.write(d);
  changed |= d.changed;
  // Without a base, changed starts out true, so a first state is sent even if the payload reports
  // no change. A failed delta is never sent.
  if (!changed || d.failed) {
    ch.PopNewest();
    NetworkStats::Sample("Control_bytes", 0.0f);
    return false;
  }
  NetworkStats::Counter("Msg|Control").fetch_add(i32(message.bitsUsed), std::memory_order_relaxed);
  NetworkStats::Sample("Control_bytes", f32((message.bitsUsed + 7) / 8));
  return net.SendToServer(message, 0, kNetUnreliableSequenced);
}

// No bits are stored for a tick: its ring serves the numbering alone, and the value travels whole.
bool ControlTransport::CL_SendTick(NetworkSystem& net, u32 value, f64 now) {
  Channel& ch = Record(0, 1);
  const u32 baseNumber = ch.Acked();
  const u32 number = ch.count ? SnapshotSerial::Next(ch.Newest()) : 1u;
  ch.Push(number, now);
  BitStream message;
  message.WriteU8(kTickId);
  // Push may have dropped the acknowledged state from a full ring, so hasAcked is tested again
  // after it; baseNumber was read before.
  message.WriteVarUInt32(ch.hasAcked ? baseNumber : 0u);
  message.WriteVarUInt32(number - (ch.hasAcked ? baseNumber : 0u));
  message.WriteUInt32(value);
  return net.SendToServer(message, 0, kNetUnreliableSequenced);
}

void ControlTransport::CL_OnControlsAck(NetworkSystem& net, BitStream& stream, u32 channel) {
  const u32 m = stream.ReadVarUInt32();
  if (!stream.m_lastReadOK || channel > 1) return;
  Channel& ch = Record(0, channel);
  const u32 s = ch.Newest(), a = ch.Acked();
  // Only a number between the acknowledged and the newest state can be placed. With 10
  // acknowledged and 14 newest, 12 moves the base, 10 is ignored, and 9 or 15 closes the game.
  if (m == 0 || SnapshotSerial::Newer(s, m)) {
    CORE_LOG(LOG_ERROR, "client: got CONTROLS_ACK for controlState %d that never was sent (max sent %d)", int(m),
             int(s));
    net.Close(NETWORK_FAIL);
    return;
  }
  if (a == 0 || SnapshotSerial::Newer(a, m)) {
    // A state the ring no longer holds (it was full) is acknowledged in vain: the next send has no base.
    if (!ch.AckTo(m)) CORE_LOG(LOG_WARNING, "client: CONTROLS_ACK %d for a state no longer kept", int(m));
    return;
  }
  if (a == m) return;  // a repeated acknowledgement of the base (unreliable sequenced: harmless)
  CORE_LOG(LOG_ERROR, "client: got CONTROLS_ACK for old controlState. already have %d and got %d", int(a), int(m));
  net.Close(NETWORK_FAIL);
}

// Steps 1-3 of both server readers: the base placed, the new state appended. False (logged) when the
// message is refused.
bool ControlTransport::ReadBase(u32 client, u32 channel, BitStream& stream, u32& base, u32& number,
                                bool gapWarning) {
  // Both numbers are read before anything is judged, and the ring stays untouched until the base
  // has passed its checks.
  base = stream.ReadVarUInt32();
  const u32 offset = stream.ReadVarUInt32();
  if (!stream.m_lastReadOK) {
    ++m_refused;
    return false;
  }
  number = base + offset;
  // Zero means no state, so a sum that comes out as 0 is refused, as is an offset of 0, which
  // would make a state its own base.
  if (number == 0 || offset == 0 || (base != 0 && !SnapshotSerial::Newer(base, number))) {
    // A number that is not newer than its base would make the history run backwards.
    if (RefusalLog::Take(client, RefusalLog::kBadControl))
      CORE_LOG(LOG_ERROR, "server: control message %u with base %u from clientNum %u refused", number, base, client);
    ++m_refused;
    return false;
  }
  Channel& ch = Record(client, channel);
  if (base != 0) {
    const u32 a = ch.Acked();
    // The client has already built on state a, and the ring has dropped everything before it, so
    // an older base cannot be found any more.
    if (a != 0 && SnapshotSerial::Newer(base, a)) {
      if (RefusalLog::Take(client, RefusalLog::kStaleControl))
        CORE_LOG(LOG_FATAL,
                 "server: Got control message %d with baseState %d that are lesser then already acknowledged state %d "
                 "(clientNum %d)",
                 int(number), int(base), int(a), int(client));
      ++m_refused;
      return false;
    }
    // The states strictly between the old and the new base are counted: from 10 to 43 the distance
    // is 33, so 32 were passed over and the warning appears.
    if (gapWarning && SnapshotSerial::Newer(a, base) && SnapshotSerial::Distance(a, base) - 1 >= kGapWarning)
      CORE_LOG(LOG_WARNING, "server: not receive %d control state in a row from clientNum %d (%s)",
               int(SnapshotSerial::Distance(a, base) - 1), int(client),
               m_payload.clientName ? m_payload.clientName(client) : "");
    // A client naming a base proves that it received that acknowledgement, so this is where the
    // server lets go of older states.
    if (!ch.AckTo(base)) {
      CORE_LOG(LOG_FATAL, "server: Has not baseState %d for control message", int(base));
      ++m_refused;
      return false;
    }
    // A client keeps at most kMaxStates states past its base: a longer step is no client's.
    if (offset >= kMaxStates) {
      if (RefusalLog::Take(client, RefusalLog::kBadControl))
        CORE_LOG(LOG_ERROR, "server: control message %u with base %u from clientNum %u refused", number, base, client);
      ++m_refused;
      return false;
    }
  }
  if (ch.count && !SnapshotSerial::Newer(ch.Newest(), number)) {
    // A repeated or reordered number would make the history run backwards. A peer can send these
    // without end: logged as the other refusals are.
    if (RefusalLog::Take(client, RefusalLog::kStaleControl))
      CORE_LOG(LOG_WARNING, "server: control state %u from clientNum %u is not newer than %u; dropped", number, client,
               ch.Newest());
    ++m_refused;
    return false;
  }
  // The number is recorded before the payload is read; a caller whose read fails has to take it
  // out with PopNewest.
  ch.Push(number, g_FrameTimer.realTime);
  return true;
}

void ControlTransport::SV_ReadClientControl(NetworkSystem& net, u32 client, BitStream& stream, f64 now) {
  if (client >= kClients) return;
  // A client sends at most Net.Snapshot.ClUpdateRate states a second: what comes beyond twice the
  // most is refused unread (the client keeps its base, as after a lost state).
  if (now - m_rateStart[client] >= 1.0 || now < m_rateStart[client]) {
    // A clock that has gone backwards also starts a new second, otherwise the old start would hold
    // the count until time caught up.
    m_rateStart[client] = now;
    m_rateCount[client] = 0;
  }
  // The count includes refused messages: number 120 in a second still passes, number 121 does not.
  if (++m_rateCount[client] > kMaxStatesPerSecond) {
    if (RefusalLog::Take(client, RefusalLog::kControlRate))
      CORE_LOG(LOG_ERROR, "server: control states from clientNum %u above %u a second refused", client,
               kMaxStatesPerSecond);
    ++m_refused;
    // The rest of the message is skipped, so nothing after it in the stream is read from the
    // middle of a payload.
    stream.readOffset = stream.bitsUsed;
    return;
  }
  u32 base = 0, number = 0;
  if (!ReadBase(client, 0, stream, base, number, true)) {
    stream.readOffset = stream.bitsUsed;
    return;
  }
  Channel& ch = Record(client, 0);
  ch.At(ch.count - 1).time = now;
  State& s = ch.At(ch.count - 1);
  // ReadBase has made the base the oldest state, and its offset limit keeps Push from dropping it:
  // with base 10 and number 73 at most 10 to 72 are held, 63 states, which leaves one slot free.
  State* b = base ? &ch.At(0) : nullptr;
  if (b) Rewind(b->bits);
  bool pad = stream.ReadBool();
  BitStreamDelta d(b ? &b->bits : nullptr, &s.bits, nullptr, &stream);
  // The gamepad bit is read outside the delta, so its failure has to be handed over by hand.
  if (!stream.m_lastReadOK) d.failed = true;
  // The bit goes in ahead of the payload, as on the client, so that the two copies of the state
  // match bit for bit.
  s.bits.WriteBool(pad);
  if (b) (void)b->bits.ReadBool();  // the baseline's own gamepad bit
  if (!d.failed && m_payload.read) m_payload.read(client, d);
  // Checked after the payload, because only then is the length of the state known.
  if (s.bits.bitsUsed > kStateBits) d.failed = true;
  BitStream ack;
  ack.WriteU8(kControlsAckId);
  ack.WriteVarUInt32(number);
  net.SendToClient(client, ack, 0, kNetUnreliableSequenced);
  if (d.failed) {
    CORE_LOG(LOG_ERROR, "SV_ReadClientControl. has read error in BitStreamDelta. clientNum %d", int(client));
    if (m_payload.reset) m_payload.reset(client);
    // A half-read state must not remain as a possible base.
    ch.PopNewest();
    ++m_refused;
    net.DisconnectClient(client, NETWORK_FAIL);
    // If the client was last known to use a gamepad, this makes the comparison below send out a
    // notice that clears it.
    pad = false;
  }
  stream.readOffset = stream.bitsUsed;
  // Only a change is broadcast, since the notice goes out reliably and states arrive many times a
  // second.
  if (pad != m_usesGamepad[client]) {
    m_usesGamepad[client] = pad;
    BitStream notice;
    notice.WriteU8(kGamepadInUseId);
    notice.WriteU8(u8(client));
    notice.WriteBool(pad);
    net.Broadcast(client, notice, 0, kNetReliableOrdered, false);
  }
  if (!d.failed && m_payload.afterRead) m_payload.afterRead(client);
}

void ControlTransport::SV_ReadClientTick(NetworkSystem& net, u32 client, BitStream& stream, f64 now,
                                         i32 localTick) {
  if (client >= kClients) return;
  u32 base = 0, number = 0;
  if (!ReadBase(client, 1, stream, base, number, false)) {
    stream.readOffset = stream.bitsUsed;
    return;
  }
  Channel& ch = Record(client, 1);
  ch.At(ch.count - 1).time = now;
  const u32 value = stream.ReadUInt32Value();
  // Without its value the number is taken back and not acknowledged, and neither the estimator nor
  // the payload hears of it.
  if (!stream.m_lastReadOK) {
    ch.PopNewest();
    ++m_refused;
    return;
  }
  m_estimators[client].Update(i32(number), i32(value), localTick);
  if (m_payload.tick) m_payload.tick(client, number, value);
  BitStream ack;
  ack.WriteU8(kTickAckId);
  ack.WriteVarUInt32(number);
  net.SendToClient(client, ack, 0, kNetUnreliableSequenced);
}

// A client's own history is record 0, both channels. The rings are emptied but stay allocated.
void ControlTransport::CL_Reset() {
  for (u32 k = 0; k < 2; ++k)
    if (Channel* c = m_channels[k]) c->Clear();
}

// A new client in this slot starts its numbers at 1 again, which the old history would refuse as
// not newer. The refusal total is kept.
void ControlTransport::ResetClient(u32 client) {
  if (client >= kClients) return;
  for (u32 k = 0; k < 2; ++k)
    if (Channel* c = m_channels[client * 2 + k]) c->Clear();
  m_usesGamepad[client] = false;
  m_estimators[client] = TickDelayEstimator();
  m_rateStart[client] = 0.0;
  m_rateCount[client] = 0;
}

void ControlTransport::ResetAll() {
  for (Channel* c : m_channels)
    if (c) c->Clear();
  for (bool& b : m_usesGamepad) b = false;
  for (TickDelayEstimator& e : m_estimators) e = TickDelayEstimator();
  for (u32 c = 0; c < kClients; ++c) {
    m_rateStart[c] = 0.0;
    m_rateCount[c] = 0;
  }
  m_refused = 0;
}

// The lambdas capture nothing and look up Current for each message, so the transport can be
// replaced without registering again.
void ControlTransport::InstallHandlers() {
  GameMessages::SetServerHandler(kControlId, [](u32 client, BitStream& s) {
    if (ControlTransport* t = Current(); t && GNetworkSystem)
      t->SV_ReadClientControl(*GNetworkSystem, client, s, g_FrameTimer.realTime);
    else
      s.readOffset = s.bitsUsed;
  });
  GameMessages::SetServerHandler(kTickId, [](u32 client, BitStream& s) {
    if (ControlTransport* t = Current(); t && GNetworkSystem)
      t->SV_ReadClientTick(*GNetworkSystem, client, s, g_FrameTimer.realTime, i32(g_FrameTimer.frameCounter));
    else
      s.readOffset = s.bitsUsed;
  });
  GameMessages::SetClientHandler(kControlsAckId, [](BitStream& s) {
    if (ControlTransport* t = Current(); t && GNetworkSystem) t->CL_OnControlsAck(*GNetworkSystem, s, 0);
  });
  GameMessages::SetClientHandler(kTickAckId, [](BitStream& s) {
    if (ControlTransport* t = Current(); t && GNetworkSystem) t->CL_OnControlsAck(*GNetworkSystem, s, 1);
  });
  GameMessages::SetClientHandler(kGamepadInUseId, [](BitStream& s) {
    const u32 slot = s.ReadU8Value();
    const bool pad = s.ReadBool();
    ControlTransport* t = Current();
    // The flag is checked after both reads, so a message cut short changes nothing.
    if (!s.m_lastReadOK || !t) return;
    // The slot is a byte and can reach 255, while the flags have 32 places.
    if (slot >= kClients) {
      CORE_LOG(LOG_ERROR, "client: gamepad notice for slot %u refused", slot);
      return;
    }
    t->m_usesGamepad[slot] = pad;
    if (t->m_payload.gamepadChanged) t->m_payload.gamepadChanged(slot, pad);
  });
}

void ControlTransport::RemoveHandlers() {
  GameMessages::SetServerHandler(kControlId, nullptr);
  GameMessages::SetServerHandler(kTickId, nullptr);
  GameMessages::SetClientHandler(kControlsAckId, nullptr);
  GameMessages::SetClientHandler(kTickAckId, nullptr);
  GameMessages::SetClientHandler(kGamepadInUseId, nullptr);
}
