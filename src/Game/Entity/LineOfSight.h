#pragma once
// The answer of the line-of-sight hook (GameplayHooks::lineOfSight) for an observer whose world keeps
// no visibility cache: every bit set, so whoever tests bits sees it blocked, and whoever must tell
// "no answer" from "hidden" (a behaviour's sight query yields no value then) can.
#include "Core/Base/Types.h"

constexpr u32 kLineOfSightNoCache = 0xFFFFFFFFu;
