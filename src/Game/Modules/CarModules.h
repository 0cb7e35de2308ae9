// Start-up of the car modules: their entity classes and precache hooks, the handlers of their remote
// calls, the car's part activation for skills (a fire group's command reaches `CarSkill::RequestActivation`
// through `Car::OnPartActivated`), and the spell definitions' load with the game data. The game logic's
// start-up calls both, the registration after the weapons and the data after the entity definitions;
// repeated registrations change nothing. Main thread only.
#pragma once

void RegisterCarModuleClasses();
// The modules' game data: the spell definitions ("gamedata/spell/spell.xml") read again and checked.
void LoadCarModuleData();
