// The answers the players' car controllers ask of the car, the rules, the camera and the game UI
// (CarControllerServices), filled by the game logic's start-up.
#pragma once

class Car;

void InstallCarControlServices();
void RemoveCarControlServices();

// The server's side of the controls' one-shot commands, apart for the tests.
namespace CarControlAnswers {
// Command 7: a hand-triggered hero whose bar is full switches on, once.
bool ActivateHero(Car& car);
// Command 8: the car's booster skills of one side start, as a pad's or a key's press.
void SideBoost(Car& car, bool left, bool fromGamepad);
}  // namespace CarControlAnswers
