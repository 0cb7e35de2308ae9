// "gamedata/car_physics_settings.xml": the steering-smoothing settings read and written through the
// reflected types, one element per field (see docs/car-physics-settings-format.md). Game thread,
// outside the phase in which the cars' pre-updates run.
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Utils/ReflectionXml/XmlArchive.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Physics/CarPhysicsSettings.h"

namespace {

using Steer = CarPhysicsSettings::SteerSmoothing;

// Loading and saving both visit the type found here, so the fields in the file are those the
// registry holds for this name.
const TypeInfo* SettingsType() { return TypeRegistry::Global().FindByName(StringView("CarPhysicsSettings")); }

// Values the solver divides by or steps with: finite everywhere, the two times not negative. A bad
// value keeps the one held before.
void TakeChecked(f32& held, f32 read, bool isTime, const char* path, const char* group, const char* field) {
  // The finite test comes first because NaN fails every comparison and would slip past the sign
  // test. The sign counts only for times: a smoothingTime of -0.5 is refused, while a slowingCoef
  // of -0.5 is taken.
  if (!std::isfinite(read) || (isTime && read < 0.0f)) {
    CORE_LOG(LOG_ERROR, "CarPhysicsSettings: '%s': %s.%s = %g is refused; %g is kept", path, group, field,
             static_cast<double>(read), static_cast<double>(held));
    return;
  }
  held = read;
}

// Each field is judged on its own, so one bad number costs only itself and the rest of the group
// still loads. A field added to the struct needs a line here too; without it the value is read
// from the file and then dropped.
void TakeGroup(Steer& held, const Steer& read, const char* path, const char* group) {
  TakeChecked(held.smoothingTime, read.smoothingTime, true, path, group, "smoothingTime");
  TakeChecked(held.speedInfluenceThreshold, read.speedInfluenceThreshold, false, path, group,
              "speedInfluenceThreshold");
  TakeChecked(held.returnSmoothingTime, read.returnSmoothingTime, true, path, group, "returnSmoothingTime");
  TakeChecked(held.returnSpeedInfluenceCoef, read.returnSpeedInfluenceCoef, false, path, group,
              "returnSpeedInfluenceCoef");
  TakeChecked(held.speedForSlowingCoef, read.speedForSlowingCoef, false, path, group, "speedForSlowingCoef");
  TakeChecked(held.slowingCoef, read.slowingCoef, false, path, group, "slowingCoef");
  TakeChecked(held.massInfluence.targetMass, read.massInfluence.targetMass, false, path, group,
              "massInfluence.targetMass");
  TakeChecked(held.massInfluence.value, read.massInfluence.value, false, path, group, "massInfluence.value");
}

}  // namespace

bool CarPhysicsSettings::LoadFrom(const char* path) {
  XmlDocument doc;
  // An unreadable file returns before the settings are touched, so the values held stay in force.
  if (!doc.LoadFile(StringView(path))) {
    CORE_LOG(LOG_WARNING, "CarPhysicsSettings: Failed to read file '%s'", path);
    return false;
  }
  LoadFromDocument(doc, path);
  return true;
}

void CarPhysicsSettings::LoadFromDocument(const XmlDocument& doc, const char* path) {
  XmlNode root;
  for (XmlNode n = doc.Root().FirstChild(); n; n = n.NextSibling())
    if (n.IsElement() && std::strcmp(n.Name(), "CarPhysicsSettings") == 0) {
      // The first top-level element of this name wins; later ones are not looked at.
      root = n;
      break;
    }
  // The reading starts from what is held, so a missing element keeps its value.
  CarPhysicsSettings& held = Global();
  // The archive fills a copy, so an unchecked number never reaches the live settings. Only what
  // passes TakeChecked is carried over.
  CarPhysicsSettings read = held;
  XmlElementArchive archive(kXmlArchiveRead, root);
  ReflectionArchive::Visit(archive, SettingsType(), &read);
  // The groups are carried over one by one, so a new steering group must be added to this list as
  // well or its loaded values are lost with the copy.
  TakeGroup(held.wheelSteering, read.wheelSteering, path, "wheelSteering");
  TakeGroup(held.trackSteering, read.trackSteering, path, "trackSteering");
  TakeGroup(held.hoverSteering, read.hoverSteering, path, "hoverSteering");
  TakeGroup(held.legsSteering, read.legsSteering, path, "legsSteering");
  TakeGroup(held.propellerSteering, read.propellerSteering, path, "propellerSteering");
}

// The result is dropped: when the file can't be read, the log warning is the only sign and the
// current values remain.
void CarPhysicsSettings::Load() { LoadFrom(kPath); }

bool CarPhysicsSettings::SaveTo(const char* path) {
  XmlDocument doc;
  // This name must match the one LoadFromDocument searches for, or a saved file would not be found
  // again on load.
  XmlNode root = doc.CreateRoot("CarPhysicsSettings");
  XmlElementArchive archive(kXmlArchiveWrite, root);
  ReflectionArchive::Visit(archive, SettingsType(), &Global());
  if (!doc.SaveFile(StringView(path), "  ")) {
    CORE_LOG(LOG_ERROR, "CarPhysicsSettings: failed to write file '%s'", path);
    return false;
  }
  CORE_LOG(LOG_INFO, "CarPhysicsSettings: settings saved to '%s'", path);
  return true;
}

// A failed write shows only in the log; callers that need the outcome use SaveTo.
void CarPhysicsSettings::Save() { SaveTo(kPath); }
