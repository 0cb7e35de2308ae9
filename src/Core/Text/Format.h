// Human-readable numbers: short sizes with unit letters, SI-scaled values, memory sizes and
// thousands separators. Each result fits a 32-character fixed string. Pure functions, any thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"

// Divides by 1024 (bytes) or 1000 while the value exceeds the divisor, at most 8 times; 0 decimals
// when nothing was divided or the result is 10 or more, 1 from 2 up to 10, 2 below 2; then K, M,
// G, T, P, E, Z or Y for 1-8 divisions and "b" when bytes is set. 1536 bytes -> "1.50Kb".
StaticString32_t FormatSize(u64 value, bool bytes);

// 0 -> "0"; above 1000 as FormatSize(value, false); a magnitude of at most 0.01 is multiplied by
// 1000 (up to four times, while below 1) with m, u, n, p; 3 decimals below 1, 2 below 2, 1 below
// 10, else none. A negative value is written as "-" and its magnitude.
const char* FormatSiNumber(StaticString32_t& scratch, f64 value);
StaticString32_t FormatNumber(f64 value);

// "%.1f GB" / "%d GB" from 1 GiB (one decimal when the fraction is at least 0.1), "%.1f MB" below
// 50 MiB with a fraction of at least 0.1, else "%d MB" from 1 MiB, "%d kB" from 1 KiB, else
// "%d bytes".
const char* FormatMemorySize(StaticString32_t& buffer, u64 bytes);

// Decimal with "," between groups of three digits: 1234567 -> "1,234,567".
const char* FormatThousands(StaticString32_t& buffer, u32 value);
