/*
 * Holds the shared editor callbacks, empty until someone installs them.
 */
#include "Game/Control/GameplayCarEditorActions.h"

GameplayCarEditorActions& GameplayCarEditor() {
  static GameplayCarEditorActions actions;
  return actions;
}
