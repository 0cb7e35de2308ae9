// On-foot characters in a real physics world: a floor, the world body maker, an entity world whose
// only system is the characters' update system, and definitions of the `DvCharacter` class from Lua.
#pragma once
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../Entity/PhysicsWorldFixture.h"
#include "../Entity/ScriptDefs.h"
#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Durnvale/Character/RagdollManager.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Entity/WorldBodyMaker.h"

class CharacterSystemSetup : public WorldSetup {
 public:
  // The classes whose entities tests look up by class.
  void ListClasses(Vector<const ClassDescriptor*>& classes) override {
    classes.PushBack(&EffectEntity::s_class);
    classes.PushBack(&RagdollEntity::s_class);
    classes.PushBack(&Projectile::s_class);
  }
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>& systems) override {
    systems.PushBack(static_cast<EntityWorldSystem*>(DvCharacterUpdateSystem::s_class.Create()));
  }
};

class CharacterFixture : public ScriptFixture {
 protected:
  static constexpr f32 kDt = 1.0f / 30.0f;

  void SetUp() override {
    ScriptFixture::SetUp();
    physics = StartTestPhysics(nullptr);
    ground = MakeTestFloor(physics, 500);
    maker = new WorldBodyMaker(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker);
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    // The game's order: the added system classes are kept process-wide, first come first run.
    RegisterClientPhysicsCorrection();
    RegisterDvCharacterClasses();
    relations.SetRelationship(0, 0, static_cast<u8>(Game::ERelationshipKind::Friend));
    RelationshipTable::Install(&relations);
    world.Init(nullptr, &setup);
    system = DvCharacterUpdateSystem::Of(&world);
    ASSERT_NE(system, nullptr);
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    for (DvCharacter* c : spawned)
      if (!c->IsRemoved()) c->Remove();
    world.Shutdown();
    RelationshipTable::Install(nullptr);
    EntityDefTable::Install(nullptr);
    EXPECT_TRUE(defs.Clear());
    EntitySystem::Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    delete maker;
    ground->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
    CharacterHooks() = DvCharacterHooks{};
    g_FrameTimer.gameTime = 0.0;
    ScriptFixture::TearDown();
  }
  // Defines the Lua table `Def` (name = table source pairs) as character definitions.
  void Define(const std::string& source, std::initializer_list<const char*> names) {
    ASSERT_EQ(Run(("Def = " + source).c_str()), "ok");
    AddScriptDefs(L, defs, names, &DvCharacter::s_class);
  }
  // The same with definitions of other classes beside the characters'.
  // `prepare` may add to the tables what Lua text cannot make.
  void DefineWith(const std::string& source, std::initializer_list<const char*> characters,
                  std::initializer_list<const char*> bases, void (*prepare)(lua_State*) = nullptr) {
    ASSERT_EQ(Run(("Def = " + source).c_str()), "ok");
    if (prepare) prepare(L);
    std::vector<EntityDefEntry> entries;
    lua_getglobal(L, "Def");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    auto add = [&](const char* name, const ClassDescriptor* cd) {
      EntityDefEntry& e = entries.emplace_back();
      e.nameId = NameTable::Intern(StringView(name));
      e.classRecord = cd;
      EXPECT_TRUE(table.GetTable(name, e.table)) << name;
    };
    for (const char* name : characters) add(name, &DvCharacter::s_class);
    for (const char* name : bases) add(name, &BaseEntity::s_class);
    table.Release();
    defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
    EntityDefTable::Install(&defs);
  }
  // Adds entries of the Lua table `Def` (already run) as definitions of another class.
  void AddDefs(std::initializer_list<const char*> names, const ClassDescriptor* cls) {
    lua_getglobal(L, "Def");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    std::vector<EntityDefEntry> entries;
    for (const char* name : names) {
      EntityDefEntry& e = entries.emplace_back();
      e.nameId = NameTable::Intern(StringView(name));
      e.classRecord = cls;
      EXPECT_TRUE(table.GetTable(name, e.table)) << name;
    }
    table.Release();
    defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
    EntityDefTable::Install(&defs);
  }
  DvCharacter* Spawn(const char* def, const Vec3& at = Vec3(0, 0, 0), bool physicsToo = true) {
    Transform t = Transform::Identity();
    t.position = at;
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    EXPECT_NE(d, nullptr) << def;
    if (!d) return nullptr;
    EngineEntity* e =
        world.Container().CreateEntity(d, DvCharacter::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    DvCharacter* c = AsCharacter(e);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    spawned.push_back(c);
    if (physicsToo && !c->Controller()) {
      EXPECT_TRUE(c->InitCharacterPhysics());
    }
    return c;
  }
  // Effects of definitions play as entities of the world once their definition exists.
  void AllowEffects() {
    if (defs.Find(NameTable::Intern(StringView("EffectEntity")))) return;
    Rtti::RegisterClass(&EffectEntity::s_class);
    EntityDefEntry fx;
    fx.nameId = NameTable::Intern(StringView("EffectEntity"));
    fx.classRecord = &EffectEntity::s_class;
    defs.AddDefinitions(&fx, 1);
    EntityDefTable::Install(&defs);
  }
  // The effects started since the last call, oldest first. Without a scene a one-shot effect is
  // removed at once; it stays listed until the world's sweep.
  std::vector<EffectEntity*> NewEffects() {
    std::vector<EffectEntity*> fresh;
    if (const Vector<EngineEntity*>* all = world.Container().GetEntitiesOfClass(EffectEntity::s_class))
      for (EngineEntity* e : *all)
        if (seenEffects.insert(e->Handle()).second) fresh.push_back(static_cast<EffectEntity*>(e));
    return fresh;
  }
  // Their effects' names.
  std::vector<std::string> NewEffectNames() {
    std::vector<std::string> names;
    for (EffectEntity* e : NewEffects()) names.emplace_back(NameTable::GetText(e->RequestedEffect()));
    return names;
  }
  size_t ErrorsWith(const char* text) const {
    size_t n = 0;
    for (const auto& e : errors) n += e.second.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // One physics step with the characters' callbacks around it, then their frame update.
  void Step(f32 dt = kDt) {
    system->PreStep(dt);
    physics->Step(dt);
    system->PostStep(dt);
    g_FrameTimer.gameTime += dt;
    system->Update(WorldSystemContext{0, dt});
  }
  void Steps(int n, f32 dt = kDt) {
    for (int i = 0; i < n; ++i) Step(dt);
  }

  PhysicsWorld* physics = nullptr;
  RigidObject* ground = nullptr;
  WorldBodyMaker* maker = nullptr;
  RelationshipTable relations;
  CharacterSystemSetup setup;
  EntityDefTable defs;
  EntityWorld world;
  DvCharacterUpdateSystem* system = nullptr;
  std::vector<DvCharacter*> spawned;
  std::set<u32> seenEffects;
};
