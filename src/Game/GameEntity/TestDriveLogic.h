// What the garage's test drive offers the level content while it is the current game mode: its
// hostile mob cars, which the alarm traps call in and clear. The test drive installs itself for as
// long as it runs; outside it nothing is installed and the traps only show their state. Main thread.
#pragma once

class TestDriveLogic {
 public:
  virtual ~TestDriveLogic() = default;
  // Whether any mob car of the test drive is alive or still to come.
  virtual bool HasMobCars() const = 0;
  // A new batch of mob cars (the test drive logs when it has no mob definition).
  virtual void RequestMobCars() = 0;
  virtual void ClearMobCars() = 0;

  // The running test drive, or null.
  static TestDriveLogic* Current() { return s_current; }
  static void Install(TestDriveLogic* logic) { s_current = logic; }

 private:
  static inline TestDriveLogic* s_current = nullptr;
};
