// The lists a car sizes to its running gear in its first frames (ground contacts, ground effects, skid
// movers, the part ids of its set-up record) take their blocks from the vehicle line allocator: those
// blocks come back in the same sizes when the car goes, so the next car of a kind seen before takes
// them rather than new ones from the heap. Past the sizes the allocator keeps, blocks come from the
// heap as before.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"

namespace carlines {
// A list with no storage yet moves onto the line allocator; one that has storage keeps it.
template <class T>
void OnLines(Vector<T>& list) {
  IAllocator* lines = VehicleInternal::LineAllocator();
  if (list.Capacity() == 0 && list.Allocator() != lines) list = Vector<T>(lines);
}

// Room for `size` entries, on line blocks when the list has to grow.
template <class T>
void Room(Vector<T>& list, u32 size) {
  if (size <= list.Capacity()) return;
  OnLines(list);
  list.Reserve(size);
}

template <class T>
void Resize(Vector<T>& list, u32 size) {
  if (size > list.Capacity()) OnLines(list);
  list.Resize(size);
}
}  // namespace carlines
