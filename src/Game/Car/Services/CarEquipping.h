// What equipping parts on a running car asks of the systems around it that are not the car's own: the
// gameplay rules' in-battle car editor option and the item statistics, the program's editing switch,
// and the car behaviour's handling of damage a part takes. Each has a neutral answer (no editor, nothing
// counted, nothing handled), so cars are equipped alone in tools and tests; the game logic installs the
// rules' answers at start-up. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Car;
class CarPart;
struct DamageInfo;

class CarEquipServices {
 public:
  // The current gameplay rules allow the in-battle car editor ("allow_gameplay_car_editor"); false
  // without rules.
  virtual bool AllowsGameplayCarEditor() { return false; }
  // The rules count an equipped item in its owner's statistics (counted there when the part's definition
  // sets "important" or "count_stats"); called only while rules exist.
  virtual void CountEquippedItem(Car& /*car*/, CarPart& /*part*/) {}
  // The car's handling of one damage event of one of its parts.
  virtual void PartDamaged(Car& /*car*/, CarPart& /*part*/, const DamageInfo& /*damage*/, f32 /*amount*/) {}

  // Whether in-battle car editing is possible: the program's editing switch or the rules' option.
  bool CarEditingPossible() { return s_editingSwitch || AllowsGameplayCarEditor(); }
  // The program's editing switch, set by the tools that edit cars inside a level (off by default).
  static void SetEditingSwitch(bool on) { s_editingSwitch = on; }

  static CarEquipServices& Get();
  static void Set(CarEquipServices* services);

 protected:
  ~CarEquipServices() = default;

 private:
  static inline bool s_editingSwitch = false;
};
