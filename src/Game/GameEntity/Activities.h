// The fixed table of activity names. An activity is an index into it; level files store the name and
// the network the index, so the order is part of both formats. 0 (`NONE`) means no activity and 4
// (`TRANSITION`) marks sequences that lead from one activity to another.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

using EActivity = i32;
constexpr EActivity kActivityNone = 0;
constexpr EActivity kActivityIdle = 1;
constexpr EActivity kActivityOpen = 7;
constexpr EActivity kActivityClose = 8;
constexpr EActivity kActivityRoll = 24;
constexpr EActivity kActivityFall = 29;
constexpr u32 kActivityCount = 117;

// Exact, case-sensitive lookup; `found` (when given) tells an unknown name from "NONE". Unknown: 0.
EActivity FindActivity(StringView name, bool* found = nullptr);
// The name of an activity below kActivityCount; null for any other value.
const char* ActivityName(EActivity activity);
