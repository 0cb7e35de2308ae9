// Key hashes for the hash containers.
//
// `Hasher<K>` gives a 64-bit value that need not be well mixed (integers hash to themselves); each
// container finishes it in its own way (the Robin Hood map multiplies and takes the top bits, the
// chained map folds the product). Text keys hash with FNV-1a 32. Specialise `Hasher` for own keys.
#pragma once
#include <type_traits>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Hash.h"

template <class K, class Enable = void>
struct Hasher;

template <class K>
struct Hasher<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K>>> {
  constexpr u64 operator()(K k) const { return static_cast<u64>(k); }
};

template <class P>
struct Hasher<P*> {
  // Low bits of a pointer are alignment zeros; the multiplication in the container moves them up.
  u64 operator()(const P* p) const { return reinterpret_cast<u64>(p) >> 3; }
};

template <>
struct Hasher<StringView> {
  constexpr u64 operator()(StringView s) const { return Fnv1a32(s); }
};

// Multiplier of the containers' multiplicative hashing (2^64 / golden ratio).
inline constexpr u64 kHashMultiplier = 0x9E3779B97F4A7C15ull;

