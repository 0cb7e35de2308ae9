// Owner contexts of asynchronous operations: the object that starts an operation holds the strong side,
// each continuation a weak copy, and a continuation that runs after the owner went finds no owner and
// does nothing. This is the core's alive token (`PromiseRef`) under the name the network code uses;
// the operations map one to one:
//   Create(owner)  -> PromiseRef::Create(owner)     strong reference, one count
//   Copy           -> ref.Weak()                     weak reference (bit 0 set)
//   Owner(ref)     -> ref.Owner()                    null once cancelled
//   Cancel(strong) -> ref.ReleaseOwner()             code OPERATION_CANCELLED, the reference empty
//   Release(any)   -> ref.Reset()
// Threads: main thread.
#pragma once
#include "Core/Futures/PromiseRef.h"

namespace Vesnor::async {
using CancelableThisContext = PromiseRef;
}  // namespace Vesnor::async
