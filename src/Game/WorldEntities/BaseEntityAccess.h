// Reads a place that holds a plain entity pointer (the head of a component or an entity list) and
// gives the entity only when it is a game `BaseEntity` or of a class derived from it.
#pragma once
#include <type_traits>

#include "Core/ClassRegistry/ClassRegistry.h"

class BaseEntity;

// None for an empty place, an object of another class, or while BaseEntity is not registered.
BaseEntity* AsBaseEntityOf(const RttiBase* object);

template <class T>
BaseEntity* AsBaseEntity(T* const& place) {
  static_assert(std::is_base_of_v<RttiBase, std::remove_cv_t<T>>, "the place must hold a registered object");
  return AsBaseEntityOf(place);
}
