#include "Game/Car/Car.h"

DURN_RTTI_CLASS(Car, AnimatedEntity);

Car::Car() { SetClass(&s_class); }

Car* AsCar(EngineEntity* entity) { return entity && entity->IsA(Car::s_class) ? static_cast<Car*>(entity) : nullptr; }
