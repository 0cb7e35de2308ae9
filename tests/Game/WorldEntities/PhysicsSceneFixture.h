// A real physics world without gravity, its body maker for every BaseEntity, the script system (for
// definition tables) and an entity world of the classes each test names.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/WorldBodyMaker.h"

class PhysicsSceneFixture : public physics_test::PhysicsFixture {
 protected:
  // The registry is reset to `classes`; component kinds are registered between this and OpenWorld.
  // `listener` hears the world's steps.
  void StartScene(std::initializer_list<ClassDescriptor*> classes, PhysicsStepListener* listener = nullptr) {
    PhysicsFixture::SetUp();
    physics = MakeWorld(listener, PhysicsWorldDesc{1.0f / 30.0f, 0.0f, 0.8f});
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    ClassRegistry::Reset();
    EntitySystem::Init();
    ASSERT_TRUE(ScriptSystem::Create());
    for (ClassDescriptor* cd : classes) Rtti::RegisterClass(cd);
  }
  // The world takes the storages of the kinds registered so far.
  void OpenWorld() { world.Init(nullptr, nullptr); }
  void TearDown() override {
    world.Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    ScriptSystem::Shutdown();
    EntitySystem::Shutdown();
    PhysicsFixture::TearDown();
  }
  static Transform Place(const Vec3& p) {
    Transform t;
    t.position = p;
    return t;
  }

  PhysicsWorld* physics = nullptr;
  std::unique_ptr<WorldBodyMaker> maker;
  EntityWorld world;
  u8 seed = 0;
};
