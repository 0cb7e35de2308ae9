// The smasher's cycle, its kill pass, its warning effect and its record.
// Sections: [spawn] [think] [smash] [net state]
#include "Game/GameEntity/Smasher.h"
#include "Game/Entity/WorldEntityTally.h"

#include "Core/Base/Log.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SceneQueries.h"

namespace smasher {
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// Null while no body maker is installed; Smash then skips its pass.
const PhysicsWorld* LevelPhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}
// Strict test: the walk starts at the child's parent, so an entity is never below itself, and
// SmasherFilter has to compare for equality separately. A null child gives false.
bool Below(const EngineEntity* child, const EngineEntity* ancestor) {
  for (const EngineEntity* p = child ? child->Parent() : nullptr; p; p = p->Parent())
    if (p == ancestor) return true;
  return false;
}

class Filter final : public SceneMeetFilter {
 public:
  explicit Filter(const Smasher& smasher) : m_smasher(smasher) {}
  bool Ignore(EngineEntity* owner) override { return m_smasher.SmasherFilter(owner); }

 private:
  const Smasher& m_smasher;
};

// A car is met through its parts' hit boxes and crushed as itself.
class Owners final : public SceneMeetVisitor {
 public:
  // Keeps each owner once, in the order met. A car met through three of its parts is entered once,
  // so one kill pass damages it once. Meets without an owner are skipped.
  void Visit(const SceneMeet& meet) override {
    EngineEntity* e = meet.owner;
    if (!e) return;
    for (EngineEntity* f : found)
      if (f == e) return;
    found.PushBack(e);
  }
  InlineVector<EngineEntity*, 16> found;
};

StringView DefName(const BaseEntity& e) { return e.Def() ? e.Def()->Name() : StringView(""); }
}  // namespace smasher

using namespace smasher;

// ---------------------------------------------------------------- [spawn]

Smasher::Smasher() = default;
Smasher::~Smasher() = default;

void Smasher::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The lookup may hand back this very function; without the comparison it would call itself
  // without end.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  const char* name = nullptr;
  if (def.scriptTable && def.scriptTable->GetString("ready_effect", name) && name && name[0])
    set.AddEffect(Name(name));
}

void Smasher::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::Smasher);
  const ScriptTable* t = defTable && defTable->IsValid() ? defTable : nullptr;
  const StringView defName = DefName(*this);
  const int len = static_cast<int>(defName.len);
  const char* text = defName.ptr ? defName.ptr : "";
  Vec3 centre, half;
  m_zone = kNoZone;
  // Both values are needed, and they are in the space of the smasher bone. A centre of (0, 0, 1)
  // with a half extent of (2, 1, 1) gives min (-2, -1, 0) and max (2, 1, 2). A negative half
  // extent puts min above max, which ZoneValid rejects just like kNoZone.
  if (t && t->GetVec3("smash_zone_center", centre) && t->GetVec3("smash_zone_half_extent", half))
    m_zone = Aabb{centre - half, centre + half};
  else
    CORE_LOG(LOG_ERROR, "Smasher %.*s doesn't have mash_zone_center or mash_zone_half_extent", len, text);
  const i32 bone = GetBoneIndex(Name("smasher"));
  if (bone < 0) {
    // Without the bone the zone has no frame to follow. Dropping it stops the whole cycle in Think
    // as well as the kill pass, while bone 0 keeps the index non-negative.
    m_zone = kNoZone;
    m_smasherBone = 0;
    CORE_LOG(LOG_ERROR, "Smasher %.*s doesn't have smasher bone", len, text);
  } else {
    m_smasherBone = bone;
  }
  i32 fxBone = GetBoneIndex(Name("fxReady"));
  if (fxBone < 0) {
    CORE_LOG(LOG_ERROR, "Smasher %.*s doesn't have fxReady bone", len, text);
    fxBone = 0;
  }
  // The effect is created once and left stopped; UpdateReadyEffect starts and stops it later. Only
  // its handle is kept, so it is looked up again at each use.
  if (EffectEntity* effect = CreateEffectFromDefKey("ready_effect", false, fxBone)) {
    effect->Play();
    effect->SetEmitting(false, 0.0f);
    effect->Stop();
    m_readyEffect = effect->Handle();
  }
  // Raised; a model still loading keeps the request until it arrives.
  SetActivityPose(kRiseActivity, 2);
  // The cycle begins in kReady with m_stateEndTime at 0, so the first server think with a valid
  // zone starts a stroke at once; m_readyTime counts only from the first rise on.
  SetThinkEnabled(true);
}

void Smasher::InitPhysics() {
  const EntityDef* def = Def();
  if (!def || !BodyMaker()) return;
  SolidDesc solid;
  if (def->scriptTable && def->scriptTable->IsValid()) {
    const String name(def->Name());
    Physics::ParseSolidFromDefTable(solid, *def->scriptTable, name.c_str());
  }
  // Written as a negated comparison so that a NaN mass is replaced too. A mass of 5000 becomes
  // 1000000, and 2000000 stays.
  if (!(solid.mass >= kMinimumMass)) solid.mass = kMinimumMass;
  const SolidChoice choice = ChooseSolid(*def, HasComponent(EntityModelLoadComponent::s_typeId), false);
  // The choice depends on a model that is still loading: the request is flagged on the load
  // component and no body is made in this call.
  if (choice.waitForModel) {
    if (EntityModelLoadComponent* load = FindEngineComponent<EntityModelLoadComponent>(this))
      load->state |= kModelLoadPhysicsRequested;
    return;
  }
  if (!CreateBody(choice, def->physicsFlags, PhysicsBodyMaker::kMakerCollisionGroup, &solid)) {
    const StringView defName = def->Name();
    CORE_LOG(LOG_ERROR, "Smasher %.*s: Failed to initialize physics", static_cast<int>(defName.len), defName.ptr);
  }
}

// ---------------------------------------------------------------- [think]

bool Smasher::SequenceDone() const {
  // A missing controller or animation counts as finished, otherwise a press without one would stay
  // in kSmashing or kRising for good.
  const Game::EntityAnimationComponent* c = Controller();
  return !c || !c->Current() || c->Finished();
}

void Smasher::Think() {
  AnimatedEntity::Think();
  const f64 now = g_FrameTimer.gameTime;
  // Replicas skip the cycle, since their m_state and m_ready come from ReadNetState, but they
  // still reach UpdateReadyEffect below.
  if (!IsReplica() && ZoneValid()) {
    // Cleared on every pass, so only the kReady case can raise it.
    m_ready = false;
    const bool editor = EngineFlags::EditorMode();
    switch (m_state) {
      case kReady: {
        if (now >= m_stateEndTime) {
          StartActivity(kStrokeActivity, false);
          m_state = kSmashing;
          if (!editor) WorldEntityTally::CountActed(WorldEntityTally::Kind::Smasher);
        }
        // With 0.5 s of charging and an end time of 10, the flag is false at 9.4 (0.6 left) and
        // true at 9.6 (0.4 left). A charging time of 0 never raises it, because the time left is
        // not below 0.
        const f64 left = now < m_stateEndTime ? m_stateEndTime - now : 0.0;
        m_ready = left < static_cast<f64>(m_fxChargingTime);
        // The state may have changed just above, so the first kill pass falls in the same think
        // that starts the stroke.
        if (m_state == kSmashing && !editor) Smash();
        break;
      }
      case kSmashing:
        // Once the stroke has ended no further pass runs: the press lies in the lowered pose and
        // harms nothing until the next stroke.
        if (SequenceDone()) {
          SetActivityPose(kRiseActivity, 1);
          m_stateEndTime = now + m_groundTime;
          m_state = kGround;
        } else if (!editor) {
          Smash();
        }
        break;
      case kGround:
        if (now >= m_stateEndTime) {
          StartActivity(kRiseActivity, false);
          m_state = kRising;
        }
        break;
      case kRising:
        if (SequenceDone()) {
          SetActivityPose(kRiseActivity, 2);
          m_stateEndTime = now + m_readyTime;
          m_state = kReady;
        }
        break;
      default: break;
    }
  }
  UpdateReadyEffect();
}

void Smasher::UpdateReadyEffect() {
  EngineEntity* found = EntityIdTable::Get(m_readyEffect);
  // The class test must come before the cast, as the handle alone does not prove what it resolves
  // to.
  if (!found || found->IsRemoved() || !found->IsA(EffectEntity::s_class)) return;
  auto* effect = static_cast<EffectEntity*>(found);
  // Play and Stop are called only when the playing state differs from m_ready, so a steady flag
  // does not restart the effect each think.
  if (!m_ready) {
    if (effect->IsPlaying()) effect->Stop();
  } else if (!effect->IsPlaying()) {
    effect->Play();
    effect->SetEmitting(false, 0.0f);
  }
}

// ---------------------------------------------------------------- [smash]

OrientedBox Smasher::ZoneBox() const { return OrientedBox::FromAabbAndMatrix(m_zone, BoneWorldMatrix(m_smasherBone)); }

// A null candidate is kept here and dropped later by Owners. The parent chain is checked in both
// directions, which spares what the press is mounted on and what is attached to it.
bool Smasher::SmasherFilter(EngineEntity* candidate) const {
  if (!candidate) return false;
  if (candidate->IsRemoved() || (candidate->m_stateFlags & ENTITY_DEAD)) return true;
  if (!(candidate->m_setupFlags & kEntityDamageable)) return true;
  return candidate == this || Below(this, candidate) || Below(candidate, this);
}

void Smasher::Smash() {
  const PhysicsWorld* world = LevelPhysics();
  if (!world || !ZoneValid()) return;
  // Rebuilt on each pass from the bone's current world matrix, so the zone travels with the press
  // during the stroke.
  const OrientedBox box = ZoneBox();
  QueryShape shape;
  shape.kind = kQueryBox;
  shape.position = box.centre;
  shape.rotation = box.rotation;
  shape.params.halfExtents = box.halfExtents;
  Filter filter(*this);
  Owners owners;
  // Owners are only gathered during the query; damage is dealt afterwards from the finished list.
  SceneQueries::CollectShapePairs(world, shape, kQueryMask, m_layerMask, &filter, owners);
  for (EngineEntity* e : owners.found) {
    const HealthComponent* health = HealthComponentType::Get(e);
    if (!health) continue;
    // The damage equals the victim's current health: one with 350 left is dealt 350.
    DamageInfo info(this, this, health->Health(), kKillFlags);  // the press is the killer
    HealthComponent::ApplyDamageToEntity(e, info);
  }
}

void Smasher::DebugInfo(void* view) {
  AnimatedEntity::DebugInfo(view);
  DebugDrawView* draw = DebugDrawView::Of(view);
  if (!draw || !ZoneValid()) return;
  // The second colour marks the state in which kill passes run; the editor plays the stroke
  // without them and keeps the idle colour.
  const u32 colour = m_state == kSmashing && !EngineFlags::EditorMode() ? 0xFFFF0000u : 0xFF00FF00u;
  draw->AddOrientedBox(BoneWorldMatrix(m_smasherBone), m_zone.min, m_zone.max, colour);
}

// ---------------------------------------------------------------- [net state]

void Smasher::SetState(i32 state) {
  // Without this test each record repeating the same state would restart the animation from its
  // beginning.
  if (state == m_state) return;
  switch (state) {
    case kReady: SetActivityPose(kRiseActivity, 2); break;
    case kSmashing: StartActivity(kStrokeActivity, false); break;
    case kGround: SetActivityPose(kRiseActivity, 1); break;
    case kRising: StartActivity(kRiseActivity, false); break;
    // Leaves before the assignment, so m_state keeps its last valid value.
    default: return;
  }
  m_state = state;
}

void Smasher::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  // State, then flag: ReadNetState must take them in the same order and widths. The end time is
  // not sent, because only the server's cycle uses it.
  stream.WriteU8(static_cast<u8>(m_state));
  stream.WriteBool(m_ready);
}

bool Smasher::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const u8 state = stream.ReadU8();
  const bool ready = stream.ReadBool();
  // Both values are held in locals until this check, so a record that ends early leaves m_state
  // and m_ready untouched.
  if (stream.failed) return false;
  if (state > kRising)
    CORE_LOG(LOG_WARNING, "Smasher::ReadNetState: state %u ignored", static_cast<u32>(state));
  else
    SetState(state);
  m_ready = ready;
  return true;
}
