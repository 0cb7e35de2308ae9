// `ErrorCode`: the one enumeration of outcomes shared by futures, networking, service results and the
// back end. 0 is OK, every other value a failure. Each listed code has a short name, a full name
// ("ErrorCode::" + short name) and an English message. Values that are not listed (1 included) read as
// UNKNOWN. The lookups return static texts, allocate nothing and may be called from any thread.
#pragma once
#include "Core/Base/Types.h"

enum class ErrorCode : i32 {
  UNKNOWN = 1,
#define ERROR_CODE(value, name, message) name = value,
#include "Core/ErrorCodes.inc"
#undef ERROR_CODE
};

const char* ErrorCodeName(ErrorCode code);
const char* ErrorCodeShortName(ErrorCode code);
const char* ErrorCodeMessage(ErrorCode code);
inline const char* ErrorCodeName(i32 code) { return ErrorCodeName(static_cast<ErrorCode>(code)); }
inline const char* ErrorCodeShortName(i32 code) { return ErrorCodeShortName(static_cast<ErrorCode>(code)); }
inline const char* ErrorCodeMessage(i32 code) { return ErrorCodeMessage(static_cast<ErrorCode>(code)); }

// Short or full name (the "ErrorCode::" prefix is stripped once) back to the code; a null, empty or
// unknown name gives UNKNOWN.
ErrorCode ErrorCodeFromName(const char* name);

// Number of listed codes (UNKNOWN not counted).
u32 ErrorCodeCount();
// The i-th listed code in ascending value order.
ErrorCode ErrorCodeAt(u32 index);
