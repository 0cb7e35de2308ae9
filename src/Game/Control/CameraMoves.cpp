/*
 * Turns the developer cameras' movement commands into summed axis values and two held flags. A
 * static object registers a "+" and a "-" command for each row of kMoves before main; all share
 * OnMoveCommand, which passes the command's own name to Apply, and Apply finds the row and changes
 * the one shared CameraMoveInput. StepCameraSpeed reads the flags from there and adjusts
 * cam_speed.
 */
#include "Game/Control/CameraMoves.h"

#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"

namespace {
enum Axis : u8 { kForward, kRight, kUp, kRoll, kFast, kSlow };

struct MoveCommand {
  const char* name;  // without the prefix
  Axis axis;
  f32 step;  // what "+" adds and "-" takes away
};

constexpr MoveCommand kMoves[] = {
    {"cam_moveForward", kForward, 1},   {"cam_moveForwardFast", kForward, 2},
    {"cam_moveBackward", kForward, -1}, {"cam_moveBackwardFast", kForward, -2},
    {"cam_strafeRight", kRight, 1},     {"cam_strafeRightFast", kRight, 2},
    {"cam_strafeLeft", kRight, -1},     {"cam_strafeLeftFast", kRight, -2},
    {"cam_strafeUp", kUp, 1},           {"cam_strafeUpFast", kUp, 2},
    {"cam_strafeDown", kUp, -1},        {"cam_strafeDownFast", kUp, -2},
    {"cam_rollLeft", kRoll, -1},        {"cam_rollRight", kRoll, 1},
    {"cam_rollLeftFast", kRoll, -2},    {"cam_rollRightFast", kRoll, 2},
    {"cam_speedFast", kFast, 0},        {"cam_speedSlow", kSlow, 0},
};

bool SameNoCase(StringView a, const char* b) {
  u32 i = 0;
  for (; i < a.len && b[i]; ++i) {
    char x = a.ptr[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return i == a.len && b[i] == 0;
}

void OnMoveCommand(const CmdArgs& args) { CameraMoves::Apply(StringView(args.ArgText(0))); }

// Both forms of every command, registered before main.
struct MoveCommandDefinitions {
  // Raw storage, since the commands are constructed in place one by one; 18 rows give 36 commands,
  // and none is destroyed at exit.
  alignas(ConsoleCommand) unsigned char storage[2 * (sizeof(kMoves) / sizeof(kMoves[0]))][sizeof(ConsoleCommand)];
  char names[2 * (sizeof(kMoves) / sizeof(kMoves[0]))][32];
  MoveCommandDefinitions() {
    u32 n = 0;
    for (const MoveCommand& m : kMoves) {
      for (char prefix : {'+', '-'}) {
        names[n][0] = prefix;
        u32 i = 0;
        for (; m.name[i] && i + 2 < sizeof(names[n]); ++i) names[n][i + 1] = m.name[i];
        names[n][i + 1] = 0;
        new (storage[n]) ConsoleCommand(names[n], &OnMoveCommand);
        ++n;
      }
    }
  }
};
MoveCommandDefinitions s_moveCommands;
}  // namespace

CameraMoveInput& CameraMoves::Input() {
  static CameraMoveInput s;
  return s;
}

// Releasing takes back exactly what pressing added: "+cam_moveBackward" adds -1 to forward and
// "-cam_moveBackward" adds 1. A press without its release therefore leaves the axis offset.
bool CameraMoves::Apply(StringView command) {
  if (command.len < 2 || (command.ptr[0] != '+' && command.ptr[0] != '-')) return false;
  const bool down = command.ptr[0] == '+';
  const StringView bare(command.ptr + 1, command.len - 1);
  for (const MoveCommand& m : kMoves) {
    if (!SameNoCase(bare, m.name)) continue;
    CameraMoveInput& in = Input();
    const f32 delta = down ? m.step : -m.step;
    switch (m.axis) {
      case kForward: in.forward += delta; break;
      case kRight: in.right += delta; break;
      case kUp: in.up += delta; break;
      case kRoll: in.roll += delta; break;
      case kFast: in.speedFast = down; break;
      case kSlow: in.speedSlow = down; break;
    }
    return true;
  }
  return false;
}

// One change per 0.3 s of real time; the wait runs down even with no key held, and the frame that
// ends it does not change the speed yet. With both flags set, faster wins. A speed of 99.5 goes to
// 100, not 100.5.
void CameraMoves::StepCameraSpeed(f32 realDt) {
  CameraMoveInput& in = Input();
  if (in.speedRepeat > 0) {
    in.speedRepeat -= realDt;
    return;
  }
  if (!in.speedFast && !in.speedSlow) return;
  CVar* speed = CVar::Find("cam_speed");
  if (!speed) return;
  const f32 v = speed->Float();
  if (in.speedFast)
    speed->SetFloat(v + 1 < CameraMoveInput::kMaxSpeed ? v + 1 : CameraMoveInput::kMaxSpeed);
  else
    speed->SetFloat(v - 1 > CameraMoveInput::kMinSpeed ? v - 1 : CameraMoveInput::kMinSpeed);
  in.speedRepeat = CameraMoveInput::kSpeedRepeatSeconds;
}
