#include "Core/ClassRegistry/ClassRoom.h"

#include <new>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Vector.h"

namespace Rtti {
namespace {

struct Room {
  const ClassDescriptor* cd;
  u32 made;
};
// The few classes given room (shells, drones, car parts): a short list searched in order.
Vector<Room>& Rooms() {
  static Vector<Room> s_rooms{"ClassRoom"};
  return s_rooms;
}
Room* Find(const ClassDescriptor& cd) {
  for (Room& r : Rooms())
    if (r.cd == &cd) return &r;
  return nullptr;
}

}  // namespace

u32 RoomMade(const ClassDescriptor& cd) {
  const Room* r = Find(cd);
  return r ? r->made : 0;
}

u32 KeepRoom(ClassDescriptor& cd, u32 count) {
  IAllocator* keeper = cd.allocator;
  if (!cd.factory || !keeper || keeper == DefaultAllocator::Get()) return 0;
  Room* room = Find(cd);
  if (!room) {
    Rooms().PushBack(Room{&cd, 0});
    room = &Rooms()[Rooms().Size() - 1];
  }
  if (room->made >= count) return 0;
  // All `count` blocks are taken from the class's own allocator (what it keeps first, then the heap)
  // and given back together, so that any keeper (a recycler, a pool of pages) ends up holding at
  // least that many; meanwhile they are chained through themselves (an instance is never smaller
  // than a pointer).
  struct Link {
    Link* next;
  };
  Link* taken = nullptr;
  for (u32 i = 0; i < count; ++i) taken = new (keeper->Allocate(cd.objectSize, cd.alignment)) Link{taken};
  while (Link* b = taken) {
    taken = b->next;
    keeper->Free(b, cd.objectSize, cd.alignment);
  }
  room->made = count;
  return count;
}

}  // namespace Rtti
