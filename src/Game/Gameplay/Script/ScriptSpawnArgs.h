// The spawn arguments that every scripted spawn shares: an optional position (Vec3, default the
// origin), direction (Vec3, normalised; default (0, 0, -1), the forward axis) and scale (a number
// above zero, default 1), at consecutive argument positions, turned into a transform whose rotation
// looks along the direction (up +Y, or +X when the direction is within 0.01 of vertical).
//
// A direction too short to normalise or a position that is not finite is refused with an ERROR
// naming the function (such a transform would break the spawn's own checks); a scale not above zero
// logs "<function>: scale must be greater than zero!" and fails the call without a message of its own.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

struct ScriptArgs;

struct ScriptSpawnArgs {
  enum Result : u8 {
    kOk,       // `transform` holds the spawn transform
    kFailed,   // return `status` from the callback
    kRefused,  // logged; return 0 with no value
  };
  // Reads the arguments at `first` (pos), `first + 1` (dir) and `scaleAt` (scale; -1: `first + 2`) of
  // a function named `function`; `unitScale` keeps the scale (1, 1, 1) whatever the argument says,
  // which is then only checked.
  static Result Read(const ScriptArgs& args, i32 first, const char* function, bool unitScale, Transform& transform,
                     i32* status, i32 scaleAt = -1);
  // What a callback returns for a result other than kOk.
  static i32 StatusOf(Result r, i32 status) { return r == kFailed ? status : 0; }
  // The rotation that looks along the unit direction `dir`.
  static Quat LookRotation(const Vec3& dir);
};
