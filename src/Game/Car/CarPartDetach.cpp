/*
 * Works out the velocity a car part gets when it comes off, and loads, saves and edits the
 * coefficients behind it. Both loaders parse XML and hand it to ReadEntries, which overwrites just
 * the table values the document supplies. ComputeVelocity then picks a row through the installed
 * hooks or the part's kind and sums an outward push, the car body's motion at that spot and an
 * upward push.
 */
#include "Game/Car/CarPartDetach.h"

#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"

CarPartDetachHookTable& CarPartDetachHooks() {
  static CarPartDetachHookTable hooks;
  return hooks;
}

namespace {
// e.name is both the element looked up here and the one Save writes, so renaming a row cuts it off
// from existing files.
void ReadEntries(const XmlDocument& doc, DetachVelocitySetting (&entries)[DetachVelocitySettings::kEntryCount]) {
  const XmlNode top = doc.Child("DetachVelocitySetting");
  if (!top) return;
  for (DetachVelocitySetting& e : entries) {
    const XmlNode node = top.Child(e.name);
    if (!node) continue;
    struct Field {
      const char* attribute;
      f32* value;
    } fields[] = {{"velocityCoef", &e.velocityCoef}, {"verticalVelocityCoef", &e.verticalVelocityCoef}};
    for (const Field& f : fields) {
      const XmlAttribute a = node.Attribute(f.attribute);
      if (!a) continue;
      const f32 v = a.AsFloat(0.0f);
      if (!std::isfinite(v)) {
        CORE_LOG(LOG_WARNING, "DetachVelocitySettings: %s.%s is not a finite number; %f stays", e.name, f.attribute,
                 static_cast<double>(*f.value));
        continue;
      }
      *f.value = v;
    }
  }
}
}  // namespace

bool DetachVelocitySettings::Load(StringView path) {
  XmlDocument doc;
  if (!doc.LoadFile(path)) {
    CORE_LOG(LOG_ERROR, "DetachVelocitySettings: Failed to read file '%.*s'", static_cast<int>(path.size()),
             path.data());
    return false;
  }
  ReadEntries(doc, m_entries);
  // LoadText fills the same table but leaves this flag as it was, so Loaded() tells of files
  // alone.
  m_loaded = true;
  return true;
}

bool DetachVelocitySettings::LoadText(const char* text, u32 length) {
  XmlDocument doc;
  if (!doc.LoadBuffer(text, length)) {
    CORE_LOG(LOG_ERROR, "DetachVelocitySettings: Failed to read file '%s'", "(text)");
    return false;
  }
  ReadEntries(doc, m_entries);
  return true;
}

bool DetachVelocitySettings::Save(StringView path) const {
  XmlDocument doc;
  XmlNode top = doc.CreateRoot("DetachVelocitySetting");
  for (const DetachVelocitySetting& e : m_entries) {
    XmlNode node = top.AppendChild(e.name);
    char text[64];
    // The largest f32 with a sign prints as 47 characters under %f, so 64 are enough; 5.2 becomes
    // "5.200000".
    std::snprintf(text, sizeof text, "%f", static_cast<double>(e.velocityCoef));
    node.AppendAttribute("velocityCoef", text);
    std::snprintf(text, sizeof text, "%f", static_cast<double>(e.verticalVelocityCoef));
    node.AppendAttribute("verticalVelocityCoef", text);
  }
  if (!doc.SaveFile(path, "  ")) {
    CORE_LOG(LOG_ERROR, "DetachVelocitySettings: failed to write file '%.*s'", static_cast<int>(path.size()),
             path.data());
    return false;
  }
  CORE_LOG(LOG_INFO, "DetachVelocitySettings: settings saved to '%.*s'", static_cast<int>(path.size()), path.data());
  return true;
}

void DetachVelocitySettings::Set(Entry e, f32 velocityCoef, f32 verticalVelocityCoef) {
  // One bad argument rejects the call as a whole, so a row never ends up half updated.
  if (e >= kEntryCount || !std::isfinite(velocityCoef) || !std::isfinite(verticalVelocityCoef)) return;
  m_entries[e].velocityCoef = velocityCoef;
  m_entries[e].verticalVelocityCoef = verticalVelocityCoef;
}

namespace {
Vec3 BoxCentre(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  // The box centre is in unscaled local space: it has to be scaled first, then rotated, then
  // moved.
  return t.position + t.rotation.Rotate((e.m_localBoundsMin + e.m_localBoundsMax) * 0.5f * t.scale);
}
Vec3 Cross3(const Vec3& a, const Vec3& b) {
  return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
}  // namespace

Vec3 DetachVelocitySettings::ComputeVelocity(const Car* car, const CarPart* part) const {
  if (!car) return Vec3();
  const Vec3 p = part ? BoxCentre(*part) : Vec3();
  const Vec3 c = BoxCentre(*car);
  // The car body's velocity at p (zero without an active body).
  Car& body = const_cast<Car&>(*car);
  const Vec3 com = car->GetTransform().position + car->GetTransform().rotation.Rotate(Vec3(
                                                      car->m_centreOfMass.x, car->m_centreOfMass.y, car->m_centreOfMass.z));
  // Rigid-body rule: velocity at a point is the linear velocity plus spin crossed with the arm
  // from the centre of mass.
  const Vec3 w = body.GetLinearVelocity() + Cross3(body.GetAngularVelocity(), p - com);
  f32 coef = kDefaultVelocityCoef, vertical = kDefaultVerticalVelocityCoef;
  const CarPartDetachHookTable& hooks = CarPartDetachHooks();
  const DetachVelocitySetting* entry = nullptr;
  if (part) {
    // The first match wins, so a weapon that also has the module tag uses the weapon row. A part
    // matching none keeps the built-in defaults, whatever the table holds.
    if (hooks.isWeapon && hooks.isWeapon(*part))
      entry = &m_entries[kWeapon];
    else if (hooks.hasModuleTag && hooks.hasModuleTag(*part))
      entry = &m_entries[kModule];
    else if (part->kind != kWheelNone)
      entry = &m_entries[kWheel];
  }
  if (entry) {
    coef = entry->velocityCoef;
    vertical = entry->verticalVelocityCoef;
  }
  const Vec3 d = p - c;
  const f32 lenSq = d.x * d.x + d.y * d.y + d.z * d.z;
  // Dividing by the length makes the push independent of distance: d = (3, 0, 4) with coef 5.2
  // gives a factor of 1.04 and (3.12, 0, 4.16), of length 5.2. Nearly coincident centres give no
  // direction, hence no push.
  const Vec3 out = lenSq > 1e-12f ? d * (coef / std::sqrt(lenSq)) : Vec3();
  return out + w + Vec3(0.0f, vertical, 0.0f);
}
