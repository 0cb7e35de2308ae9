// Room made ahead, at load, for a class whose allocator keeps freed blocks (a recycled class, a
// pool): a class that comes and goes all battle would otherwise take a heap block at each new high of
// instances alive at once, until enough had been destroyed to serve the next.
#pragma once
#include "Core/Base/Types.h"

struct ClassDescriptor;

namespace Rtti {
// `count` blocks are taken from the class's own allocator and given back at once, so that `count`
// instances alive together take no heap block. Asking again for the same count or a smaller one
// makes nothing (the blocks stay with the allocator; past its kept bound they go to the heap, as any
// freed block). Nothing for a class without a factory or on the default allocator. Main thread.
// Returns the blocks taken and given back by this call (0 when it made nothing).
u32 KeepRoom(ClassDescriptor& cd, u32 count);
// The count the room was last made for (0 before any).
u32 RoomMade(const ClassDescriptor& cd);
}  // namespace Rtti
