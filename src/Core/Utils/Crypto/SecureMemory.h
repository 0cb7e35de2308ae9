// Constant-time helpers of the security code (transport keys, token signatures): comparison without an early exit and
// wiping that the compiler may not drop. Pure functions; any thread.
#pragma once
#include "Core/Base/Types.h"

// True when the two byte strings are equal. Every byte is looked at, whatever the data.
bool SecureEqual(const void* a, const void* b, size_t bytes);

// Overwrites the bytes with zeros; kept even when the memory is freed right after.
void SecureWipe(void* data, size_t bytes);
