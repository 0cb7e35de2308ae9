/*
 * Heats the parts of a car around one of its own parts, more strongly as the car loses coolers. On
 * the server each think counts the coolers; a changed count rebuilds the ratio, radius, rate and
 * victim list, and the burn pass works from that list alone, so a part added later waits for the
 * next rebuild. Of these only the ratio is sent; clients use it for the work effect and the
 * ignition overlay.
 */
#include "Game/CarParts/Leviathan/LeviathanCore.h"

#include <algorithm>
#include <cfloat>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"

DURN_RTTI_CLASS(LeviathanCore, CarPart);

LeviathanCore::LeviathanCore() { SetClass(&s_class); }

LeviathanCore::~LeviathanCore() = default;

LeviathanCore* AsLeviathanCore(EngineEntity* entity) {
  return entity && entity->IsA(LeviathanCore::s_class) ? static_cast<LeviathanCore*>(entity) : nullptr;
}

namespace {
f32 DefNumber(const ScriptTable* t, const char* key) {
  f32 v = 0.0f;
  if (t) t->GetFloat(key, v);
  return v;
}
bool IsCooler(const EngineEntity* part) {
  const EntityDef* def = part ? part->Def() : nullptr;
  bool cooler = false;
  if (def && def->scriptTable && def->scriptTable->IsTable()) def->scriptTable->GetBool("is_leviathan_cooler", cooler);
  return cooler;
}
}  // namespace

void LeviathanCore::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  // A radius or rate below 0 means none; a maximum below its minimum is raised to it.
  m_minRadius = std::max(DefNumber(defTable, "min_calcination_radius"), 0.0f);
  m_minRate = std::max(DefNumber(defTable, "min_calcination_rate"), 0.0f);
  m_maxRadius = std::max(DefNumber(defTable, "max_calcination_radius"), m_minRadius);
  m_maxRate = std::max(DefNumber(defTable, "max_calcination_rate"), m_minRate);
  const char* effect = nullptr;
  m_hasWorkEffect = defTable && defTable->GetString("work_effect", effect) && effect && effect[0];
  m_workEffectName = m_hasWorkEffect ? NameTable::Intern(StringView(effect)) : 0;
  if (!IsReplica()) CarPartsTally::MarkCarried(CarPartsTally::Kind::LeviathanCore);
}

void LeviathanCore::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // Precache is static, so the base class's handler does not run by itself; it is looked up and
  // called here, or it would be skipped for this class.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&CarPart::s_class)) base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  const char* effect = nullptr;
  if (t && t->IsTable() && t->GetString("work_effect", effect) && effect && effect[0])
    set.AddEffect(NameTable::Intern(StringView(effect)));
}

u32 LeviathanCore::CountCoolers(const Car& car) const {
  u32 n = 0;
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (IsCooler(car.PartAt(i))) ++n;
  return n;
}

// The rate falls with the squared distance: at half the radius a victim gets 1 - 0.25 = 0.75 of
// it, at the edge 0. `radiusSq` must be above 0, as it is the divisor.
void LeviathanCore::AddVictim(const EngineEntity& entity, f32 radiusSq, f32 rate, f64 now) {
  const f32 d2 = (entity.GetTransform().position - GetTransform().position).LengthSq();
  if (d2 > radiusSq) return;
  // The first burns come within half a second, spread so that victims do not tick together.
  const f64 u = static_cast<f64>(SharedRandom::Step() - 1u) * (1.0 / 8589934592.0);
  Victim v;
  v.entityId = static_cast<i32>(entity.Handle());
  v.rate = rate * (1.0f - d2 / radiusSq);
  v.lastTime = static_cast<f32>(now);
  v.nextTime = now + u;
  m_victims.PushBack(v);
}

void LeviathanCore::ReadPartParams(bool recount) {
  if (IsReplica()) return;
  Car* car = FindParentCar();
  const u32 n = car ? CountCoolers(*car) : 0;
  // -1 marks a core without a car, which makes the next think inside one take a fresh baseline.
  m_seenCoolers = car ? static_cast<i32>(n) : -1;
  if (recount) m_baselineCoolerCount = n;
  // With a baseline of 4 and 3 coolers left the ratio is 0.75. The clamp holds it at 1 when the
  // car has more coolers than the baseline.
  m_coolerRatio = m_baselineCoolerCount > 0
                      ? std::clamp(static_cast<f32>(n) / static_cast<f32>(m_baselineCoolerCount), 0.0f, 1.0f)
                      : 0.0f;
  m_victims.Clear();
  m_radius = m_rate = 0.0f;
  if (!car || m_baselineCoolerCount == 0) return;
  // Ratio 1 gives the minimum and 0 the maximum: with 2 and 10 and a ratio of 0.75 it is 10 - 8 *
  // 0.75 = 4.
  m_radius = m_maxRadius + (m_minRadius - m_maxRadius) * m_coolerRatio;
  const f32 radiusSq = m_radius * m_radius;
  // Leaves before `AddVictim` would divide by about 0; the rate stays 0 as well.
  if (radiusSq <= FLT_EPSILON) return;
  m_rate = m_maxRate + (m_minRate - m_maxRate) * m_coolerRatio;
  const f64 now = g_FrameTimer.gameTime;
  for (u32 i = 0; i < car->PartCount(); ++i)
    if (const CarPart* part = car->PartAt(i)) AddVictim(*part, radiusSq, m_rate, now);
  AddVictim(*car, radiusSq, m_rate, now);
}

void LeviathanCore::UpdateWorkEffect() {
  if (!m_hasWorkEffect || !World()) return;
  // Held by handle, so an effect that is gone comes back null and is spawned again, while one that
  // has merely stopped is played again.
  EffectEntity* fx = EffectEntity::FromHandle(m_workEffect);
  if (!fx) {
    fx = EffectEntity::Spawn(m_workEffectName, *World(), m_layerMask, false, this, 0);
    m_workEffect = fx ? fx->Handle() : kNoEntityHandle;
    if (fx) fx->Start(false);
  } else if (!fx->IsPlaying()) {
    fx->Play();
    fx->Restart(false);
  }
  if (fx) fx->SetUserParam(0, 1.0f - m_coolerRatio);
}

void LeviathanCore::Burn(f64 now) {
  for (Victim& v : m_victims) {
    if (now < v.nextTime) continue;
    // Heat is charged for the time that has passed, so a late tick loses none: 0.7 s since the
    // last one adds 0.7 * rate, and the next is due 0.5 s from now.
    const f32 elapsed = std::max(static_cast<f32>(now) - v.lastTime, 0.0f);
    v.lastTime = static_cast<f32>(now);
    v.nextTime = now + kTickSeconds;
    EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(v.entityId));
    if (!e) continue;  // gone: skipped until the next rebuild
    if (CalcinationComponent* heat = CalcinationComponentType::Get(e)) {
      heat->Add(elapsed * v.rate, kHoldSeconds, now);
      CarPartsTally::CountAct(CarPartsTally::Kind::LeviathanCore);
    }
  }
}

void LeviathanCore::Think() {
  CarPart::Think();
  // Comes before the replica check because clients show the effect too. On the server a ratio
  // changed further down reaches the effect at the next think.
  UpdateWorkEffect();
  if (IsReplica()) return;
  // The car reads its parts' parameters when it gains the core and when its coolers change.
  if (Car* car = FindParentCar()) {
    const i32 n = static_cast<i32>(CountCoolers(*car));
    // The first count in a car sets the baseline; a later change keeps it, so losing 1 cooler of 4
    // lowers the ratio to 0.75 instead of starting again from 1.
    if (m_seenCoolers < 0)
      ReadPartParams(true);
    else if (n != m_seenCoolers)
      ReadPartParams(false);
  }
  Burn(g_FrameTimer.gameTime);
}

void LeviathanCore::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  if (context.channel != 0) return;
  stream.WriteFloat(m_coolerRatio);
  if (const HealthComponent* health = HealthComponentType::Get(this)) {
    health->WriteNetState(stream);
  } else {
    // A core without health still writes a default record, since the reader expects one after the
    // ratio.
    const HealthComponent none{};
    none.WriteNetState(stream);
  }
}

bool LeviathanCore::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  if (context.channel != 0) return true;
  const f32 ratio = stream.ReadFloat();
  HealthComponent* health = HealthComponentType::Get(this);
  // Takes the health bits when this copy has no component, so that the stream stays in step. The
  // ratio is stored only after both reads have succeeded.
  HealthComponent scratch;
  if (!(health ? health : &scratch)->ReadNetState(stream) || stream.failed) return false;
  m_coolerRatio = ratio;
  return true;
}

void RegisterLeviathanCore() {
  Rtti::RegisterClass(&LeviathanCore::s_class);
  PrecacheHandlerTable::Register(LeviathanCore::s_class, &LeviathanCore::Precache);
  // The core's overlay burns with the share of its coolers lost.
  CarPresentation().ignition = [](const EngineEntity& e) {
    const LeviathanCore* core = AsLeviathanCore(const_cast<EngineEntity*>(&e));
    return core ? 1.0f - core->CoolerRatio() : 0.0f;
  };
}
