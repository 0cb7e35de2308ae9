/*
 * Holds the one installed controller as a plain, unowned pointer.
 */
#include "Game/UI/GameUi.h"

namespace {
GameUi* s_ui = nullptr;
}  // namespace

GameUi* GameUi::Get() { return s_ui; }
void GameUi::Set(GameUi* ui) { s_ui = ui; }
