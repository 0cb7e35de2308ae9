#include "Game/Gameplay/Modes/HudColors.h"

#include "Core/Console/CVar.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/UI/GameUi.h"

namespace HudColors {

void OnVariableChanged(CVar* variable) {
  GameUi* ui = GameUi::Get();  // none once the UI has shut down
  if (ui && variable) ui->OnHudColorChanged(*variable);
  if (ui) ui->RefreshStyles();
  if (const GameplayRules_Kep* rules = GameplayRules_Kep::Current()) rules->RefreshObjectivePointVisuals();
}

}  // namespace HudColors
