// Shared fixture of the entity-table tests: the shared tables started, one bare world, a few entity
// classes and definitions, and a log capture.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"

// Runs the statement in a child process and passes only if SIGILL kills it; the empty pattern
// accepts whatever it prints. Changes the statement makes to memory are not seen by the test
// itself.
#define EXPECT_TRAP(stmt) EXPECT_EXIT(stmt, testing::KilledBySignal(SIGILL), "")

namespace entitytest {

using LogCapture = TestLog;

// Every think of a TestEntity appends its name here.
inline std::vector<std::string>& ThinkLog() {
  // One log for the whole test program, so the fixture empties it before each test.
  static std::vector<std::string> log;
  return log;
}

class TestEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  // The name is logged first and the count raised last, so a hook running in the first think still
  // reads thinks as 0.
  void Think() override {
    ThinkLog().emplace_back(GetName().ptr, GetName().len);
    if (onThink) onThink(this);
    ++thinks;
  }
  // A plain function pointer: a lambda given here cannot capture, and reaches the entity through
  // its argument.
  void (*onThink)(TestEntity*) = nullptr;
  int thinks = 0;
};
class DerivedEntity : public TestEntity {
 public:
  static ClassDescriptor s_class;
};
class SiblingEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
};
// Registered, but not an entity.
class NotAnEntity : public RttiBase {
 public:
  static ClassDescriptor s_class;
};

inline u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// Neighbouring bytes differ by 7 modulo 256, so no seed gives an all-zero GUID, and two different
// seeds differ in every byte. Seed 0 gives 1, 8, 15 and so on up to 106.
inline Guid MakeGuid(u8 seed) {
  Guid g;
  for (u32 i = 0; i < 16; ++i) g.bytes[i] = static_cast<u8>(seed + i * 7 + 1);
  return g;
}

class EntityFixture : public testing::Test {
 protected:
  void SetUp() override {
    // Emptied before the test classes are registered below, since a later reset would drop them
    // again.
    ClassRegistry::Reset();
    EntitySystem::Init();
    for (ClassDescriptor* cd :
         {&TestEntity::s_class, &DerivedEntity::s_class, &SiblingEntity::s_class, &NotAnEntity::s_class})
      Rtti::RegisterClass(cd);
    // These flags are global to the process, so a value set by an earlier test must not carry
    // over.
    EngineFlags::SetBattleClient(false);
    EngineFlags::SetEditorMode(false);
    ThinkLog().clear();
    testDef = MakeDef(TestEntity::s_class, "test_def");
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    // The world goes first, while the shared entity tables its entities are listed in still exist.
    world.Shutdown();
    EntitySystem::Shutdown();
  }

  EntityDef MakeDef(const ClassDescriptor& cls, const char* name, u8 networkKind = 0) {
    EntityDef d;
    // The definition keeps only a pointer, so the class record must outlive it; the static s_class
    // members do.
    d.classRecord = &cls;
    d.nameId = Name(name);
    d.networkKind = networkKind;
    return d;
  }

  TestEntity* Create(const char* name = nullptr, Guid guid = Guid(), const EntityDef* def = nullptr,
                     EntityWorld* in = nullptr, u32 flags = 0, const u32* networkId = nullptr, bool level = false) {
    EntityWorld& w = in ? *in : world;
    EngineEntity* e = w.Container().CreateEntity(def ? def : &testDef, TestEntity::s_class, guid, name ? Name(name) : 0,
                                                 3, nullptr, Transform::Identity(), flags, networkId, level);
    // The cast is unchecked: a definition passed in must name TestEntity or a class derived from
    // it. A failed creation comes back as null.
    return static_cast<TestEntity*>(e);
  }

  // Moves the global frame counter, which the fixture does not reset, so tests should rely on
  // steps and not on absolute values.
  static void NextFrame() { ++g_FrameTimer.frameCounter; }

  EntityWorld world;
  EntityDef testDef;
};

}  // namespace entitytest
