// Start-up of the car modules: their entity classes and precache hooks, the handlers of their remote
// calls, the car's part activation for skills (a fire group's command reaches `CarSkill::RequestActivation`
// through `Car::OnPartActivated`) and the spell definitions' load hook. Called once by the game logic's
// start-up, after the weapons; repeated calls change nothing. Main thread only.
#pragma once

void RegisterCarModuleClasses();
