// A perk stage machine's net state over peer bytes, on a client's copy of a part whose component runs a
// two-stage perk (button-activated, with a stack delay, so every optional field is on the wire).
//
// Input: the delta framing (flags, baseline length, baseline, record). A read never runs past its
// stream. A refused read leaves the component's state as it was; an accepted one leaves a perk of the
// table, a stage inside its list (or -1), trigger states sized for the perk and a saved stage inside
// the list.
#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "FuzzSupport.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
const char* const kPerk =
    "fuzz_perk = { perk_delay_inc_progress_stack = 1, perk_stages = {"
    " { stage_type = 'WAIT_TIME', max_param = 3, triggers = {"
    "   { trigger_type = 'ACTIVATE', result_type = 'JUMP_TO_STAGE', stage_idx = 2 },"
    "   { trigger_type = 'ALWAYS' } } },"
    " { stage_type = 'WAIT_ACTIVE_PERK_TIME', max_param = 5, max_param2 = 8 } } }";

PerkComponent* Make() {
  static PerkComponent* component = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &CarPart::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    RegisterPerkComponents();
    ScriptSystem::Create();
    ScriptSystem::Get()->RunScriptChunk(kPerk, "fuzz", false);
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "fuzz_perk");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    PerkDefTable::Get().Add(nullptr, "fuzz_other");
    const PerkDef* perk = PerkDefTable::Get().Add(&table, "fuzz_perk");
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    EngineEntity* part = fuzz::MakeEntity(world, CarPart::s_class, "fuzz_part", false);
    PerkComponent* c = PerkComponent::CreateForPart(perk, *part);
    Require(c != nullptr);
    return c;
  }();
  return component;
}

struct Held {
  const PerkDef* def;
  i32 stage, stacks, savedStacks, savedStage;
  f32 progress;
  u32 triggers;
  explicit Held(const PerkComponent& c)
      : def(c.def), stage(c.stage), stacks(c.stacks), savedStacks(c.savedStacks), savedStage(c.savedStage),
        progress(c.progress), triggers(c.triggers.Size()) {}
  bool operator==(const Held& o) const {
    return def == o.def && stage == o.stage && stacks == o.stacks && savedStacks == o.savedStacks &&
           savedStage == o.savedStage && (progress == o.progress || (progress != progress && o.progress != o.progress)) &&
           triggers == o.triggers;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  PerkComponent& c = *Make();
  fuzz::DeltaReader reader(input);
  const Held before(c);
  const bool ok = c.ReadNetState(reader.delta, 10.0, 20.0) && !reader.delta.failed;
  Require(reader.in.readOffset <= input.recordLength * 8u);
  if (!ok) {
    Require(Held(c) == before);
    return 0;
  }
  const PerkMachineDef* m = c.def ? c.def->machine : nullptr;
  Require(m != nullptr && PerkDefTable::Get().IndexOf(c.def) >= 0);
  Require(c.stage >= -1 && c.stage < static_cast<i32>(m->stages.Size()));
  Require(c.triggers.Size() == m->maxTriggers);
  Require(c.savedStage >= 0 && c.savedStage <= static_cast<i32>(m->stages.Size()));
  Require(c.stacks >= 0 && c.savedStacks >= 0);
  return 0;
}
