// A spell aura's snapshot record over peer bytes, on a client's copy, against a table of two spells
// (one stacking area aura, one single-target aura) and a world in which ids 1 and 2 name entities.
//
// Input: the delta framing (flags, baseline length, baseline, record). A read never runs past its
// stream; whatever the bytes, the copy keeps at most 48 targets and a known spell or none.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "FuzzSupport.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct World {
  BaseEntity* a = nullptr;
  BaseEntity* b = nullptr;
  SpellAuraEntity* aura = nullptr;
};

EngineEntity* Find(void* ctx, u32 id) {
  World& w = *static_cast<World*>(ctx);
  return id == 1 ? w.a : id == 2 ? w.b : nullptr;
}

World& Make() {
  static World world = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AuraEntity::s_class, &SpellAuraEntity::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    EntityWorld* entities = new EntityWorld();
    entities->Init(nullptr, nullptr);
    const char text[] =
        "<SpellList><Spell name=\"Area\" aura=\"STUN\" aura_target=\"CARS_AROUND\" max_stack=\"3\"/>"
        "<Spell name=\"One\" aura=\"STUN\"/></SpellList>";
    XmlDocument doc;
    doc.LoadBuffer(text, std::strlen(text));
    SpellDefTable::Get().Load(doc);
    World w;
    w.a = static_cast<BaseEntity*>(fuzz::MakeEntity(entities, BaseEntity::s_class, "fuzz_a", true));
    w.b = static_cast<BaseEntity*>(fuzz::MakeEntity(entities, BaseEntity::s_class, "fuzz_b", true));
    w.aura = static_cast<SpellAuraEntity*>(fuzz::MakeEntity(entities, SpellAuraEntity::s_class, "fuzz_aura", true));
    return w;
  }();
  return world;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  World& w = Make();
  fuzz::DeltaReader reader(input);
  SnapshotContext context;
  context.serverTime = 20.0;
  context.lookup.find = Find;
  context.lookup.context = &w;
  w.aura->ReadNetState(context, reader.delta);
  Require(reader.in.readOffset <= input.recordLength * 8u);
  Require(w.aura->m_targets.Size() <= MAX_SPELL_TARGETS);
  Require(!w.aura->m_spell || w.aura->m_spell == SpellDefTable::Get().GetByIndex(w.aura->m_spell->index));
  return 0;
}
