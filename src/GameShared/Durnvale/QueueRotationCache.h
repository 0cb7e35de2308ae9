// The queue rotations computed from the "queue_rotation" settings, kept per rotation name so that the
// schedule is worked out once. New rotation settings make every computed entry stale: the data storage
// empties the cache whenever that storage's content is set. The economy definitions fill and read it.
//
// Game thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"

namespace QueueRotationCache {

// Replaces what is kept under the name.
void Store(const SharedString& name, const Dict& rotation);
// Null when nothing is kept under the name.
const Dict* Find(const SharedString& name);
void Reset();

}  // namespace QueueRotationCache
