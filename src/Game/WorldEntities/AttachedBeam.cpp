/*
 * Draws a particle beam between two points, either of which may ride on another entity's bone,
 * with a sound that follows the listener along it. CreateFromScript checks the script's arguments
 * and hands them to Create, which spawns the entity and then stores offsets, anchors and bones.
 * Think does the running work: it resolves the anchors, requests the effect, moves the beam item
 * and starts or moves the sound. The effect may come at once or later through
 * OnParticleEffectLoaded, and both ways end in CreateBeam. On a peer ReadNetState fills the same
 * six values and Think runs unchanged, except that it never removes the beam itself.
 */
#include "Game/WorldEntities/AttachedBeam.h"

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Renderer/ParticleBeamContainer.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Sound/SoundSystem.h"

DURN_RTTI_CLASS(AttachedBeamEntity, BaseEntity);

namespace {
// Gives an empty string, not null, when the definition, its table or the key is missing, so
// callers can test the first character directly.
const char* DefString(const EngineEntity& e, const char* key) {
  const EntityDef* def = e.Def();
  const char* text = nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->IsValid() || !def->scriptTable->GetString(key, text)) return "";
  return text ? text : "";
}

// The network id is preferred because a peer can resolve it; a handle means something only in this
// process. The level serial is stored with the id so that Resolve can refuse the reference after a
// level change.
Game::EntityReference ReferenceTo(EngineEntity* e) {
  Game::EntityReference r;
  if (!e) return r;
  if (e->NetworkId() != kNoNetworkId) {
    r.kind = AttachedBeamEntity::kNetworkAnchor;
    r.levelSerial = EntityList::LevelSerial();
    r.index = static_cast<i32>(e->NetworkId());
  } else {
    r.kind = AttachedBeamEntity::kHandleAnchor;
    r.index = static_cast<i32>(e->Handle());
  }
  return r;
}

// The id a peer can resolve: a network anchor's id + 1, else 0.
u32 WireAnchor(const Game::EntityReference& anchor, const char* end) {
  if (anchor.index == -1) return 0;
  // The shift by one keeps 0 free for no anchor: network id 0 travels as 1, and ReadNetState takes
  // the one off again.
  if (anchor.kind == AttachedBeamEntity::kNetworkAnchor) return static_cast<u32>(anchor.index) + 1u;
  CORE_LOG(LOG_ERROR, "AttachedBeamEntity: the %s anchor has no network id and is sent as none", end);
  return 0;
}

EntityWorld* s_scriptWorld = nullptr;
bool (*s_scriptIsClient)() = nullptr;

// One end of a scripted beam: arguments `entityArg` (an object, else no anchor) and `boneArg` (a
// bone name; empty or no text: the root bone).
struct ScriptAnchor {
  EngineEntity* entity = nullptr;
  i32 bone = 0;
};

// False (logged with `end`, "start" or "end") when the object is no networked base entity or its model
// has no such bone.
bool ReadScriptAnchor(ScriptArgs& args, i32 entityArg, i32 boneArg, const char* end, ScriptAnchor& out) {
  // A missing or non-object argument is no error: `out` keeps its null entity, and the position
  // then counts as a world point.
  if (!args.Has(entityArg) || args.GetType(entityArg) != ScriptValueType::Object) return true;
  auto* entity = static_cast<EngineEntity*>(args.TryGetObject(entityArg, BaseEntity::s_class));
  StaticString512_t text;
  if (!entity || entity->NetworkId() == kNoNetworkId) {
    CORE_LOG(LOG_ERROR, "CreateAttachedBeam: lua call: invalid %sEntity: %s", end,
             entity ? entity->Describe(text) : "n/a");
    return false;
  }
  out.entity = entity;
  const char* bone = args.Has(boneArg) ? args.GetString(boneArg) : nullptr;
  if (!bone || !bone[0]) return true;
  // Mesh items only: another item, or a model without the bone, answers -1.
  out.bone = entity->GetBoneIndex(NameTable::Intern(StringView(bone)));
  if (out.bone >= 0) return true;
  CORE_LOG(LOG_ERROR, "CreateAttachedBeam: lua call: invalid %sEntityBone '%s' for %sEntity: %s", end, bone, end,
           entity->Describe(text));
  return false;
}

}  // namespace

// Arguments by index: 0 definition name, 1 start position, 2 start entity, 3 start bone, 4 end
// position, 5 end entity, 6 end bone. The first five must be present. A bad anchor or a failed
// spawn returns 0 with nothing pushed, so the script gets no object.
i32 AttachedBeamEntity::CreateFromScript(ScriptArgs& args) {
  if (s_scriptIsClient && s_scriptIsClient()) return 0;
  i32 status = 0;
  if (!args.CheckCount(5, &status)) return status;
  // Every raising read comes first (see the script system's rules).
  if (!args.CheckArg(0, ScriptValueType::String, &status) || !args.CheckArg(1, ScriptValueType::Vec3, &status) ||
      !args.CheckArg(4, ScriptValueType::Vec3, &status))
    return status;
  const char* defName = args.GetString(0);
  const Vec3 startPos = args.GetVec3(1);
  const Vec3 endPos = args.GetVec3(4);
  ScriptAnchor start;
  ScriptAnchor end;
  if (!ReadScriptAnchor(args, 2, 3, "start", start)) return 0;
  if (args.Count() > 5 && !ReadScriptAnchor(args, 5, 6, "end", end)) return 0;
  AttachedBeamEntity* beam =
      s_scriptWorld ? AttachedBeamEntity::Create(*s_scriptWorld, StringView(defName), Vec4(startPos, 0.0f),
                                                 Vec4(endPos, 0.0f), start.entity, end.entity, start.bone, end.bone)
                    : nullptr;
  if (!beam) {
    CORE_LOG(LOG_ERROR, "CreateAttachedBeam: lua call: unable to spawn beam '%s'.", defName);
    return 0;
  }
  args.PushObject(beam);
  return 0;
}

void AttachedBeamEntity::SetScriptWorld(EntityWorld* world, bool (*isClient)()) {
  s_scriptWorld = world;
  s_scriptIsClient = isClient;
}
EntityWorld* AttachedBeamEntity::ScriptWorld() { return s_scriptWorld; }

AttachedBeamEntity::~AttachedBeamEntity() { ReleaseBeam(); }

// Thinking must be switched on here, since the beam item and the sound are first made in Think,
// not at spawn.
void AttachedBeamEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  SetThinkEnabled(true);
}

EngineEntity* AttachedBeamEntity::Resolve(const Game::EntityReference& anchor) {
  if (anchor.index == -1) return nullptr;
  if (anchor.kind == kNetworkAnchor) {
    // A network id counts only within the level it was taken in; after a change the same number
    // could name a different entity.
    if (anchor.levelSerial != EntityList::LevelSerial()) return nullptr;
    return EntityList::GetByNetworkId(static_cast<u32>(anchor.index));
  }
  return EntityIdTable::Get(static_cast<EntityHandle>(anchor.index));
}

Vec3 AttachedBeamEntity::Point(const Game::EntityReference& anchor, const Vec4& offset, i32 bone) {
  EngineEntity* e = Resolve(anchor);
  // Without a resolvable anchor the offset itself is the world position, which is how a fixed end
  // works. Think returns before asking for points when an anchor is set but does not resolve, so a
  // local offset is not drawn as a world point there.
  if (!e) return offset.Xyz();
  return e->BoneWorldMatrix(bone).TransformPoint(offset.Xyz());
}

Vec3 AttachedBeamEntity::StartPoint() const { return Point(m_startAnchor, m_startOffset, m_startBone); }
Vec3 AttachedBeamEntity::EndPoint() const { return Point(m_endAnchor, m_endOffset, m_endBone); }

// Projects the listener on the line and clamps to the segment. For a beam from (0,0,0) to (10,0,0)
// and a listener at (4,3,0), t is 40 / 100 = 0.4 and the result (4,0,0); a listener at x = -5
// gives t = -0.5, clamped to the start.
Vec3 AttachedBeamEntity::NearestOnBeam(const Vec3& start, const Vec3& end, const Vec3& listener) {
  const Vec3 d = end - start;
  const f32 lengthSq = d.LengthSq();
  // Written as a negated comparison so that a NaN length also returns here, before the division.
  if (!(lengthSq > 0.0f)) return start;
  f32 t = Dot(listener - start, d) / lengthSq;
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  return start + d * t;
}

bool AttachedBeamEntity::HasBeamItem() const { return EntityBeamItems(*this) != nullptr; }

// May be called repeatedly: without an item there is nothing to remove, and the handle is reset
// either way.
void AttachedBeamEntity::ReleaseBeam() {
  if (ParticleBeamContainer* c = EntityBeamItems(*this)) c->RemoveItem(m_sceneItem);
  m_sceneItem = kNoSceneItem;
}

void AttachedBeamEntity::StopSound() {
  SoundSystem* sound = SoundSystem::Get();
  // The cue can have ended by itself, so only a live instance is stopped; the stored id is dropped
  // in any case.
  if (sound && m_sound != -1 && sound->IsLive(m_sound)) sound->Stop(m_sound);
  m_sound = -1;
}

void AttachedBeamEntity::CreateBeam(ParticleEffect* effect) {
  // The old item goes before the scene and effect are checked, so a failure below leaves no beam
  // rather than an outdated one.
  ReleaseBeam();
  Scene* scene = GetScene();
  ParticleEffect* shown = ShownEffect(effect);
  if (!scene || !shown) return;
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  // The extra reference holds the effect while the item is being made; it is given back at the
  // end, after the item has been set up.
  if (lib) lib->AddRef(shown);
  ParticleBeamContainer& c = scene->ParticleBeams();
  const SceneItemHandle h = AddEntityBeamItem(*this, shown);
  for (u32 i = 0; i < 4; ++i) c.SetParam(h, i, 1.0f);
  c.SetEndpoints(h, Vec4(StartPoint(), 0.0f), Vec4(EndPoint(), 0.0f));
  if (lib) lib->Release(shown);
}

void AttachedBeamEntity::OnParticleEffectLoaded(ParticleEffect* effect, const Vec4*) { CreateBeam(effect); }

void AttachedBeamEntity::Think() {
  // Both anchors are checked before anything is drawn. An end without an anchor is skipped, as a
  // fixed point cannot become invalid.
  for (const Game::EntityReference* anchor : {&m_startAnchor, &m_endAnchor}) {
    if (anchor->index == -1) continue;
    EngineEntity* e = Resolve(*anchor);
    // Only the authority removes the beam. The return is needed because Remove has already
    // released the item and the sound, and the code below could start the sound again.
    if (e && e->IsRemoved() && !IsReplica()) {
      Remove();
      return;
    }
    // Also reached on a replica whose anchor is removed or has not arrived yet. The entity itself
    // stays and keeps thinking, so the beam and sound come back once the anchor resolves.
    if (!e || e->IsRemoved() || e->ParentQuery(0, 0, 0)) {
      ReleaseBeam();
      StopSound();
      return;
    }
  }
  const Vec3 s = StartPoint();
  const Vec3 e = EndPoint();
  if (!IsRemoved()) {
    if (ParticleBeamContainer* c = EntityBeamItems(*this)) {
      c->SetEndpoints(m_sceneItem, Vec4(s, 0.0f), Vec4(e, 0.0f));
    } else if (!FindEngineComponent<ParticleEffectLoadComponent>(this)) {
      const char* effectName = DefString(*this, "beam_effect");
      if (effectName[0]) {
        if (ParticleEffect* effect = RequestEntityEffect(this, NameTable::Intern(StringView(effectName)), {})) {
          CreateBeam(effect);
          // The reference that came with the request is returned here; CreateBeam takes and
          // releases its own.
          if (ParticlesLibrary* lib = ParticlesLibrary::Get()) lib->Release(effect);
        }
      }
    }
  }
  SoundSystem* sound = SoundSystem::Get();
  const Vec3 listener = sound ? sound->ListenerPosition() : Vec3();
  const Vec3 p = NearestOnBeam(s, e, listener);
  // A nearest point of exactly (0,0,0) counts as no position and silences the sound.
  if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) {
    StopSound();
  } else if (sound && m_sound != -1 && sound->IsLive(m_sound)) {
    sound->SetPosition(m_sound, p * Sound_HackDistanceScale.value.f);
  } else if (sound && sound->Enabled()) {
    const char* cue = DefString(*this, "work_sound");
    if (cue[0]) m_sound = sound->StartCue(NameTable::Intern(StringView(cue)), p);
  }
}

void AttachedBeamEntity::Remove() {
  ReleaseBeam();
  StopSound();
  BaseEntity::Remove();
}

// The order and width of these writes must match the reads in ReadNetState. A bone of -1 goes out
// as 0xFFFFFFFF and the cast on the other side turns it back into -1.
void AttachedBeamEntity::WriteNetState(const SnapshotContext&, BitStreamDelta& stream) {
  stream.WriteDelta64(ShortVec3::Pack(m_startOffset.Xyz()));
  stream.WriteDelta64(ShortVec3::Pack(m_endOffset.Xyz()));
  stream.WriteVarUInt32(WireAnchor(m_startAnchor, "start"));
  stream.WriteVarUInt32(WireAnchor(m_endAnchor, "end"));
  stream.WriteUInt32(static_cast<u32>(m_startBone));
  stream.WriteUInt32(static_cast<u32>(m_endBone));
}

bool AttachedBeamEntity::ReadNetState(const SnapshotContext&, BitStreamDelta& stream) {
  const Vec3 start = stream.ReadNormalizedVec();
  const Vec3 end = stream.ReadNormalizedVec();
  const u32 startId = stream.ReadVarUInt32();
  const u32 endId = stream.ReadVarUInt32();
  const i32 startBone = static_cast<i32>(stream.ReadUInt32());
  const i32 endBone = static_cast<i32>(stream.ReadUInt32());
  // All values are read into locals first, so a stream that fails part way leaves the beam's state
  // untouched.
  if (stream.failed) return false;
  m_startOffset = Vec4(start, 0.0f);
  m_endOffset = Vec4(end, 0.0f);
  for (auto [anchor, id] : {std::pair{&m_startAnchor, startId}, std::pair{&m_endAnchor, endId}}) {
    anchor->kind = kNetworkAnchor;
    // The serial is not sent; the receiver stamps its own current level, which Resolve later
    // compares.
    anchor->levelSerial = EntityList::LevelSerial();
    // 0 is no anchor; a value past every network id names none either (and must not overflow).
    if (id - 1u > 0x7FFFFFFEu) {
      if (id != 0)
        CORE_LOG(LOG_ERROR, "AttachedBeamEntity: anchor id %u from the peer is out of range, none taken", id);
      anchor->index = -1;
    } else {
      anchor->index = static_cast<i32>(id - 1u);
    }
  }
  m_startBone = startBone;
  m_endBone = endBone;
  return true;
}

// A null entity makes that end a fixed world point. The offsets, anchors and bones are stored only
// after CreateEntity returns, so code that runs during creation, such as a spawn, must not rely on
// them.
AttachedBeamEntity* AttachedBeamEntity::Create(EntityWorld& world, StringView defName, const Vec4& startOffset,
                                               const Vec4& endOffset, EngineEntity* startEntity,
                                               EngineEntity* endEntity, i32 startBone, i32 endBone) {
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(defName)) : nullptr;
  if (!def) return nullptr;
  for (EngineEntity* anchor : {startEntity, endEntity}) {
    if (anchor && anchor->IsRemoved()) {
      CORE_LOG(LOG_ERROR, "AttachedBeamEntity: an anchor of '%.*s' is already being removed",
               static_cast<int>(defName.size()), defName.data());
      return nullptr;
    }
  }
  EngineEntity* e = world.Container().CreateEntity(def, AttachedBeamEntity::s_class, Guid(), 0, 1, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  if (!e || !e->IsA(AttachedBeamEntity::s_class)) return nullptr;
  auto* beam = static_cast<AttachedBeamEntity*>(e);
  beam->m_startOffset = startOffset;
  beam->m_endOffset = endOffset;
  beam->m_startAnchor = ReferenceTo(startEntity);
  beam->m_endAnchor = ReferenceTo(endEntity);
  beam->m_startBone = startBone;
  beam->m_endBone = endBone;
  return beam;
}
