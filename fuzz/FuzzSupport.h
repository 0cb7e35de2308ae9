// What the fuzz targets share: a check that stops the run where an invariant breaks (the fuzzer
// reports the input), and the start-up of a target that wants the log quiet.
#pragma once
#include <string>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"

namespace fuzz {

inline void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// The framing of the delta-record targets: a flags byte (bit 0: read against a baseline), a 16-bit
// baseline length b, b baseline bytes, then the record. False when the input is too short for it.
struct DeltaInput {
  bool useBaseline = false;
  const unsigned char* baseline = nullptr;
  unsigned baselineLength = 0;
  const unsigned char* record = nullptr;
  unsigned recordLength = 0;
};
inline bool SplitDeltaInput(const unsigned char* data, unsigned long size, DeltaInput* out) {
  if (size < 3) return false;
  out->useBaseline = data[0] & 1;
  out->baselineLength = static_cast<unsigned>(data[1]) | (static_cast<unsigned>(data[2]) << 8);
  if (size - 3 < out->baselineLength) return false;
  out->baseline = data + 3;
  out->record = out->baseline + out->baselineLength;
  out->recordLength = static_cast<unsigned>(size - 3 - out->baselineLength);
  return true;
}

// A tree's JSON text, for comparing what two reads made.
inline std::string JsonText(const Dict& d) {
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

}  // namespace fuzz

// The whole LLVMFuzzerInitialize of a target that needs nothing but a quiet log.
#define DURN_FUZZ_QUIET_LOG_INIT                       \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    LogDispatcher::SetGlobalMask(0);                   \
    return 0;                                          \
  }
