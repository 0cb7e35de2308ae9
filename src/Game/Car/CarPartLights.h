// A car part's lights: the light entities that hang below the part (its model's lamps, a tip's glow).
// Switching them is the part's light component's whole job; a part whose lights are disabled (its
// power switched off) keeps them dark. Main thread only.
#pragma once

class EngineEntity;

// Every light below `part` switched on or off (lights already in that state are left as they are).
// Switching on does nothing while the part's lights are disabled.
void SetPartLightsOn(EngineEntity& part, bool on);
// The part's power is switched off: it shows no lights.
bool PartLightsDisabled(const EngineEntity& part);
