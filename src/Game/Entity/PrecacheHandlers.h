// What a level must load before play, and the per-class routines that say what an entity of a class
// needs. A definition is precached by the routine of its class or of its nearest ancestor that has
// one; a routine first runs its base class's routine. Main thread only.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class Dict;
struct ClassDescriptor;
struct EntityDef;
class XmlNode;

// The assets gathered for a level, each name (with its kind) once.
struct PreservedAssetSet {
  struct Named {
    u32 name;  // NameTable id
    u32 kind;
    bool operator==(const Named&) const = default;
  };
  struct Skinned {
    u32 model;  // NameTable ids
    u32 skin;
    bool operator==(const Skinned&) const = default;
  };
  std::vector<u32> models;             // NameTable ids
  std::vector<Skinned> skinnedModels;  // a model's skin to load with it (the model is in `models` too)
  std::vector<u32> effects;            // NameTable ids
  std::vector<Named> resources;
  std::vector<Named> textures;
  std::vector<u32> keys;  // NameTable ids of other named assets (an environment preset's extra names)
  void AddModel(u32 name);
  void AddModelSkin(u32 model, u32 skin);
  void AddEffect(u32 name);
  void AddResource(u32 name, u32 kind);
  void AddTexture(u32 name, u32 kind);
  void AddKey(u32 name);
  // Empties every list; their room stays for the next gathering.
  void Clear();
};

using PrecacheHandler = void (*)(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

namespace PrecacheHandlerTable {
constexpr u32 kMaxClasses = 1024;
// By class id: the class must be registered and its id below kMaxClasses. Null unregisters.
void Register(const ClassDescriptor& cls, PrecacheHandler handler);
// The handler of the class or of its nearest ancestor with one; null when none has one.
PrecacheHandler Find(const ClassDescriptor* cls);
// Runs the definition's handler; false when its class chain has none.
bool Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
}  // namespace PrecacheHandlerTable

// What the script precache functions (PrecacheDef, PrecacheEffect, ...) add to: the level loader
// pushes its collector around the level's precache step and pops it after. An entry may carry a
// list that records every name the functions receive, by function. At most kDepth entries: pushing
// onto a full stack, or popping an empty one, is a broken invariant.
struct PrecacheContextEntry {
  PreservedAssetSet* collector = nullptr;
  Dict* list = nullptr;
};
namespace PrecacheContextStack {
constexpr u32 kDepth = 4;
void Push(PreservedAssetSet* collector, Dict* list = nullptr);
void Pop();
// Null while the stack is empty.
const PrecacheContextEntry* Top();
u32 Depth();
}  // namespace PrecacheContextStack

// The precache steps of the script precache functions whose assets live above this library: a design
// file's car (the car designs' assets) and every design of a mob definition. The game installs them
// with its car services; while a step is not installed its function only records the name.
struct ScriptPrecacheSteps {
  void (*carDesign)(PreservedAssetSet& collector, StringView file) = nullptr;
  void (*mob)(PreservedAssetSet& collector, StringView mobDefName) = nullptr;
  // The cinematics' step: loads the named sequence when needed and adds what it will spawn.
  void (*cinematic)(PreservedAssetSet& collector, StringView sequenceName) = nullptr;
};
ScriptPrecacheSteps& ScriptPrecacheHooks();
