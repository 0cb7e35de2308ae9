// What a client does with the car's named calls that reach the player records: a dying car's slot
// forgets its entity. Installed at start-up in the car's remote-call chain; main thread only.
#pragma once

namespace CarRemoteCallAnswers {
void Install();
void Remove();
}  // namespace CarRemoteCallAnswers
