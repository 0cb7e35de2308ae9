// The game entity's actions live beside BaseEntity, so that every class deriving from it can name
// them as its table's base.
#pragma once
#include "Game/Entity/EntityActions.h"
