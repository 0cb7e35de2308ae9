// Lua-defined behaviour nodes: the bytes build a `BehaviorNodes` table (keys, kinds, controllers,
// typed properties with defaults and reference kinds, and script functions whose results the bytes
// choose: numbers, NaN, texts, booleans, nothing, errors, values written into the node's memory).
// Every definition is accepted or refused; each accepted one runs as the root of a tree for a few
// frames, its reference properties bound to blackboard entries of their type.
#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Script/ScriptSystem.h"
#include "FuzzBehavior.h"
#include "Game/AI/BehaviorLuaNode.h"

DURN_FUZZ_QUIET_LOG_INIT

namespace {

// Hands out the input a byte at a time and gives 0 once it runs out, so the builders below never
// check for the end: a short input still yields a complete table, its remaining choices all zero.
struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t Next() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

// The order matters because the generator picks ranges by index: 0 to 2 are node kinds, 4 is the
// empty text, 5 to 12 serve as property types and 12 to 14 as reference kinds. Append new words at
// the end.
const char* const kWords[] = {"Task", "Condition", "ConditionBackground", "task", "", "bool", "float", "Vec3",
                              "int32_t", "uint32_t", "Entity", "String", "ref", "mut_ref", "reference", "abort_result",
                              "x", "EntitiesSquad", "memory", "owner"};
constexpr uint8_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// What a script function gives back, chosen by its upvalue.
int ScriptFunction(lua_State* L) {
  // The upvalue is one input byte: its remainder by 12 picks the case and the quotient varies the
  // result. 60 gives case 0 and returns 60 / 12 % 8 = 5.
  const int choice = static_cast<int>(lua_tonumber(L, lua_upvalueindex(1)));
  switch (choice % 12) {
    case 0: lua_pushnumber(L, choice / 12 % 8); return 1;
    case 1: lua_pushnumber(L, std::nan("")); return 1;
    case 2: lua_pushnumber(L, 1e30); return 1;
    case 3: lua_pushnumber(L, -1e30); return 1;
    case 4: lua_pushstring(L, "2"); return 1;
    case 5: lua_pushboolean(L, choice & 16); return 1;
    case 6: return 0;
    case 7: lua_pushstring(L, "boom"); return lua_error(L);
    case 8:
      // Writes into the node's memory table: a number, a text, a table.
      if (lua_istable(L, 1)) {
        // Pushes one value even when the field is absent, so the pop below is needed on both
        // paths. With choice 32 the key is word 2 and the value 1e300, too large for a float.
        lua_getfield(L, 1, "memory");
        if (lua_istable(L, -1)) {
          lua_pushstring(L, kWords[choice / 12 % kWordCount]);
          if (choice & 32) lua_pushnumber(L, 1e300); else lua_newtable(L);
          lua_rawset(L, -3);
        }
        lua_pop(L, 1);
      }
      lua_pushnumber(L, 2);
      return 1;
    case 9: lua_pushnumber(L, 0.5); return 1;
    case 10: lua_pushnumber(L, -0.0); return 1;
    default: lua_pushnumber(L, 1); return 1;
  }
}

// Pushes exactly one value, never nil or NaN, so the result can also serve as a table key. Byte
// 0x85 gives the number 5, byte 21 gives word 1.
void PushWordOrNumber(lua_State* L, Bytes& b) {
  const uint8_t v = b.Next();
  if (v & 0x80)
    lua_pushnumber(L, v & 0x7F);
  else
    lua_pushstring(L, kWords[v % kWordCount]);
}

void PushValue(lua_State* L, Bytes& b) {
  const uint8_t v = b.Next();
  switch (v % 5) {
    case 0: lua_pushnumber(L, static_cast<double>(static_cast<int8_t>(b.Next())) * 1.5); break;
    case 1: lua_pushboolean(L, v & 8); break;
    case 2: PushWordOrNumber(L, b); break;
    case 3: lua_newtable(L); break;
    // Setting a field to nil leaves it absent.
    default: lua_pushnil(L); break;
  }
}

void SetField(lua_State* L, const char* key) { lua_setfield(L, -2, key); }

void PushDefinition(lua_State* L, Bytes& b) {
  lua_newtable(L);
  // Bits 0 to 3 choose name, free-form type, controller and properties; bits 4 to 6 choose the
  // three functions.
  const uint8_t fields = b.Next();
  if (fields & 1) {
    PushWordOrNumber(L, b);
    SetField(L, "name");
  }
  if (fields & 2) {
    PushWordOrNumber(L, b);
    SetField(L, "type");
  } else {
    // Without bit 1 the type is one of the three kind words, so plenty of definitions get past the
    // kind check.
    lua_pushstring(L, kWords[b.Next() % 3]);
    SetField(L, "type");
  }
  if (fields & 4) {
    PushWordOrNumber(L, b);
    SetField(L, "controller");
  }
  if (fields & 8) {
    lua_newtable(L);
    const int count = b.Next() % 6;
    for (int i = 1; i <= count; ++i) {
      lua_newtable(L);
      const uint8_t pf = b.Next();
      if (pf & 1) { PushWordOrNumber(L, b); SetField(L, "name"); }
      lua_pushstring(L, kWords[5 + b.Next() % 8]);
      SetField(L, "type");
      if (pf & 2) { lua_pushstring(L, kWords[(pf >> 2) & 1 ? 12 + b.Next() % 3 : 4]); SetField(L, "ref_type"); }
      if (pf & 8) { PushValue(L, b); SetField(L, "value"); }
      // Bit 4 shifts the index by 3, which leaves holes in the list; a shifted first property
      // lands at 4 and is replaced if an unshifted fourth follows.
      lua_rawseti(L, -2, (pf & 16) ? i + 3 : i);
    }
    SetField(L, "properties");
  }
  static const char* const kFunctions[] = {"Tick", "Condition", "Abort"};
  for (int f = 0; f < 3; ++f) {
    if (!(fields & (16 << f))) continue;
    // The byte becomes the closure's upvalue, so a function makes the same choice on every call.
    lua_pushnumber(L, b.Next());
    lua_pushcclosure(L, &ScriptFunction, 1);
    SetField(L, kFunctions[f]);
  }
}

// Resolves Lua nodes from the list under test and finds no macros. It keeps only a reference, so
// the list must outlive it.
class ListLibrary final : public BehaviorTreeLibrary {
 public:
  explicit ListLibrary(const BehaviorLuaNodeList& list) : m_list(list) {}
  const BehaviorLuaNode* FindLuaNode(StringView name) const override { return m_list.Find(name); }
  BehaviorTree* FindOrLoadMacro(StringView) override { return nullptr; }

 private:
  const BehaviorLuaNodeList& m_list;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The state is created once and shared by all inputs.
  static lua_State* L = [] {
    fuzz::BehaviorWorld();
    ScriptSystem::Create();
    return ScriptSystem::GetState();
  }();
  Bytes b{data, size};
  lua_newtable(L);
  const int entries = b.Next() % 5;
  for (int i = 0; i < entries; ++i) {
    const uint8_t k = b.Next();
    if (k & 0x40)
      lua_pushboolean(L, 1);
    else
      PushWordOrNumber(L, b);
    if (k & 0x20)
      lua_pushstring(L, "not a table");
    else
      PushDefinition(L, b);
    // A repeated key replaces the earlier entry, so the table may hold fewer than `entries`
    // definitions.
    lua_rawset(L, -3);
  }
  ScriptTable table = ScriptTable::FromStack(L, -1);
  lua_pop(L, 1);
  BehaviorLuaNodeList list;
  list.LoadFromTable(table, false);
  ListLibrary library(list);
  for (u32 i = 0; i < list.Count(); ++i) {
    const BehaviorLuaNode& d = list.At(i);
    std::string board = "<Blackboard>", properties = "<Properties>";
    for (const BehaviorLuaProperty& p : d.properties) {
      // Only reference properties need a binding; the others keep their defaults.
      if (!(p.access & kPinReferenceOnly)) continue;
      const std::string name = NameTable::GetText(p.name);
      // The generated words and numbers hold no XML special characters, so names go into the text
      // unescaped.
      board += "<Entry key=\"" + name + "\" type=\"" + BehaviorValueType::NameOf(p.type) + "\"/>";
      properties += "<Property from_blackboard=\"" + name + "\" to_node=\"0\" to_input=\"" + name + "\"/>";
    }
    // A task is written as a leaf; the other kinds get the Wait node as their child.
    const std::string child = d.kind == BehaviorLuaNode::kTask ? "" : " child=\"1\"";
    const std::string text = "<Behavior>" + board + "</Blackboard><Nodes><Node id=\"0\" lua_node=\"" +
                             NameTable::GetText(d.key) + "\" root=\"true\"" + child +
                             "/><Node id=\"1\" name=\"Wait\"/></Nodes>" + properties + "</Properties></Behavior>";
    BehaviorTree tree;
    if (tree.LoadFromBuffer(StringView("fuzz"), false, text.data(), text.size(), library)) fuzz::RunTree(tree);
  }
  // Empties the stack so that the next input starts clean on the shared state.
  lua_settop(L, 0);
  return 0;
}
