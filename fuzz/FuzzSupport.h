// What the fuzz targets share: a check that stops the run where an invariant breaks (the fuzzer
// reports the input), and the start-up of a target that wants the log quiet.
#pragma once
#include "Core/Base/Log.h"

namespace fuzz {

inline void Require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace fuzz

// The whole LLVMFuzzerInitialize of a target that needs nothing but a quiet log.
#define DURN_FUZZ_QUIET_LOG_INIT                       \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    LogDispatcher::SetGlobalMask(0);                   \
    return 0;                                          \
  }
