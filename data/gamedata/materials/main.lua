-- Game materials of the demo data: only the one every surface falls back to.
Materials = {
	Default = {
		phys = { friction = 0.5, restitution = 0.1 },
		-- The tyres' sound events take surface 0 on it.
		tire_sound_type = 0,
		-- A shell's impact (the shells' "impact_type"): its sound, through the combined sounds (a burst of
		-- hits far off is heard as one); no effect or decal of its own yet.
		bullet = { sound = "event:/impact/bullet_default", combine_sounds = true },
	},
}
-- The water volumes' surface (water type 0): wheels in it hold the road less well.
Materials.Water = { phys = { friction = 0.2, restitution = 0.0 }, tire_sound_type = 0,
	bullet = { sound = "event:/impact/bullet_water", combine_sounds = true } }
