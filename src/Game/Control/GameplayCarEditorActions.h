// The in-battle car editor's primary and secondary actions, as the fire keys reach them while the
// player edits the car. The in-battle editor installs them; without it the keys do nothing there.
// Main thread only.
#pragma once

struct GameplayCarEditorActions {
  void (*primary)() = nullptr;
  void (*secondary)() = nullptr;
};
GameplayCarEditorActions& GameplayCarEditor();
