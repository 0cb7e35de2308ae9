-- Game materials of the demo data: only the one every surface falls back to.
Materials = {
	Default = {
		phys = { friction = 0.5, restitution = 0.1 },
		-- The tyres' sound events take surface 0 on it.
		tire_sound_type = 0,
		-- A shell's impact (the shells' "impact_type"): its sound, through the combined sounds (a burst of
		-- hits far off is heard as one), and its mark (assets/decals.mxml): a hole, or a scorch whose glow
		-- cools; the marks go after a while.
		bullet = { sound = "event:/impact/bullet_default", combine_sounds = true,
			decal = { preset = { 310010, 310020 }, ttl = 12, ttl_delta = 4, glow_fade_time = 1.5 } },
		-- The tyres' and the slipping feet's skid marks (assets/decals.mxml).
		skidmark_desc = { decal = 310001, leg_decal = 310002, ttl = 20 },
	},
}
-- The water volumes' surface (water type 0): wheels in it hold the road less well.
Materials.Water = { phys = { friction = 0.2, restitution = 0.0 }, tire_sound_type = 0,
	bullet = { sound = "event:/impact/bullet_water", combine_sounds = true } }
