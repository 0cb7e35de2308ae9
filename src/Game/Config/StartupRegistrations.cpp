/*
 * Registers shader techniques, interns UI sound names and fills a table of screen effects, all
 * during static initialisation, so that the accessors at the end only return finished values. Code
 * that runs in another file's static initialisers must not count on these values, since the order
 * between files is not fixed.
 */
#include "Game/Config/StartupRegistrations.h"

#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/Techniques.h"

namespace {

TechniqueRecord s_systemLoadingQuad("SystemLoadingQuad", "ui/SystemLoadingQuad_vs.hlsl",
                                    "ui/SystemLoadingQuad_ps.hlsl");
TechniqueRecord s_writeDepthToAlpha("WriteDepthToAlpha", "Game/ScreenshotMaker/WriteDepthToAlpha_vs.hlsl",
                                    "Game/ScreenshotMaker/WriteDepthToAlpha_ps.hlsl");
TechniqueRecord s_cubeToPano("CubeToPano", "Game/ScreenshotMaker/CubeToPano_vs.hlsl",
                             "Game/ScreenshotMaker/CubeToPano_ps.hlsl");

u32 g_clickSound = NameTable::Intern(StringView("event:/ui/btnClick"));
u32 g_hoverSound = NameTable::Intern(StringView("event:/ui/btnMouseOver"));

// Turns any level that is not above zero into the single off value: 0.3 stays 0.3, while 0 and -2
// both give -1.
f32 Level(f32 v) { return v > 0.0f ? v : -1.0f; }

CarScreenEffect g_effects[kCarScreenEffectCount] = {
    {"particles/gameplay/stealth_breaker_alert_screen_effect", 0,
     [](const CarScreenEffectInputs& c) { return Level(c.stealthBreakerAlert); }},
    {"particles/gameplay/heat_screen_effect", 0, [](const CarScreenEffectInputs& c) { return Level(c.heat); }},
    {"particles/gameplay/acid_screen_effect", 0, [](const CarScreenEffectInputs& c) { return Level(c.acid); }},
    {"particles/gameplay/electro_screen_effect", 0, [](const CarScreenEffectInputs& c) { return Level(c.electro); }},
    {"particles/gameplay/frost_screen_effect", 0, [](const CarScreenEffectInputs& c) { return Level(c.freezing); }},
};

// Replaces the zero ids in the table above with interned ones. It must stay below the table, so
// that the entries are initialised before the loop writes to them.
struct InternEffects {
  InternEffects() {
    for (CarScreenEffect& e : g_effects) e.nameId = NameTable::Intern(StringView(e.particleEffect));
  }
} g_internEffects;

}  // namespace

u32 UiClickSoundName() { return g_clickSound; }
u32 UiHoverSoundName() { return g_hoverSound; }
// Points at the first of `kCarScreenEffectCount` entries; the table stays owned by this file.
const CarScreenEffect* CarScreenEffects() { return g_effects; }
