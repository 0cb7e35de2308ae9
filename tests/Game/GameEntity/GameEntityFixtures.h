// Test helper: the level fixtures of this library's tests (tests/data/gameentity), read into a
// document, and their elements found by their "name" attribute; entities made at a place in a world.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"

extern "C" {
#include <lua.h>
}

namespace gameentitytest {

// Console variables take their default values when the console starts: a test reading one starts it.
inline void EnsureConsole() {
  if (CmdSystem::IsInitialized()) return;
  CmdStringList::Clear();
  CmdSystem::Init();
}

inline std::string FixturePath(const char* file) { return std::string(DURN_GAMEENTITY_DATA_DIR) + "/" + file; }

inline std::string ReadFixture(const char* file) {
  std::ifstream in(FixturePath(file), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool LoadFixture(XmlDocument& doc, const char* file) {
  const std::string text = ReadFixture(file);
  return !text.empty() && doc.LoadBuffer(text.data(), text.size());
}

// The first element below the root whose "name" attribute is `name` (a null node when none).
inline XmlNode FixtureElement(const XmlDocument& doc, const char* name) {
  for (XmlNode n = doc.DocumentElement().FirstChildElement(); n; n = n.NextSiblingElement())
    if (std::strcmp(n.GetAttribute("name"), name) == 0) return n;
  return XmlNode();
}

// `V(x, y, z)` in definition text: a vector value, as definitions hold them.
inline int MakeVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L, Vec3(static_cast<f32>(lua_tonumber(L, 1)), static_cast<f32>(lua_tonumber(L, 2)),
                                      static_cast<f32>(lua_tonumber(L, 3))));
  return 1;
}
inline void RegisterVec3Constructor() { lua_register(ScriptSystem::GetState(), "V", &MakeVec3); }

// A definition table from Lua constructor text (the script system must be up).
inline ScriptTable DefinitionTable(const char* text) {
  const std::string chunk = std::string("FixtureDef = ") + text;
  EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("fixture"), true)) << text;
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "FixtureDef");
  ScriptTable t = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  return t;
}

// An entity of `cls` from `def`, named, placed at `at` in `world`; its guid's first byte is the next
// value of `seed`.
inline EngineEntity* MakeEntityAt(EntityWorld& world, const EntityDef& def, const ClassDescriptor& cls,
                                  const char* name, const Vec3& at, u8& seed) {
  Transform t = Transform::Identity();
  t.position = at;
  Guid guid;
  guid.bytes[0] = ++seed;
  return world.Container().CreateEntity(&def, cls, guid, NameTable::Intern(StringView(name)), 3, nullptr, t, 0, nullptr,
                                        false);
}

}  // namespace gameentitytest
