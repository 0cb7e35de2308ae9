// A fixture of the world-entity tests with a live entity world.
#pragma once
#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"

// A fresh class registry and entity world; subclasses register their classes in SetUp after this.
class EntityWorldFixture : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  // An entity of `cls` through the container, as the level loader makes them.
  EngineEntity* Make(const char* name, const ClassDescriptor& cls, const Transform& t = Transform::Identity()) {
    def.classRecord = &cls;
    if (def.nameId == 0) def.nameId = NameTable::Intern(StringView("world_entities_test_def"));
    return world.Container().CreateEntity(&def, cls, Guid(), NameTable::Intern(StringView(name)), 3, nullptr, t, 0,
                                          nullptr, false);
  }
  EntityDef def;
  EntityWorld world;
};
