/*
 * Hands out one process-wide actions object, built on the first call.
 */
#include "Game/Editor/GameplayCarEditorActions.h"

GameplayCarEditorActions& GameplayCarEditor() {
  static GameplayCarEditorActions actions;
  return actions;
}
