// A world with the game entity classes registered and a code-built animated model: a two-bone rig
// with IDLE (2 s, random start off), OPEN (10 s), CLOSE (1 s), FALL (4 s) and a TRANSITION from
// CLOSE to OPEN.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/Breakable.h"
extern "C" {
#include <lua.h>
}

namespace animtest {

// A definition table from the text of a Lua table's fields ("a = 1, b = { ... }"); the script system runs.
inline ScriptTable DefinitionTable(const std::string& fields) {
  // A failed run is only recorded as a test failure and the function carries on. D is one Lua
  // global shared by all calls, so each successful call replaces the table the last one left
  // there.
  const std::string chunk = "D = { " + fields + " }";
  EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("def"), true)) << chunk;
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "D");
  ScriptTable table = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  return table;
}

// Adds one definition per (name, class) pair, each without a script table.
inline void AddClassDefinitions(EntityDefTable& defs,
                                std::initializer_list<std::pair<const char*, const ClassDescriptor*>> rows) {
  std::vector<EntityDefEntry> entries(rows.size());
  u32 i = 0;
  for (const auto& [name, classRecord] : rows) {
    // The index moves on only in the next line, so name and class land in the same entry.
    entries[i].nameId = NameTable::Intern(StringView(name));
    entries[i++].classRecord = classRecord;
  }
  defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
}

inline AnimSequence Sequence(i32 activity, f32 duration) {
  AnimSequence s;
  s.activity = activity;
  s.duration = duration;
  s.boneCount = 2;
  s.keyCount = 2;
  // Two bones times two keys make four entries. Index 3, the one rotated below by 1 radian about
  // z, is the second bone at the second key whether the array runs by key or by bone.
  s.keys.Resize(4);
  s.touches.Resize(2, 0);
  s.touches[1] = 1;
  s.keys[3].rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 1.0f);
  return s;
}

// The skeleton is declared first because members are initialised in declaration order and both
// models take it in their initialisers. The bones and sequences are added afterwards, in the
// constructor body.
struct Rig {
  AnimSkeleton skeleton;
  AnimSequence idle = Sequence(kActivityIdle, 2.0f), open = Sequence(kActivityOpen, 10.0f),
               close = Sequence(kActivityClose, 1.0f), fall = Sequence(kActivityFall, 4.0f),
               closeToOpen = Sequence(4, 0.5f);
  AnimModel model{skeleton};
  AnimModel bare{skeleton};  // no sequences
  Rig() {
    skeleton.AddBone(StringView("root"), -1, BoneTransform{});
    // Parent 0 is the index of the root added just before, so the two calls must keep this order;
    // -1 marks a bone without a parent.
    skeleton.AddBone(StringView("lid"), 0, BoneTransform{Vec3(0, 1, 0), Quat::Identity()});
    closeToOpen.transitionFrom = kActivityClose;
    closeToOpen.transitionTo = kActivityOpen;
    // The model is given the addresses of this rig's own members, not of separate objects.
    for (const AnimSequence* s : {&idle, &open, &close, &fall, &closeToOpen}) model.AddSequence(s);
  }
};

class GameWorldFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The class descriptors are statics that outlive a test, so the registry is reset before they
    // are registered again.
    ClassRegistry::Reset();
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &Breakable::s_class})
      Rtti::RegisterClass(cd);
    animatedDef.classRecord = &AnimatedEntity::s_class;
    animatedDef.nameId = NameTable::Intern(StringView("door"));
    breakableDef.classRecord = &Breakable::s_class;
    breakableDef.nameId = NameTable::Intern(StringView("pine"));
    AssetsHolderComponentType::Register();
    world.Init(nullptr, nullptr);
    Breakable::ResetLists();
  }
  void TearDown() override {
    // Each listed entity is dereferenced here, so one that was given an id must still be alive
    // when the test ends, and this must run before the world shuts down.
    for (EngineEntity* e : numbered) e->m_networkId = kNoNetworkId;
    // Effects and network are static settings of the class; clearing them keeps the next test from
    // seeing this one's objects.
    Breakable::SetEffects(nullptr);
    Breakable::SetNetwork(&world, nullptr);
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  template <class T>
  T* Make(EntityWorld& in, const EntityDef& def, const char* name, const XmlNode* node = nullptr,
          u32 networkId = kNoNetworkId, u8 guidSeed = 0) {
    // A seed of 0 leaves the guid as constructed. Otherwise the bytes count up from the seed and
    // wrap past 255: seed 250 gives 250 to 255, then 0 to 9.
    Guid guid;
    if (guidSeed)
      for (u32 i = 0; i < 16; ++i) guid.bytes[i] = static_cast<u8>(guidSeed + i);
    EngineEntity* e = in.Container().CreateEntity(&def, T::s_class, guid, NameTable::Intern(StringView(name)), 3, node,
                                                  Transform::Identity(), 0, nullptr, false);
    // Ids given by hand, outside the process-wide list, and taken back before the world closes.
    if (e && networkId != kNoNetworkId) {
      e->m_networkId = networkId;
      numbered.push_back(e);
    }
    // The cast is unchecked and relies on T::s_class having been passed to the creation call. A
    // null result stays null, so callers can test for it.
    return static_cast<T*>(e);
  }
  AnimatedEntity* Animated(const char* name, const XmlNode* node = nullptr) {
    return Make<AnimatedEntity>(world, animatedDef, name, node);
  }
  Breakable* MakeBreakable(const char* name, u32 networkId = kNoNetworkId) {
    return Make<Breakable>(world, breakableDef, name, nullptr, networkId);
  }

  std::vector<EngineEntity*> numbered;
  // Members are destroyed in reverse order, so the rig and the definitions, whose addresses are
  // handed out on creation, outlive the world.
  Rig rig;
  EntityDef animatedDef, breakableDef;
  EntityWorld world;
};

}  // namespace animtest
