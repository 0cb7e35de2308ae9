-- Entity definitions of the demo data: every entry of Def names an entity class and its parameters.
Def = {
	MainMenuCamera = { class = "EngineEntity" },
	MainMenuCarStand = {},
	EnvironmentLight = {},
	-- Every level's collision entity (the level loader spawns it): the planes that close the world.
	SceneCollisionEntity = { class = "SceneCollisionEntity" },
	-- A spell's aura, and the holder a spell cast at a position leaves its auras on.
	SpellAuraEntity = { class = "SpellAuraEntity" },
	AuraHolderEntity = { class = "BaseEntity" },
	-- The definitions the game makes its helper entities of: effects, beams, impact decals, animated
	-- pieces (a breakable's fall object, a car part's sub-entities) and plain pieces, and the car joints.
	EffectEntity = { class = "EffectEntity" },
	BeamEffectEntity = { class = "BeamEffectEntity" },
	NewDecal = { class = "DecalEntity" },
	AnimatedEntity = { class = "AnimatedEntity" },
	BaseEntity = { class = "BaseEntity" },
	FixedCarJointEntity = { class = "FixedCarJointEntity" },
	-- A level's static box (a floor, a wall): a clip of type 3 is in the static geometry's collision
	-- group, the one the ground navigation mesh is built from.
	LevelBlock = { class = "Clip" },
	-- The box the ground navigation mesh is built in ("navmesh_class" 1), and the point its
	-- reachability floods from (the entity named "NavMesh_Generator").
	NavMeshBound = { class = "NavMeshBound" },
	NavMeshFloodSource = { class = "EngineEntity" },
	-- The capture points of levels/maps/arena_points, one definition for each point's index.
	DemoDominationPointA = { class = "DominationPoint", capture_radius = 10, domination_point_idx = 0,
		capture_time = { 8, 6, 5, 4 }, recapture_time = { 8, 6, 5, 4 } },
	DemoDominationPointB = { class = "DominationPoint", capture_radius = 10, domination_point_idx = 1,
		capture_time = { 8, 6, 5, 4 }, recapture_time = { 8, 6, 5, 4 } },
	DemoDominationPointC = { class = "DominationPoint", capture_radius = 10, domination_point_idx = 2,
		capture_time = { 8, 6, 5, 4 }, recapture_time = { 8, 6, 5, 4 } },
	-- Where the players' cars come into the battle.
	PlayerSpawnSpot = { class = "SpawnSpot", tag = "player" },
	-- The demo buggy (gamedata/designs/demo_buggy.xml): a body, a cabin with the engine and four
	-- wheels, the front ones steering, a gun at the front and a drone gun at the back. Each part is an
	-- item of the subtype gamedata/item_subtypes.xml names. Models in models/demo
	-- (scripts/make-demo-models.py).
	-- A buggy's death blast shakes the car camera (where the player turned camera shake on) within 50 m,
	-- the harder the nearer.
	DemoBuggy = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/buggy_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 },
		camera_explosion_shake_impulse = 0.6, camera_explosion_shake_max_distance = 50 },
	DemoCabin = { class = "CarPart", item_type = "major_car_part", subtype = "Cabin", rarity = "COMMON", model = "models/demo/buggy_cabin", network_sync = true, damageable = true, physics = { mass = 500 }, health = 400,
		engine_power = 30000, engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3,
		-- Smoke once the cabin is worn below 90 %, on the centre of its box.
		health_fx = { { fx = "effects/smoke_damaged", hp_max = 90, hp_min = 0, direction_up = true } } },
	DemoWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
		physics = { mass = 60 } },
	DemoSteeringWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Steering", radius = 0.4,
		width = 0.3, steering_lock = 30, physics = { mass = 60 } },
	-- The buggy's gun at the front of the body: it fires along the car, so a driver aims by steering.
	DemoGun = { class = "AutoGun", item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
		fire_rate = 240, ammo = 1000, projectile = "DemoShell", damage = 25, projectile_speed = 250, max_range = 200,
		ai_optimal_dist = 60, fixed_barrel = true, sniper_weapon = false, muzzleflash = "DemoGunFlash" },
	-- The light the buggy's gun shows at its muzzle for each shot: a warm flicker of a tenth of a second.
	DemoGunFlash = { class = "PointLight", color = "255 200 120", rad = 4, power = 1.5, time = 0.1, flicker = "zmtaz" },
	-- A shell's hit plays its surface material's "bullet" impact (gamedata/materials).
	DemoShell = { class = "Projectile", impact_type = "bullet" },
	-- The buggy's drone gun at the back of the body: now and then it fires a shell that, where it hits,
	-- lets out a drone of the shooter's for a few seconds.
	DemoDroneGun = { class = "AutoGun", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
		fire_rate = 6, ammo = 100, projectile = "DemoDroneShell", damage = 5, projectile_speed = 150, max_range = 150, ai_optimal_dist = 60,
		fixed_barrel = true, sniper_weapon = false },
	DemoDroneShell = { class = "Projectile", quadrocopter_def = "DemoDrone", quadrocopter_work_time = 15 },
	-- The drone the drone gun lets out: it flies at the enemies it knows of and shoots them.
	DemoDrone = { class = "Quadrocopter", model = "models/demo/buggy_wheel", damageable = true, health = 60, behavior = "active",
		fly_height = 5, lin_speed = 20, projectile = "DemoShell", fire_rate = 60, damage = 6, projectile_speed = 200, max_range = 60,
		optimal_range = 50, physics = { mass = 20 } },
}

-- The car heroes a design may name ("carHero"): the demo buggy's gunner, whose machine-gun shells fly a
-- fifth faster (other weapons' shells keep their speed).
CarHero = { DemoGunner = { projectile_speed_mul = 0.2, restrictions = { projectile_speed_mul = "MachineGun" } } }
-- The battle talk's default settings (a level may name another table); no sound banks yet.
SentenceDef = { language_en = {} }
-- The game constants. Ram damage: a side's damage is (speed change in km/h)^2 x mass / coef, so two
-- buggies (about 2,300 kg) meeting head-on at 60 km/h each deal some 40 to each other and a 10 km/h
-- nudge about 1; a wall or other level block (no "collision_dmg_to_cars_coef") hurts nobody. The
-- impact cylinder reaches 0.3 m to 1.5 m into the other side, about 0.85 m wide for a buggy. Shots
-- and mines ("projectile") deal ram damage only where their definitions give the coefficient.
KepGameData = {
	RamDamageParams = {
		car = { ram_damage_max_height = 1.5, ram_damage_min_height = 0.3, ram_damage_max_speed_height = 0.6,
			ram_damage_speed_degree = 1, ram_damage_max_radius = 1.2, ram_damage_normalized_mass = 2000,
			ram_damage_max_mass_radius = 0.6, ram_damage_mass_degree = 0.5, ram_damage_mass_offset = 0.2,
			ram_damage_min_damage = 0, ram_damage_coef = 200000, ram_damage_speed_power = 2, ram_damage_mass_power = 1 },
		projectile = { ram_damage_max_height = 1, ram_damage_min_height = 0.2, ram_damage_max_speed_height = 0.4,
			ram_damage_speed_degree = 1, ram_damage_max_radius = 1, ram_damage_normalized_mass = 100,
			ram_damage_max_mass_radius = 0.3, ram_damage_mass_degree = 0.5, ram_damage_mass_offset = 0.2,
			ram_damage_min_damage = 0, ram_damage_coef = 20000, ram_damage_speed_power = 1, ram_damage_mass_power = 1 },
	},
}
-- The battle modes' car modifiers (a "Multiply" adds its share of the value). The outpost raid's second
-- stage armours the players' cars: each cabin holds a quarter more.
GameplayModifierDef = {
	OutpostRaidArmour = { health = { { operator = "Multiply", value = 0.25, subtype = "Cabin" } } },
}
-- The on-foot characters' settings: every key at its default.
DvCharacterSettings = {}
-- The battle stripes: the outpost raid's. A raider destroyed, a hand in destroying one, two enemies
-- destroyed in one life, and the raid's first stage held (the raid's script tells it to every player).
StripeDef = {
	RaidRaiderKill = { type = "KILL_MOB", max_value = 100, mob_faction = "Scavengers", rarity = 1, gameplays = { "outpost_raid" } },
	RaidRaiderTakedown = { type = "TAKEDOWN_MOB", max_value = 100, mob_faction = "Scavengers", rarity = 1, gameplays = { "outpost_raid" } },
	RaidDoubleKill = { type = "MULTIKILL", max_value = 100, count_require = 2, gameplays = { "outpost_raid" } },
	RaidFirstStage = { type = "SCRIPT_EVENT", max_value = 100, script_event = "raid_first_stage", gameplays = { "outpost_raid" } },
}
-- The seven factions' level ladders: the experience each level asks for.
Faction = {
	Base = { level = { { exp_require = 100 }, { exp_require = 250 }, { exp_require = 500 } } },
	Frenzied = { level = { { exp_require = 200 }, { exp_require = 400 } } },
	Traders = { level = { { exp_require = 200 }, { exp_require = 400 } } },
	Scavengers = { level = { { exp_require = 200 }, { exp_require = 400 } } },
	Military = { level = { { exp_require = 200 }, { exp_require = 400 } } },
	Scientists = { level = { { exp_require = 200 }, { exp_require = 400 } } },
	Firestarters = { level = { { exp_require = 200 }, { exp_require = 400 } } },
}

-- The battle modes of the demo data (a dedicated server names one with -gameplay). The bots drive the
-- designs of DesignPreset_BotDefault; a run may set the number of bots with sv_forceNumBots.
GameplayDef = {
	-- Two teams that score by kills (10 a kill, 2 for a car's first damage); the timer ends the battle, or
	-- a team's score.
	arena_deathmatch = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
		num_bots = 8, score_reward_kill = 10, score_reward_first_damage = 2 },
	-- Two players, one a team, and no bots (the battle run without bots): kills score as in the
	-- deathmatch, the dead come again after the respawn time, and the timer ends the battle. A duel
	-- waits (the pre-countdown, at most 30 s) until both teams have a player: started with one, it ended
	-- at once for want of the other team's cars when the second player's join was slow.
	arena_duel = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
		num_bots = 0, score_reward_kill = 10, score_reward_first_damage = 2, accurate_countdown = true },
	-- Two teams that score by holding the capture points of levels/maps/arena_points.
	arena_points = { gamemode = "Domination", game_duration = 60, countdown_duration = 3, respawn_time = 3,
		num_bots = 8, score_reward_kill = 10, score_reward_capture = 5 },
}
-- The module cars between the weapon cars, so that a battle's bots, who take the list in turn, draw both.
DesignPreset_BotDefault = {
	"gamedata/designs/demo_buggy.xml",
	"gamedata/designs/weapons_cannon.xml",
	"gamedata/designs/modules_skills.xml",
	"gamedata/designs/weapons_mortar.xml",
	"gamedata/designs/weapons_homing.xml",
	"gamedata/designs/modules_spells.xml",
	"gamedata/designs/weapons_chaotic.xml",
	"gamedata/designs/weapons_multi.xml",
	"gamedata/designs/modules_deployers.xml",
	"gamedata/designs/weapons_laser.xml",
	"gamedata/designs/weapons_lightning.xml",
	"gamedata/designs/modules_gear.xml",
	"gamedata/designs/weapons_smart.xml",
	"gamedata/designs/weapons_sonic.xml",
	"gamedata/designs/modules_fence.xml",
	"gamedata/designs/weapons_saw.xml",
	"gamedata/designs/weapons_perks.xml",
	"gamedata/designs/modules_bombs.xml",
	"gamedata/designs/weapons_ball.xml",
	"gamedata/designs/weapons_shredder.xml",
	"gamedata/designs/perks_angel.xml",
	"gamedata/designs/weapons_sky.xml",
	"gamedata/designs/perks_electro.xml",
	"gamedata/designs/perks_fury.xml",
	"gamedata/designs/perks_near.xml",
}
-- The skill test track's texts, which every battle mode reads: the default keys.
SkillTestTrackGameplaySettings = { start_messages = { "SKILL_TEST_START_MESSAGE" }, finish_messages = { "SKILL_TEST_FINISH_MESSAGE" } }

-- ---- Map locations and gamepad rumble ----
-- The named locations of the open maps, by map name: none of the demo maps is divided into locations.
MapLocations = {}
-- The gamepad rumble events of each pad family: how long each named event runs at full strength
-- (seconds), how long it then fades, and its motor strengths (0..1). The trigger motors only answer
-- on pads that have them.
-- XInput pads.
XBoxOneGamepadRumbleEvents = {
	UNIVERSAL = { time = 0.2, decreasingTime = 0.1, leftEngine = 0.5, rightEngine = 0.5, leftTrigger = 0, rightTrigger = 0 },
	ON_GAME_MATCH = { time = 0.3, decreasingTime = 0.2, leftEngine = 0.6, rightEngine = 0.6, leftTrigger = 0, rightTrigger = 0 },
	LANDING = { time = 0.15, decreasingTime = 0.2, leftEngine = 0.7, rightEngine = 0.4, leftTrigger = 0, rightTrigger = 0 },
	COLLISION = { time = 0.1, decreasingTime = 0.2, leftEngine = 0.8, rightEngine = 0.8, leftTrigger = 0, rightTrigger = 0 },
	MOVEMENT = { time = 0.1, decreasingTime = 0.05, leftEngine = 0.1, rightEngine = 0.05, leftTrigger = 0, rightTrigger = 0 },
	DAMAGE = { time = 0.15, decreasingTime = 0.25, leftEngine = 0.6, rightEngine = 0.9, leftTrigger = 0, rightTrigger = 0 },
	DEATH = { time = 0.4, decreasingTime = 0.6, leftEngine = 1, rightEngine = 1, leftTrigger = 0, rightTrigger = 0 },
	ON_ACCELERATION = { time = 0.1, decreasingTime = 0.1, leftEngine = 0, rightEngine = 0, leftTrigger = 0, rightTrigger = 0.3 },
	ON_BRAKING = { time = 0.1, decreasingTime = 0.1, leftEngine = 0, rightEngine = 0, leftTrigger = 0.3, rightTrigger = 0 },
	ON_BREAKABLE_HIT = { time = 0.1, decreasingTime = 0.15, leftEngine = 0.4, rightEngine = 0.3, leftTrigger = 0, rightTrigger = 0 },
	ON_GEYSER_HIT = { time = 0.3, decreasingTime = 0.4, leftEngine = 0.6, rightEngine = 0.6, leftTrigger = 0, rightTrigger = 0 },
}
-- PlayStation 4 pads: their motors are stronger, so the strengths are lower.
Ps4GamepadRumbleEvents = {
	UNIVERSAL = { time = 0.2, decreasingTime = 0.1, leftEngine = 0.4, rightEngine = 0.4, leftTrigger = 0, rightTrigger = 0 },
	ON_GAME_MATCH = { time = 0.3, decreasingTime = 0.2, leftEngine = 0.48, rightEngine = 0.48, leftTrigger = 0, rightTrigger = 0 },
	LANDING = { time = 0.15, decreasingTime = 0.2, leftEngine = 0.56, rightEngine = 0.32, leftTrigger = 0, rightTrigger = 0 },
	COLLISION = { time = 0.1, decreasingTime = 0.2, leftEngine = 0.64, rightEngine = 0.64, leftTrigger = 0, rightTrigger = 0 },
	MOVEMENT = { time = 0.1, decreasingTime = 0.05, leftEngine = 0.08, rightEngine = 0.04, leftTrigger = 0, rightTrigger = 0 },
	DAMAGE = { time = 0.15, decreasingTime = 0.25, leftEngine = 0.48, rightEngine = 0.72, leftTrigger = 0, rightTrigger = 0 },
	DEATH = { time = 0.4, decreasingTime = 0.6, leftEngine = 0.8, rightEngine = 0.8, leftTrigger = 0, rightTrigger = 0 },
	ON_ACCELERATION = { time = 0.1, decreasingTime = 0.1, leftEngine = 0, rightEngine = 0, leftTrigger = 0, rightTrigger = 0.3 },
	ON_BRAKING = { time = 0.1, decreasingTime = 0.1, leftEngine = 0, rightEngine = 0, leftTrigger = 0.3, rightTrigger = 0 },
	ON_BREAKABLE_HIT = { time = 0.1, decreasingTime = 0.15, leftEngine = 0.32, rightEngine = 0.24, leftTrigger = 0, rightTrigger = 0 },
	ON_GEYSER_HIT = { time = 0.3, decreasingTime = 0.4, leftEngine = 0.48, rightEngine = 0.48, leftTrigger = 0, rightTrigger = 0 },
}
-- PlayStation 5 pads outside their advanced vibration mode.
Ps5GamepadRumbleEvents = {
	UNIVERSAL = { time = 0.2, decreasingTime = 0.1, leftEngine = 0.4, rightEngine = 0.4, leftTrigger = 0, rightTrigger = 0 },
	ON_GAME_MATCH = { time = 0.3, decreasingTime = 0.2, leftEngine = 0.48, rightEngine = 0.48, leftTrigger = 0, rightTrigger = 0 },
	LANDING = { time = 0.15, decreasingTime = 0.2, leftEngine = 0.56, rightEngine = 0.32, leftTrigger = 0, rightTrigger = 0 },
	COLLISION = { time = 0.1, decreasingTime = 0.2, leftEngine = 0.64, rightEngine = 0.64, leftTrigger = 0, rightTrigger = 0 },
	MOVEMENT = { time = 0.1, decreasingTime = 0.05, leftEngine = 0.08, rightEngine = 0.04, leftTrigger = 0, rightTrigger = 0 },
	DAMAGE = { time = 0.15, decreasingTime = 0.25, leftEngine = 0.48, rightEngine = 0.72, leftTrigger = 0, rightTrigger = 0 },
	DEATH = { time = 0.4, decreasingTime = 0.6, leftEngine = 0.8, rightEngine = 0.8, leftTrigger = 0, rightTrigger = 0 },
	ON_ACCELERATION = { time = 0.1, decreasingTime = 0.1, leftEngine = 0, rightEngine = 0, leftTrigger = 0, rightTrigger = 0.3 },
	ON_BRAKING = { time = 0.1, decreasingTime = 0.1, leftEngine = 0, rightEngine = 0, leftTrigger = 0.3, rightTrigger = 0 },
	ON_BREAKABLE_HIT = { time = 0.1, decreasingTime = 0.15, leftEngine = 0.32, rightEngine = 0.24, leftTrigger = 0, rightTrigger = 0 },
	ON_GEYSER_HIT = { time = 0.3, decreasingTime = 0.4, leftEngine = 0.48, rightEngine = 0.48, leftTrigger = 0, rightTrigger = 0 },
}

-- The bots' cars beside the armed ones: unarmed rammers, a third of the list, whose drivers take the
-- capture points of the capture modes while the armed ones fight (an armed bot fights while any enemy
-- lives). One after every second armed design: the bots take the list in turn from a random place, and
-- the rammers all at its end gave a battle's 16 bots as many as 12 of them, which then fought a minute
-- without a car destroyed.
do
	local armed = DesignPreset_BotDefault
	local mixed = {}
	for i, design in ipairs(armed) do
		mixed[#mixed + 1] = design
		if i % 2 == 0 then mixed[#mixed + 1] = "gamedata/designs/demo_rammer.xml" end
	end
	DesignPreset_BotDefault = mixed
end

-- ==== The weapon families' parts (gamedata/designs/weapons_*.xml, a fixed weapon at the front and a turret at
-- the back of each) ====
-- Every weapon family on the demo buggy: turreted guns (no "fixed_barrel") that find, follow and fire
-- at their targets by their own AI ("innate_ai"), and fixed ones that the driver aims by steering (the
-- single-shot and charged ones fire by their own AI when the target stands before them), shots with high-explosive, shrapnel and cumulative blasts and shots without,
-- and parts whose death blasts go off when they are shot away. Models in models/demo.
-- Single shots: a fixed cannon whose shells burst with a high-explosive blast; its death blast too. It
-- holds three shells and loads one every 2 s, a little slower than it fires (one every 1.5 s).
Def.WpnCannon = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 120,
	fire_rate = 40, ammo = 200, clip_capacity = 3, ammo_refill_time = 2, projectile = "WpnHeShell", damage = 20, projectile_speed = 180, max_range = 180, ai_optimal_dist = 60, fixed_barrel = true, sniper_weapon = false,
	death_blast_damage = 40, death_blast_radius = 4, blast_type = "high_explosive", blast_radius = 4, blast_damage = 30, blast_impulse = 500 }
-- The high-explosive blasts show their effect and shake the car camera of a player within 40 m.
Def.WpnHeShell = { class = "Projectile", blast_effect = "effects/blast_small", camera_explosion_shake_impulse = 0.5, camera_explosion_shake_max_distance = 40 }
-- A rotary gun on a turret: it spins up, then fires shells without a blast. Each shell heats it (1.3 s of
-- full fire overheat it), and overheated it fires no more until it has cooled down (20 a second).
Def.WpnRotaryGun = { class = "MiniGun", innate_ai = true, item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 300, slow_fire_rate = 60, speedup_time = 1, slowdown_time = 1, ammo = 2000, heat_max = 100, heat_inc = 15, heat_dec = 20, projectile = "DemoShell", damage = 8, projectile_speed = 250, max_range = 150, ai_optimal_dist = 50, sniper_weapon = false }
-- A self-aiming machine gun on a turret.
Def.WpnSmartGun = { class = "SmartMachineGun", innate_ai = true, item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 240, ammo = 2000, projectile = "DemoShell", damage = 8, projectile_speed = 250, max_range = 150, ai_optimal_dist = 50, charging_time = 0.5, lock_radius = 20, forget_target_time = 2, sniper_weapon = false }
-- A two-way gun: automatic while held, and a shot per use.
Def.WpnTwoWayGun = { class = "AmbivalentGun", item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 120, ammo = 1000, projectile = "DemoShell", damage = 15, projectile_speed = 250, max_range = 150, ai_optimal_dist = 50, fixed_barrel = true, sniper_weapon = false }
-- A mortar on a turret: its shells burst with shrapnel.
Def.WpnMortar = { class = "ArtilleryWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 20, ammo = 100, projectile = "WpnShrapnelShell", damage = 20, projectile_speed = 60, max_range = 150, ai_optimal_dist = 70, charging_time = 1, sniper_weapon = false,
	death_blast_damage = 40, death_blast_radius = 4, blast_type = "shrapnel", blast_radius = 6, blast_damage = 30, blast_impulse = 300, blast_shrapnel_count = 8, blast_shrapnel_dist = 6 }
Def.WpnShrapnelShell = { class = "ProjectileBallistic" }
-- A harpoon gun: its harpoon leaves a rope to what it hits.
Def.WpnHarpoon = { class = "HarpoonGun", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 20, ammo = 100, projectile = "DemoShell", damage = 15, projectile_speed = 120, max_range = 60, ai_optimal_dist = 30, fixed_barrel = true, sniper_weapon = false }
-- A sonic blaster: a charged blast into the cone before it.
Def.WpnSonic = { class = "SonicBlaster", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 100, damage = 30, max_range = 70, ai_optimal_dist = 30, charging_time = 0.5, sonic_blast_angle = 30, blast_impulse = 2000, fixed_barrel = false, sniper_weapon = false }
-- Missiles: a homing launcher on a turret (cumulative blasts), a cruise-missile launcher, a chaotic-missile
-- launcher, a swarm strike and a launcher that locks several targets.
Def.WpnHomingLauncher = { class = "HomingMissileLauncher", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 20, ammo = 100, projectile = "WpnHomingMissile", damage = 20, projectile_speed = 80, max_range = 150, ai_optimal_dist = 60, lock_angle = 60, sniper_weapon = false, blast_type = "cumulative", blast_radius = 3, blast_damage = 25, cumulative_blast_radius = 1, cumulative_blast_depth = 2, projectile_ttl = 4, projectile_rot_radius = 30 }
Def.WpnHomingMissile = { class = "HomingMissile", network_sync = true, projectile_speed = 80 }
Def.WpnCruiseLauncher = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 15, ammo = 100, projectile = "WpnCruiseMissile", damage = 20, projectile_speed = 40, max_range = 150, ai_optimal_dist = 60, fixed_barrel = true, sniper_weapon = false,
	death_blast_damage = 40, death_blast_radius = 4, blast_type = "high_explosive", blast_radius = 4, blast_damage = 30, projectile_ttl = 6 }
Def.WpnCruiseMissile = { class = "CruiseMissile", projectile_speed = 40 }
Def.WpnChaoticLauncher = { class = "HomingMissileLauncher", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 20, ammo = 100, projectile = "WpnChaoticMissile", damage = 15, projectile_speed = 60, max_range = 150, ai_optimal_dist = 60, lock_angle = 60, sniper_weapon = false, blast_type = "high_explosive", blast_radius = 3, blast_damage = 20, projectile_ttl = 5, projectile_rot_radius = 30 }
Def.WpnChaoticMissile = { class = "ChaoticMissile", network_sync = true, projectile_speed = 60 }
Def.WpnSwarmLauncher = { class = "HomingMissileLauncher", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 10, ammo = 100, projectile = "WpnChaoticMissile", damage = 10, projectile_speed = 60, max_range = 150, ai_optimal_dist = 70, swarm_strike = true, target_area_radius = 5,
	targets_margin_width = 2, targets_margin_height = 2, burst_size = 4, charging_time = 1, charging_need_hold = true, sniper_weapon = false, blast_type = "high_explosive", blast_radius = 3, blast_damage = 20, projectile_ttl = 5, projectile_rot_radius = 30 }
Def.WpnMultiLauncher = { class = "MultiTargetHomingMissileLauncher", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 15, ammo = 100, projectile = "WpnHomingMissile", damage = 15, projectile_speed = 80, max_range = 150, ai_optimal_dist = 60, lock_radius = 80, sniper_weapon = false, blast_type = "cumulative", blast_radius = 3, blast_damage = 25, cumulative_blast_radius = 1, cumulative_blast_depth = 2, projectile_ttl = 4, projectile_rot_radius = 30 }
-- Beams: a laser, a lightning gun and a sky ray on turrets, and a fixed gravity gun.
Def.WpnLaser = { class = "LaserGun", innate_ai = true, item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 600, ammo = 2000, damage = 40, max_range = 120, ai_optimal_dist = 50, speedup_time = 0.5, slowdown_time = 0.5, sniper_weapon = false }
Def.WpnLightning = { class = "LightningGun", innate_ai = true, item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 120, ammo = 2000, damage = 10, max_range = 40, ai_optimal_dist = 25, cone_angle = 30, cone_height = 40, sniper_weapon = false }
Def.WpnSkyRay = { class = "SkyRayWeapon", innate_ai = true, item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 120, ammo = 2000, damage = 20, max_range = 100, ai_optimal_dist = 50, cylinder_radius = 3, area_speed = 15, sniper_weapon = false }
Def.WpnGravityGun = { class = "GravityGun", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 100, damage = 5, max_range = 70, ai_optimal_dist = 30, charging_time = 1, charging_progress_for_start_pulling = 0.5, charging_time_for_push_trapped_target = 1,
	pulling_cooldown_time = 2, fixed_barrel = false, sniper_weapon = false,
	magnetic_emitter_settings = { emitter_bone_name = "fire_01", radius = 30, angle = 30, hight = 5, min_push_impulse = 500, max_push_impulse = 3000, min_pull_impulse = 300, max_pull_impulse = 1500,
		trap_radius = 3, trap_mass = 3000, trapped_time = 2, min_push_impulse_for_trapped_target = 1000, max_push_impulse_for_trapped_target = 4000 } }
-- Contact weapons: a saw at the front, an exploding spear, and a shredder that fires its blade.
Def.WpnSaw = { class = "ChainSaw", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 200,
	saw_damage = 30, saw_damage_box = Vec3(1.6, 1.0, 1.2), saw_position = Vec3(0, 0.2, -1.0), saw_rotation_idle = 2, saw_rotation_attack = 10,
	damage_type_direct = "saw", ai_primary_weapon = true,
	speed_damage_coef = 0.5, min_speed_for_damage_coef = 10, max_speed_for_damage_coef = 50,
	perk = "WpnSawHarvest" }
Def.WpnSpear = { class = "ExplodingSpear", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	detonation_radius = 3, shooting_cooldown = 5, blast_type = "high_explosive", blast_radius = 4, blast_damage = 60, blast_impulse = 1000 }
Def.WpnShredder = { class = "ShredderGun", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 20, ammo = 100, projectile = "WpnShredderBlade", damage = 30, projectile_speed = 80, max_range = 80, ai_optimal_dist = 30, fixed_barrel = true, sniper_weapon = false,
	pre_deploy_max_health = 100, pre_deploy_self_damage = 10, saw_activate_auto = true,
	saw_damage = 15, saw_damage_box = Vec3(1.0, 0.6, 0.6), saw_position = Vec3(0, 0.15, -0.9), damage_type_direct = "saw" }
Def.WpnShredderBlade = { class = "Projectile" }

-- ==== The proving ground (levels/maps/proving_ground): its level content and its battle mode ====
-- A team deathmatch as on the arena, on the map that holds one or more of every level entity class.
GameplayDef.proving_ground = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_first_damage = 2 }
-- The proving ground's props: boxes of models/proving_ground (scripts/make-demo-models.py).
Def.PGPropBox = { class = "BaseEntity", model = "models/proving_ground/pg_box", physics = { solid_type = 2, static = true } }
-- Gates that open as a car comes near and close behind it, and one a trigger opens.
Def.PGGate = { class = "GateEntity", model = "models/proving_ground/pg_gate", physics = { solid_type = 2, static = true },
	auto_open_distance = 14, auto_close_distance = 20, auto_close_retry_delay = 2 }
Def.PGTriggeredGate = { class = "GateEntity", model = "models/proving_ground/pg_gate", physics = { solid_type = 2, static = true } }
-- A fence post that any hit knocks down.
Def.PGFence = { class = "Breakable", model = "models/proving_ground/pg_post", obstacle = true, physics = { solid_type = 2, static = true } }
-- A pad that throws a car up and forward, resting 2 s after each throw.
-- (Its trigger box is the 2 m cube round its origin and it throws straight up.)
Def.PGJumpPad = { class = "JumpPad", model = "models/proving_ground/pg_pad", cooldown = 2, target_velocity_base = 9,
	target_velocity_mass = 0 }
-- Mines laid 3 m apart in an area: each blasts an enemy car that comes within 1.4 m and is back 10 s later.
Def.PGMinefield = { class = "Minefield", path_type = "area", detonation_radius = 1.4, reload_time = 10,
	blast_radius = 3, blast_damage = 30, blast_impulse = 2000 }
-- A shallow pool that cars wade through.
Def.PGWater = { class = "WaterVolume", path_type = "area" }
-- Areas and boxes that burn what is inside, every half second.
Def.PGHurtVolume = { class = "HurtEntitiesVolume", path_type = "area" }
Def.PGHurtBox = { class = "HurtEntitiesBox", model = "models/proving_ground/pg_box" }
Def.PGTriggerHurt = { class = "TriggerHurt", physics = { solid_type = 2, static = true } }
-- Triggers: a named place that opens a gate, one that removes the shells flying into it, and their filters.
Def.PGLocation = { class = "Location", physics = { solid_type = 2, static = true } }
Def.PGTriggerRemove = { class = "TriggerRemove", physics = { solid_type = 2, static = true } }
Def.PGFilterClass = { class = "FilterClass" }
Def.PGFilterName = { class = "FilterName" }
-- A car that stays 3 s in the warning area is destroyed.
Def.PGWarningVolume = { class = "WarningVolume", path_type = "area", warning_time = 3 }
-- The warning strips across the roads to the middle: a car that stays 6 s there is destroyed.
Def.PGWarningLane = { class = "WarningVolume", path_type = "area", warning_time = 6 }
-- Soft walls that hold cars back without a hard face, and a forbidden area.
Def.PGSoftWallBox = { class = "SoftWallBox", model = "models/proving_ground/pg_box" }
Def.PGSoftWallVolume = { class = "SoftWallVolume", path_type = "area" }
Def.PGForbiddenArea = { class = "ForbiddenArea", path_type = "area" }
-- A geyser: 4 s at rest, 1 s charging, 2 s lifting what stands on it.
Def.PGGeyser = { class = "Geyser", model = "models/proving_ground/pg_pad", radius = 2.5, height = 12, force = 30000, velocity = 12,
	reload_time = 4, charge_time = 1, work_time = 2 }
-- A collectable that each player shoots for himself.
Def.PGCollectable = { class = "CollectableEntity", model = "models/proving_ground/pg_post", damageable = true, health = 50,
	physics = { solid_type = 2, static = true } }
-- The test drive's alarm trap.
Def.PGAlarmTrap = { class = "AlarmTrap", model = "models/proving_ground/pg_post", alarm_distance = 10 }
-- A flying mine the map's script sends to and fro; it blasts the first enemy car it touches.
Def.PGFlyingMine = { class = "FlyingMine", model = "models/proving_ground/pg_post", damageable = true, health = 30,
	contact_damage = 40, contact_radius = 3, blast_damage = 40, blast_radius = 4, blast_impulse = 1000 }
-- A saw hazard.
Def.PGSaw = { class = "SawEntity", model = "models/proving_ground/pg_post", physics = { solid_type = 2, static = true } }
-- Logic entities: a timer, a counter, a relay, a branch, a map-load trigger, a console command and a script.
Def.PGLogicTimer = { class = "LogicTimer" }
Def.PGLogicCounter = { class = "LogicCounter" }
Def.PGLogicRelay = { class = "LogicRelay" }
Def.PGLogicBranch = { class = "LogicBranch" }
Def.PGLogicMapLoad = { class = "LogicMapLoad" }
Def.PGLogicConsoleCommand = { class = "LogicConsoleCommand" }
Def.PGLogicEvalScript = { class = "LogicEvalScript" }
Def.PGLogicChangeRelationship = { class = "LogicChangeRelationship" }
-- Paths: a mover's route, an AI path and a tag point.
Def.PGPath = { class = "PathObject", network_sync = true }
Def.PGTagPoint = { class = "TagPoint" }
-- A platform the movers carry along its path, with the trigger box its riders stand in.
Def.PGPlatform = { class = "BaseEntity", model = "models/proving_ground/pg_pad", network_sync = false, physics = { solid_type = 2, kinematic = true, mass = 1000 } }
Def.PGPlatformTrigger = { class = "KinematicTrigger" }
-- Machines: a plasma hoop, a shredder and a laser turret.
Def.PGPlasmaHoop = { class = "PlasmaHoop", model = "models/proving_ground/pg_rig", idle_duration = 3, charge_duration = 1, work_duration = 3,
	damage = 20, damage_rate = 1, zone_radius = 4, zone_half_height = 2 }
Def.PGShredder = { class = "Shredder", model = "models/proving_ground/pg_box", physics = { solid_type = 2, static = true } }
Def.PGPlasmaLaser = { class = "PlasmaLaser", model = "models/proving_ground/pg_rig",
	laser_move_speed = 5, laser_rotate_speed = 1.5, laser_radius = 0.4, laser_range = 40, charge_duration = 1.3, deactivate_duration = 1.1 }
-- The practice range's pieces: a contact sensor, a shooting gallery and a dummy spawner, with the targets
-- they make.
Def.PGContactDetector = { class = "ContactDetector", physics = { solid_type = 2, static = true } }
Def.PGRangeTarget = { class = "PracticeRangeTarget", model = "models/proving_ground/pg_post", damageable = true, health = 100,
	physics = { solid_type = 2, static = true } }
Def.PGPracticeRange = { class = "PracticeRange", model = "models/proving_ground/pg_rig", target_def = { "PGRangeTarget", "PGRangeTarget" },
	knockdown_damage = 50, knockdown_duration = 4 }
Def.PGDummy = { class = "DvBaseEntity", model = "models/proving_ground/pg_box", network_sync = true, damageable = true, health = 80, obstacle = true, physics = { solid_type = 2, static = true } }
Def.PGTargetDummy = { class = "TargetDummy", def = "PGDummy", respawn_time = 5 }
-- The press's dummy: a loose block (the press crushes what moves, not the level's fixed pieces).
Def.PGPressDummy = { class = "DvBaseEntity", model = "models/proving_ground/pg_box", network_sync = true, damageable = true, health = 80, obstacle = true, physics = { solid_type = 2, dynamic = true, mass = 400 } }
Def.PGPressTargetDummy = { class = "TargetDummy", def = "PGPressDummy", respawn_time = 5 }
-- Mode pieces: a car launcher, a cargo, a bomb site, a football goal, a loot chest and a skill-test gate.
Def.PGCarLauncher = { class = "CarLauncher", model = "models/proving_ground/pg_rig", car_list = { { name = "PGMobBuggy", weight = 1 } },
	cars = 1, reload_time = 20, delay_time = 5 }
Def.PGCargo = { class = "Cargo", model = "models/proving_ground/pg_box", physics = { solid_type = 2, dynamic = true, mass = 300 } }
Def.PGBombSite = { class = "BombSite", model = "models/proving_ground/pg_pad", bomb_site_idx = 0, blast_radius = 8, blast_damage = 200 }
Def.PGFootballGoal = { class = "FootballGoal", model = "models/proving_ground/pg_gate", drop_time = 3 }
Def.PGLootChest = { class = "LootChestEntity", model = "models/proving_ground/pg_box" }
-- The skill-test course from the north spawn row southwards: a car that stays a second by the start
-- begins a run there, put down 15 m south of it; the checkpoint's line across the ground at z 16 and then
-- the finish's line at z -30 end it.
Def.PGCheckpoint = { class = "SkillTestCheckpoint", model = "models/proving_ground/pg_pad", checkpoint_type = "checkpoint",
	trigger_center = Vec3(0, 1.5, 0), trigger_half_extent = Vec3(76, 2, 1.5) }
Def.PGSkillStart = { class = "SkillTestCheckpoint", model = "models/proving_ground/pg_pad", checkpoint_type = "start",
	use_radius = 10, use_time = 1, teleport_offset = Vec3(0, 0, -15) }
Def.PGSkillFinish = { class = "SkillTestCheckpoint", model = "models/proving_ground/pg_pad", checkpoint_type = "finish",
	trigger_center = Vec3(0, 1.5, 0), trigger_half_extent = Vec3(76, 2, 1.5) }
Def.PGCracking = { class = "CrackingEntity", model = "models/proving_ground/pg_box" }
-- Presentation and sound: effect zones, sounds, a beam, a spook.
Def.PGAreaEffectZone = { class = "AreaEffectZone" }
Def.PGRandomEffectZone = { class = "RandomEffectZone", path_type = "area" }
Def.PGAmbientSound = { class = "AmbientSound" }
Def.PGSplineSound = { class = "SplineSound" }
Def.PGSoundZone = { class = "SoundZone" }
Def.PGChainSound = { class = "ChainSound" }
Def.PGAttachedBeam = { class = "AttachedBeamEntity" }
Def.PGSpook = { class = "Spook", model = "models/proving_ground/pg_post" }
-- The storm fronts of a sudden death: a straight one standing over the south side's back rows, and a
-- ring that the map's start closes in over the corners, both nibbling at what stands past them.
Def.PGSuddenDeath = { class = "SuddenDeathArea", speed = 0, damage = 1 }
Def.PGRoundSuddenDeath = { class = "RoundSuddenDeathArea", speed = 0, radius = 100, damage = 1 }
-- The rest of the level content classes: saws, cables, roads, squads, anchors, landscape, soft bodies,
-- vegetation, decals, joints, clip volumes, bounds and the navigation helpers.
Def.PGCablePath = { class = "CablePath", cable_model = "models/proving_ground/pg_cable" }
Def.PGRoad = { class = "RoadEntity" }
Def.PGSquad = { class = "EntitiesSquad" }
Def.PGAiAnchor = { class = "AiAnchor" }
Def.PGSpline = { class = "SplineEntity" }
Def.PGDecalSpline = { class = "DecalSpline" }
Def.PGLandscape = { class = "LandscapeEntity" }
Def.PGSoftBody = { class = "SoftBodyEntity" }
Def.PGVegetation = { class = "Vegetation" }
Def.PGBlastTest = { class = "NVBlastTestEntity" }
Def.PGMapBound = { class = "MapBound" }
Def.PGAbyssCameraBox = { class = "AbyssCameraBox" }
Def.PGJoint = { class = "PhysSphericalJointEntity" }
Def.PGSwingBox = { class = "BaseEntity", model = "models/proving_ground/pg_box", network_sync = true, physics = { solid_type = 2, dynamic = true, mass = 50 } }
Def.PGAreaClip = { class = "AreaClipVolume", path_type = "area" }
Def.PGNavHelper = { class = "NavigationHelper" }
Def.PGAirNavHelper = { class = "AirNavigationHelper" }
Def.PGNav3dHelper = { class = "Navigation3dHelper" }
Def.PGNav3dForbidden = { class = "NavMesh3dForbiddenArea" }
Def.PGCollectableRandom = { class = "CollectableRandomEntity", model = "models/proving_ground/pg_post" }
-- The banner: it idles, and the map's logic raises and lowers it with the switched gate.
Def.PGAnimated = { class = "AnimatedEntity", model = "models/proving_ground/pg_banner", spawn_activity = "IDLE" }
Def.PGTouchable = { class = "Touchable", physics = { solid_type = 2, static = true } }
Def.PGTriggerVolume = { class = "TriggerVolume", path_type = "area" }
Def.PGTriggerBase = { class = "TriggerBase", physics = { solid_type = 2, static = true } }
Def.PGBaseFilter = { class = "BaseFilter" }
-- The mob the car launcher sends out: the demo buggy.
MobDef = MobDef or {}
MobDef.PGMobBuggy = { blueprint = "gamedata/designs/demo_buggy.xml" }

-- ==== The proving ground's meters and boards ====
-- A digit of the displays: a plain model with a skin per figure (models/proving_ground/pg_digit).
Def.PGDigit = { class = "BaseEntity", model = "models/proving_ground/pg_digit", network_sync = false }
-- The damage meter: a 4 s window that adds up what its sensor takes, then 3 s of cooldown; the blast
-- damage shows on its second row of digits. Its sensor is a block around the stand.
Def.PGDpsSensor = { class = "DpsMeterSensor", model = "models/proving_ground/pg_box", network_sync = true,
	damageable = true, health = 1000, physics = { solid_type = 2, static = true } }
Def.PGDpsMeter = { class = "DpsMeter", model = "models/proving_ground/pg_meter", network_sync = true,
	physics = { solid_type = 2, static = true }, sensor_def = "PGDpsSensor", digit_def = "PGDigit",
	duration = 4, cooldown = 3, show_blast_damage_display = true }
-- A speed meter: it times the first car within 5 m over one think and shows its km/h for 2 s.
Def.PGSpeedMeter = { class = "SpeedMeter", model = "models/proving_ground/pg_meter", network_sync = true,
	digit_def = "PGDigit", duration = 2 }
-- A board of four digits whose number the map's script sets.
Def.PGNumberBoard = { class = "NumericDisplay", model = "models/proving_ground/pg_meter", network_sync = true,
	physics = { solid_type = 2, static = true }, digit_def = "PGDigit" }

-- ==== Module cars (gamedata/designs/modules_*.xml) ====
-- Each design is the demo buggy's body and cabin with the machine gun at the front and one set of
-- modules in fire groups 1 to 5; the running gear differs from design to design. Skill timings are the
-- items' own ("cooldown", "work_time"); the bots use a module when its "ai_activation_hint" holds.
-- The body: the demo buggy's with slots for five modules (models/demo/module_body).
Def.ModBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 } }
Def.ModBooster = { class = "BoosterSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	activate_hold = true, ammo = 300, fire_rate = 600, heat_max = 100, heat_inc = 12, heat_dec = 25, boost_value = 9000 }
Def.ModShieldDome = { class = "ProjectileShield", shield_type = "sphere", radius = 3.5, health = 300, damageable = true, network_sync = true }
Def.ModShield = { class = "ShieldSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 8, work_time = 5, shield_def = "ModShieldDome" }
Def.ModStealth = { class = "StealthSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 10, work_time = 4 }
Def.ModResetCooldown = { class = "ResetCooldownSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 20, work_time = 0 }
Def.ModSquib = { class = "SquibSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 40, physics = { mass = 20 } }
-- Spell casters: a repair pulse for hurt friends, a stun field and a tow tether for enemies close by.
Def.ModRepairCaster = { class = "SpellSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 8, work_time = 1, spell = "RepairPulse", ai_activation_hint = "damage" }
Def.ModStunCaster = { class = "SpellSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 10, work_time = 1, spell = "StunField", ai_activation_hint = "enemy_close", ai_optimal_dist = 10 }
Def.ModTetherCaster = { class = "SpellSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 9, work_time = 3, spell = "TowTether", spell2 = "OverheatBurn", ai_activation_hint = "enemy_close", ai_optimal_dist = 30 }
Def.ModCleanseCaster = { class = "SpellSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 12, work_time = 1, spell = "Cleanse", ai_activation_hint = "damage" }
Def.ModDoubleCore = { class = "CarDoubleSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 4, change_time = 1, first_state = {}, second_state = {} }
-- Deployers: a turret and a drone, each placed near an enemy in sight, and a harpoon turret near a close one.
Def.ModTurretUnit = { class = "Turret", model = "models/demo/buggy_gun", damageable = true, health = 150, projectile = "DemoShell", ammo = 200,
	fire_rate = 120, damage = 8, projectile_speed = 200, max_range = 150, optimal_range = 100, physics = { solid_type = 2, static = true, mass = 60 } }
Def.ModTurretDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 10, work_time = 20, deploy_def = "ModTurretUnit", deploy_ammo = 3, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
-- The harpoon turret's shots tie a rope between the turret and what they hit.
Def.ModRope = { class = "Rope", break_delay = 3, limit_for_break = 60, rope_max_relative_stretch = 1.5 }
Def.ModHarpoonShell = { class = "Projectile", rope_def = "ModRope" }
Def.ModHarpoonTurret = { class = "Turret", model = "models/demo/buggy_gun", damageable = true, health = 150, projectile = "ModHarpoonShell", ammo = 20, max_ropes = 2,
	fire_rate = 20, damage = 5, projectile_speed = 120, max_range = 90, optimal_range = 70, physics = { solid_type = 2, static = true, mass = 60 } }
Def.ModHarpoonDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 12, work_time = 20, deploy_def = "ModHarpoonTurret", deploy_ammo = 2, ai_activation_hint = "enemy_close", ai_optimal_dist = 30 }
Def.ModDroneDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 10, work_time = 20, deploy_def = "DemoDrone", deploy_ammo = 3, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
-- Physics skills: a jetpack a bot lifts away with while it is hurt, and a dash it shoves itself at an enemy
-- within 40 m with. The keys every physics skill shares (cooldown, heat) stand in the part's own
-- definition, the kind's values in its "physics_jetpack" or "physics_dash" table: the jetpack thrusts
-- while its group is held, for 1.5 s until it has cooled again.
Def.ModJetpack = { class = "PhysicsCarSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	has_physics_skill = true, physics_skill_type = "Jetpack", heat_inc = 1, heat_max = 1.5, heat_dec = 0.5, heat_dec_timeout = 1,
	physics_jetpack = { duration = 1, force_gain = 2, max_jump_height = 4 }, ai_activation_hint = "damage" }
Def.ModDash = { class = "PhysicsCarSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	has_physics_skill = true, physics_skill_type = "Dash", cooldown = 5, physics_dash = { duration = 0.5, target_speed = 25 }, ai_activation_hint = "enemy_close", ai_optimal_dist = 40 }
-- The sonic emitter: a blast around the car while its group is held.
Def.ModSonic = { class = "SonicEmitter", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	damage = 40, radius = 12, charging_time = 1, shooting_cooldown = 4, blast_impulse = 3000 }
-- The coupler links to a friend's facing coupler.
Def.ModCoupler = { class = "CarJointSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 } }
-- Running gear: hovers, hopping wheels and wheeling legs. A wheeling leg turned into a leg stands on the
-- foot of its model (models/demo/wheeling_leg, the wheel with a foot at its bottom, 0.4 m below the mount)
-- with a leg's keys: on the wheel's model, which has none, and without them every switch to a leg failed.
Def.ModHover = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Hover", radius = 0.6, width = 0.3,
	height = 1.2, hard_height = 0.5, traction_z = 14000, traction_x = 9000, traction_rot = 9000, rot_damping = 3, physics = { mass = 60 } }
Def.ModHoppingWheel = { class = "HoppingWheel", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
	physics = { mass = 60 }, special_params = { { suspension_length = 0.2 } } }
Def.ModWheelingLeg = { class = "WheelingLeg", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/wheeling_leg", network_sync = true, damageable = true, health = 100, type = "WheelingLeg", radius = 0.4, width = 0.3,
	height = 0.4, suspension_length = 0.3, traction_z = 14000, traction_x = 9000, traction_rot = 9000, physics = { mass = 60 } }

-- ==== The battle modes of the other game modes, each on a small map of its own (levels/maps/yard,
-- bases, hill, field, track, sites) ====
-- A team's base in the assault modes (the scene gives its team), and the single point to conquer.
Def.DemoTeamBase = { class = "ControlPoint", capture_radius = 10, capture_time = { 12, 9, 7, 6 } }
Def.DemoConquerPoint = { class = "ConquerPoint", capture_radius = 12, capture_time = { 10, 8, 6, 5 } }
-- A named place the rules put something at (the bombs' places), and the assault bomb.
Def.DemoTagPoint = { class = "TagPoint" }
Def.DemoAssaultBomb = { class = "Cargo", is_assault_bomb = true }
-- BombPlanting's bomb as it lies in the level, as its carrier takes it, as it is planted, and the two
-- sites of levels/maps/sites. An attacker's car that stays a second within 20 m takes the bomb; the
-- carrier plants it by staying half a second within 24 m of a site (in the middle, where the sides
-- meet), and a defender defuses it by staying three seconds within 10 m of it (the defenders' cars
-- heat up meanwhile). A bomb that goes off wrecks what stands within 25 m. The bots seek neither the
-- bomb nor the sites: they take and plant it on their way to a fight, so both reach far enough for a
-- car that fights from afar (one that takes a dropped bomb passes by, one that plants drives through).
Def.DemoPortableBomb = { class = "Cargo", use_radius = 20, use_time = 1 }
Def.DemoCarriedBomb = { class = "BaseEntity" }
Def.DemoPlantedBomb = { class = "DvBaseEntity", model = "models/proving_ground/pg_post", network_sync = true,
	use_type = "defuse_bomb", user_type = "Car", use_radius = 10, use_time = 3 }
Def.DemoBombSiteA = { class = "BombSite", bomb_site_idx = 0, installItemDef = "DemoPlantedBomb", use_radius = 24,
	use_time = 0.5, calcination_inc = 10, calcination_cooldown = 0.5, blast_radius = 25, blast_damage = 2000,
	blast_impulse = 30 }
Def.DemoBombSiteB = { class = "BombSite", bomb_site_idx = 1, installItemDef = "DemoPlantedBomb", use_radius = 24,
	use_time = 0.5, calcination_inc = 10, calcination_cooldown = 0.5, blast_radius = 25, blast_damage = 2000,
	blast_impulse = 30 }
-- A race's checkpoint (its box is the scene's scale; the scene names the next one) and its start spots.
Def.DemoCheckpoint = { class = "CheckpointEntity", physics = { solid_type = 2 } }
Def.DemoRaceStart = { class = "SpawnSpot", tag = "player_start" }
-- The bots follow none of these modes' objectives (the controller has no behaviour for them): where the
-- mode's own bot behaviour would roam ("brigand", "hunter"), the definition gives them the fighting one.
-- Every player for himself on levels/maps/yard (its spawn spots of no team): kills score, the timer or
-- the best score ends the battle.
-- The pick-ups a destroyed car leaves for the players it was dropped for: an ammunition box that a car
-- of theirs passing within 8 m refills from, and scraps that charge a scavenging hero. No body: the
-- cars drive through them.
Def.Gameplay_RefillAmmo = { class = "DvBaseEntity", model = "models/proving_ground/pg_post", network_sync = true,
	use_type = "refill_ammo", user_type = "Car", use_radius = 8, use_time = 0.2 }
Def.Gameplay_CarScraps = { class = "DvBaseEntity", model = "models/proving_ground/pg_post", network_sync = true,
	use_type = "add_energy", user_type = "Car", use_radius = 8, use_time = 0.2 }
-- In the free-for-all half the destroyed cars leave an ammunition box (the chance adds up per player).
GameplayDef.yard_freeforall = { gamemode = "FreeForAll", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_first_damage = 2, refill_ammo_chance = 0.5 }
GameplayDef.yard_freeplay = { gamemode = "FreePlay", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10 }
GameplayDef.yard_pvparena = { gamemode = "PvpArena", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10 }
GameplayDef.yard_teampvp = { gamemode = "TeamPvp", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10 }
GameplayDef.yard_teamchange = { gamemode = "TeamChange", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10 }
-- Three teams (the yard's third team spawns on its east side).
GameplayDef.yard_standoff = { gamemode = "MexicanStandoff", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 10, score_reward_kill = 10 }
GameplayDef.yard_sandstorm = { gamemode = "MexicanStandoffSandstorm", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3,
	respawn_time = 3, num_bots = 10, score_reward_kill = 10 }
-- Each player drives the designs the battle deals him from "player_design"; places reward by the two
-- tables.
GameplayDef.yard_randomdesign = { gamemode = "DeathmatchRandomDesign", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3,
	respawn_time = 3, num_bots = 8, score_reward_kill = 10,
	player_design = { { "gamedata/designs/demo_buggy.xml", "gamedata/designs/demo_buggy.xml", "gamedata/designs/demo_buggy.xml" } },
	PlaceToResoureRewardCoef = { 1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.1, 0.1 },
	PlaceToExpRewardCoef = { 1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.1, 0.1 } }
-- A base of each team on levels/maps/bases: a team that holds the other's base wins. Bots come to
-- jack up a teammate's overturned car within 50 m.
GameplayDef.bases_assault = { gamemode = "Assault", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_capture = 5,
	ai_help_overturned_logic = true, ai_help_overturned_logic_spot_radius = 50 }
GameplayDef.bases_bomber = { gamemode = "BomberAssault", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_capture = 5,
	first_team_bomb = "DemoAssaultBomb", second_team_bomb = "DemoAssaultBomb" }
-- The one point of levels/maps/hill: the team that conquers it wins. Bots jack up overturned
-- teammates as in the assault.
GameplayDef.hill_conquer = { gamemode = "Conquer", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_capture = 5,
	ai_help_overturned_logic = true, ai_help_overturned_logic_spot_radius = 50 }
-- Two laps of the four checkpoints of levels/maps/track: each checkpoint passed scores, the first to
-- finish shortens the battle; the finishers' places reward by the two tables.
GameplayDef.track_race = { gamemode = "Race", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, laps = 2, score_reward_checkpoint = 5, race_max_duration_after_finish = 20,
	PlaceToResoureRewardCoef = { 1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.1, 0.1 },
	PlaceToExpRewardCoef = { 1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.1, 0.1 } }
-- The attackers carry the bomb of levels/maps/sites to one of the defenders' two sites; the defenders
-- win when the timer ends first. A planted bomb goes off 25 s later unless it is defused.
GameplayDef.sites_bomb = { gamemode = "BombPlanting", bot_behavior_override = "pvp",
	-- Nobody comes back in this mode: a side that has lost every car has lost the round.
	need_finish_if_no_alive_players = true,
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, portable_bomb = "DemoPortableBomb", dropped_bomb = "DemoCarriedBomb",
	game_duration_after_installation = 25,
	-- The mode's tracks start when a bomb is planted and stop when the round ends.
	music_playlist = "BattleMusic" }
-- The field battle on levels/maps/field: its three domination points, and each player drives the designs
-- the battle deals him from "player_design".
GameplayDef.field_battle = { gamemode = "FieldBattle", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_capture = 5,
	player_design = { { "gamedata/designs/demo_buggy.xml", "gamedata/designs/demo_buggy.xml", "gamedata/designs/demo_buggy.xml",
		"gamedata/designs/demo_buggy.xml", "gamedata/designs/demo_buggy.xml" } } }

-- ==== The players' cars (gamedata/designs/player_*.xml, the battle run's clients) ====
-- What a player carries and the bots never use: a mine thrower whose mines roll, go off near an enemy
-- and leave a burning patch, and a gun whose shells stick a timed bomb on what they hit (both on turrets).
Def.PlyMineThrower = { class = "SingleShotWeapon", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 100, projectile = "PlyMine", damage = 10, projectile_speed = 30, max_range = 100, ai_optimal_dist = 30, fixed_barrel = false, sniper_weapon = false, blast_type = "high_explosive", blast_radius = 5, blast_damage = 35, blast_impulse = 800, projectile_ttl = 6 }
Def.PlyMine = { class = "PhysicMine", model = "models/demo/buggy_wheel", physics = { solid_type = 3, dynamic = true, mass = 20 }, projectile_speed = 30, blast_delay = 0.5, detonation_radius = 3, burning_area_def = "PlyBurningPatch", blast_effect = "effects/blast_small", camera_explosion_shake_impulse = 0.5, camera_explosion_shake_max_distance = 40 }
Def.PlyBurningPatch = { class = "BurningArea", radius = 4, damage = 6, life_time = 4 }
Def.PlyStickyGun = { class = "SingleShotWeapon", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 100, projectile = "PlyStickyShell", damage = 5, projectile_speed = 150, max_range = 150, ai_optimal_dist = 50, fixed_barrel = false, sniper_weapon = false }
Def.PlyStickyShell = { class = "Projectile", sticky_bomb_def = "PlyStickyBomb" }
Def.PlyStickyBomb = { class = "StickyBomb", bomb_timer = 2, blast_type = "high_explosive", blast_radius = 4, blast_damage = 40, health = 40, damageable = true, blast_effect = "effects/blast_small", camera_explosion_shake_impulse = 0.5, camera_explosion_shake_max_distance = 40 }
-- The gravity gun as the player holds it: its trigger is the player's (no aim of its own).
Def.PlyGravityGun = { class = "GravityGun", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 100, damage = 5, max_range = 70, ai_optimal_dist = 30, charging_time = 1, charging_progress_for_start_pulling = 0.5, charging_time_for_push_trapped_target = 1,
	pulling_cooldown_time = 2, fixed_barrel = false, sniper_weapon = false,
	magnetic_emitter_settings = { emitter_bone_name = "fire_01", radius = 30, angle = 30, hight = 5, min_push_impulse = 500, max_push_impulse = 3000, min_pull_impulse = 300, max_pull_impulse = 1500,
		trap_radius = 3, trap_mass = 3000, trapped_time = 2, min_push_impulse_for_trapped_target = 1000, max_push_impulse_for_trapped_target = 4000 } }

-- ==== Running gear beside wheels (gamedata/designs/gear_*.xml) ====
-- Each design is the demo buggy's body and cabin with its machine gun at the front, moving on one kind of
-- running gear: tracks, legs or hovers. Models in models/demo (scripts/make-demo-models.py): the track's
-- four road wheels and the leg's foot, whose travel and reach their descriptions' pose ranges give.
-- The body: the demo buggy's with a slot for a track at each side (models/demo/gear_body).
Def.GearBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/gear_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 } }
-- A track on each side: four road wheels, 0.5 m of travel (the model's range), 0.25 m at rest. A track
-- takes no grip it is not given: the wheels' defaults here (the speeds in km/h).
Def.GearTrack = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/gear_track", network_sync = true, damageable = true, health = 200, type = "Track", radius = 0.4, width = 0.4,
	softMargin = 0.25, forwardGripFriction = 150, sideGripFriction = 150, forwardSkidFriction = 150, sideSkidFriction = 100,
	forwardGripDeltaVelocity = 28.8, sideGripDeltaVelocity = 72, forwardSkidDeltaVelocity = 25.2, sideSkidDeltaVelocity = 25.2, physics = { mass = 120 } }
-- A spider leg at each corner: the foot reaches 0.5 m (the model's range) and stands 0.8 m below the mount.
Def.GearLeg = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/gear_leg", network_sync = true, damageable = true, health = 150, type = "Leg", radius = 0.4, width = 0.3,
	height = 0.8, suspension_length = 0.4, traction_z = 14000, traction_x = 9000, traction_rot = 9000, physics = { mass = 80 } }
-- The walker's cabin: the demo cabin whose top speed is half its own (36 km/h), since legs take a car to
-- the cabin's top speed and the bot on them, circling at it, seldom had its gun on a target.
Def.GearLegCabin = { class = "CarPart", item_type = "major_car_part", subtype = "Cabin", rarity = "COMMON", model = "models/demo/buggy_cabin", network_sync = true, damageable = true, physics = { mass = 500 }, health = 400,
	engine_power = 30000, engine_max_speed = 36, tonnage = 4000, critical_mass = 8000, brake_value = 0.3 }
-- A hover at each corner, on the wheel's model (its "wheel" bone is the jet).
Def.GearHover = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Hover", radius = 0.6, width = 0.3,
	height = 1.2, hard_height = 0.5, traction_z = 14000, traction_x = 9000, traction_rot = 9000, rot_damping = 3, physics = { mass = 60 } }
-- The bots drive these too, and the unarmed rammers stay a third of their list.
local gearDesigns = { "gamedata/designs/gear_tracks.xml", "gamedata/designs/gear_legs.xml", "gamedata/designs/gear_hovers.xml" }
local rammers = 0
for i = 1, #DesignPreset_BotDefault do
	if DesignPreset_BotDefault[i] == "gamedata/designs/demo_rammer.xml" then rammers = rammers + 1 end
end
for i = 1, #gearDesigns do DesignPreset_BotDefault[#DesignPreset_BotDefault + 1] = gearDesigns[i] end
for _ = rammers + 1, math.floor((#DesignPreset_BotDefault - rammers) / 2) do
	DesignPreset_BotDefault[#DesignPreset_BotDefault + 1] = "gamedata/designs/demo_rammer.xml"
end

-- ==== The scripted mission on levels/maps/mission (its mission.lua and event_handlers.lua) ====
-- The raiders the level sends in: the demo buggy driven by no player.
MobDef.MissionRaider = { blueprint = "gamedata/designs/demo_buggy.xml" }
-- The raiders' shots (the mission fires them): full damage within 10 m, none past 30 m.
Def.MissionRaiderShot = { class = "Projectile", damage = 40, optimal_range = 10, max_range = 30 }
-- Two teams hunt the raiders; the mission script scores them and ends the battle (every raider
-- destroyed, or its own time up) before the rules' timer would.
GameplayDef.mission_script = { gamemode = "TeamPvp", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 4, score_reward_kill = 10, score_for_wave = { 2, 4, 6 },
	mission_script = "levels/maps/mission/mission.lua" }
-- The depot in the middle of the mission's map: the raiders shoot at it; destroyed, it loses the mission.
-- The mission's script places it (the map's files stay the arena's, which its stored ground mesh is
-- made for).
Def.MissionDepot = { class = "DvBaseEntity", model = "models/demo/buggy_body", damageable = true, health = 4000,
	network_sync = true, physics = { solid_type = 2, static = true } }

-- ==== The contact weapons on bots' designs (gamedata/designs/weapons_saw.xml, weapons_shredder.xml) ====
-- A saw at the front with a laser on the turret (the saw's "ai_primary_weapon" makes its bot a sawing
-- rammer), and a shredder at the front with a homing-missile launcher on the turret; the parts are the
-- weapon families' above, whose saw boxes are vectors written with Vec3.
-- The swarm launcher rides at the back of gamedata/designs/weapons_swarm.xml: it aims its area while it
-- charges, and its charge lasts only while the trigger is held ("charging_need_hold"), which its own AI
-- holds while it has a target in its sights; the sky ray rides on gamedata/designs/weapons_sky.xml.
-- The proving ground's press (levels/maps/proving_ground): it slams down every 6 s and crushes what stands
-- within 3 m round its rig; the zone is in the space of the rig's "smasher" bone.
Def.PGSmasher = { class = "Smasher", model = "models/proving_ground/pg_rig", physics = { solid_type = 2, static = true },
	smash_zone_center = Vec3(0, 0, 0), smash_zone_half_extent = Vec3(3, 1, 3) }

-- ==== Perks (gamedata/designs/perks_*.xml: the demo buggy whose parts carry staged perks and whose
-- body, the car's cabin item, carries a cabin perk) ====
-- The table "Perk" holds every perk; a part or a body names its own under "perk".
Perk = Perk or {}
-- The fury body (a car's own staged perk, in place of a cabin mechanic): damage the car deals charges
-- it; charged, the car's shots deal 30% more for 4 s, then it charges again.
Perk.PerksFury = { perk_stages = {
	{ stage_type = "DAMAGE_DEALT", max_value = 60,
		triggers = { { trigger_type = "PROGRESS_DONE", result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
	{ stage_type = "WAIT_ACTIVE_PERK_TIME", max_param = 4,
		triggers = { { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "damage",
			mod_target = "car", mod_type = "multiply", mod_value = 0.3 } } } } }
-- The turret gun: three hits (a stack a hit, a miss takes none) narrow its spread by 20% for 3 s.
Perk.PerksAim = { perk_stages = {
	{ stage_type = "ACCURATE_HITS", max_stack = 3, max_value = 1, max_param = 0, max_param2 = 0,
		triggers = { { trigger_type = "PROGRESS_DONE", result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
	{ stage_type = "WAIT_TIME", max_param = 3,
		triggers = { { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "spread",
			mod_target = "self", mod_type = "multiply", mod_value = -0.2 } } } } }
-- The front gun: every tenth shot (a stack a shot) gives it 20% more fire rate for 3 s.
Perk.PerksCounter = { perk_stages = {
	{ stage_type = "SHOT_COUNTER", max_stack = 10, max_value = 1,
		triggers = { { trigger_type = "PROGRESS_DONE", result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
	{ stage_type = "WAIT_TIME", max_param = 3,
		triggers = { { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "fire_rate",
			mod_target = "self", mod_type = "multiply", mod_value = 0.2 } } } } }
-- The cabin part: every 80 m driven give the car 10% more top speed for 3 s.
Perk.PerksRoad = { perk_stages = {
	{ stage_type = "PATH_TRAVELED", max_value = 80,
		triggers = { { trigger_type = "PROGRESS_DONE", result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
	{ stage_type = "WAIT_TIME", max_param = 3,
		triggers = { { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "max_speed",
			mod_target = "car", mod_type = "multiply", mod_value = 0.1 } } } } }
-- The rear wheels: 40 damage that the car takes ("flag": anywhere on it) give the car 20% protection
-- for 3 s.
Perk.PerksArmor = { perk_stages = {
	{ stage_type = "DAMAGE_TAKEN", max_value = 40, flag = true,
		triggers = { { trigger_type = "PROGRESS_DONE", result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
	{ stage_type = "WAIT_ACTIVE_PERK_TIME", max_param = 3,
		triggers = { { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "protection",
			mod_target = "car", mod_type = "multiply", mod_value = 0.2 } } } } }
-- The cabin perks of the other three bodies: each 40 damage the car deals is a stack of 5% protection (at most
-- three) for 5 s; 40 m driven charge a ram that deals 50% more; an enemy within 40 m gives 20% more
-- damage for up to 5 s, which then cools for 3 s.
Perk.PerksAngelCabin = { mechanics = "ANGEL_CAR", max_stack = 3, perk_max_value = 40, perk_time = 5, perk_protection = 0.05 }
Perk.PerksElectroCabin = { mechanics = "ELECTRO_RAM", max_stack = 1, perk_param = 40, perk_damage_mul = 0.5 }
Perk.PerksNearCabin = { mechanics = "ENEMIES_AROUND_DAMAGER", perk_range = 40, perk_time = 5, perk_param = 3, perk_damage_mul = 0.2 }
-- The parts and bodies that carry them: the demo parts with a perk each.
Def.PerksGun = { class = "AutoGun", item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 240, ammo = 1000, projectile = "DemoShell", damage = 25, projectile_speed = 250, max_range = 200,
	ai_optimal_dist = 60, fixed_barrel = true, sniper_weapon = false, perk = "PerksCounter" }
Def.PerksTurretGun = { class = "AutoGun", innate_ai = true, item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 120, ammo = 1000, projectile = "DemoShell", damage = 10, projectile_speed = 250, max_range = 150,
	ai_optimal_dist = 50, sniper_weapon = false, perk = "PerksAim" }
Def.PerksCabin = { class = "CarPart", item_type = "major_car_part", subtype = "Cabin", rarity = "COMMON", model = "models/demo/buggy_cabin", network_sync = true, damageable = true, physics = { mass = 500 }, health = 400,
	engine_power = 30000, engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3, perk = "PerksRoad" }
Def.PerksWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
	physics = { mass = 60 }, perk = "PerksArmor" }
Def.PerksBuggyAngel = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/buggy_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 }, perk = "PerksAngelCabin" }
Def.PerksBuggyElectro = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/buggy_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 }, perk = "PerksElectroCabin" }
Def.PerksBuggyFury = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/buggy_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 }, perk = "PerksFury" }
Def.PerksBuggyNear = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/buggy_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 }, perk = "PerksNearCabin" }

-- ==== On-foot guards of levels/maps/outpost ====
-- The outpost's guards: characters on foot of the mobs' relationship group (33, every team's enemy)
-- placed by the scene around the walls in the middle. Each runs the behaviour its definition names
-- ("behavior", in gamedata/behaviors; scripts/behaviors/behavior_main.lua sets it when the character
-- spawns): it patrols, turns on the car it sees, shoots it and moves between shots.
Def.OutpostBullet = { class = "Projectile", impact_type = "bullet" }
Def.OutpostRifle = { class = "DvCharacterWeapon", item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/outpost/rifle", bullet = "OutpostBullet", slot_type = "Primary",
	fire_rate = 300, damage = 4, projectile_speed = 200, max_range = 120, optimal_range = 60,
	spread_angle = 1, ai_settings = { burst_duration_min = 1, burst_duration_max = 2,
		burst_pause_duration_min = 0.5, burst_pause_duration_max = 1, change_target_part_time = 2 } }
-- A guard that dies falls as a ragdoll (its model bears the guard's bones and a body on the root) in its
-- last pose; the ragdoll fades out.
Def.OutpostGuardRagdoll = { class = "RagdollEntity", model = "models/outpost/guard_ragdoll", physics = { material = "Default", mass = 80 } }
-- The guards animate by the activities their model names (models/outpost/guard.model) and hold their
-- head within a cone of their body (the pose's one constrained bone).
local OutpostGuardIK = { individual_bones_constraints = { { bone = "head",
	constraint_desc = { { type = "BallAndSocket", cone_rot_limit = 50, twist_limit_low = -60, twist_limit_high = 60 } } } } }
Def.OutpostGuard = { class = "DvCharacter", model = "models/outpost/guard", damageable = true, health = 60, physics = { material = "Default" },
	has_animation = true, IK = OutpostGuardIK,
	weapons = { "OutpostRifle" }, behavior = "outpost_guard", ragdoll = "OutpostGuardRagdoll",
	capsule_radius = 0.4, capsule_height = 1.0, run_max_speed = 3.5, aim_walk_max_speed = 2.0, acceleration = 15 }
-- The level logic that holds the outpost's reserve guard back from the load and sends it in later.
Def.OutpostLogicMapLoad = { class = "LogicMapLoad" }
Def.OutpostReserveTimer = { class = "LogicTimer" }
-- The outpost's battle: two teams of cars, the bots among them, and the guards against both.
GameplayDef.outpost_pve = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_first_damage = 2 }
-- A squad of three more guards that walks the outpost's ground as one: the behaviours' start script
-- spawns it where the scene's "spot" stands, on the level's first frame where the game decides, with
-- its "members" (the squad's spawn entries) and its own behaviour; the squad's tree moves it from place
-- to place and the members' trees follow it, turning on what they see.
Def.OutpostSquadSpot = { class = "EngineEntity" }
Def.OutpostSquad = { class = "EntitiesSquad", spot = "OutpostSquadSpot", relationship = 33, behavior = "outpost_squad",
	members = { { def = "OutpostSquadGuard", count = 3, spawn_radius = 4, behavior = { name = "outpost_squad_member" } } } }
Def.OutpostSquadGuard = { class = "DvCharacter", model = "models/outpost/guard", damageable = true, health = 60, physics = { material = "Default" },
	has_animation = true, IK = OutpostGuardIK,
	weapons = { "OutpostRifle" }, ragdoll = "OutpostGuardRagdoll", capsule_radius = 0.4, capsule_height = 1.0, run_max_speed = 3.5, aim_walk_max_speed = 2.0, acceleration = 15 }
-- The outpost's supply crate, which the level's script (levels/maps/outpost/event_handlers.lua) sets out:
-- a car that stays half a second within 16 m of it uses it (each player's car once every 15 s) and the
-- script mends the car; the crate then stands empty for 5 s. No body: the cars drive through it.
Def.OutpostSupplyCrate = { class = "DvBaseEntity", model = "models/proving_ground/pg_post", network_sync = true,
	use_type = "supply", user_type = "Car", use_radius = 16, use_time = 0.5, use_cooldown = 15 }

-- ==== Modules and shots the other module cars leave out, and a car that flies
-- (gamedata/designs/modules_fence.xml, modules_bombs.xml, modules_rotor.xml) ====
-- The module buggy again, its machine gun at the front. The fence car sets electric poles near an enemy
-- in sight (each pole beams to the next of its owner's within the beam's range and burns what crosses the
-- beam), raises a shield dome when it is hurt and sets a turret whose hit model is its static body.
Def.MxPole = { class = "Turret", model = "models/demo/buggy_gun", damageable = true, health = 150, is_electric_pole = true,
	electric_pole_beam_damage = 15, electric_pole_beam_damage_tick = 0.5, electric_pole_beam_range = 30,
	electric_pole_damage_boxes = { { position = Vec3(0, 0.5, 0), size = Vec3(1, 1, 1) } }, physics = { solid_type = 2, static = true, mass = 60 } }
Def.MxPoleDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 4, work_time = 30, deploy_def = "MxPole", deploy_ammo = 3, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
Def.MxShieldDome = { class = "ProjectileShield", shield_type = "sphere", radius = 3.5, health = 300, damageable = true, network_sync = true,
	work_effect = "effects/shield_dome", link_beam_effect = "effects/shield_link", hits_beam_effect = "effects/shield_hit" }
Def.MxShield = { class = "ShieldSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 8, work_time = 5, shield_def = "MxShieldDome", ai_activation_hint = "damage" }
-- The module pilot's booster (gamedata/designs/modules_pilot.xml) is pressed once and pushes for its work
-- time (the default list's is held); a bot holds a booster's group, so only a player's car carries it.
Def.MxDashBooster = { class = "BoosterSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 6, work_time = 1.5, boost_value = 9000, work_effect = "effects/blast_small" }
Def.MxTurretUnit = { class = "Turret", model = "models/demo/buggy_gun", damageable = true, health = 150, projectile = "DemoShell", ammo = 200,
	fire_rate = 120, damage = 8, projectile_speed = 200, max_range = 150, optimal_range = 100, physics = { solid_type = 2, static = true, mass = 60 } }
Def.MxTurretDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 10, work_time = 20, deploy_def = "MxTurretUnit", deploy_ammo = 2, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
-- The bomb car's turrets aim and fire by their own AI: a gun whose shells stick a timed bomb on what they
-- hit and a mine thrower whose mines roll and go off near an enemy. (The gravity gun is left out: on a
-- bot's turret it fired in some battles and not at all in others.)
Def.MxStickyGun = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 100, projectile = "MxStickyShell", damage = 5, projectile_speed = 150, max_range = 150, ai_optimal_dist = 50, sniper_weapon = false }
Def.MxStickyShell = { class = "Projectile", sticky_bomb_def = "MxStickyBomb" }
Def.MxStickyBomb = { class = "StickyBomb", bomb_timer = 2, blast_type = "high_explosive", blast_radius = 4, blast_damage = 40, health = 40, damageable = true }
Def.MxMineThrower = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 100, projectile = "MxMine", damage = 10, projectile_speed = 30, max_range = 100, ai_optimal_dist = 30, sniper_weapon = false, blast_type = "high_explosive", blast_radius = 5, blast_damage = 35, blast_impulse = 800, projectile_ttl = 6 }
Def.MxMine = { class = "PhysicMine", model = "models/demo/buggy_wheel", physics = { solid_type = 3, dynamic = true, mass = 20 }, projectile_speed = 30, blast_delay = 0.5, detonation_radius = 3 }
-- The rotor car (gamedata/designs/modules_rotor.xml): the module body lifted by a rotor at each corner
-- (models/demo/gear_rotor), running from the car's spawn. A rotor's thrust is a thousandth of the craft's
-- flight power, shared among its rotors: each adds 3,000,000 so that four lift the 2.2 t craft and its
-- climb is a few m/s²; the torques and force shares scale that thrust, the forward share eight times the
-- climb's so that the craft crosses a map at 8 m/s or so. A bot climbs into the map's flight volume (every
-- battle map has one, its "AirNavBound") and roams it (a flying bot chases only what flies, so its fixed
-- gun seldom bears on a car below); without one it would crawl along the ground and stand stuck.
Def.MxRotor = { class = "HelicoptersPropeller", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/gear_rotor", network_sync = true, damageable = true, health = 100,
	type = "Propeller", radius = 0.8, height = 0.2, start_on_spawn = true, switch_time = 1, max_flight_speed = 60, engine_power_add = 3000000,
	roll_torque = 10, pitch_torque = 10, yaw_torque = 10, forward_force_mul = 8, side_force_mul = 2, up_force_mul = 1,
	roll_stabilization_angle = 10, hover_mode_stabilization_angle = 10, roll_stabilization_torque = 5, yaw_damping = 0.5, physics = { mass = 40 } }

-- ==== World entities of the battles' maps (the world entities' block) ====
-- The sandstorm of yard_sandstorm: 15 s into the fight a storm circle of 80 m round the yard's
-- "RoundSuddenDeathStart" closes in to 25 m over 30 s; outside it a car takes 1 point a second per metre,
-- and a camera outside it shows the storm.
Def.Gameplay_RoundSuddenDeathArea = { class = "RoundSuddenDeathArea", network_sync = true, radius = 80, damage = 1,
	storm_area_effect = "effects/sandstorm" }
GameplayDef.yard_sandstorm.death_area_start = 15
GameplayDef.yard_sandstorm.death_area_duration = 30
GameplayDef.yard_sandstorm.death_area_target_radius = 25
-- The yard's middle: a fire pit that burns every car in it (10 a second) and the fuel barrels standing in
-- it (150 each, and each goes up), round it a rivalry point that a side alone inside mines sector by
-- sector (three sectors take it).
Def.YardFirePit = { class = "BurningArea", network_sync = true, radius = 7, damage = 10 }
Def.YardBarrel = { class = "DvBaseEntity", model = "models/proving_ground/pg_post", network_sync = true, damageable = true,
	health = 150, physics = { solid_type = 2, static = true } }
Def.YardRivalryPoint = { class = "RivalryPoint", network_sync = true, capture_radius = 14, capture_time = { 6, 5, 4, 3 },
	regen_time = 12, capture_sectors = 3 }
-- The proving ground's worn gate: 100 points, and broken down for good when they are gone.
Def.PGWornGate = { class = "GateEntity", model = "models/proving_ground/pg_gate", physics = { solid_type = 2, static = true },
	damageable = true, health = 100, destroy_on_killed = true }
-- ==== The outpost guards' behaviour settings (gamedata/behaviors/outpost_guard.xml reads them) ====
-- Each guard takes cover behind the nearer of the two cover blocks east and west once a hit leaves it below three
-- quarters of its health, and keeps watch on its enemy.
Def.OutpostGuard.behavior_settings = { cover_a = "Cover1", cover_b = "Cover2", retreat_health = 0.75, keeps_watch = true }
-- ==== The module cars the bots drive beside the others (gamedata/designs/modules_physics.xml, modules_rotor.xml) ====
-- The jetpack and dash car, and the rotor car, which climbs into a map's flight volume and roams it.
-- The unarmed rammers stay a third of the list.
local moduleBotDesigns = { "gamedata/designs/modules_physics.xml", "gamedata/designs/modules_rotor.xml" }
local moduleRammers = 0
for i = 1, #DesignPreset_BotDefault do
	if DesignPreset_BotDefault[i] == "gamedata/designs/demo_rammer.xml" then moduleRammers = moduleRammers + 1 end
end
for _ = moduleRammers + 1, math.floor((#DesignPreset_BotDefault - moduleRammers) / 2) do
	DesignPreset_BotDefault[#DesignPreset_BotDefault + 1] = "gamedata/designs/demo_rammer.xml"
end
-- ==== The cars' own parts: decorations, a nested car and a death blast (gamedata/designs/car_*.xml) ====
-- A firework launcher (models/demo/buggy_gun: its "fire_01" bone at the front end) fires a salvo of three
-- harmless rockets when set off, one every 0.2 s, each flying straight for up to 1.5 s before it bursts;
-- then it cools for 6 s. A beacon that counts its car's kills shows one of its two work effects at a
-- time for 4 s, the effect chosen by the count, then cools for 6 s. A bot sets both off when its shots
-- hurt an enemy, and every kill of the car sets them off too.
Def.CarFireworkRocket = { class = "FireworkProjectile", blast_effect = "effects/blast_small" }
Def.CarFireworks = { class = "FireworkDevice", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 100, physics = { mass = 20 },
	projectiles = { "CarFireworkRocket", "CarFireworkRocket", "CarFireworkRocket" }, fire_rate = 300, cooldown = 6, spread = 15,
	projectile_ttl = 1.5, projectile_speed_min = 30, projectile_speed_max = 50 }
Def.CarKillBeacon = { class = "ActiveDecor", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 100, physics = { mass = 20 },
	cooldown = 6, work_time = 4, kills_counter = true, kills_counter_break_effect = "effects/blast_small",
	work_effects = { { effect = "effects/blast_small", offset = Vec3(0, 0.5, 0) }, { effect = "effects/blast_small", offset = Vec3(0, 0.3, 0), project_on_ground = true, align_to_car = true } } }
-- The shell car: a light buggy body (250 health) whose cabin blasts what stands within 6 m for 60 when the
-- car is destroyed, and which then gives way to its core, a plain buggy (gamedata/designs/car_core.xml),
-- that drives on for the same player.
Def.CarShellBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/buggy_body", damageable = true, health = 250, physics = { material = "Default", mass = 1500 },
	explode_on_killed = true, suicide_blast_impulse = 600, nested_car = "gamedata/designs/car_core.xml" }
Def.CarShellCabin = { class = "CarPart", item_type = "major_car_part", subtype = "Cabin", rarity = "COMMON", model = "models/demo/buggy_cabin", network_sync = true, damageable = true, physics = { mass = 500 }, health = 300,
	engine_power = 30000, engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3, suicide_blast_damage = 60, suicide_blast_radius = 6 }
-- The walker (gamedata/designs/car_walker.xml): the leg car's body and cabin on four vertical legs
-- (models/demo/gear_leg: the leg hangs from its "wheel_leg" bone, its "foot" 0.8 m below, and its pose
-- reaches the foot 0.5 m along and across), each placing its foot on the ground and stepping in turn
-- as the car walks.
Def.CarWalkerLeg = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/gear_leg", network_sync = true, damageable = true, health = 150, type = "VerticalLeg",
	step_radius = 0.3, height = 0.8, suspension_length = 0.4, traction_x = 30000, traction_z = 30000, traction_rot = 30000,
	max_steering_speed = 2, max_strafing_speed = 5, speed_limit = 20, default_walk_step_time = 0.5, default_run_step_time = 0.4,
	default_strafe_step_time = 0.5, physics = { mass = 80 } }
-- ==== Quests and the mission depot's area (the quests engineer's block) ====
-- The battle server's quest observer counts the quests on the battle's events.
-- The players' quest lists name them (gamedata/quests/battle_lists.json, the lists a user record carries).
Quest = {
	battle_attend = { type = "GAME_ATTEND", value = 1, gamemodes = "all_pvp;all_pve;Mission_Script" },
	battle_win = { type = "WIN", value = 1, gamemodes = "all_pvp" },
	battle_kill_players = { type = "KILL_PLAYER", value = 3, gamemodes = "all_pvp" },
	battle_damage = { type = "DAMAGE_DONE", value = 1500, gamemodes = "all_pvp;all_pve;Mission_Script" },
	battle_capture = { type = "MULTY_POINT_CAPTURE", value = 2, gamemodes = "Conquer;Domination;Assault" },
	battle_bomb = { type = "USE_BOMB", value = 1, gamemodes = "BombPlanting;BomberAssault" },
	battle_kill_mobs = { type = "KILL_MOB", value = 5, gamemodes = "all_pve;Mission_Script" },
	mission_raiders = { type = "SCRIPT_EVENT", value = 3, gamemodes = "Mission_Script", script_event = "mission_raider_destroyed" },
	-- Counts only for a car that carries a machine gun, and only the machine guns' damage.
	battle_machinegun_damage = { type = "DAMAGE_DONE", value = 800, gamemodes = "all_pvp;Mission_Script", equipped_subtype = "MachineGun", used_subtype = "MachineGun" },
}
-- The mission's location round its depot (levels/maps/mission): cars entering it are told to the mission.
Def.MissionDepotArea = { class = "Location", physics = { solid_type = 2, static = true } }
-- ==== end of the quests engineer's block ====

-- ==== Weapons with perk mechanics (gamedata/designs/weapons_perks.xml) and the saw's perk ====
-- The front cannon is a revolver: once it fires it fires its whole clip of six, a shot every 0.5 s, and
-- when its next shot is held up past 0.6 s (blocked, or a friend in the line of fire) it drops the rest
-- of the clip and reloads. It gives a shell back for every third enemy hit in a row; the turret gun, after five
-- enemy hits in a row, deals up to 30% more for 3 s. The saw (Def.WpnSaw) harvests: a burning or
-- aura-struck target takes half as much again.
Perk = Perk or {}
Perk.WpnRefundPerk = { mechanics = "AMMO_REFUND", max_stack = 3 }
Perk.WpnRowPerk = { mechanics = "N_IN_A_ROW", max_stack = 5, perk_time = 3, perk_param = 1.3 }
Perk.WpnSawHarvest = { mechanics = "HARVESTER", perk_damage_mul = 0.5 }
Def.WpnPerkCannon = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 120,
	fire_rate = 120, ammo = 120, clip_capacity = 6, ammo_refill_time = 2, projectile = "WpnHeShell", damage = 20, projectile_speed = 180, max_range = 180, ai_optimal_dist = 60, fixed_barrel = true, sniper_weapon = false,
	revolver = true, auto_fire_entire_clip = true, shot_waiting_time = 0.6, perk = "WpnRefundPerk", blast_type = "high_explosive", blast_radius = 4, blast_damage = 30, blast_impulse = 500 }
Def.WpnPerkGun = { class = "AutoGun", innate_ai = true, item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 120, ammo = 1000, projectile = "DemoShell", damage = 10, projectile_speed = 250, max_range = 150,
	ai_optimal_dist = 50, sniper_weapon = false, perk = "WpnRowPerk" }

-- ==== The ball lightning gun (gamedata/designs/weapons_ball.xml) ====
-- Each shot is a ball and its anchor (two pellets of one description, the first the ball) joined by a
-- beam; fired five a second at 60 m/s, a ball comes within the summed 7 m reach of the one before it and
-- the two merge into one between them.
Def.WpnBall = { class = "Projectile", ball_lightning_projectile_index = 0, ball_lightning_merge_range = 7 }
Def.WpnBallLightning = { class = "AutoGun", innate_ai = true, item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 300, ammo = 2000, projectile = "WpnBall", pellet_count = 2, damage = 30, projectile_speed = 60, projectile_ttl = 3, max_range = 120,
	ai_optimal_dist = 40, sniper_weapon = false }

-- ==== Shots that hit at once, burst, corkscrew, spread and hold on (the weapons engineer's block;
-- gamedata/designs/weapons_rail.xml, weapons_spiral.xml) ====
-- The rail gun's shots hit at once along its barrel (a tracer definition: no shell flies).
Def.WpnRailSlug = { class = "Tracer", projectile_radius = 0.3 }
-- Each slug streaks from the barrel to where it struck (the beam drawn in one go) and throws sparks there.
Def.WpnRailSlug.tracer_instant_beam = "effects/rail_streak"
Def.WpnRailSlug.hit_effect = "effects/rail_sparks"
Def.WpnRailGun = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 60, ammo = 200, projectile = "WpnRailSlug", damage = 30, projectile_speed = 1000, max_range = 150, ai_optimal_dist = 60, fixed_barrel = true, sniper_weapon = false }
-- A slug knocks the car it strikes.
Def.WpnRailGun.hit_impulse = 150
-- The flak shell goes off within 5 m of an enemy car, or at the end of its 100 m: five splinters fan
-- out 10 degrees from its path (each 8 at up to 10 m, none past 25 m), and where it ends on the ground it
-- leaves frost, 1.5 m round, that spreads to six more points 3 m round it, one every 0.4 s, for 4 s.
Def.WpnFlakPellet = { class = "Tracer", projectile_radius = 0.2 }
-- A splinter streaks from the shell to where it struck.
Def.WpnFlakPellet.tracer_instant_beam = "effects/flak_streak"
Def.WpnFrostSpread = { class = "SpreadingFrostArea", network_sync = true, damage = 5, height = 1.5, spread_time = 0.4, life_time = 4 }
Def.WpnFlakShell = { class = "Projectile",
	pellet_count = 5, pellet_def = "WpnFlakPellet", fixed_pellet_spread = { { 0, 0 }, { 10, 0 }, { -10, 0 }, { 0, 10 }, { 0, -10 } },
	deploy_damage = 8, deploy_optimal_range = 10, deploy_max_range = 25, frost_area_def = "WpnFrostSpread" }
Def.WpnFlakCannon = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 200, projectile = "WpnFlakShell", damage = 10, projectile_speed = 100, max_range = 100, projectile_detonation_radius = 5,
	deploy_damage = 8, deploy_optimal_range = 10, deploy_max_range = 25, ai_optimal_dist = 50, sniper_weapon = false, blast_type = "high_explosive", blast_radius = 3, blast_damage = 10, blast_impulse = 300 }
-- The spiral gun's shells corkscrew round their path (0.6 m out, give or take 0.2 m, 12 turns a second)
-- and leave fire where they end that spreads as the frost does, for 3 s.
Def.WpnFireSpread = { class = "SpreadingFireArea", network_sync = true, damage = 6, height = 1.5, spread_time = 0.4, life_time = 3 }
Def.WpnSpiralShell = { class = "ProjectileSpiral", max_spiral_radius = 0.6, spiral_twisting_speed = 12, max_spiral_radius_deviation = 0.2,
	spiral_twisting_speed_deviation = 3, burning_area_def = "WpnFireSpread" }
Def.WpnSpiralGun = { class = "AutoGun", item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 60, ammo = 1000, projectile = "WpnSpiralShell", damage = 15, projectile_speed = 90, max_range = 120, ai_optimal_dist = 50, fixed_barrel = true, sniper_weapon = false }
-- The harpoon (gamedata/designs/weapons_chaotic.xml) holds what it hits by a rope: 3 s on an enemy car,
-- whose end tears 20 off it.
Def.WpnHarpoonRope = { class = "Rope", break_delay = 3, limit_for_break = 60, rope_max_relative_stretch = 1.5 }
Def.WpnHarpoonHook = { class = "Projectile", rope_def = "WpnHarpoonRope", attached_rope_to_enemy_car_time = 3 }
Def.WpnHarpoon.projectile = "WpnHarpoonHook"
Def.WpnHarpoon.rope_ttl_detach_damage = 20
-- The bots of a mode's own battle drive the bots' list and these (`bot_design`); the unarmed rammers stay a
-- third of the list. Kept out of the default list: each family more in it is one more that a 16-bot
-- minute may carry on a single car that never fires, and the default battles hold every carried family
-- to firing.
local function BotListWith(extra)
	local list = {}
	for i = 1, #DesignPreset_BotDefault do list[i] = DesignPreset_BotDefault[i] end
	for i = 1, #extra do list[#list + 1] = extra[i] end
	local rammers = 0
	for i = 1, #list do
		if list[i] == "gamedata/designs/demo_rammer.xml" then rammers = rammers + 1 end
	end
	for _ = rammers + 1, math.floor((#list - rammers) / 2) do list[#list + 1] = "gamedata/designs/demo_rammer.xml" end
	return list
end
-- The tension cannon pulls for 0.3 s, then its tension builds for 1.5 s (the alarm at 1 s); its own AI lets
-- go at the full tension when aimed, else the pull goes on past it and the shot leaves by itself. Its
-- shells fly a ballistic arc; a shell let go early flies slower and shorter (60% of the range at none).
-- A blast shows its effect and lays shell marks (the materials' "bullet" impact) on the surfaces round it
-- that its rays meet; its flash lights the ground round it for a fifth of a second.
Def.WpnTensionShell = { class = "ProjectileBallistic", network_sync = true, blast_effect = "effects/blast_small", blast_impact_type = "bullet", blast_light = "WpnTensionBlastLight" }
-- Its bang goes to the combined sound list (a salvo's bangs together are heard as one), and a shell that
-- goes off in water sounds its splash instead.
Def.WpnTensionShell.blast_sound = "event:/blast/tension_shell"
Def.WpnTensionShell.blast_water_sound = "event:/blast/tension_shell_water"
Def.WpnTensionShell.combine_blast_sounds = true
-- The flash: the "blast_small" light preset (assets/lights.mxml), dying down once and gone.
Def.WpnTensionBlastLight = { class = "PointLight", lightDescName = "blast_small", rad = 8, power = 4, time = 0.2, flicker = "zma", kill_after_play = true }
-- The cannon's launch block (its own keys) carries the blast's reach, within which its shells' rays mark
-- the surfaces they meet.
Def.WpnTensionCannon = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 60, ammo = 200, projectile = "WpnTensionShell", damage = 25, projectile_speed = 120, max_range = 150, ai_optimal_dist = 50, sniper_weapon = false,
	charging_time = 0.3, tension_mechanic = true, pull_trigger_time = 1.5, overheat_alarm_time = 1, tension_min_charge = 0.2, tension_min_range_coef = 0.6, blast_type = "high_explosive", blast_radius = 3, blast_damage = 25, blast_impulse = 300, projectile_ttl = 4 }
-- The mine layer throws mines that land where their arc meets the ground and go off 0.2 s after a car
-- comes within 3 m of one, or when their 8 s run out.
Def.WpnThrownMine = { class = "Mine", network_sync = true, detonation_radius = 3, detonation_delay = 0.2 }
Def.WpnMineLayer = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 200, projectile = "WpnThrownMine", damage = 10, projectile_speed = 25, max_range = 60, ai_optimal_dist = 30, sniper_weapon = false, blast_type = "high_explosive", blast_radius = 4, blast_damage = 30, blast_impulse = 400, projectile_ttl = 8 }
-- The range's bots drive its own cars (the tension car, with its split cannon in front, and the mine
-- layer with the swarm launcher, whose charged salvos rain chaotic missiles on the ground points round a
-- target), the homing car (whose missiles lock and follow) and
-- the guided car (listed twice). The bots' designs are drawn at random with putting back: the battle's
-- ten bots draw every design of this list.
DesignPreset_BotRange = { "gamedata/designs/weapons_rail.xml", "gamedata/designs/weapons_spiral.xml", "gamedata/designs/weapons_tension.xml",
	"gamedata/designs/weapons_homing.xml", "gamedata/designs/weapons_layer.xml", "gamedata/designs/weapons_guided.xml", "gamedata/designs/weapons_guided.xml" }
-- The guided car (in the demo buggy's place, with its gun): its launcher's laser starts at the "fx1" bone
-- of its own gun model and follows the locked car; the missiles fly to where the laser meets something.
Def.WpnGuidedLauncher = { class = "HomingMissileLauncher", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/guided_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 15, ammo = 100, projectile = "WpnGuidedMissile", damage = 20, projectile_speed = 70, max_range = 150, ai_optimal_dist = 60, lock_angle = 60, laser_rotation_speed = 180, sniper_weapon = false, blast_type = "high_explosive", blast_radius = 3, blast_damage = 25, projectile_ttl = 4, projectile_rot_radius = 25 }
Def.WpnGuidedMissile = { class = "HomingMissile", network_sync = true, laser_guidance = true, projectile_speed = 70 }
-- The shots' own battle on levels/maps/range (the yard with a block of static ground amid its floor: the
-- areas settle only on the static geometry, which the maps' clip floors are not): every player for
-- himself, the players' cars dealt these ("player_design"; the bots drive DesignPreset_BotRange's).
GameplayDef.range_shots = { gamemode = "DeathmatchRandomDesign", bot_behavior_override = "pvp", bot_design = "DesignPreset_BotRange",
	game_duration = 60, countdown_duration = 3, respawn_time = 3, num_bots = 8, score_reward_kill = 10,
	player_design = { { "gamedata/designs/weapons_rail.xml", "gamedata/designs/weapons_spiral.xml", "gamedata/designs/weapons_chaotic.xml" } },
	PlaceToResoureRewardCoef = { 1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.1, 0.1 },
	PlaceToExpRewardCoef = { 1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.1, 0.1 } }
-- ==== end of the weapons engineer's block ====
-- ==== The raid on levels/maps/outpost: a PvE battle (levels/maps/outpost/raid.lua) ====
-- Every team's car against the raiders the PvE rules bring in by themselves (up to three at once) from
-- the spots east and west of the outpost (the scene's "mob" spawn spots), and against the guards; the
-- raiders are light buggies of the mobs' group that hunt the cars. The battle's time running out ends it
-- as the PvE rules end it.
Def.OutpostMobSpot = { class = "SpawnSpot", tag = "mob" }
-- The raid's players come back in two areas beside their team's rows: the PvE rules respawn a player
-- at a free place of an area 5 m round the spot that no raider sees.
Def.OutpostPlayerArea = { class = "SpawnSpot", tag = "player", spawn_area = true }
-- A raider's body holds less than a player's buggy: the teams' cars destroy raiders within a battle.
Def.OutpostRaiderBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/buggy_body", damageable = true, health = 150, physics = { material = "Default", mass = 1500 } }
-- Its cabin, whose loss destroys it, holds a quarter of a player's: a few runs of the teams' fire end a raider.
Def.OutpostRaiderCabin = { class = "CarPart", item_type = "major_car_part", subtype = "Cabin", rarity = "COMMON", model = "models/demo/buggy_cabin", network_sync = true, damageable = true, physics = { mass = 500 }, health = 100,
	engine_power = 30000, engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3 }
-- The raiders are scavengers of rarity 1 (the raid's stripes for raiders destroyed name them).
MobDef.OutpostRaider = { blueprint = "gamedata/designs/outpost_raider.xml", mob_faction = "Scavengers", mob_rarity = 1 }
GameplayDef.outpost_raid = { gamemode = "Pve", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_first_damage = 2,
	-- A raider destroyed in the raid's first stage scores its killer 3 more, in the second 6.
	score_for_wave = { 3, 6 },
	mission_script = "levels/maps/outpost/raid.lua" }
-- ==== The mender (gamedata/designs/car_repair.xml): a car with the repair block ====
-- Its repair module gives the car the repair block: its driver, holding the use key for the 1 s of the
-- repair's preparation, mends its own health and then its damaged and lost parts, 40 health a second, at
-- the cost of its repair kit, and waits 5 s after each repair; a hit ends the repair. Bots never start it
-- (the field mender's bot mends its parts by its cabin perk). The players bring it into the cars' own
-- battle (GameplayDef.arena_carparts below), where the arena's script gives it its kit; its frame is the
-- module body under a name of its own, for the script to know it by.
Def.CarRepairCabin = { class = "CarPart", item_type = "major_car_part", subtype = "Cabin", rarity = "COMMON", model = "models/demo/buggy_cabin", network_sync = true, damageable = true, physics = { mass = 500 }, health = 400,
	engine_power = 30000, engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3,
	repair_speed = 40, repair_prepair_time = 1, repair_interrupt_time = 5 }
Def.CarRepairBody = {}
for k, v in pairs(Def.ModBody) do Def.CarRepairBody[k] = v end
-- The mender's signal mast, beside its cabin: a flimsy thing that the first hit or blast near it breaks
-- off, and that the mender's repair puts back.
Def.CarRepairMast = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 10, physics = { mass = 10 } }

-- ==== The cars' own battle (the car engineer's block) ====
-- The spike mine (gamedata/designs/car_mine.xml): a module whose perk waits for an enemy within 6 m of
-- it and then blows, 120 within 7 m, and rests 5 s before it waits again; while it rests, its car takes 20%
-- less damage.
Perk.CarMinePerk = { perk_stages = {
	{ stage_type = "WAIT_TIME", triggers = { { trigger_type = "CHECK_DETONATION", result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
	{ stage_type = "WAIT_TIME", max_param = 5,
		triggers = { { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "protection",
			mod_target = "car", mod_type = "multiply", mod_value = 0.2 } } } } }
Def.CarSpikeMine = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 30 },
	perk = "CarMinePerk", perk_explode_params = { blast_type = "high_explosive", blast_damage = 120, blast_radius = 7, blast_impulse = 3000, detonation_radius = 6 } }
-- The field mender's body (gamedata/designs/car_mender.xml): its cabin perk mends half of every part's
-- health over 4 s (a tick a second), bringing destroyed parts back, and is ready again 15 s later.
Perk.CarMendCabin = { mechanics = "REPAIR_CABIN", perk_param = 0.5, perk_duration = 4, perk_time = 15 }
Def.CarMendBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 },
	perk = "CarMendCabin" }
-- The slowing caster of the decorated buggy (gamedata/designs/car_decor.xml): enemies within 15 m drive
-- with 40% less top speed and engine power for 3 s (the spell CarSlowField of gamedata/spell/spell.xml).
Def.CarSlowCaster = { class = "SpellSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 8, work_time = 1, spell = "CarSlowField", ai_activation_hint = "enemy_close", ai_optimal_dist = 15 }
-- The field mender's damage counter (models/demo/decor_counter): its three digits show the damage its
-- car has dealt, summed over 2 s (up to 999), hold the number 3 s with a burst above them and go blank for
-- 1 s before they count again. A digit (models/demo/decor_digit) has a skin per figure and a blank "-".
Def.CarCounterDigit = { class = "BaseEntity", model = "models/demo/decor_digit" }
Def.CarDamageCounter = { class = "NumericDisplayDecor", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/decor_counter", network_sync = true, damageable = true, health = 100, physics = { mass = 10 },
	digit_def = "CarCounterDigit", max_value = 999, accumulate_duration = 2, timeout = 3, fade_out_time = 1, work_effect = "effects/blast_small" }
-- The mine rammer's blower (models/demo/decor_blower): its charge follows how hard the car drives forward, rising by up to
-- 2 a second and falling by 1, nothing below a tenth; while charged its exhaust burns at the nozzle.
Def.CarBlower = { class = "BlowingLogicDecor", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/decor_blower", network_sync = true, damageable = true, health = 100, physics = { mass = 10 },
	blowing_logic_bottom_dead_zone = 0.1, blowing_logic_front_speed_coef = 2, blowing_logic_back_speed_coef = 1, work_effect = "effects/blast_small" }
-- The mine rammer's furnace core: it burns its own car, every part within 2 m of it at 10 a second while
-- its cooler (beside it, on the right) holds, within 6 m at 30 once the cooler is shot off; the burn
-- makes what it reaches take more damage.
Def.CarFurnaceCore = { class = "LeviathanCore", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 150, physics = { mass = 30 },
	min_calcination_radius = 2, max_calcination_radius = 6, min_calcination_rate = 10, max_calcination_rate = 30, work_effect = "effects/blast_small" }
Def.CarFurnaceCooler = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 80, physics = { mass = 20 },
	is_leviathan_cooler = true }
-- The field mender's pilot (its design's "carHero"): an armour hero whose bar an enemy's hit charges by 20
-- (up to 100, a 2 s hold on the drain each time); at 60 it comes into action, and while it acts the car
-- takes 30% less damage and the bar drains by 20 a second, by 5 when it is idle.
CarHero.CarArmourPilot = { mechanics = "Armor", progress_unit = 20, activation_threshold = 60, energy_loss = 5,
	energy_loss_active = 20, tick = 1, delay = 2, hero_damage_mul = 0.3 }
-- Two teams on levels/maps/arena whose bots drive the cars with parts that act on their own (the table
-- DesignPreset_BotCarParts, named by the mode's "bot_design"): decorations, the shell car and its core,
-- the walker, the field mender and the mine rammer, once each, and a homing missile buggy that sees to
-- the kills the menders put off: a battle of twelve bots (six a team, each team's bots on designs of
-- their own) carries every one of them.
DesignPreset_BotCarParts = {
	"gamedata/designs/car_decor.xml", "gamedata/designs/car_shell.xml", "gamedata/designs/car_walker.xml",
	"gamedata/designs/car_mender.xml", "gamedata/designs/car_mine.xml", "gamedata/designs/weapons_homing.xml",
}
-- The players bring the mender (scripts/run-battle.sh gives it to both clients): their repairs are the
-- battle's car repairs.
GameplayDef.arena_carparts = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_first_damage = 2, bot_design = "DesignPreset_BotCarParts" }
-- The rotor cars' battle on levels/maps/arena (the car engineer's block): two teams of three, each a rotor
-- car (gamedata/designs/modules_rotor.xml) that climbs into the map's flight volume on its four rotors and
-- roams it, a homing missile buggy and a shell car that fight it out below.
DesignPreset_BotRotors = {
	"gamedata/designs/modules_rotor.xml", "gamedata/designs/weapons_homing.xml", "gamedata/designs/car_shell.xml",
}
GameplayDef.arena_rotors = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 6, score_reward_kill = 10, score_reward_first_damage = 2, bot_design = "DesignPreset_BotRotors" }
-- ==== The module cars' own battle (the module cars' block) ====
-- Two teams on levels/maps/arena: the bots drive the bots' designs, and the two players bring module cars
-- whose modules they press (scripts/run-battle.sh gives them gamedata/designs/modules_pilot.xml and
-- modules_warden.xml), so that each module of theirs meets friends and enemies that carry modules too.
GameplayDef.arena_modules = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 16, score_reward_kill = 10, score_reward_first_damage = 2 }
-- The harpoon's rope hangs on its five links (models/demo/module_rope): without links a rope is never
-- simulated and holds nothing.
Def.ModRope.model = "models/demo/module_rope"
-- It holds while it stretches by up to 6 m past its length at the hit (none given, the least stretch
-- tore it at once), hard for its first second, and reels the hooked car in at 2 m/s; a car that drives
-- hard away tears free (at 15 m a caught bot stood stuck for most of a turret's life).
Def.ModRope.rope_max_absolute_stretch = 6
Def.ModRope.hardness_time = 1
Def.ModRope.rope_coil_speed = 2
-- Its break limits hold ("use_limits_for_break"; without it the "limit_for_break" above was never read):
-- an overstretched rope tears at once while its car pulls away with more than 60 (km/h times kg), and
-- one whose car comes back toward the turret holds.
Def.ModRope.use_limits_for_break = true
-- The scout car (gamedata/designs/modules_scouts.xml): a detector that finds stealthed enemies within
-- 150 m (across a battle map) and turns its head to them, and a deployer of guard drones that hover
-- where they are set and shoot what comes near.
Def.MfDetector = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	stealth_detector = true, detection_radius = 150, rot_speed = 90 }
Def.MfGuardDrone = { class = "Quadrocopter", model = "models/demo/buggy_wheel", damageable = true, health = 60, behavior = "static",
	fly_height = 4, lin_speed = 20, projectile = "DemoShell", fire_rate = 60, damage = 6, projectile_speed = 200, max_range = 60,
	optimal_range = 50, physics = { mass = 20 } }
Def.MfGuardDroneDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 8, work_time = 20, deploy_def = "MfGuardDrone", deploy_ammo = 3, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
-- The warden's shield (gamedata/designs/modules_warden.xml): a dome of 5 m that stands 8 s and comes
-- again 6 s later, long enough to take the shots of the fight its car drives into. A shot on it in its
-- first 2.5 s, while it cannot be hurt, gives the warden's car a quarter more damage for 5 s.
Def.MfWardenShieldDome = { class = "ProjectileShield", shield_type = "sphere", radius = 5, health = 400, damageable = true, network_sync = true,
	shield_invulnerability_duration = 2.5, shield_damage_mul = 0.25, shield_damage_buff_duration = 5 }
Def.MfWardenShield = { class = "ShieldSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 6, work_time = 8, shield_def = "MfWardenShieldDome", ai_activation_hint = "damage" }
-- The pilot's stealth: 6 s unseen, again 3 s later. (A module of the car at work keeps stealth off: the
-- pilot carries no deployer or shield, whose work would.)
Def.MfPilotStealth = { class = "StealthSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 3, work_time = 6 }
-- The sniper car (gamedata/designs/modules_sniper.xml): a long cannon that reaches 250 m, which makes its
-- bot a sniper that keeps its distance and shoots, beside a stealth device and a detector. The cannon
-- turns to its aim: fixed along the car, its bot seldom had a line of fire and fired a few times a battle.
Def.MfSniperCannon = { class = "SingleShotWeapon", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 40, ammo = 200, projectile = "DemoShell", damage = 45, projectile_speed = 400, max_range = 250, ai_optimal_dist = 120,
	fixed_barrel = false, sniper_weapon = true }
-- The sentry car (gamedata/designs/modules_sentry.xml): no gun of its own, only deployers of turrets,
-- guard drones and electric poles, which makes its bot one that sets them near its enemies.
-- The module cars' battle's bots drive the scout, sniper and sentry cars too (out of the default list, as
-- the range's cars are).
DesignPreset_BotModules = BotListWith({ "gamedata/designs/modules_scouts.xml",
	"gamedata/designs/modules_sniper.xml", "gamedata/designs/modules_sentry.xml" })
GameplayDef.arena_modules.bot_design = "DesignPreset_BotModules"
-- The engine car (gamedata/designs/modules_engine.xml) and its wagon (modules_wagon.xml): the arena's
-- level script couples a wagon behind every engine car that comes into the battle. The engine's frame
-- is a def of its own, which is how the script knows it. Both couplers stay on, so the pair finds them;
-- the link bends (a cone-twist joint: 10 degrees of twist, 60 and 20 of swing), as a rigid train could
-- not turn; the wagon takes its own damage, and a wagon shot off frees its engine.
Def.MfEngineBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 } }
Def.MfCoupler = { class = "CarJointSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	always_want_fire = true, slave_alive_after_unlink = true, joint_twist = 10, joint_swing1 = 60, joint_swing2 = 20 }
-- The trains' own battle on the arena: each team's bots drive an engine car and a cannon car (two draws
-- a team from a list of two), so every battle of four bots couples a wagon behind each team's engine.
-- The wagon is light, and its cabin has no engine and no brake: a car no one drives holds its wheels,
-- and a wagon of the engine's weight held its engine nearly still at every start.
Def.MfWagonBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 300 } }
Def.MfWagonCabin = { class = "CarPart", item_type = "major_car_part", subtype = "Cabin", rarity = "COMMON", model = "models/demo/buggy_cabin", network_sync = true, damageable = true, physics = { mass = 100 }, health = 400,
	engine_power = 0, engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0 }
DesignPreset_BotTrains = { "gamedata/designs/modules_engine.xml", "gamedata/designs/weapons_cannon.xml" }
-- The poles' battle on the arena: each team's bots drive the fence car and the sentry car, both of which
-- set electric poles (a list of two, two draws a team).
DesignPreset_BotPoles = { "gamedata/designs/modules_fence.xml", "gamedata/designs/modules_sentry.xml" }
GameplayDef.arena_poles = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 4, score_reward_kill = 10, score_reward_first_damage = 2, bot_design = "DesignPreset_BotPoles" }
GameplayDef.arena_trains = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 4, score_reward_kill = 10, score_reward_first_damage = 2, bot_design = "DesignPreset_BotTrains" }
-- ==== end of the module cars' block ====
-- ==== The physics skills' own battle (the car skills' block) ====
-- The hopping buggy (gamedata/designs/skills_hopper.xml): its rear wheels are physics skill parts that hop,
-- standing on a suspension twice as long for 1.5 s with half as much engine power again, 5 s apart; the
-- base set is a plain wheel's. Its ram drive runs two phases: 2 s of more power and speed that shoves a
-- rammed car away, then 1.5 s of less power, each eased in and out over 0.3 s, 6 s apart. Both go when an
-- enemy is within 40 m.
Def.SkHopWheel = { class = "PhysicsCarSkill", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
	physics = { mass = 60 }, has_physics_skill = true, physics_skill_type = "Hopping", cooldown = 5,
	cfm = 0.1, erp = 0.2, height = 0.25, hard_height = 0.5, suspension_clamp_high = 0.15, suspension_clamp_low = -0.55,
	physics_hopping = { hopping_duration = 1.5, hopping_engine_power_mul = 0.5, cfm = 0.1, erp = 0.2, height = 0.5, hard_height = 1,
		suspension_clamp_high = 0.15, suspension_clamp_low = -0.55 },
	ai_activation_hint = "enemy_close", ai_optimal_dist = 40 }
Def.SkRamDrive = { class = "PhysicsCarSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	has_physics_skill = true, physics_skill_type = "PhysicsModifiers", cooldown = 6,
	physics_modifiers = { first_phase_duration = 2, second_phase_duration = 1.5, transition_time = 0.3,
		first_phase_modifiers = { engine_power_coef = 4, engine_speed_limit_coef = 2, contact_impulse_coef = 2 },
		second_phase_modifiers = { engine_power_coef = -1 } },
	ai_activation_hint = "enemy_close", ai_optimal_dist = 40 }
-- The hopping buggy's frame and cabin are light (150 and 200: at the module body's and the demo cabin's
-- 400 every fight of a minute was held out).
Def.SkHopperBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 150, physics = { material = "Default", mass = 1500 } }
Def.SkHopperCabin = {}
for k, v in pairs(Def.DemoCabin) do Def.SkHopperCabin[k] = v end
Def.SkHopperCabin.health = 200
DesignPreset_BotSkills = { "gamedata/designs/skills_hopper.xml", "gamedata/designs/weapons_cannon.xml" }
GameplayDef.arena_skills = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 6, score_reward_kill = 10, score_reward_first_damage = 2, bot_design = "DesignPreset_BotSkills" }
-- ==== end of the car skills' block ====

-- ==== Mines laid on the range (the second weapons engineer's block; levels/maps/range) ====
-- A land mine of the mobs' side (every player's enemy), laid about the range's ground block (52 m square,
-- made so for the areas to have ground where the cars fight, clear of the spawn spots): an enemy car within
-- 3 m sets it off 0.3 s later (one in five is a dud) with a 5 m blast of 40 that leaves a burning patch;
-- 30 points of damage set it off as well.
Def.WpnLandMine = { class = "LandMine", model = "models/proving_ground/pg_pad", network_sync = true, damageable = true, health = 30,
	detonation_radius = 3, detonation_delay = 0.3, fail_ratio = 0.2, blast_radius = 5, blast_damage = 40, blast_impulse = 600,
	burning_area_def = "PlyBurningPatch" }
-- The mine car (gamedata/designs/weapons_mines.xml), dealt on the range. Its lure mines draw every bot
-- within 40 m (at most three, the nearest first) to shoot at them and go off twice: where the first blows, a second mine
-- flies on at half speed for 3 s with a blast half as strong again. Its sticking mines turn, on touching
-- an enemy car or coming within 2 m of one, into the bomb car's timed bombs stuck on it.
Def.WpnLureMine = { class = "PhysicMine", model = "models/demo/buggy_wheel", damageable = true, health = 20, physics = { solid_type = 3, dynamic = true, mass = 20 },
	projectile_speed = 30, blast_delay = 0.5, blast_count = 2,
	physic_mine_def = "WpnLureMine", aggro_radius = 40, aggro_max_target_count = 3, next_explode_speed_mul = -0.5, next_explode_projectile_ttl = 3, next_explode_blast_damage_mul = 0.5 }
Def.WpnLureMineThrower = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 20, ammo = 100, projectile = "WpnLureMine", blast_count = 2, damage = 10, projectile_speed = 30, max_range = 100, ai_optimal_dist = 30, sniper_weapon = false, blast_type = "high_explosive", blast_radius = 5, blast_damage = 30, blast_impulse = 800, projectile_ttl = 6 }
Def.WpnStickMine = { class = "PhysicMine", model = "models/demo/buggy_wheel", physics = { solid_type = 3, dynamic = true, mass = 20 },
	projectile_speed = 30, blast_delay = 0.3,
	sticky_bomb_def = "MxStickyBomb" }
Def.WpnStickMineThrower = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 100, projectile = "WpnStickMine", projectile_detonation_radius = 2, damage = 10, projectile_speed = 30, max_range = 100, ai_optimal_dist = 30, sniper_weapon = false, blast_type = "high_explosive", blast_radius = 4, blast_damage = 20, blast_impulse = 500, projectile_ttl = 6 }
GameplayDef.range_shots.player_design[1][#GameplayDef.range_shots.player_design[1] + 1] = "gamedata/designs/weapons_mines.xml"
-- ==== end of the second weapons engineer's block ====

-- ==== The plated parts (the second car parts engineer's block) ====
-- The plate rack (models/demo/plate_rack) of the decorated buggy and the field mender
-- (gamedata/designs/car_decor.xml, car_mender.xml): a module along the car whose three thin armour
-- plates hang at its "subpart_01".."03" bones. The hits on the rack are shared out among its plates, nearest first, each
-- taking at most a twentieth of the rack's 200 health before it gives way; a plate that gave way is mended
-- 4 s later (the rack heals what it took).
Def.CarArmourPlate = { class = "AnimatedEntity", model = "models/demo/plate" }
Def.CarPlateRack = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/plate_rack", network_sync = true, damageable = true, health = 200, physics = { mass = 60 },
	subparts = { { def = "CarArmourPlate" }, { def = "CarArmourPlate" }, { def = "CarArmourPlate" } },
	subpart_destroy_damage_threshold = 0.05, subpart_repairable_after_destroy = true, subpart_auto_repair_timeout = 4 }

-- ---- fusion loot tables: what fusing a collection gives (item reference → origin weight), and the
-- rarity weights that flatten the draw toward the rarest result (gamedata/default_collection_data.json
-- names a table per collection).
FuseItemCollectionRarityWeight = { BASE = 1, COMMON = 2, RARE = 3, VERY_RARE = 4, EPIC = 5, LEGENDARY = 6, EXOTIC = 7 }
FuseItemCollectionLootTable = {
	DyeCollectionLoot = { DemoGun = 60, WpnRotaryGun = 30, WpnLaser = 10 },
	DecorumCollectionLoot = { WpnCannon = 50, WpnMortar = 35, WpnHarpoon = 15 },
	DecalCollectionLoot = { WpnSmartGun = 70, WpnLightning = 30 },
}
-- ==== HUD types (the client presentation's block) ====
-- How the HUD marks a kind of object (its icons, colours for allies and enemies, visibility rules and
-- progress bar). The arena's level script marks each player's car with "arena_car": the car's HUD
-- block carries the type to every client.
HudTypeDef = {
	default = { hud_type = "default" },
	arena_car = { hud_type = "car", hud_ico = "hud/ico_car", hud_map_ico = "hud/map_ico_car", hud_map_ico_list = { "hud/map_ico_car", "hud/map_ico_car_far" },
		hud_color = 0xFFFFFFFF, hud_color_ally = 0xFF40C040, hud_color_enemy = 0xFFE04040, color_scheme = "team",
		hud_visibility = "radar_component", hud_visibility_enemy = "sight", map_visibility = "radius", visibility_radius = 150,
		progress_type = "hp", marker_on_top = true, min_pos_delta = 2, ui_name = "ARENA_CAR_HUD_NAME" },
}
-- ==== end of the HUD types block ====

-- ==== Override effects (the client presentation's block) ====
-- The arena's deathmatch throws wrecks: a car destroyed there blows apart into a few loose pieces (its
-- gun and two plates) that fly off, tumble and fade out within seconds, in place of its own blow table.
OverrideEffectsDef = {
	arena_wrecks = { gameplay = { "arena_deathmatch" },
		blow_effects = {
			broken_parts = {
				{ model = "models/demo/buggy_gun", ttl = 4, speed = 9, speed_deviation = 3, angle = 50, mass = 40, ang_speed_deviation = 4 },
				{ model = "models/demo/plate", ttl = 3, speed = 12, speed_deviation = 4, angle = 70, mass = 10, damping = 0.1 },
				{ model = "models/demo/plate", ttl = 3, speed = 6, angle = 30, mass = 10, ang_damping = 0.2 },
			},
		},
	},
}
-- ==== end of the override effects block ====
-- ==== The yard's scavengers (the battle rules' block) ====
-- A scavenging hero: a scrap of an enemy's destroyed car gives 40 energy, of a friend's 20; at 60 the
-- hero starts, mends the car and its important parts by 15 a second and loses 10 a second while it works.
CarHero.DemoScavenger = { mechanics = "Scavenger", progress_units = { 20, 40 }, activation_threshold = 60,
	energy_loss = 1, energy_loss_active = 10, param = 15, tick = 1 }
-- The free-for-all's bots drive the bots' list and three scavengers (gamedata/designs/yard_scavenger.xml).
DesignPreset_BotYardFreeForAll = {}
for i = 1, #DesignPreset_BotDefault do DesignPreset_BotYardFreeForAll[i] = DesignPreset_BotDefault[i] end
for _ = 1, 3 do DesignPreset_BotYardFreeForAll[#DesignPreset_BotYardFreeForAll + 1] = "gamedata/designs/yard_scavenger.xml" end
GameplayDef.yard_freeforall.bot_design = "DesignPreset_BotYardFreeForAll"
-- The bounty hunt (levels/maps/yard/bounty.lua): every player for himself on the yard, the kills raising
-- bounties that score; the script holds the destroyed cars back and brings them in itself.
GameplayDef.yard_bounty = { gamemode = "FreeForAll", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, mission_script = "levels/maps/yard/bounty.lua" }

-- ==== The hill's strength testers (the world entities' block) ====
-- Fairground high strikers on the southern approach to the point: a car that rams its sensor block scores
-- its momentum along the sensor bone (a hundredth of it), shown on the digits for a second.
Def.HillStrikerSensor = { class = "ContactDetector", model = "models/proving_ground/pg_box", network_sync = false,
	physics = { solid_type = 2, static = true } }
Def.HillHighStriker = { class = "HighStriker", model = "models/proving_ground/pg_meter", network_sync = true,
	sensor_def = "HillStrikerSensor", digit_def = "PGDigit", cooldown = 1, impulse_scale = 0.01, top_score = 500 }
-- ==== end of the hill's strength testers ====

-- ==== The yard's expedition (the modes' block) ====
-- The expedition (levels/maps/yard/expedition.lua): every player for himself on the yard, the cars each
-- destroys his finds; the leader leaves first with the first place.
GameplayDef.yard_expedition = { gamemode = "FreeForAll", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3, is_distribution_by_place = true,
	num_bots = 8, score_reward_kill = 10, mission_script = "levels/maps/yard/expedition.lua",
	PlaceToResoureRewardCoef = { 1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.1, 0.1 },
	PlaceToExpRewardCoef = { 1, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.1, 0.1 } }
-- A car destroyed once comes back with a fifth more in its cabin.
GameplayModifierDef.YardExpeditionArmour = { health = { { operator = "Multiply", value = 0.2, subtype = "Cabin" } } }
-- The adventures an expedition sets out for: the scouting open to all (the featured one), the salvage
-- after it, the veterans' run from level 50.
Adventure = Adventure or {}
Adventure.YardScouting = { memories = true }
Adventure.YardSalvage = { require = { adventure = "YardScouting" } }
Adventure.YardVeterans = { require = { level = 50 } }
-- ==== end of the yard's expedition ====

-- ==== The wilds' dens (the modes' block) ====
-- levels/maps/wilds: the yard's ground with two raider dens, north and south. Each den is a mob fight
-- area: while players are in its outer zone (its half of the map) it keeps up to two raiders alive at its
-- spots in the inner zone, four a cycle and one more for each further player, a loss replaced only after
-- 8 s; now and then a rival band's raider joins (gamedata/mob_fight_area_presets.xml).
Def.WildsZone = { class = "PathObject", network_sync = true, path_type = "area" }
Def.WildsMobSpot = { class = "SpawnSpot", tag = "mob" }
Def.WildsFightArea = { class = "MobFightArea" }
-- The players come back in three areas of their northern row, 6 m round each spot.
Def.WildsPlayerArea = { class = "SpawnSpot", tag = "player", spawn_area = true }
-- Each den's totem: a block the patrol's script raises, links, brings down and takes away.
Def.WildsTotem = { class = "DvBaseEntity", model = "models/proving_ground/pg_box", network_sync = true, damageable = true,
	revivable = true, health = 2000, physics = { solid_type = 2, static = true } }
-- Between the dens a raiders' buggy stands for practice: a dummy of the buggy's design, put up again 5 s
-- after it is destroyed.
Def.WildsDummy = { class = "TargetDummy", design = "gamedata/designs/demo_buggy.xml", respawn_time = 5 }
-- The patrol (levels/maps/wilds/patrol.lua): the players' cars clear the dens; the script ends the mission.
GameplayDef.wilds_patrol = { gamemode = "Pve", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_first_damage = 2,
	mob_fight_area_logic = true, max_mob_cars = 6,
	mission_script = "levels/maps/wilds/patrol.lua" }
-- ==== end of the wilds' dens ====
-- ==== The arena's crowd (the client presentation's block) ====
-- The stands' crowd on levels/maps/arena: an ambient sound that the level script places on the server and
-- on each client (it is not replicated), silent until the script plays it by name; its obstruction test
-- samples a ring of 6 m round it so that the stands' walls muffle it.
Def.ArenaCrowdSound = { class = "AmbientSound", sound = "event:/ambient/arena_crowd", start_silent = true,
	obstruction_test = true, obstruction_radius = 6, network_sync = false }
-- ==== end of the arena's crowd ====
-- ==== The cabins' battle (the perks and sockets engineer's block; levels/maps/arena) ====
-- Seven buggies whose bodies carry cabin perks and whose lamps light with their car: two teams of seven
-- (each team's bots on one of each design), out of the bots' default list.
-- The lamp (models/demo/decor_lamp): a stop lamp lights its red point light while its car brakes and
-- fades it out over half a second after; while the car's perk shows (an overcalcination at work) it
-- lights an orange perk light. Its lamp cover opens as it lights, and its two flares shine from the
-- "flare_" bones. In view it smokes as the car goes, a blast in place of the smoke while the perk shows,
-- and at each backfire of the engine it spits a blast; the roar of a hard start plays above 6 m/s².
Def.CabinStopLight = { class = "PointLight", color = "255 40 30", rad = 3, power = 1 }
Def.CabinPerkLight = { class = "PointLight", color = "255 140 40", rad = 5, power = 2 }
Def.CabinLampFlare = { class = "BaseEntity", size = 0.4, nebulosity = 0.2, vis_angle = 120, luminanceEv100 = 2, color = "255 60 40" }
Def.CabinStopLamp = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/decor_lamp", network_sync = true, damageable = true, health = 60, physics = { mass = 10 },
	is_stop_light = true, need_open_close_animation = true, flare_def = "CabinLampFlare", high_acceleration_sound_threshold = 6,
	point_lights = { { point_light = "CabinStopLight", joint = "light", kill_time = 0.5 } },
	perk_lights = { { point_light = "CabinPerkLight", joint = "light" } },
	speed_effects = { { effect = "effects/smoke_damaged", perk_effect = "effects/blast_small", joint = "light" } },
	backfire_effects = { { effect = "effects/blast_small", joint = "light" } } }
-- The head lamp at the front: its light follows the car's headlight switch, and a smoke runs at its
-- light while it is lit.
Def.CabinHeadLamp = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/decor_lamp", network_sync = true, damageable = true, health = 60, physics = { mass = 10 },
	is_light = true, flare_def = "CabinLampFlare",
	point_lights = { { point_light = "CabinStopLight", joint = "light" } },
	light_effects = { { effect = "effects/smoke_damaged", joint = "light" } } }
-- The furnace buggy (gamedata/designs/cabin_furnace.xml): hostile cars within 60 m heat its cabin perk (5
-- a second at 10 m and nearer, down to 1 at 60 m); at 20 its bot lets it blaze for 6 s, with a third more
-- engine power and 5 more top speed, and then its calcination is cleared. Its perk effect smokes at the
-- car while it heats and blasts while it blazes.
Perk.CabinFurnace = { mechanics = "OVERCALCINATION", perk_range = 10, perk_max_range = 60, perk_score = 1, perk_max_score = 5,
	perk_max_value = 20, perk_time = 3, perk_param = 2, perk_duration = 6, perk_engine_power_mul = 0.3, perk_engine_speed_mul = 5,
	perk_fx1 = "effects/smoke_damaged", perk_fx2 = "effects/blast_small" }
Def.CabinFurnaceBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 },
	perk = "CabinFurnace" }
-- The cooler buggy (cabin_cooler.xml): each 30 m it drives charges its cabin perk, and once charged its
-- bot clears the heat of its two rotary guns when one of them runs past three quarters of its heat.
Perk.CabinCooler = { mechanics = "OVERHEAT_RESET", perk_param = 30 }
Def.CabinCoolerBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 },
	perk = "CabinCooler" }
-- The addict buggy (cabin_addict.xml): each of its weapons that cools down or reloads gives the car a
-- share of 30% protection (two weapons, a half each). Its rear wheels gauge the fight (the staged perk
-- CabinGauge): the damage the car takes fills the gauge (80 fills it); while an enemy is within 40 m the
-- car takes 10% less damage, faster than 10 m/s its guns deal 10% more; a full gauge gives 20% more
-- damage for 5 s while the car keeps below 60% of its top speed, then the gauge starts again. The HUD
-- bars show the filling and the enemies near, then the time left.
Perk.CabinAddict = { mechanics = "COOLDOWN_ADDICTION", max_stack = 2, perk_protection = 0.3 }
Def.CabinAddictBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 },
	perk = "CabinAddict" }
Perk.CabinGauge = { perk_stages = {
	{ stage_type = "CAR_LOST_HEALTH", max_value = 80, ui_hud_type = "BUFF", ui_hud_text = "CURRENT_PROGRESS",
		ui_hud_progress_bars = { {}, { ui_hud_override_tigger_idx = 2 } },
		triggers = { { trigger_type = "PROGRESS_DONE", result_type = "JUMP_TO_STAGE", stage_idx = 2 },
			{ trigger_type = "TARGET_ENEMIES_AROUND", max_param = 40, max_stack = 1, max_value = 3, result_type = "APPLY_MODIFIER",
				mod_value_type = "protection", mod_target = "car", mod_type = "multiply", mod_value = 0.1 },
			{ trigger_type = "TARGET_CAR_SPEED", max_value = 10, result_type = "APPLY_MODIFIER",
				mod_value_type = "damage", mod_target = "car", mod_type = "multiply", mod_value = 0.1 } } },
	{ stage_type = "WAIT_TIME", max_param = 5, ui_hud_type = "ATTACK", ui_hud_text = "REMAINING_TIME", ui_hud_progress_bars = { { ui_hud_invert_charge_progress = true } },
		triggers = { { trigger_type = "TARGET_CAR_SPEED_LIMIT_PERCENT", max_value = 0.6, max_stack = 1, result_type = "APPLY_MODIFIER",
			mod_value_type = "damage", mod_target = "car", mod_type = "multiply", mod_value = 0.2 } } } } }
Def.CabinGaugeWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
	physics = { mass = 60 }, perk = "CabinGauge" }
-- The parasite buggy (cabin_parasite.xml): a wreck within 30 m ahead of it (in a 60 degree cone, at most
-- half the range above or below) feeds its cabin perk a charge, once a second (every 2 s for 3 s after a
-- hit), up to three charges, each of which would mend a tenth of every part.
Perk.CabinParasite = { mechanics = "FUNC_SPOT_WRECK_PARASITE", perk_range = 30, perk_max_score = 30, perk_max_range = 60, perk_protection = 1,
	perk_max_value = 3, perk_time = 1, perk_duration = 3, max_stack = 2, perk_param = 0.1 }
Def.CabinParasiteBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 },
	perk = "CabinParasite" }
-- The racer buggy (cabin_racer.xml): driving charges its cabin perk (full after 50 m); charged, the car
-- gains up to 8 more top speed and a quarter more engine power by the charge.
Perk.CabinRacer = { mechanics = "SPEED_VS_DAMAGE", perk_range = 50, perk_max_value = 100, perk_time = 6, perk_duration = 4, perk_score = 4,
	perk_param = 0.5, perk_param2 = 8, perk_param3 = 0.25 }
Def.CabinRacerBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 },
	perk = "CabinRacer" }
-- The racer's brawl lamp: the arena's level script puts a stop lamp into the racer's first brawl slot
-- as it comes into the battle, on its body behind the cabin (its "brawl_equip_pos"), with a second of
-- equip effect.
Def.CabinBrawlLamp = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/decor_lamp", network_sync = true, damageable = true, health = 60, physics = { mass = 10 },
	is_stop_light = true, point_lights = { { point_light = "CabinStopLight", joint = "light", kill_time = 0.5 } },
	brawl_equip_pos = Vec3(0, 1.1, 1.4), brawl_equip_effect_time = 1 }
-- The guard buggy (cabin_guard.xml): each hit on its body, half a second or more after the last stack,
-- gives its cabin perk a stack of 10% protection (three at most), all of them lasting 4 s from the
-- last; while it holds stacks its work sound hums and its perk effect burns at the car.
Perk.CabinGuard = { mechanics = "PROTECTION_ON_DAMAGE", max_stack = 3, perk_duration = 4, perk_time = 0.5, perk_protection = 0.1,
	perk_fx1 = "effects/smoke_damaged" }
Def.CabinGuardBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 },
	perk = "CabinGuard", perk_work_sound = "perk_guard_hum" }
-- The guard's socket rack (models/demo/decor_socket_rack): its weapon socket ("weapon_socket_01") holds a
-- stop lamp its design mounts there. The cabins' battle lets cars be fitted in the battle
-- ("allow_gameplay_car_editor"), so that the parts have their sockets.
Def.CabinSocketRack = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/decor_socket_rack", network_sync = true, damageable = true, health = 80, physics = { mass = 15 } }
-- The racer's rear wheels (models/demo/decor_cover_wheel) carry hubcaps, their covers (its design names
-- them): a hubcap that fits regular wheels, spins with its wheel (at most 600 degrees a second) and
-- shows a headlight glow at its "fx" bone while the car's headlights are on.
Def.CabinHubcap = { class = "BaseEntity", model = "models/demo/decor_hubcap", wheel_type = { "Regular" },
	headlights_effect = "effects/smoke_damaged", cover_max_rotation_speed = 600 }
Def.CabinCoverWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/decor_cover_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
	physics = { mass = 60 } }
-- The caster buggy (cabin_caster.xml): hostile cars within 40 m charge its cabin perk (a unit a second for
-- each), and at 4 its bot casts the perk's spell CabinRapidFire (gamedata/spell/spell.xml: 30% shorter
-- shot cooldowns for 5 s) as soon as one of its guns cools down or reloads.
Perk.CabinCaster = { mechanics = "ENEMIES_AROUND_CAST_SPELL", perk_param = 40, perk_max_value = 4, spell = "CabinRapidFire" }
Def.CabinCasterBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 },
	perk = "CabinCaster" }
DesignPreset_BotCabins = {
	"gamedata/designs/cabin_furnace.xml", "gamedata/designs/cabin_cooler.xml", "gamedata/designs/cabin_addict.xml",
	"gamedata/designs/cabin_parasite.xml", "gamedata/designs/cabin_racer.xml", "gamedata/designs/cabin_guard.xml",
	"gamedata/designs/cabin_caster.xml",
}
GameplayDef.arena_cabins = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 14, score_reward_kill = 10, score_reward_first_damage = 2, bot_design = "DesignPreset_BotCabins",
	allow_gameplay_car_editor = true }
-- ==== end of the cabins' battle ====
-- ==== The range's arsenal (levels/maps/range/arsenal.lua; the weapons engineer's block) ====
-- A shield cannon on a turret: each shell flies inside a dome of its own 2 m round that passes through
-- cars and pays every enemy part it overlaps out of the dome's 120 health (the shell stops on the ground or
-- a level block; "Neutral" entities stop it too).
Def.WpnShotShield = { class = "ProjectileShield", shield_type = "sphere", radius = 2, health = 120, damageable = true, network_sync = true }
Def.WpnShieldShell = { class = "Projectile", network_sync = true, shield_def = "WpnShotShield", shield_explode_on_direct_hit = { "Neutral" },
	projectile_ttl = 2.5, distance_between_overlaps = 1.5, max_part_damaged = 4 }
Def.WpnShieldCannon = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 200, projectile = "WpnShieldShell", damage = 20, projectile_speed = 40, max_range = 90, ai_optimal_dist = 40, sniper_weapon = false }
-- The arsenal script's gun post: a turret the script sets by the first team's spawn, which sweeps the middle
-- of the range on the script's orders, then chooses its own targets, and which the script blows up at last.
Def.ArsenalGunPost = { class = "Turret", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 400, projectile = "DemoShell", ammo = 400,
	fire_rate = 120, damage = 4, projectile_speed = 200, max_range = 120, optimal_range = 80, physics = { solid_type = 2, static = true, mass = 60 } }
-- Its bots: the arsenal car (gamedata/designs/weapons_arsenal.xml: the buggy's gun at the front, the
-- shield cannon at the back), three in four, and the mine layer with its swarm launcher, whose chaotic
-- missiles fly their paths to the ground points round a target; drawn at random with putting back.
DesignPreset_BotArsenal = { "gamedata/designs/weapons_arsenal.xml", "gamedata/designs/weapons_arsenal.xml",
	"gamedata/designs/weapons_arsenal.xml", "gamedata/designs/weapons_layer.xml" }
GameplayDef.range_arsenal = { gamemode = "TeamPvp", bot_behavior_override = "pvp", bot_design = "DesignPreset_BotArsenal",
	game_duration = 60, countdown_duration = 3, respawn_time = 3, num_bots = 8, score_reward_kill = 10,
	mission_script = "levels/maps/range/arsenal.lua" }
-- ==== end of the range's arsenal ====

-- ==== The wilds' survey (the rules' block) ====
-- The survey (levels/maps/wilds/survey.lua): the dens' raiders are set on the players' cars while the
-- survey's crew looks the cars over; the script ends the mission at 40 s. The players drive the spell
-- casters' buggies (their auras are what the crew looks for) and cannon, mortar and homing cars.
DesignPreset_BotSurvey = { "gamedata/designs/modules_spells.xml", "gamedata/designs/weapons_cannon.xml",
	"gamedata/designs/weapons_mortar.xml", "gamedata/designs/weapons_homing.xml" }
GameplayDef.wilds_survey = { gamemode = "Pve", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_first_damage = 2,
	mob_fight_area_logic = true, max_mob_cars = 6,
	bot_design = "DesignPreset_BotSurvey", mission_script = "levels/maps/wilds/survey.lua",
	allow_gameplay_car_editor = true }
-- The survey's stores: a ration (three to a stack) each car carries and eats, and the crew's badge.
Def.SurveyRation = { class = "BaseEntity", max_stack = 3, gameplay_inventory_type = "Other" }
Avatars = Avatars or {}
Avatars.SurveyCrew = { ui_icon = "hud/ico_car" }
-- ==== end of the wilds' survey ====

-- ==== The sudden death on levels/maps/arena_points (the battle rules' block) ====
-- The points' domination in rounds with a timer of their own (8 s, run with run-battle.sh --rules-time):
-- unless a side takes two points first a round's time runs out undecided, and the sudden death opens the
-- tiebreak point on B (a burst marks it) while the domination points close; taking it wins the round, else after
-- 8 s the round is a draw (a round won for each side). Two rounds won take the battle; the sandstorm's
-- death area closes in on the middle during each sudden death.
Def.DemoTiebreakPoint = { class = "ConquerPoint", capture_radius = 10, capture_time = { 6, 5, 4, 3 }, tiebreaker = true,
	tiebreaker_effect = "effects/blast_small" }
GameplayDef.arena_tiebreak = { gamemode = "Domination", game_duration = 8, countdown_duration = 3, respawn_time = 3,
	round_countdown_duration = 3, num_bots = 8, score_reward_kill = 10, score_reward_capture = 5, num_wins = 2,
	sudden_death_tiebreaker = true, tiebreaker_bestof_every_round = true, tiebreaker_duration = 8,
	tiebreaker_death_area_duration = 8,
	-- 2 s into the sudden death the point starts over: what a side took of it before the death area
	-- drove the cars in is lost.
	tiebreaker_point_delay = 2,
	-- The battle tracks play from the start of a round; 4 s in, the music turns from calm to battle.
	music_playlist = "BattleMusic", change_music_state_after_sec = 4 }
-- ==== end of the sudden death ====

-- ==== The field's mission-script battle (the battle rules' block) ====
-- The light rules of levels/maps/field/mission.lua: no teams, bots or score; the clients' cars come from
-- the battle run, the script counts the battle's lifecycle and beats to the clients.
GameplayDef.field_script = { gamemode = "Mission_Script" }
-- ==== end of the field's mission-script battle ====

-- ==== The magnets' battle (the module cars' block) ====
-- The magnet car's frame: the module body as a def of its own, which is how the arena's level script
-- knows the car and lays the scrap crates across the arena's middle for its magnet
-- (levels/maps/arena/event_handlers.lua). A crate is a loose box that a magnetic field pulls, catches
-- and throws ("is_magnetic_target"); the bots steer round it.
Def.MfMagnetBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body",
	damageable = true, health = 400, physics = { material = "Default", mass = 1500 } }
Def.ArenaScrapCrate = { class = "DvBaseEntity", model = "models/proving_ground/pg_box", network_sync = true, obstacle = true,
	is_magnetic_target = true, physics = { solid_type = 2, dynamic = true, mass = 250 } }
-- The magnet car's gravity gun (gamedata/designs/modules_magnet.xml): its field reaches 40 m along the
-- muzzle (a cone of 25 degrees to 8 m across, then a cylinder), as far as its bot fights from. Held, it
-- pulls for 1.4 s of its 2 s charge and throws what is in its field when let go; a crate drawn within
-- 5 m of its hold point before the muzzle is caught for 2 s and thrown off by the next shot.
Def.MfMagnetGun = { class = "GravityGun", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 30, ammo = 100, damage = 5, max_range = 45, ai_optimal_dist = 20, charging_time = 2, charging_progress_for_start_pulling = 0.7, charging_time_for_push_trapped_target = 1,
	pulling_cooldown_time = 1, fixed_barrel = false, sniper_weapon = false,
	magnetic_emitter_settings = { emitter_bone_name = "fire_01", radius = 8, angle = 25, hight = 40, min_push_impulse = 2000, max_push_impulse = 9000, min_pull_impulse = 150, max_pull_impulse = 700,
		trap_radius = 5, trap_mass = 3000, trapped_time = 2, min_push_impulse_for_trapped_target = 4000, max_push_impulse_for_trapped_target = 12000 } }
-- The shade car's stealth (gamedata/designs/modules_shade.xml): 5 s unseen, again 4 s later; its own
-- shots end it, and so does its overdrive, which, half a second after the press, keeps the car's guns at a faster rate (the rapid-fire
-- aura of gamedata/spell/spell.xml on the car itself) for 3 s and goes to its cooldown when the aura
-- ends.
Def.MfShadeStealth = { class = "StealthSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 4, work_time = 5, deactivate_on_fire = true }
Def.MfOverdrive = { class = "SpellSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 6, work_time = 3, spell = "CabinRapidFire", maintaine_aura = true, skill_cast_delay = 0.5, disable_stealth = true,
	ai_activation_hint = "enemy_close", ai_optimal_dist = 30 }
-- The anvil car's deployer (gamedata/designs/modules_anvil.xml): one turret at a time for 12 s; pressed
-- again while its turret stands, it locks the turret onto the enemy nearest its aim within 80 degrees and
-- 120 m. The turret goes up in a blast of 6 m (40 points) when it is killed or its time runs out.
Def.MfAnvilTurret = { class = "Turret", model = "models/demo/buggy_gun", damageable = true, health = 150, projectile = "DemoShell", ammo = 200,
	fire_rate = 120, damage = 8, projectile_speed = 200, max_range = 150, optimal_range = 100, physics = { solid_type = 2, static = true, mass = 60 },
	explode_on_killed = true, explode_on_suicide = true, blast_damage = 40, blast_radius = 6 }
Def.MfLockTurretDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 120,
	cooldown = 4, work_time = 12, deploy_def = "MfAnvilTurret", deploy_ammo = 4, deployment_slots = 1, deployment_size = 1,
	manual_lock = true, lock_angle = 160, max_range = 120, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
-- The sentry car's escort drones (gamedata/designs/modules_sentry.xml): each circles the car that set it
-- out and shoots the enemies that come within 50 m, for 20 s.
Def.MfEscortDrone = { class = "Quadrocopter", model = "models/demo/buggy_wheel", damageable = true, health = 60, behavior = "circle_owner",
	fly_height = 4, lin_speed = 20, projectile = "DemoShell", fire_rate = 60, damage = 6, projectile_speed = 200, max_range = 50,
	optimal_range = 40, physics = { mass = 20 } }
Def.MfEscortDroneDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 120,
	cooldown = 6, work_time = 20, deploy_def = "MfEscortDrone", deploy_ammo = 3, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
-- The anvil car's wingman deployer: a bot buggy (gamedata/designs/demo_buggy.xml) that rides with the
-- car as its companion for 20 s.
Def.MfWingmanDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 120,
	cooldown = 10, work_time = 20, deploy_design = "gamedata/designs/demo_buggy.xml", deploy_ammo = 2, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
-- Each team's bots drive the magnet car, the anvil car and the shade car (a list of three, three draws a
-- team): a magnet car on each side fires across the middle, where the crates lie.
DesignPreset_BotMagnets = { "gamedata/designs/modules_magnet.xml", "gamedata/designs/modules_anvil.xml",
	"gamedata/designs/modules_shade.xml" }
GameplayDef.arena_magnets = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 6, score_reward_kill = 10, score_reward_first_damage = 2, bot_design = "DesignPreset_BotMagnets" }
-- ==== end of the magnets' battle ====

-- ==== The field perks' battle (the car engineer's block; levels/maps/arena) ====
-- Two teams of three on the arena whose parts' perks read the field round their car, and whose horns cast
-- auras on the friends close by (gamedata/spell/spell.xml's Fp* spells): the scout
-- (gamedata/designs/fieldperks_scout.xml) and the warden (fieldperks_warden.xml), out of the bots' default list.
-- The scout's left rear wheel counts the enemies within 40 m (up to three); each one gives the car's
-- wheel drive a tenth more engine power.
Perk.FpRoller = { mechanics = "ROLLERCOASTER", max_stack = 3, perk_range = 40, perk_param = 0.1, perk_param2 = 0.1,
	perk_fx1 = "effects/smoke_damaged" }
Def.FpRollerWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
	physics = { mass = 60 }, perk = "FpRoller" }
-- Its right rear wheel: while the car drives faster than 10 km/h it keeps a ward round it (the spell
-- FpDriveWard: friends within 8 m of the wheel take a quarter less blast damage for 3 s, cast again as it
-- runs out); stopped, the ward is taken away.
Perk.FpWard = { mechanics = "CAST_SPELL_WHEN_MOVE", max_stack = 0, perk_param = 10, spell = "FpDriveWard" }
Def.FpWardWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
	physics = { mass = 60 }, perk = "FpWard" }
-- The backstab charm: it stirs while the car is within 40 m behind an enemy (in the half behind it), and
-- rests 2 s once it is not; its stirring chimes and shows a smoke at the charm.
Perk.FpBackstab = { mechanics = "BACKSTAB", perk_range = 40, perk_max_range = 90, perk_time = 2,
	perk_activate_sound = "event:/perks/backstab_on", perk_deactivate_sound = "event:/perks/backstab_off", perk_fx1 = "effects/smoke_damaged" }
Def.FpBackstabCharm = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 80, physics = { mass = 15 },
	perk = "FpBackstab" }
-- The horns: spell skills whose bots sound them with an enemy close; each aura lasts 5 s on the friends
-- within 20 m (the caster among them): 20% more weapon damage, 30% faster shells, 20% more fire rate.
Def.FpWarHorn = { class = "SpellSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 8, work_time = 1, spell = "FpWarCry", ai_activation_hint = "enemy_close", ai_optimal_dist = 60 }
Def.FpShellHorn = { class = "SpellSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 8, work_time = 1, spell = "FpShellRush", ai_activation_hint = "enemy_close", ai_optimal_dist = 60 }
Def.FpRapidHorn = { class = "SpellSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 8, work_time = 1, spell = "FpRapidCry", ai_activation_hint = "enemy_close", ai_optimal_dist = 60 }
-- The warden's body: its cabin's own skill is the spell FpGuardCry (15% protection for 5 s on the friends
-- within 20 m), which its bot casts with an enemy in sight, again once the aura it made is gone.
Def.FpWardenBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 200, physics = { material = "Default", mass = 1500 },
	spell_def = "FpGuardCry", ai_activation_hint = "enemy_visible" }
-- The warden's plates: with two enemies within 40 m the car takes 10% less damage.
Perk.FpCrowd = { mechanics = "ENEMIES_AROUND_PROTECTION", max_stack = 2, perk_range = 40, perk_protection = 0.1 }
Def.FpCrowdPlate = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 80, physics = { mass = 15 },
	perk = "FpCrowd" }
-- Its shield counts the enemies within 50 m: from one (5%) to three (15%) its value rises with them.
Perk.FpCrowdSelf = { mechanics = "ENEMIES_AROUND_PROTECTION_SELF", perk_range = 50, perk_param = 3, perk_param2 = 1,
	perk_score = 0.05, perk_max_score = 0.15 }
Def.FpCrowdShield = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 80, physics = { mass = 15 },
	perk = "FpCrowdSelf" }
-- Its fire screen: each enemy within 30 m gives 5% protection (three at most); one within 15 m turns the
-- screen full on.
Perk.FpFireScreen = { mechanics = "CALCINATION_DEFENDER", max_stack = 3, max_stack2 = 1, perk_range = 30, perk_param2 = 15, perk_param = 0.05 }
Def.FpFireScreen = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 80, physics = { mass = 15 },
	perk = "FpFireScreen" }
-- Its wreck mender: a wreck within 40 m of it charges it (a half a second, a half more for each further
-- wreck); charged, it mends a third of its own health and rests 5 s; the charge drains over 4 s without one.
Perk.FpWreckMender = { mechanics = "HEALTH_RESTORE_FROM_WRECK", perk_range = 40, perk_param = 0.3, perk_param2 = 0.5, perk_param3 = 0.5,
	perk_time = 5, perk_duration = 4 }
Def.FpWreckMender = { class = "CarPart", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 15 },
	perk = "FpWreckMender" }
-- The scout's driver (its design's "carHero"): a flanker whose bar each enemy within 40 m that does not
-- face it (more than 45 degrees off its aim) charges by 20 a second; at 40 it comes into action, and the
-- bar drains by 5 a second without such an enemy, by 20 while it acts.
CarHero.FpFlanker = { mechanics = "Rogue", param = 40, dead_zone_yaw = 45, progress_unit = 20, activation_threshold = 40,
	energy_loss = 5, energy_loss_active = 20, tick = 1, hero_damage_mul = 0.2 }
-- The battle's frames and cabins are light (200 each: at the module body's and the demo cabin's 400 the
-- wardens' protection held out a minute's fight with no car destroyed).
Def.FpScoutBody = {}
for k, v in pairs(Def.ModBody) do Def.FpScoutBody[k] = v end
Def.FpScoutBody.health = 200
Def.FpLightCabin = {}
for k, v in pairs(Def.DemoCabin) do Def.FpLightCabin[k] = v end
Def.FpLightCabin.health = 200
-- The warden drives overloaded: its cabin bears 1800 kg before the load tells (the car weighs more), and
-- its rear wheels take 3 a second, times the share of the weight past that bearing and more the harder their
-- springs are pressed (past 40 % of their travel), with a smoke and a creak on each hurt wheel.
Def.FpWardenCabin = {}
for k, v in pairs(Def.FpLightCabin) do Def.FpWardenCabin[k] = v end
Def.FpWardenCabin.critical_mass = 1800
Def.FpLoadWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
	physics = { mass = 60 }, overload_damage_coef = 3, overload_damage_effect = "effects/smoke_damaged", overload_damage_sound = "event:/car/overload_creak" }
-- The third: a leviathan (fieldperks_leviathan.xml) whose view looks for a target to focus on.
DesignPreset_BotFieldPerks = { "gamedata/designs/fieldperks_scout.xml", "gamedata/designs/fieldperks_warden.xml",
	"gamedata/designs/fieldperks_leviathan.xml" }
GameplayDef.arena_fieldperks = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 6, score_reward_kill = 10, score_reward_first_damage = 2, bot_design = "DesignPreset_BotFieldPerks" }
-- ==== end of the field perks' battle ====

-- ==== The arena's escort (the car AI's parts) ====
-- The escort (levels/maps/arena/escort.lua): two teams against a raiders' convoy that the script sends
-- into the middle of the arena, each car given its part: a hunting leader, its escorts and kamikaze
-- escort, a kamikaze, a gunner that holds its ground, a runner that leaves the battle, a sniper on
-- its spot, a marksman, and two rammers.
MobDef.EscortCar = { blueprint = "gamedata/designs/demo_buggy.xml" }
MobDef.EscortSniper = { blueprint = "gamedata/designs/modules_sniper.xml" }
MobDef.EscortRammer = { blueprint = "gamedata/designs/demo_rammer.xml" }
Def.EscortSniperSpot = { class = "AiAnchor" }
-- The teams drive gun cars: the convoy is theirs to shoot at.
DesignPreset_BotEscort = { "gamedata/designs/demo_buggy.xml", "gamedata/designs/weapons_cannon.xml",
	"gamedata/designs/weapons_multi.xml", "gamedata/designs/weapons_mortar.xml" }
GameplayDef.arena_escort = { gamemode = "TeamPvp", bot_behavior_override = "pvp", bot_design = "DesignPreset_BotEscort",
	game_duration = 60, countdown_duration = 3, respawn_time = 3, num_bots = 4, score_reward_kill = 10,
	mission_script = "levels/maps/arena/escort.lua" }
-- ==== end of the arena's escort ====

-- ==== The range's cases, synced mines and barrel bursts (the third weapons engineer's block) ====
-- The range's guns that the players fire (the rail gun and flak cannon, the spiral gun and the rotary
-- gun) eject a spent case per shot from the "shells_01" bone of their model (models/demo/buggy_gun); the
-- cases are of the pooled small kind: a client keeps at most 28 of its own car's (cl_shellsQuality 1),
-- parks each 4 s after it fell and takes it back for the next case.
-- A case is a box of the model's bounds from the moment it is ejected (a collision model would come
-- only with the model's load, after the case has flown).
Def.Shell_Small = { class = "ProjectileShell", model = "models/demo/case", physics = { solid_type = 2, dynamic = true, mass = 0.2 } }
Def.WpnRailGun.shell_def = "Shell_Small"
Def.WpnRailGun.shell_impulse = 3
Def.WpnFlakCannon.shell_def = "Shell_Small"
Def.WpnFlakCannon.shell_impulse = 3
Def.WpnSpiralGun.shell_def = "Shell_Small"
Def.WpnSpiralGun.shell_impulse = 3
Def.WpnRotaryGun.shell_def = "Shell_Small"
Def.WpnRotaryGun.shell_impulse = 3
-- The mine car's mines are replicated: the clients follow each mine's flight and rest from its net
-- state and see a lure mine's next stage where the server let it out.
Def.WpnLureMine.network_sync = true
Def.WpnStickMine.network_sync = true
-- The spiral gun's shells are replicated too: the clients take each shell's path (its launch, speed and
-- the axes it twists about) from its net state.
Def.WpnSpiralShell.network_sync = true
-- A sticking mine is drawn to the enemy cars within 5 m of it (at 15 m/s a second, through their parts'
-- hit boxes) and rams what it meets at 20 km/h or more.
Def.WpnStickMine.magnetic_radius = 5
Def.WpnStickMine.magnetic_acceleration = 15
Def.WpnStickMine.deals_ram_damage = true
Def.WpnStickMine.contact_damage_min_speed = 20
-- The barrel-burst cannon (beside the tension car's cabin, gamedata/designs/weapons_tension.xml): the tension cannon whose pull held past
-- the full tension spends the shot and blows up at its "fire_01" bone with half as much damage and
-- impulse again as its shell's blast (25 within 3 m), instead of firing.
Def.WpnBurstCannon = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 60, ammo = 200, projectile = "WpnTensionShell", damage = 25, projectile_speed = 120, max_range = 150, ai_optimal_dist = 50, sniper_weapon = false,
	blast_type = "high_explosive", blast_radius = 3, blast_damage = 25, blast_impulse = 300,
	charging_time = 0.3, tension_mechanic = true, pull_trigger_time = 1.5, overheat_alarm_time = 1, tension_min_charge = 0.2, tension_min_range_coef = 0.6,
	forced_launch_self_explode = true, forced_launch_damage_mul = 0.5, forced_launch_blast_impulse_mul = 0.5, projectile_ttl = 4 }
-- The split cannon at the tension car's front (in the buggy gun's place): a shell that has flown 25 m lets out a bomblet there,
-- which flies on up to 40 m and bursts with shrapnel (20 within 5 m, eight rays); the clients are told of
-- each.
Def.WpnSplitShell = { class = "Projectile", network_sync = true, projectile_ttl = 4, projectile_def = "WpnSplitBomblet", impact_type = "bullet" }
Def.WpnSplitBomblet = { class = "Projectile", network_sync = true, projectile_ttl = 2, impact_type = "bullet" }
Def.WpnSplitCannon = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 40, ammo = 300, projectile = "WpnSplitShell", damage = 15, projectile_speed = 100, max_range = 120, ai_optimal_dist = 50, sniper_weapon = false,
	projectile_deploy_range = 25, deploy_optimal_range = 30, deploy_max_range = 40, deploy_damage = 10, deploy_blast_type = "shrapnel",
	deploy_blast_damage = 20, deploy_blast_radius = 5, deploy_blast_shrapnel_count = 8, deploy_blast_shrapnel_dist = 5 }
-- The sticking mines' bombs: a bomb on a car hurts what lies in a 3 m box round it every half second
-- (energy damage, 3 a time) and goes off at its fourth such hit or after 3 s; it glows as it sticks, and a
-- shot that takes its 15 health destroys it before it goes off.
Def.WpnStickBomb = { class = "StickyBomb", model = "models/demo/case", bomb_timer = 3, blast_type = "high_explosive", blast_radius = 4, blast_damage = 30,
	health = 15, damageable = true, glow_anim_ttl = 0.5, periodic_damage_type = "energy", periodic_damage = 3, periodic_damage_timeout = 0.5,
	max_periodic_damage_targets = 4, periodic_damage_box_size = Vec3(3, 3, 3) }
Def.WpnStickMine.sticky_bomb_def = "WpnStickBomb"
-- ==== end of the range's cases, synced mines and barrel bursts ====

-- ==== The scripted mission's bots (the lead's block) ====
-- The mission's teams hunt raiders and hold no point, so its bots drive the armed designs of the bots'
-- list only: the rules preselect a design or two a team, and drawn from the whole list both could be
-- the unarmed rammer (a mission minute with no bot's shot).
DesignPreset_BotMission = {}
for i = 1, #DesignPreset_BotDefault do
	if DesignPreset_BotDefault[i] ~= "gamedata/designs/demo_rammer.xml" then
		DesignPreset_BotMission[#DesignPreset_BotMission + 1] = DesignPreset_BotDefault[i]
	end
end
GameplayDef.mission_script.bot_design = "DesignPreset_BotMission"
-- ==== end of the scripted mission's bots ====

-- ==== Shields' scores and stealth broken by hits (the module cars' battle) ====
-- The warden's and the scouts' domes score for their players: every 10 of an enemy's damage a dome
-- takes is a point (the rules' "SHIELD" score), and every 3000 of damage a player's domes take counts
-- toward the stripe below.
Def.MfWardenShieldDome.gives_scores = true
Def.MxShieldDome.gives_scores = true
GameplayDef.arena_modules.score_reward_damage_absorption_by_shield = 1
GameplayDef.arena_modules.shield_damage_absorption_value = 10
-- The pilot's stealth ends at a hit, as at the reveal of a detector; the hit credits its shooter's
-- stealth-break stripe when the shooter is an enemy.
Def.MfPilotStealth.deactivate_on_damage = true
StripeDef.ModulesStealthBreak = { type = "STEALTH_BREAK", max_value = 100, rarity = 1, gameplays = { "arena_modules" } }
StripeDef.ModulesUnderTheDome = { type = "UNDER_THE_DOME", max_value = 100, rarity = 1, gameplays = { "arena_modules" } }
-- ==== end of the shields' scores and stealth broken by hits ====

-- ==== The bots' roads and navigation content ====
-- The outpost's roads (levels/maps/outpost): a polyline each, its ends within a metre of another's
-- make a junction; "type" 1 in the placement makes a slow road.
Def.OutpostRoad = { class = "RoadEntity" }
-- The proving ground's moving platform is not built into the ground meshes: the tiles under it are
-- made again wherever it goes (both meshes: the medium and the large).
Def.PGPlatform.navmesh_modifier = 3
-- The arena's caravans (levels/maps/arena/escort.lua): the path they drive from their dock, the drop
-- off the dock's edge (a ground link, its landing point stored in the placement) and the caravans'
-- and their hunter's cars.
Def.EscortCaravanPath = { class = "PathObject" }
Def.EscortDockDrop = { class = "NavigationHelper" }
MobDef.EscortCaravan = { blueprint = "gamedata/designs/demo_rammer.xml" }
MobDef.EscortCaravanHunter = { blueprint = "gamedata/designs/demo_buggy.xml" }
-- ==== end of the bots' roads and navigation content ====

-- ==== The drum guns (the weapons' animated drums and hatches; models/demo/*_drum, *_gun) ====
-- Guns whose models' sequences carry frame commands: the sequences mark where a drum's turn or a
-- hatch's travel starts ("attack_start") and throw the spent cases ("eject_shell", "eject_shells") at
-- the chambers' "shells_0N" bones. The duel's players carry four of them (gamedata/designs/player_*.xml),
-- the perk car the fifth.
-- The refund drum (the second player's, beside its machine gun): three chambers, each spent one given
-- its shell back after 1.5 s; the drum turns a chamber on with each shot and throws that chamber's case, and
-- loads a chamber as its shell comes back.
Def.WpnRefundDrum = { class = "SingleShotWeapon", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/refund_drum", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 60, ammo = 120, clip_capacity = 3, ammo_refill_time = 3, projectile = "DemoShell", damage = 15, projectile_speed = 200, max_range = 150, ai_optimal_dist = 50, fixed_barrel = false, sniper_weapon = false,
	revolver = true, auto_refundable_clip = true, ammo_refund_time = 1.5, ammo_refund_time_max = 3, shell_def = "Shell_Small", shell_impulse = 3 }
-- The hatch cannon (the first player's): a tension cannon of three barrels behind hatches. The pull opens
-- them as its charge grows: a shot let go at once fires one barrel, one held to the full tension all
-- three (the floating burst); they stay open for the first 0.2 s of the cooldown, then close.
Def.WpnHatchCannon = { class = "SingleShotWeapon", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/hatch_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 40, ammo = 200, projectile = "DemoShell", damage = 15, projectile_speed = 180, max_range = 150, ai_optimal_dist = 50, fixed_barrel = false, sniper_weapon = false,
	burst_size = 3, charging_time = 1, tension_mechanic = true, pull_trigger_time = 1, tension_min_charge = 0.2, floating_burst_size = 1 }
-- The switch cannon (the second player's): a tension cannon whose shell changes halfway through the
-- charge, from the plain shell to the heavy one (its second description); the change shows at its
-- "projectile_type_fx" bone to a camera within 50 m.
Def.WpnSwitchShell = { class = "Projectile", impact_type = "bullet", blast_effect = "effects/blast_small" }
Def.WpnSwitchCannon = { class = "SingleShotWeapon", item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/switch_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 40, ammo = 200, projectile = "DemoShell", damage = 15, projectile_speed = 180, max_range = 150, ai_optimal_dist = 50, fixed_barrel = false, sniper_weapon = false,
	charging_time = 1, tension_mechanic = true, pull_trigger_time = 1, tension_min_charge = 0.2,
	alternation_projectile_types_by_tension = true, projectile_type_switching_limit_by_tension = 0.5,
	projectile_type_switching_effect = "effects/blast_small",
	special_params = { { projectile = "WpnSwitchShell", damage = 30, projectile_speed = 140, blast_type = "high_explosive", blast_radius = 3, blast_damage = 20, blast_impulse = 300 } } }
-- The rotating drum (the perk car's, gamedata/designs/weapons_perks.xml): a revolver that fires its clip
-- of six, the drum spinning up in 0.5 s and down in 1 s and its two lights brightening as it fires;
-- three enemy hits arm its perk: the drum opens, its next clip's shots are the perk's, and it closes
-- when they are spent.
Perk.WpnSpinPerk = { mechanics = "BURST_SPECIAL_PROJECTILE_TYPE", max_stack = 3 }
Def.WpnDrumLight = { class = "PointLight", color = "120 200 255", rad = 2, power = 1 }
Def.WpnSpinDrum = { class = "SingleShotWeapon", innate_ai = true, item_type = "major_car_part", subtype = "Cannon", rarity = "COMMON", model = "models/demo/spin_drum", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
	fire_rate = 120, ammo = 120, clip_capacity = 6, ammo_refill_time = 2, projectile = "DemoShell", damage = 12, projectile_speed = 200, max_range = 150, ai_optimal_dist = 50, fixed_barrel = false, sniper_weapon = false,
	revolver = true, auto_fire_entire_clip = true, shot_waiting_time = 0.6, speedup_time = 0.5, slowdown_time = 1, perk = "WpnSpinPerk",
	perk_light_1 = "WpnDrumLight", perk_light_2 = "WpnDrumLight", shell_def = "Shell_Small", shell_impulse = 3 }
-- The duel's guns beside the machine gun stand in front of the side guns: they let their car's own
-- shots pass.
for _, name in ipairs({ "WpnRefundDrum", "WpnHatchCannon", "WpnSwitchCannon" }) do
	Def[name].block_own_projectiles = false
end
-- ==== end of the drum guns ====

-- ==== The bots' rammers spread through the whole list ====
-- The blocks above append their designs and the rammers that keep a third of the list at its end; the
-- bots take the list in turn from a random place, so a battle that started there drew rammers and
-- melee cars for half its bots (a 16-bot minute in which nobody fired enough to destroy a car). The
-- rammers now stand evenly among the others, in the others' order.
do
	local rammer = "gamedata/designs/demo_rammer.xml"
	local others, rammers = {}, 0
	for _, design in ipairs(DesignPreset_BotDefault) do
		if design == rammer then rammers = rammers + 1 else others[#others + 1] = design end
	end
	local list, placed = {}, 0
	for i, design in ipairs(others) do
		list[#list + 1] = design
		while placed < rammers and placed < math.floor(i * rammers / #others) do
			list[#list + 1] = rammer
			placed = placed + 1
		end
	end
	DesignPreset_BotDefault = list
end
-- ==== end of the bots' rammers spread ====
