// The frame's physics step runs beside the main thread, which steps the script collector meanwhile:
// while a step runs, the script state is the main thread's alone, and nobody's when the step runs on the
// main thread itself. A bar marks a step's run (bars nest, from any thread); `ScriptEntryAllowed`
// answers for the calling thread, and a script table entered where it is false traps.
#pragma once
#include "Core/Base/Types.h"

class ScriptStepBar {
 public:
  explicit ScriptStepBar(bool stepOnMainThread);
  ~ScriptStepBar();
  ScriptStepBar(const ScriptStepBar&) = delete;
  ScriptStepBar& operator=(const ScriptStepBar&) = delete;

 private:
  bool m_onMain;
};

bool ScriptEntryAllowed();
