// `FilePath`: a path of at most 260 characters without heap. Path operations cut at 260.
#pragma once
#include "Core/Text/StaticString.h"

constexpr u32 kMaxPath = 260;

class FilePath : public StaticString<kMaxPath> {
 public:
  using StaticString<kMaxPath>::StaticString;
  using StaticString<kMaxPath>::operator=;
  FilePath() = default;
};
