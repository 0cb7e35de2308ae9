// What the part perks ask of the car's weapons, installed at start-up: a car has limited ammunition
// while one of its live weapons counts its rounds.
#pragma once

class Car;

bool CarHasLimitedAmmo(const Car& car);
void InstallWeaponPerkAnswers();
