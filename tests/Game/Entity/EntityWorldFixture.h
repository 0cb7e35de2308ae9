// One entity world with the entity core's component types registered, and BaseEntity objects made
// from one definition.
#pragma once
#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

class EntityWorldFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The registry is emptied first, so each test registers its classes from nothing. The class
    // record and the component types go in before the world starts, since Create makes entities of
    // BaseEntity::s_class.
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("entity_world_fixture_def"));
    // Systems() is virtual and is asked here, so a derived fixture's override must already be able
    // to answer when it calls this SetUp.
    world.Init(nullptr, Systems());
  }
  // The world's systems (none by default).
  virtual WorldSetup* Systems() { return nullptr; }
  void TearDown() override {
    // The world goes down before the entity system it was started on, the reverse of SetUp.
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EngineEntity* Create(const char* name, const Transform& t = Transform::Identity()) {
    return world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), NameTable::Intern(StringView(name)), 3,
                                          nullptr, t, 0, nullptr, false);
  }
  EntityDef def;
  EntityWorld world;
};
