// Who has the repair block. The block itself and its steps are the car's (Car::StartRepair and the
// per-frame repair steps, started by its driver's use action or a script); this is the way into it from
// the car's set-up. Main thread only.
#pragma once

class Car;

namespace carrepair {
// A car whose design carries a repair module and whose cabin names its repair speed ("repair_speed")
// has the repair block from its set-up on (authoritative side; the block is replicated to the
// clients): a car that only casts its module's heal on friends does not mend itself. It stays for the car's life, so that parts the module
// outlived can still be put back. Counted once per car in the battle's tally. Answers whether this call
// took it up.
bool TakeUpRepairBlock(Car& car);
}  // namespace carrepair
