// The custom HUD markers between the HUD, the server and the clients: the local player's requests,
// the marker-set notices, and the store's snapshot record (docs/custom-hud-markers-wire.md).
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Network/GameMessages.h"

namespace {

// A marker's target id on the wire: a network id, or an entity handle in a game without network.
i32 WireId(const Game::EntityReference& r) { return r.index; }

}  // namespace

namespace CustomHudMarkerWire {

// Only one of the two targets travels, chosen by the flag: a compact index for an entity, a packed
// position otherwise. SV_OnSetUserMarkerMsg reads the same fields in the same order, starting
// after the id byte, so a change here must be made there too.
void WriteSetRequest(BitStream& out, u32 markerDefIdx, bool isEntity, const Vec3& position, u32 targetId) {
  out.WriteU8(kSetMessageId);
  out.WriteUInt32(markerDefIdx);
  out.WriteBool(isEntity);
  if (isEntity)
    out.WriteCompactIndex(i32(targetId));
  else
    out.Write64(ShortVec3::Pack(position));
}

// The request names no player. The server takes the owner from the slot the message arrived on,
// and the type fits one byte.
void WriteRemoveRequest(BitStream& out, CustomHudMarkerType type) {
  out.WriteU8(kRemoveMessageId);
  out.WriteU8(u8(type));
}

// Shares its id with the set request; the direction tells them apart, since server and client
// handlers are installed separately. Unlike the request it carries both position and target index,
// so CL_OnMarkerSetMsg reads a fixed list of fields with no branch.
void WriteMarkerSet(BitStream& out, const CustomHudMarkerNotice& n) {
  out.WriteU8(kSetMessageId);
  // The player may be -1 for a system marker. It travels as 0xFFFFFFFF and the client's cast turns
  // it back into -1.
  out.WriteUInt32(u32(n.player));
  out.WriteUInt32(n.markerDefIdx);
  out.Write64(ShortVec3::Pack(n.position));
  out.WriteCompactIndex(WireId(n.target));
  out.WriteUInt32(n.previousOwners);
  out.WriteBool(n.failed);
  out.WriteBool(n.notificationWanted);
}

namespace {
// Holds a function, not a store, so the store is looked up anew for each message and may be null
// at that moment.
CustomHudMarkers* (*s_store)() = &CustomHudMarkers::Get;
void OnServerSet(u32 clientNum, BitStream& m) {
  // Without a store the rest of the message is still consumed, by moving the read position to its
  // end, so no unread bits are left behind.
  if (CustomHudMarkers* store = s_store()) store->SV_OnSetUserMarkerMsg(clientNum, m);
  else m.readOffset = m.bitsUsed;
}
void OnServerRemove(u32 clientNum, BitStream& m) {
  if (CustomHudMarkers* store = s_store()) store->SV_OnRemoveUserMarkerMsg(clientNum, m);
  else m.readOffset = m.bitsUsed;
}
void OnClientSet(BitStream& m) {
  if (CustomHudMarkers* store = s_store()) store->CL_OnMarkerSetMsg(m);
  else m.readOffset = m.bitsUsed;
}
}  // namespace

// A null argument puts the default accessor back. Removal has a server handler and no client one:
// clients learn of a removed marker from the snapshot record, not from a notice.
void InstallHandlers(CustomHudMarkers* (*store)()) {
  s_store = store ? store : &CustomHudMarkers::Get;
  GameMessages::SetServerHandler(kSetMessageId, &OnServerSet);
  GameMessages::SetServerHandler(kRemoveMessageId, &OnServerRemove);
  GameMessages::SetClientHandler(kSetMessageId, &OnClientSet);
}

}  // namespace CustomHudMarkerWire

// ---- the HUD's entry points ----

bool CustomHudMarkers::SetUserMakerInternal(CustomHudMarkerType type, const Vec3& position, i32 entityHandle,
                                            const SharedString& defName, bool isEntity, bool* applied) {
  // Cleared before the first check, so every refusal reports false. A client that has sent its
  // request also leaves it false while returning true: the request is on its way but nothing has
  // been placed here.
  if (applied) *applied = false;
  CustomHudMarkerHooks& h = Hooks();
  if (h.IsReplay()) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetUserMakerInternal(): cannot set markers in replay mode");
    return false;
  }
  const i32 local = h.LocalSlot();
  // Also bounds the slot: CanPlayerUseMarkers refuses negative slots and those past the player
  // table, so the value passed to the store below is a valid slot.
  if (!CanPlayerUseMarkers(local, type, isEntity, h)) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetUserMakerInternal(): invalid player");
    return false;
  }
  if (type == CustomHudMarkerType::none) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetUserMakerInternal(): invalid marker type");
    return false;
  }
  const i32 team = GetMarkerLocalTeam(h);
  // A handle that yields no entity becomes null here and is refused by CanMarkEntity just below,
  // so past that test an entity request has a real entity.
  const EngineEntity* entity = isEntity ? h.EntityOfHandle(entityHandle) : nullptr;
  // The flags false and true ask for the concealment test: an enemy that is stealthed is refused,
  // a friend that is stealthed is accepted.
  if (isEntity && !CanMarkEntity(entity, team, false, true, h)) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetUserMakerInternal(): invalid entity");
    return false;
  }
  const CustomHudMarkerDef* def = nullptr;
  // An empty name is a valid request here and selects the default definition. A name that is given
  // must exist and must fit, with no fall back to the default.
  if (defName.Length() != 0) {
    def = FindDefByName(defName);
    if (!def) {
      CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetUserMakerInternal(): cannot find def with name '%s'", defName.c_str());
      return false;
    }
    // The relationship is a bit number, so relationship 2 gives mask 4. A bare position has no
    // relationship and passes 0, the same value GetDefaultDefInternal uses for kMarkerRelationAny.
    const u32 mask = isEntity ? 1u << GetRelationshipToTeam(entity, team) : 0u;
    const CustomHudMarkerTargetType target =
        isEntity ? CustomHudMarkerTargetType::entity : CustomHudMarkerTargetType::coordinates;
    if (!IsCustomHudMarkerDefFit(*def, type, target, mask)) {
      CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetUserMakerInternal(): def '%s' does not fit specified params",
               def->name.c_str());
      return false;
    }
  } else {
    // The entity path can take a definition named in the entity's own script table. The
    // coordinates path has no entity to ask and goes straight to the game constants.
    def = isEntity ? GetDefaultDefForEntity(entity, type, h)
                   : GetDefaultDefInternal(type, CustomHudMarkerTargetType::coordinates, nullptr, kMarkerRelationAny, h);
    if (!def) {
      CORE_LOG(LOG_ERROR, "CustomHudMarkers::SetUserMakerInternal(): cannot find default def");
      CORE_LOG(LOG_ERROR,
               "CustomHudMarkers::SetUserMakerInternal(): cannot create marker because cannot find proper def");
      return false;
    }
  }
  const Game::EntityReference target = isEntity ? h.ReferenceOf(entity) : Game::kNoEntityReference;
  // SV_SetUserMarker returns at once on a client, so a client must send the request instead. The
  // checks above spare a useless message, and the server runs its own checks on what arrives.
  if (h.IsNetworkActive() && h.IsClient()) {
    BitStream m;
    CustomHudMarkerWire::WriteSetRequest(m, def->index, isEntity, position, u32(target.index));
    h.SendToServer(m);
    return true;
  }
  // Server or offline game: the store is changed in this call. SV_SetUserMarker returns nothing,
  // so applied says that the request was handled here; whether the marker was accepted arrives
  // through the notice.
  SV_SetUserMarker(local, def->index, position, target);
  if (applied) *applied = true;
  return true;
}

bool CustomHudMarkers::RemoveUserMarker(CustomHudMarkerType type) {
  CustomHudMarkerHooks& h = Hooks();
  if (h.IsReplay()) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveUserMarker(): cannot remove markers in replay mode");
    return false;
  }
  const i32 local = h.LocalSlot();
  // The range 0 to 31 keeps the shift of the 32-bit owners mask below defined.
  if (local < 0 || local > 31) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveUserMarker(): invalid player");
    return false;
  }
  if (type == CustomHudMarkerType::none) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveMarker(): invalid marker type");
    return false;
  }
  // Takes the first marker of this type that the local player owns, by the same rule as
  // SV_RemoveUserMarker, so both ends judge the same marker when their lists agree.
  const CustomHudMarker* mine = nullptr;
  for (u32 i = 0; i < m_userCount && !mine; ++i)
    if (m_user[i].markerType == type && ((m_user[i].owners >> u32(local)) & 1u)) mine = &m_user[i];
  // Having no such marker is an ordinary case, so it returns false without a log line.
  if (!mine) return false;
  const CustomHudMarkerDef* def = GetDefByIndex(mine->markerDefIdx);
  if (!def || !def->canBeRemoved) return false;
  // Tested this late because the answer depends on whether the marker found sits on an entity or
  // on a position.
  if (!CanPlayerUseMarkers(local, type, mine->targetType == CustomHudMarkerTargetType::entity, h)) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::RemoveUserMarker(): invalid player");
    return false;
  }
  // The client's list is left alone here. The marker goes from it when a later snapshot no longer
  // holds it.
  if (h.IsNetworkActive() && h.IsClient()) {
    BitStream m;
    CustomHudMarkerWire::WriteRemoveRequest(m, type);
    h.SendToServer(m);
    return true;
  }
  SV_RemoveUserMarker(local, type);
  return true;
}

// The local player gets the notice straight through the hook, with no packing of the position.
// Another slot needs an active network; without one its notice is dropped.
void CustomHudMarkers::SendMarkerSet(u32 slot, const CustomHudMarkerNotice& notice) {
  CustomHudMarkerHooks& h = Hooks();
  if (i32(slot) == h.LocalSlot()) {
    h.OnMarkerSet(notice);
  } else if (h.IsNetworkActive()) {
    BitStream m;  // a few dozen bytes: inside the stream's own space
    CustomHudMarkerWire::WriteMarkerSet(m, notice);
    h.SendToClient(slot, m);
  }
}

// Picks the audience of a notice. A user marker goes to the placer's friends, a system marker
// (player -1) to the friends of its team, and a system marker for team -1 to all slots that are
// not bots.
void CustomHudMarkers::NotifyMarkerSet(i32 player, u32 markerDefIdx, i32 team, const Vec3& position,
                                       const Game::EntityReference& target, u32 previousOwners, bool failed,
                                       bool wanted) {
  CustomHudMarkerHooks& h = Hooks();
  // Clients receive notices and do not issue them. The upper bound protects the player table
  // lookup below.
  if (h.IsClient() || player < -1 || player >= 32) return;
  CustomHudMarkerNotice n;
  n.player = player;
  n.markerDefIdx = markerDefIdx;
  n.position = position;
  n.target = target;
  n.previousOwners = previousOwners;
  n.failed = failed;
  n.notificationWanted = wanted;
  // A refusal concerns just the player who asked. A failed system marker has no such player, so
  // nobody is told.
  if (failed) {
    if (player != -1) SendMarkerSet(u32(player), n);
    return;
  }
  const bool everyone = player == -1 && team == -1;
  // For a user marker the placer's current group counts and the team argument is ignored. With
  // player -1 and team -1 this value is -1, but the everyone flag keeps it from being used.
  const i32 concerned = player == -1 ? team : PlayerTable::At(u32(player)).relationshipGroup;
  const RelationshipTable* relations = RelationshipTable::Get();
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    const PlayerTable::Record& r = PlayerTable::At(slot);
    if (r.bot) continue;
    // With no relationship table nobody counts as a friend, so only notices meant for everyone go
    // out.
    if (!everyone && !(relations && relations->AreGroupsFriends(r.relationshipGroup, concerned))) continue;
    SendMarkerSet(slot, n);
  }
}

// ---- the messages ----

void CustomHudMarkers::SV_OnSetUserMarkerMsg(u32 clientSlot, BitStream& message) {
  // Reads begin with the definition index because the id byte has been consumed by the time a
  // handler runs.
  const u32 index = message.ReadUInt32Value();
  const bool isEntity = message.ReadBool();
  bool ok = message.m_lastReadOK;
  Vec3 position;
  // Whichever target is not sent keeps its default: position for an entity request, id -1 for a
  // position request.
  i32 id = -1;
  if (ok && isEntity) {
    id = message.ReadCompactIndex();
    ok = message.m_lastReadOK;
  } else if (ok) {
    position = ShortVec3::Unpack(message.Read64Value());
    ok = message.m_lastReadOK;
  }
  // A cut message is consumed to its end and changes nothing. No failure notice is sent either, as
  // SV_SetUserMarker is not reached.
  if (!ok) {
    CORE_LOG(LOG_WARNING, "CustomHudMarkers: a cut set-marker request from client %u; dropped", clientSlot);
    message.readOffset = message.bitsUsed;
    return;
  }
  // The sender speaks only for its own slot.
  const Game::EntityReference target{0, Hooks().LevelSerial(), id};
  // The entity flag is not passed on. From here the definition's own target type decides which
  // rules apply, and PlaceUserMarker refuses a target that does not suit it.
  SV_SetUserMarker(i32(clientSlot), index, position, target);
}

void CustomHudMarkers::SV_OnRemoveUserMarkerMsg(u32 clientSlot, BitStream& message) {
  const u32 type = message.ReadU8Value();
  if (!message.m_lastReadOK) {
    CORE_LOG(LOG_WARNING, "CustomHudMarkers: a cut remove-marker request from client %u; dropped", clientSlot);
    message.readOffset = message.bitsUsed;
    return;
  }
  // Any byte value may arrive. SV_RemoveUserMarker refuses types above 3 before it looks at the
  // markers.
  SV_RemoveUserMarker(i32(clientSlot), static_cast<CustomHudMarkerType>(type));
}

void CustomHudMarkers::CL_OnMarkerSetMsg(BitStream& message) {
  // All fields are read first and tested together at the end, so nothing read from a cut message
  // gets past this local notice.
  CustomHudMarkerNotice n;
  n.player = i32(message.ReadUInt32Value());
  n.markerDefIdx = message.ReadUInt32Value();
  n.position = ShortVec3::Unpack(message.Read64Value());
  const i32 id = message.ReadCompactIndex();
  n.previousOwners = message.ReadUInt32Value();
  n.failed = message.ReadBool();
  n.notificationWanted = message.ReadBool();
  if (!message.m_allReadOk) {
    CORE_LOG(LOG_WARNING, "CustomHudMarkers: a cut marker-set message from the server; dropped");
    message.readOffset = message.bitsUsed;
    return;
  }
  // Only the index came over the wire. The receiver adds kind 0 and its own level serial, since a
  // network id has meaning within its level.
  n.target = Game::EntityReference{0, Hooks().LevelSerial(), id};
  // The notice tells the HUD what happened and leaves the marker lists alone; those are filled by
  // Read.
  Hooks().OnMarkerSet(n);
}

// ---- the snapshot record ----

namespace {

// Field order and widths must match ReadMarker exactly. The marker and target types are not
// written, because the reader derives them from the definition index.
void WriteMarker(BitStreamDelta& d, const CustomHudMarker& m) {
  d.WriteUInt32(m.markerDefIdx);
  d.WriteFloat(static_cast<f32>(m.created));
  d.WriteFloat(m.lifetime);
  d.WriteDelta64(ShortVec3::Pack(m.position));
  // Only network ids travel: a handle means nothing to another process.
  d.WriteVarUInt32(m.target.kind == 0 && m.target.index >= 0 ? u32(m.target.index) + 1 : 0u);
  d.WriteBool(m.isSystem);
  d.WriteUInt32(m.owners);
  d.WriteUInt32(m.team);
  d.WriteUInt32(m.teams);
  d.WriteUInt32(m.id);
}

void ReadMarker(BitStreamDelta& d, CustomHudMarker& m, const SnapshotContext& context, f64 localNow, u32 serial) {
  m.markerDefIdx = d.ReadUInt32();
  const f32 created = d.ReadFloat();
  // Moves the creation time from the server's clock to the local one so that the age survives.
  // Created at 100 with server time 103 and local time 50 gives 47, still 3 seconds old. A
  // creation time of exactly 0 stays 0.
  m.created = created != 0.0f ? f64(created) - context.serverTime + localNow : 0.0;
  m.lifetime = d.ReadFloat();
  m.position = ShortVec3::Unpack(d.Read64());
  // Undoes the writer's shift by one. Network id 7 travels as 8 and comes back as 7; no target
  // travels as 0, and 0 - 1 wraps to 0xFFFFFFFF, which the cast turns into -1.
  m.target = Game::EntityReference{0, serial, static_cast<i32>(d.ReadVarUInt32() - 1u)};
  m.isSystem = d.ReadBool();
  m.owners = d.ReadUInt32();
  m.team = d.ReadUInt32();
  m.teams = d.ReadUInt32();
  m.id = d.ReadUInt32();
  // An index this process does not know is drawn as nothing.
  const CustomHudMarkerDef* def = CustomHudMarkers::GetDefByIndex(m.markerDefIdx);
  m.markerType = def ? def->markerType : CustomHudMarkerType::none;
  m.targetType = def ? def->targetType : CustomHudMarkerTargetType::none;
}

template <class T>
bool SameBits(const T& a, const T& b) {
  // Differs from == for floats: 0.0 and -0.0 count as different because their bits differ, and a
  // NaN equals itself, so it does not force a rebuild on each call.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The fields the record is made of, bit for bit.
bool SameRecordFields(const CustomHudMarker& a, const CustomHudMarker& b) {
  // The marker type, target type and level serial are left out because they are not in the record.
  // A field added to WriteMarker must be added here, or WriteRecord would keep sending the old
  // bits.
  return a.markerDefIdx == b.markerDefIdx && SameBits(a.created, b.created) && SameBits(a.lifetime, b.lifetime) &&
         SameBits(a.position.x, b.position.x) && SameBits(a.position.y, b.position.y) &&
         SameBits(a.position.z, b.position.z) && a.target.kind == b.target.kind && a.target.index == b.target.index &&
         a.isSystem == b.isSystem && a.owners == b.owners && a.team == b.team && a.teams == b.teams && a.id == b.id;
}

}  // namespace

// Most markers rest from one snapshot to the next: each keeps its record's bits, made by the field
// writers themselves, and is checked against its baseline as one piece instead of field by field.
void CustomHudMarkers::WriteRecord(BitStreamDelta& d, const CustomHudMarker& m, RecordForm& form) {
  // The shortcut needs a baseline to compare with and a copy stream. In other cases the fields are
  // written one by one at the end.
  if (d.UsesBaseline() && d.copyStream) {
    if (form.plainBits == 0 || !SameRecordFields(form.source, m)) {
      // Marks the form as unusable before it is rebuilt. If a check below fails it stays 0, and
      // this call falls through to the field writers.
      form.plainBits = 0;
      BitStream plain, unchanged;
      // The first pass writes the marker without a baseline, giving its plain bits. The second
      // writes the same marker against those bits, so it yields exactly what the field writers
      // emit when no field changed.
      BitStreamDelta p(nullptr, nullptr, &plain, nullptr);
      WriteMarker(p, m);
      BitStreamDelta u(&plain, nullptr, &unchanged, nullptr);
      WriteMarker(u, m);
      // The form is kept only if both passes succeeded, the second saw no change and read the
      // plain bits to their end, the bits fit the form's buffer, and the unchanged output fits one
      // 32-bit word.
      if (!p.failed && !u.failed && !u.changed && plain.readOffset == plain.bitsUsed &&
          plain.BytesUsed() <= sizeof(form.plain) && unchanged.bitsUsed >= 1 && unchanged.bitsUsed <= 32) {
        form.source = m;
        std::memcpy(form.plain, plain.data, plain.BytesUsed());
        form.plainBits = plain.bitsUsed;
        form.unchangedBits = unchanged.bitsUsed;
        form.unchanged = unchanged.ReadBitsValue(unchanged.bitsUsed);
      }
    }
    // On a match with the baseline the stored unchanged bits stand in for the whole record, so the
    // reader sees the same stream as from WriteMarker.
    if (form.plainBits && d.TakeUnchangedRecord(form.plain, form.plainBits)) {
      d.outStream->WriteUIntBits(form.unchanged, form.unchangedBits);
      return;
    }
  }
  WriteMarker(d, m);
}

void CustomHudMarkers::Write(BitStreamDelta& d) {
  // The counts and their sum each travel in one byte, so both maximums together must stay within
  // 255. A sum of 256 would be sent as 0 and Read would refuse it.
  d.WriteU8Sticky(u8(m_userCount + m_systemCount));
  d.WriteU8(u8(m_userCount));
  d.WriteU8(u8(m_systemCount));
  // Forms belong to list positions, not to markers. When a removal moves another marker into a
  // position, the field comparison fails and that form is rebuilt.
  for (u32 i = 0; i < m_userCount; ++i) WriteRecord(d, m_user[i], m_userForms[i]);
  for (u32 i = 0; i < m_systemCount; ++i) WriteRecord(d, m_system[i], m_systemForms[i]);
}

bool CustomHudMarkers::Read(const SnapshotContext& context, BitStreamDelta& d) {
  const u32 total = d.ReadU8Sticky();
  const u32 users = d.ReadU8();
  const u32 systems = d.ReadU8();
  if (d.failed) return false;
  // Bounds the counts before they index anything. Counts 3 and 2 with total 5 pass; with total 6
  // they are refused, and so is a count above its list's maximum.
  if (users > kMaxUserMarkers || systems > kMaxSystemMarkers || users + systems != total) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::ReadNetState(): counts %u + %u for a total of %u refused", users, systems,
             total);
    d.failed = true;
    return false;
  }
  // Read aside first: a record cut short leaves the lists as they were.
  static CustomHudMarker scratch[kMaxUserMarkers + kMaxSystemMarkers];
  // Clock and serial are read once, so all records of one snapshot are converted with the same
  // time base.
  const f64 now = Hooks().Now();
  const u32 serial = Hooks().LevelSerial();
  for (u32 i = 0; i < total && !d.failed; ++i) {
    // The scratch array is static and still holds the previous snapshot, so each entry is reset
    // before it is filled.
    scratch[i] = CustomHudMarker{};
    ReadMarker(d, scratch[i], context, now, serial);
  }
  if (d.failed) return false;
  for (u32 i = 0; i < users; ++i) m_user[i] = scratch[i];
  // Clears the positions the shorter list no longer uses: going from 5 user markers to 3 resets 3
  // and 4. The old counts are needed for this, which is why they are replaced last.
  for (u32 i = users; i < m_userCount; ++i) m_user[i] = CustomHudMarker{};
  // Records arrive with user markers first, so the system markers start at index users in the
  // scratch array.
  for (u32 i = 0; i < systems; ++i) m_system[i] = scratch[users + i];
  for (u32 i = systems; i < m_systemCount; ++i) m_system[i] = CustomHudMarker{};
  m_userCount = users;
  m_systemCount = systems;
  return true;
}
