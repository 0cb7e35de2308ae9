/*
 * Packs an entity's blow effect into a bit stream, reads it back, and hands either side's result
 * to one installed player function. On the sending side an entity's state is gathered, played
 * locally, then written and broadcast. On the receiving side the same fields are read in the same
 * order, checked, and completed with what the local copy of the entity knows. Writer and reader
 * share no description of the layout, so a field added, moved or resized in one must change in the
 * other. The player, the broadcaster and the bit count are shared file state.
 */
#include "Game/Entity/BlowEffectMessage.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/GameplayHooks.h"

namespace {
BlowEffects::Player s_player = nullptr;
BlowEffects::Broadcaster s_broadcaster = nullptr;
// Grows only when the broadcaster reports success; messages it turns down are not counted.
u64 s_sentBits = 0;

// Reads that stop at the end of the data: every later field reads as zero.
struct Reader {
  BitStream& s;
  bool ok = true;
  // Once a read comes up short, `ok` stays false and later reads consume nothing. A caller can
  // thus read all its fields in a row and test `ok` once at the end.
  bool Have(u32 bits) {
    if (ok && s.BitsLeftToRead() < bits) ok = false;
    return ok;
  }
  // Made for widths of 16 and 32 only: anything but 32 takes the 16-bit read.
  u32 U32(u32 bits) {
    if (!Have(bits)) return 0;
    if (bits == 32) {
      u32 v = 0;
      ok = s.ReadUInt32(v);
      return v;
    }
    u16 v = 0;
    ok = s.ReadU16(v);
    return v;
  }
  u64 U64() {
    if (!Have(64)) return 0;
    u64 v = 0;
    ok = s.Read64(v);
    return v;
  }
  // The low 32 bits come first, then the high 16, matching the two writes of the velocity in
  // `BlowEffectParams::Write`.
  u64 U48() {
    if (!Have(48)) return 0;
    const u64 low = U32(32);
    const u64 high = U32(16);
    return low | (high << 32);
  }
  f32 F32() {
    const u32 bits = U32(32);
    f32 f;
    // Copies the bit pattern rather than converting the number. The result may be infinite or NaN,
    // so users of these values have to check them.
    std::memcpy(&f, &bits, 4);
    return f;
  }
  bool Bit() {
    if (!Have(1)) return false;
    return s.ReadBit();
  }
  Vec3 Short() { return ok ? ShortVec3::Unpack(U64()) : Vec3(0, 0, 0); }
};

// One bad component clears the whole vector, so no NaN or infinity reaches the packing functions.
Vec3 FiniteOr0(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? Vec3(v.x, v.y, v.z) : Vec3(0, 0, 0);
}

// Takes a snapshot of the entity for the player. The definition, table and parameters are left to
// the caller, because their source differs between the callers.
void Gather(BlowEffectPlay& play, EngineEntity* e, bool ancestorCounts) {
  play.entity = e;
  play.world = e->World();
  play.layer = e->m_layerMask;
  play.skin = e->GetSkinName();
  play.transform = e->GetTransform();
  // Half the size of the local box, not the full size: bounds from -1 to 3 give an extent of 2 and
  // a centre of 1.
  play.extents = (e->m_localBoundsMax - e->m_localBoundsMin) * 0.5f;
  play.centre = (e->m_localBoundsMax + e->m_localBoundsMin) * 0.5f;
  const GameplayHooks& hooks = Gameplay();
  // Both hooks are needed to find the local player's entity; without them no blow counts as the
  // local player's.
  EngineEntity* local =
      hooks.playerEntity && hooks.localPlayerSlot ? hooks.playerEntity(hooks.localPlayerSlot()) : nullptr;
  // With `ancestorCounts` the test goes through the attachment hierarchy; otherwise the entity
  // must be the local player's own.
  play.localPlayer = local && (ancestorCounts ? e->IsSelfOrAncestor(local) : local == e);
  play.nearFade = (e->m_sceneFlags & ENTITY_SCENE_NEAR_FADE) != 0;
  play.fadeGroup = static_cast<u32>(e->m_fadeGroup != 0 ? e->m_fadeGroup : e->m_defaultFadeGroup);
}

const ScriptTable* BlowTable(const EntityDef* def) {
  if (!def || !def->scriptTable) return nullptr;
  return def->scriptTable;  // the definition's own table is its blow table
}
}  // namespace

void BlowEffectParams::Write(BitStream& s) const {
  s.Write64(ShortVec3::Pack(FiniteOr0(center)));
  s.WriteUInt32(PackDirectionSpherical(FiniteOr0(direction)));
  s.WriteFloat(force);
  s.WriteFloat(innerRadius);
  s.WriteFloat(outerRadius);
  const u64 v = ShortVec3ex::Pack(FiniteOr0(velocity));
  // The packed velocity uses 48 bits, sent as the low 32 and then the high 16.
  s.WriteUInt32(static_cast<u32>(v));
  s.WriteU16(static_cast<u16>(v >> 32));
  s.WriteBool(suicide);
  s.WriteBool(breakable);
  s.WriteBool(dust);
  s.WriteBool(inAir);
}

bool BlowEffectParams::Read(BitStream& stream, BlowEffectParams& out) {
  Reader r{stream};
  BlowEffectParams p;
  p.center = r.Short();
  p.direction = UnpackDirectionSpherical(r.U32(32));
  p.force = r.F32();
  p.innerRadius = r.F32();
  p.outerRadius = r.F32();
  const u64 v = r.U48();
  // After a short read the vector is set to zero directly instead of unpacking bits that never
  // arrived.
  p.velocity = r.ok ? ShortVec3ex::Unpack(v) : Vec3(0, 0, 0);
  p.suicide = r.Bit();
  p.breakable = r.Bit();
  p.dust = r.Bit();
  p.inAir = r.Bit();
  // All or nothing: a short stream gives the defaults, so a caller never sees half-filled
  // parameters.
  out = r.ok ? p : BlowEffectParams();
  return r.ok;
}

namespace BlowEffects {

void SetPlayer(Player player) { s_player = player; }
void SetBroadcaster(Broadcaster broadcaster) { s_broadcaster = broadcaster; }
u64 SentBits() { return s_sentBits; }

void PlayLocal(EngineEntity* entity, const BlowEffectParams& params, const ScriptTable* table) {
  if (!entity) return;
  BlowEffectPlay play;
  Gather(play, entity, false);
  play.def = entity->Def();
  // A table passed in wins over the definition's, while `def` stays the entity's own.
  play.table = table ? table : BlowTable(entity->Def());
  play.params = params;
  if (s_player) s_player(play);
}

void WriteMessage(BitStream& s, EngineEntity* e, const BlowEffectParams& params, const EntityDef* def) {
  const EntityDef* d = def ? def : e->Def();
  const Transform& t = e->GetTransform();
  s.WriteU8(kMessageId);
  s.WriteU16(static_cast<u16>(d ? d->index : 0));
  s.Write64(ShortVec3::Pack(t.position));
  s.WriteUInt32(PackQuaternion32(t.rotation));
  s.WriteFloat(t.scale.x);
  s.WriteFloat(t.scale.y);
  s.WriteFloat(t.scale.z);
  s.Write64(ShortVec3::Pack((e->m_localBoundsMax - e->m_localBoundsMin) * 0.5f));
  s.Write64(ShortVec3::Pack((e->m_localBoundsMax + e->m_localBoundsMin) * 0.5f));
  params.Write(s);
  // The compact form takes 17 or 33 bits, which is why the message has two possible sizes;
  // `OnMessage` decodes it by hand.
  s.WriteCompactIndex(static_cast<i32>(e->NetworkId()));
  s.WriteUInt32(static_cast<u32>(e->m_fadeGroup != 0 ? e->m_fadeGroup : e->m_defaultFadeGroup));
}

void PlayAndBroadcast(EngineEntity* entity, const BlowEffectParams& params, const EntityDef* def) {
  if (!entity) return;
  CORE_CHECK(!entity->IsReplica());
  BlowEffectPlay play;
  Gather(play, entity, true);
  play.def = def ? def : entity->Def();
  play.table = BlowTable(play.def);
  play.params = params;
  if (s_player) s_player(play);
  // The local play above comes first and does not depend on this: without a broadcaster or a
  // network id the effect is still seen on this machine.
  if (!s_broadcaster || entity->NetworkId() == kNoNetworkId) return;
  BitStream message;
  WriteMessage(message, entity, params, def);
  if (s_broadcaster(message)) s_sentBits += message.bitsUsed;
}

bool OnMessage(BitStream& stream, EntityWorld* world) {
  Reader r{stream};
  const u32 defIndex = r.U32(16);
  BlowEffectPlay play;
  play.transform.position = r.Short();
  play.transform.rotation = UnpackQuaternion32(r.U32(32));
  play.transform.scale.x = r.F32();
  play.transform.scale.y = r.F32();
  play.transform.scale.z = r.F32();
  play.extents = r.Short();
  play.centre = r.Short();
  // Reads from the same stream through a second `Reader`, so its result must be carried back into
  // `r.ok` or the fields after it would be read from the wrong place.
  if (r.ok) r.ok = BlowEffectParams::Read(stream, play.params);
  // One bit picks the width of the id, which is sent plus one: a raw 6 is network id 5, and a raw
  // 0 becomes -1, which skips the lookup below.
  const bool wide = r.Bit();
  const i32 netId = static_cast<i32>(r.U32(wide ? 32 : 16) - 1u);  // 0 stands for none; wraps, never overflows
  const u32 fadeGroup = r.U32(32);
  if (!r.ok) {
    CORE_LOG(LOG_ERROR, "BlowEffects::OnMessage: message %u ends early (%u bits left); dropped", kMessageId,
             stream.BitsLeftToRead());
    return false;
  }
  const Vec3& sc = play.transform.scale;
  // The scale travels as raw floats, so it is checked here before anything is placed with it.
  if (!(std::isfinite(sc.x) && std::isfinite(sc.y) && std::isfinite(sc.z))) {
    CORE_LOG(LOG_ERROR, "BlowEffects::OnMessage: scale is not finite; dropped");
    return false;
  }
  const EntityDefTable* defs = EntityDefTable::Get();
  if (!defs || defIndex >= defs->Count()) return false;
  play.def = defs->At(defIndex);
  play.table = BlowTable(play.def);
  play.world = world;
  // The message carries no layer, so 1 is used even when the entity is found below.
  play.layer = 1;
  play.fadeGroup = fadeGroup;
  EngineEntity* e = netId >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(netId)) : nullptr;
  // Only what this machine alone can know is taken from its copy: local player, near fade and
  // skin. Transform, bounds and fade group stay as sent, since the copy may have moved. A copy
  // already removed counts as gone, and the player then gets a null entity.
  if (e && !e->IsRemoved()) {
    BlowEffectPlay gathered;
    Gather(gathered, e, true);
    play.localPlayer = gathered.localPlayer;
    play.nearFade = gathered.nearFade;
    play.skin = gathered.skin;
    play.entity = e;
  }
  if (s_player) s_player(play);
  return true;
}

}  // namespace BlowEffects

void PlayEntityBlowEffect(EngineEntity* entity, const BlowEffectParams& params) {
  if (!entity) return;
  // A replica plays locally and sends nothing, which also keeps it away from the check in
  // `PlayAndBroadcast`.
  if (entity->NetworkId() != kNoNetworkId && !entity->IsReplica())
    BlowEffects::PlayAndBroadcast(entity, params, nullptr);
  else
    BlowEffects::PlayLocal(entity, params, nullptr);
}
