// How fast a part flies off its car when it breaks off: two coefficients per kind of part (weapons,
// modules, wheels), outwards from the car's centre and upwards, on top of the car's own motion at the
// part's place. The table has built-in values (5.2 and 1.2 each), is read at start-up from
// "gamedata/detach_velocity_settings.xml" and can be saved back by the developer window.
//
// File: a top-level "DetachVelocitySetting" (the first counts) holding one child per entry ("Weapon",
// "Module", "Wheel"; the first of a name counts) with the float attributes "velocityCoef" and
// "verticalVelocityCoef"; what the file leaves out keeps its value, a value that is not finite is
// refused with a WARNING. Written files hold the three children in table order, values printed "%f",
// indented by two spaces. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"

class Car;
class CarPart;

struct DetachVelocitySetting {
  const char* name;
  f32 velocityCoef;
  f32 verticalVelocityCoef;
};

// What the part's kind depends on that belongs to other owners (null: no).
struct CarPartDetachHookTable {
  bool (*isWeapon)(const CarPart& part) = nullptr;  // a weapon, a chain saw or an exploding spear
  bool (*hasModuleTag)(const CarPart& part) = nullptr;  // the item tags hold "module"
};
CarPartDetachHookTable& CarPartDetachHooks();

class DetachVelocitySettings : public GlobalSystem<DetachVelocitySettings> {
 public:
  static constexpr const char* kPath = "gamedata/detach_velocity_settings.xml";
  static constexpr f32 kDefaultVelocityCoef = 5.2f;
  static constexpr f32 kDefaultVerticalVelocityCoef = 1.2f;
  enum Entry : u32 { kWeapon = 0, kModule = 1, kWheel = 2, kEntryCount = 3 };

  // Reads `path` into the table; false (an ERROR with the path) when the file cannot be read, and the
  // table keeps its values.
  bool Load(StringView path = StringView(kPath));
  bool LoadText(const char* text, u32 length);
  bool Save(StringView path = StringView(kPath)) const;
  bool Loaded() const { return m_loaded; }

  const DetachVelocitySetting& Get(Entry e) const { return m_entries[e]; }
  void Set(Entry e, f32 velocityCoef, f32 verticalVelocityCoef);

  // The velocity a part leaves its car with (zero without a car; the fourth component 0).
  Vec3 ComputeVelocity(const Car* car, const CarPart* part) const;

 private:
  bool m_loaded = false;
  DetachVelocitySetting m_entries[kEntryCount] = {
      {"Weapon", kDefaultVelocityCoef, kDefaultVerticalVelocityCoef},
      {"Module", kDefaultVelocityCoef, kDefaultVerticalVelocityCoef},
      {"Wheel", kDefaultVelocityCoef, kDefaultVerticalVelocityCoef},
  };
};
