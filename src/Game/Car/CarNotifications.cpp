/*
 * Turns a car event into a bit payload, turns the payload back into an event, and applies it to
 * the car. The writer and the reader are mirrored switches over the number: the payload carries no
 * field tags, so both must take the same fields in the same order and width. On arrival the car
 * decodes into the shared scratch record, drops the event if the decode fails, applies the cases
 * it handles itself, and then passes the same record to the `CarThink().notification` hook. A case
 * that returns instead of breaking therefore also keeps the event from the hook.
 */
#include "Game/Car/CarNotifications.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace carnotes {
constexpr u32 kMinNetBits = 17;

bool ReadList(BitStream& in, CarNotificationEvent& out) {
  // With 100 bits left the payload can hold at most 100 / 17 = 5 entries, so a count of 6 is
  // refused. The test against `kCarNoteMaxEntities` is what keeps the loop below inside
  // `out.entities`.
  const u32 n = in.ReadVarUInt32();
  // Each entry costs at least 17 bits: a count the payload cannot hold is refused before anything is read.
  if (!in.m_allReadOk || n > kCarNoteMaxEntities || n > in.BitsLeftToRead() / kMinNetBits) return false;
  out.entityCount = n;
  for (u32 i = 0; i < n; ++i) out.entities[i] = in.ReadCompactIndex();
  return in.m_allReadOk;
}
// Does not check the count itself; it relies on `WriteCarNotification` having refused anything
// above the array's size.
void WriteList(const CarNotificationEvent& e, BitStream& out) {
  out.WriteVarUInt32(e.entityCount);
  for (u32 i = 0; i < e.entityCount; ++i) out.WriteCompactIndex(e.entities[i]);
}
bool Finite(f32 v) { return std::isfinite(v); }
}  // namespace carnotes

using namespace carnotes;

bool WriteCarNotification(const CarNotificationEvent& e, BitStream& out) {
  // Tested before the first write, so a refused event leaves the stream untouched. The values are
  // not tested here: a rescale duration of 0, for example, is written as it stands and then
  // refused by the reader, so the caller has to supply values the reader takes.
  if (e.number >= kCarNoteCount || e.entityCount > kCarNoteMaxEntities) return false;
  switch (e.number) {
    case kCarNoteTeleport: out.WriteTransform(e.transform); break;
    case kCarNotePartsDetached:
      out.WriteCompactIndex(e.entity);
      out.WriteBool(e.bits[0]);
      WriteList(e, out);
      out.WriteBool(e.hasRecord);
      // The flag goes out first because the record's bits exist only when it is set; the reader
      // decides by it whether to take them.
      if (e.hasRecord) {
        out.WriteVarUInt32(e.recordValue);
        for (bool f : e.recordFlags) out.WriteBool(f);
      }
      break;
    case kCarNotePartList:
    case kCarNoteOverloadEffect: WriteList(e, out); break;
    case kCarNoteLiftingJack:
    case kCarNoteUse: out.WriteCompactIndex(e.entity); break;
    case kCarNoteLiftDirection: out.WriteUInt32(PackDirectionSpherical(e.vector)); break;
    case kCarNoteDeathBlow:
      out.WriteCompactIndex(e.entity);
      out.WriteTransform(e.transform);
      out.Write48(ShortVec3ex::Pack(e.vector));
      for (bool b : e.bits) out.WriteBool(b);
      break;
    case kCarNoteBlastPush:
      out.Write64(ShortVec3::Pack(e.vector));
      out.WriteCompactIndex(e.entity);
      out.WriteU8(e.byteValue);
      break;
    case kCarNoteHorn: out.WriteFloat(e.values[0]); break;
    case kCarNoteAmmoAdded:
      out.WriteU8(e.byteValue);
      out.WriteU16(e.shortValues[0]);
      out.WriteU16(e.shortValues[1]);
      break;
    case kCarNotePerkDeactivated:
      out.WriteBool(e.bits[0]);
      out.WriteBool(e.hasRecord);
      if (e.hasRecord) {
        out.WriteFloat(e.values[0]);
        out.WriteTransform(e.transform);
      }
      break;
    case kCarNotePerkDeployed: out.Write64(ShortVec3::Pack(e.vector)); break;
    case kCarNoteWreck:
      out.WriteFloat(e.values[0]);
      out.WriteFloat(e.values[1]);
      break;
    case kCarNoteRescale:
      for (f32 v : e.values) out.WriteFloat(v);
      break;
    default: break;  // 10, 11, 14: no payload
  }
  return true;
}

bool ReadCarNotification(u32 number, BitStream& in, CarNotificationEvent& out) {
  if (number >= kCarNoteCount) return false;
  // Clears a failure left over from earlier use of the stream, which would otherwise refuse this
  // payload too.
  in.m_allReadOk = true;
  out.number = number;
  // The scratch record is reused, and only these fields are reset for each number. The others keep
  // what an earlier event left, so code that applies an event may use only the fields its number
  // reads.
  out.entityCount = 0;
  out.hasRecord = false;
  switch (number) {
    case kCarNoteTeleport:
      if (!in.ReadTransform(out.transform)) return false;
      break;
    case kCarNotePartsDetached:
      out.entity = in.ReadCompactIndex();
      out.bits[0] = in.ReadBool();
      if (!ReadList(in, out)) return false;
      out.hasRecord = in.ReadBool();
      if (out.hasRecord) {
        out.recordValue = in.ReadVarUInt32();
        for (bool& f : out.recordFlags) f = in.ReadBool();
      }
      break;
    case kCarNotePartList:
    case kCarNoteOverloadEffect:
      if (!ReadList(in, out)) return false;
      break;
    case kCarNoteLiftingJack:
    case kCarNoteUse: out.entity = in.ReadCompactIndex(); break;
    case kCarNoteLiftDirection: out.vector = UnpackDirectionSpherical(in.ReadUInt32Value()); break;
    case kCarNoteDeathBlow:
      out.entity = in.ReadCompactIndex();
      if (!in.ReadTransform(out.transform)) return false;
      out.vector = in.ReadShortVec3ex();
      for (bool& b : out.bits) b = in.ReadBool();
      break;
    case kCarNoteBlastPush:
      // Takes back the 64-bit word the writer made with `ShortVec3::Pack`. Here the vector is a
      // position, not a direction.
      out.vector = in.ReadNormalizedVec();
      out.entity = in.ReadCompactIndex();
      out.byteValue = in.ReadU8Value();
      break;
    case kCarNoteHorn:
      out.values[0] = in.ReadFloat();
      if (!Finite(out.values[0])) return false;
      break;
    case kCarNoteAmmoAdded:
      out.byteValue = in.ReadU8Value();
      out.shortValues[0] = in.ReadU16Value();
      out.shortValues[1] = in.ReadU16Value();
      break;
    case kCarNotePerkDeactivated:
      out.bits[0] = in.ReadBool();
      out.hasRecord = in.ReadBool();
      if (out.hasRecord) {
        out.values[0] = in.ReadFloat();
        if (!in.ReadTransform(out.transform)) return false;
      }
      break;
    case kCarNotePerkDeployed: out.vector = in.ReadNormalizedVec(); break;
    case kCarNoteWreck:
      out.values[0] = in.ReadFloat();
      out.values[1] = in.ReadFloat();
      if (!Finite(out.values[0]) || !Finite(out.values[1])) return false;
      break;
    case kCarNoteRescale:
      // Start size, target size, then duration. The range test below is a negated comparison so
      // that NaN, which fails both halves, is refused along with 0 and 1e7.
      for (f32& v : out.values) v = in.ReadFloat();
      // Sizes the entity scale cannot take (0 would divide the body's mass by nothing) are refused
      // as the server's own call refuses them.
      for (u32 k = 0; k < 2; ++k)
        if (!(out.values[k] >= 1e-6f && out.values[k] <= 1e6f)) return false;
      // NaN is not `<= 0`, so the finite test is needed beside the comparison.
      if (!Finite(out.values[2]) || out.values[2] <= 0.0f) return false;
      break;
    default: break;
  }
  // Many cases read without testing each step, so a payload that ends early is caught here. A
  // number without a payload reads nothing and passes.
  return in.m_allReadOk;
}

// Building or decoding another event while this reference is still in use overwrites the event
// being worked on.
CarNotificationEvent& CarNotificationScratch() {
  // Notifications are applied on the main thread one at a time; the record is large.
  static CarNotificationEvent event;
  return event;
}

void Car::OnEntityNotification(u32 number, BitStream& payload) {
  if (number >= kCarNoteCount) return;  // other numbers are not the car's
  CarNotificationEvent& e = CarNotificationScratch();
  // The decode finishes before the switch touches the car, so a refused payload changes nothing on
  // it and the hook does not hear of it.
  if (!ReadCarNotification(number, payload, e)) {
    CORE_LOG(LOG_ERROR, "Car %u: notification %u has a payload that is short or not valid; dropped",
             static_cast<u32>(Handle()), number);
    return;
  }
  switch (number) {
    case kCarNoteTeleport: {
      SetTransform(e.transform);  // the model's mirroring follows the scale's signs
      StopBody();
      if (BaseEntity::s_bodyCorrection.reset) BaseEntity::s_bodyCorrection.reset(*this);
      const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
      // Without the `local >= 0` test, a car with player index -1 would match a missing local
      // player.
      if (local >= 0 && GetEntityPlayerIndex(this) == local && CarThink().cameraJump) CarThink().cameraJump(*this);
      break;
    }
    case kCarNotePartList: {
      // The parts the client knows, cabin first as the server listed them; unknown ids are skipped.
      m_parts.Clear();
      for (u32 i = 0; i < e.entityCount; ++i) {
        // The sign is tested before the cast because -1 would become 0xFFFFFFFF and be looked up
        // as an id.
        EngineEntity* p = e.entities[i] >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(e.entities[i])) : nullptr;
        if (p && AsCarPart(p)) m_parts.PushBack(p->Handle());
      }
      // Set even when no listed part was found, since the old list has been cleared by then.
      m_partChangePending = true;
      break;
    }
    case kCarNotePartsDetached: {
      // The server's detach replayed: the parts this client knows, nothing sent on.
      EngineEntity* cause = e.entity >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(e.entity)) : nullptr;
      InlineVector<CarPart*, 64> parts;  // longer lists spill to the heap for this call
      for (u32 i = 0; i < e.entityCount; ++i)
        if (EngineEntity* p = e.entities[i] >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(e.entities[i])) : nullptr)
          if (CarPart* part = AsCarPart(p)) parts.PushBack(part);
      DetachRecord record;
      // When the event has no record, the value and flags copied below may be left from an earlier
      // event; `present` tells whether they count.
      record.present = e.hasRecord;
      record.value = e.recordValue;
      for (u32 k = 0; k < 3; ++k) record.flags[k] = e.recordFlags[k];
      DetachParts(cause ? AsCarPart(cause) : nullptr, e.bits[0], parts.begin(), parts.Size(), m_detachPartsMaterial, -1,
                  record);
      break;
    }
    case kCarNoteAmmoAdded: {
      // Only the listener is told, and only for the local player's car; the amounts are not stored
      // on the car here.
      const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
      if (local >= 0 && GetEntityPlayerIndex(this) == local && CarNetBlocks().carAmmoListener)
        CarNetBlocks().carAmmoListener(*this, e.byteValue, e.shortValues[0], e.shortValues[1]);
      break;
    }
    case kCarNoteLiftDirection:
      m_liftDirection = e.vector;
      m_uprighting = true;
      break;
    case kCarNoteHeadlights: ToggleHeadlights(); break;
    case kCarNoteWreck: {
      // Returns rather than breaks, so the hook is not told of a repeated wreck either.
      if (m_wreck) return;  // only once, impulse included
      m_wreck = true;
      // The wreck flag above stands even without a vehicle; only the push is left out.
      if (m_vehicle) {
        const Vec3 v = GetLinearVelocity();
        const Vec3 at = GetTransform().position + Vec3(e.values[1], 0.0f, -e.values[1]);
        // The push opposes the motion: with `values[0]` 0.5, mass 1000 and speed 10 it is 5000
        // against the velocity. The point is offset along the world axes, so `values[1]` 0.5 gives
        // position + (0.5, 0, -0.5) whichever way the car faces.
        AddForceAtPos(v * (-e.values[0] * GetMass()), at, 1);
      }
      break;
    }
    case kCarNoteRescale:
      m_rescaleStart = e.values[0];
      m_rescaleTarget = e.values[1];
      m_rescaleDuration = e.values[2];
      // Counted on the receiver's own clock from arrival: game time 100 and duration 2 end at 102.
      // A rescale that arrives while one is running replaces it.
      m_rescaleEnd = g_FrameTimer.gameTime + e.values[2];
      m_rescaleRunning = true;
      break;
    default: break;
  }
  // The events whose handlers belong to other car operations (detach, jack, death blow, blast push, use,
  // horn, ammunition, perks, overload) go to the behaviour with the decoded record.
  if (CarThink().notification) CarThink().notification(*this, e);
}
