// What the car's idle-sound groups ask of the game around them: the idle sound a cabin's definition
// names, the reach of that sound's cue and the stop of a group's cue. Installed at start-up beside
// the car's hooks (a test's own answers stay). Main thread only.
#pragma once

namespace CarSoundGroupAnswers {
void Install();
void Remove();
}  // namespace CarSoundGroupAnswers
