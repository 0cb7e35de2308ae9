/*
 * Fills the global tyre tables: grip values for each behaviour, the behaviour for each surface in
 * a friction preset, and the list of surface names. The first two come from separate XML documents
 * and can be read in either order, as a preset keeps name ids and not pointers. `CheckData`
 * follows those ids, so it belongs after both documents and the surface types are loaded.
 */
#include "Game/CarParts/Presets/TyrePresets.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/SurfaceTypes.h"

namespace {
// Means that a read has ended, not that it found anything: it is also set after a failed read or a
// document without the expected root.
bool g_behavioursLoaded = false;

// Id 0 stands for a missing or empty attribute; `Text` turns it back into an empty string for the
// logs.
u32 InternAttribute(const XmlNode& node, const char* name) {
  const char* text = node.GetAttribute(name);
  return text && *text ? NameTable::Intern(StringView(text)) : 0u;
}

const char* Text(u32 id) { return id ? NameTable::GetText(id) : ""; }

struct TyreAttribute {
  const char* name;
  f32 TyreGripPreset::* field;
  f32 fallback;
};
// One row for each value read from the file: a field without a row keeps what
// `DefaultTyreGripPreset` gave it.
constexpr TyreAttribute kTyreAttributes[] = {
    {"forwardGripFriction", &TyreGripPreset::forwardGripFriction, TiresBehavior::kDefaultFriction},
    {"sideGripFriction", &TyreGripPreset::sideGripFriction, TiresBehavior::kDefaultFriction},
    {"forwardSkidFriction", &TyreGripPreset::forwardSkidFriction, TiresBehavior::kDefaultFriction},
    {"sideSkidFriction", &TyreGripPreset::sideSkidFriction, TiresBehavior::kDefaultFriction},
    {"gripToSkidForwardDelta", &TyreGripPreset::gripToSkidForwardDelta, TiresBehavior::kDefaultDelta},
    {"gripToSkidSideDelta", &TyreGripPreset::gripToSkidSideDelta, TiresBehavior::kDefaultDelta},
    {"skidToGripForwardDelta", &TyreGripPreset::skidToGripForwardDelta, TiresBehavior::kDefaultDelta},
    {"skidToGripSideDelta", &TyreGripPreset::skidToGripSideDelta, TiresBehavior::kDefaultDelta},
};

bool ReadDocument(StringView path, const char* owner, XmlDocument& doc) {
  if (doc.LoadFile(path)) return true;
  CORE_LOG(LOG_WARNING, "%s: Failed to read file '%.*s'", owner, static_cast<int>(path.size()), path.data());
  return false;
}
}  // namespace

namespace TiresBehavior {

void Load() { LoadFrom(StringView(kFilePath)); }

void LoadFrom(StringView path) {
  TyreBehaviourTables& tables = TyreBehaviourTables::Global();
  g_behavioursLoaded = false;
  // Cleared here because `Parse` only appends; calling `Parse` by itself adds to what the table
  // already holds.
  tables.behaviours.Clear();
  XmlDocument doc;
  if (ReadDocument(path, "TiresBehavior", doc)) {
    Parse(doc);
    return;
  }
  g_behavioursLoaded = true;  // the read has ended, with an empty table
}

void Parse(const XmlDocument& doc) {
  TyreBehaviourTables& tables = TyreBehaviourTables::Global();
  const XmlNode top = doc.Child("TiresBehavior");
  if (top) {
    tables.behaviours.Reserve(tables.behaviours.Size() + top.CountChildrenNamed("Preset"));
    for (XmlNode n = top.Child("Preset"); n; n = n.NextSibling("Preset")) {
      TyreBehaviourTables::Behaviour& b = tables.behaviours.EmplaceBack();
      // A record starts from the car data's defaults; the file's own defaults then apply per attribute.
      b.values = DefaultTyreGripPreset();
      // Set ahead of the values, since the warning below prints it.
      b.name = InternAttribute(n, "name");
      for (const TyreAttribute& a : kTyreAttributes) {
        // Stays when the attribute is absent and is put back when the text reads as infinity or
        // NaN, so that no such number enters the table.
        f32 v = a.fallback;
        if (const XmlAttribute attr = n.Attribute(a.name)) {
          v = attr.AsFloat(a.fallback);
          if (!std::isfinite(v)) {
            CORE_LOG(LOG_WARNING, "TiresBehavior: %s of '%s' is not a finite number; %g stays", a.name,
                     Text(b.name), static_cast<double>(a.fallback));
            v = a.fallback;
          }
        }
        b.values.*a.field = v;
      }
    }
  }
  g_behavioursLoaded = true;
}

bool IsLoaded() { return g_behavioursLoaded; }

const TyreBehaviourTables::Behaviour* Find(u32 name) { return TyreBehaviourTables::Global().FindBehaviour(name); }

}  // namespace TiresBehavior

namespace WheelFrictionPresetDef {

void Load() { LoadFrom(StringView(kFilePath)); }

void LoadFrom(StringView path) {
  // Cleared before the read, so a file that fails to load leaves no presets instead of the
  // previous ones.
  TyreBehaviourTables::Global().presets.Clear();
  XmlDocument doc;
  if (ReadDocument(path, "WheelFrictionPresetDef", doc)) Parse(doc);
}

void Parse(const XmlDocument& doc) {
  TyreBehaviourTables& tables = TyreBehaviourTables::Global();
  const XmlNode top = doc.Child("WheelFrictionPresets");
  if (!top) return;
  tables.presets.Reserve(tables.presets.Size() + top.CountChildrenNamed("Preset"));
  for (XmlNode n = top.Child("Preset"); n; n = n.NextSibling("Preset")) {
    TyreBehaviourTables::FrictionPreset& p = tables.presets.EmplaceBack();
    p.name = InternAttribute(n, "name");
    p.pairs.Reserve(n.CountChildrenNamed("Surface"));
    // Pairs keep the file's order and are stored unchecked; an unknown surface or behaviour name
    // is reported only by `CheckData`.
    for (XmlNode s = n.Child("Surface"); s; s = s.NextSibling("Surface"))
      p.pairs.PushBack({InternAttribute(s, "name"), InternAttribute(s, "behaviour")});
  }
}

// Only logs: no entry is removed or changed, and a preset with several mistakes gets a line for
// each.
void CheckData() {
  const TyreBehaviourTables& tables = TyreBehaviourTables::Global();
  const u32 surfaceCount = SurfaceTypes::Count();
  for (const TyreBehaviourTables::FrictionPreset& p : tables.presets) {
    const char* name = Text(p.name);
    if (!CheckDefName(StringView(name), "WheelFrictionPresetDef"))
      CORE_LOG(LOG_ERROR, "WheelFrictionPresetDef: Invalid name '%s'.", name);
    // One pair is expected for each surface type: with 12 types, a preset of 11 pairs is reported.
    if (p.pairs.Size() != surfaceCount)
      CORE_LOG(LOG_ERROR, "WheelFrictionPresetDef: invalid number of surface types for def '%s'.", name);
    for (const TyreBehaviourTables::SurfacePair& pair : p.pairs) {
      if (SurfaceTypes::IndexOf(pair.surface) < 0)
        CORE_LOG(LOG_ERROR, "WheelFrictionPresetDef: invalid surface type '%s' for def '%s'.", Text(pair.surface),
                 name);
      if (!TiresBehavior::Find(pair.behaviour))
        CORE_LOG(LOG_ERROR, "WheelFrictionPresetDef: invalid behaviour def '%s' for def '%s'.", Text(pair.behaviour),
                 name);
    }
  }
}

const TyreBehaviourTables::FrictionPreset* Find(StringView name) { return TyreBehaviourTables::Global().FindPreset(name); }

}  // namespace WheelFrictionPresetDef

// Copies the surface names only; the behaviours and friction presets have their own `Load`
// functions.
void LoadCarPartPresets() {
  // The wheels index their presets by the surface types' order.
  if (SurfaceTypes::Count() == 0) SurfaceTypes::Load();
  TyreBehaviourTables& tables = TyreBehaviourTables::Global();
  // Cleared so that a second call does not double the list; entry i is then the name of surface
  // type i.
  tables.surfaces.Clear();
  for (u32 i = 0; i < SurfaceTypes::Count(); ++i) tables.surfaces.PushBack(SurfaceTypes::NameAt(i));
}
