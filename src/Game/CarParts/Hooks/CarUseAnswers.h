// What presenting a car's use of an entity asks of the game around it: the use's sound event at the
// entity, its one-shot effect and its point light. Installed at start-up beside the car's hooks (a
// test's own answers stay). Main thread only.
#pragma once

namespace CarUseAnswers {
void Install();
void Remove();
}  // namespace CarUseAnswers
