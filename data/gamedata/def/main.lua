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
	DemoBuggy = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/buggy_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 } },
	DemoCabin = { class = "CarPart", item_type = "major_car_part", subtype = "Cabin", rarity = "COMMON", model = "models/demo/buggy_cabin", network_sync = true, damageable = true, physics = { mass = 500 }, health = 400,
		engine_power = 30000, engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3 },
	DemoWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
		physics = { mass = 60 } },
	DemoSteeringWheel = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Steering", radius = 0.4,
		width = 0.3, steering_lock = 30, physics = { mass = 60 } },
	-- The buggy's gun at the front of the body: it fires along the car, so a driver aims by steering.
	DemoGun = { class = "AutoGun", item_type = "major_car_part", subtype = "MachineGun", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, physics = { mass = 40 }, health = 150,
		fire_rate = 240, ammo = 1000, projectile = "DemoShell", damage = 25, projectile_speed = 250, max_range = 200,
		ai_optimal_dist = 60, fixed_barrel = true, sniper_weapon = false },
	DemoShell = { class = "Projectile" },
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
-- The battle modes' car modifiers: none in the demo data.
GameplayModifierDef = {}
-- The on-foot characters' settings: every key at its default.
DvCharacterSettings = {}
-- The battle stripes: none in the demo data.
StripeDef = {}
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
	-- deathmatch, the dead come again after the respawn time, and the timer ends the battle.
	arena_duel = { gamemode = "TeamDeathmatch", game_duration = 60, countdown_duration = 3, respawn_time = 3,
		num_bots = 0, score_reward_kill = 10, score_reward_first_damage = 2 },
	-- Two teams that score by holding the capture points of levels/maps/arena_points.
	arena_points = { gamemode = "Domination", game_duration = 60, countdown_duration = 3, respawn_time = 3,
		num_bots = 8, score_reward_kill = 10, score_reward_capture = 5 },
}
DesignPreset_BotDefault = { "gamedata/designs/demo_buggy.xml" }
-- The skill test track's texts, which every battle mode reads: the default keys.
SkillTestTrackGameplaySettings = { start_messages = { "SKILL_TEST_START_MESSAGE" }, finish_messages = { "SKILL_TEST_FINISH_MESSAGE" } }

-- ==== The battle modes of the other game modes, each on a small map of its own (levels/maps/yard,
-- bases, hill, field, track, sites) ====
-- A team's base in the assault modes (the scene gives its team), and the single point to conquer.
Def.DemoTeamBase = { class = "ControlPoint", capture_radius = 10, capture_time = { 12, 9, 7, 6 } }
Def.DemoConquerPoint = { class = "ConquerPoint", capture_radius = 12, capture_time = { 10, 8, 6, 5 } }
-- A named place the rules put something at (the bombs' places), and the assault bomb.
Def.DemoTagPoint = { class = "TagPoint" }
Def.DemoAssaultBomb = { class = "Cargo", is_assault_bomb = true }
-- BombPlanting's bomb as it lies in the level, as its carrier takes it, as it is planted, and the two
-- sites of levels/maps/sites.
Def.DemoPortableBomb = { class = "Cargo" }
Def.DemoCarriedBomb = { class = "BaseEntity" }
Def.DemoPlantedBomb = { class = "BaseEntity" }
Def.DemoBombSiteA = { class = "BombSite", bomb_site_idx = 0, installItemDef = "DemoPlantedBomb" }
Def.DemoBombSiteB = { class = "BombSite", bomb_site_idx = 1, installItemDef = "DemoPlantedBomb" }
-- A race's checkpoint (its box is the scene's scale; the scene names the next one) and its start spots.
Def.DemoCheckpoint = { class = "CheckpointEntity", physics = { solid_type = 2 } }
Def.DemoRaceStart = { class = "SpawnSpot", tag = "player_start" }
-- The bots follow none of these modes' objectives (the controller has no behaviour for them): where the
-- mode's own bot behaviour would roam ("brigand", "hunter"), the definition gives them the fighting one.
-- Every player for himself on levels/maps/yard (its spawn spots of no team): kills score, the timer or
-- the best score ends the battle.
GameplayDef.yard_freeforall = { gamemode = "FreeForAll", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_first_damage = 2 }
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
-- A base of each team on levels/maps/bases: a team that holds the other's base wins.
GameplayDef.bases_assault = { gamemode = "Assault", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_capture = 5 }
GameplayDef.bases_bomber = { gamemode = "BomberAssault", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_capture = 5,
	first_team_bomb = "DemoAssaultBomb", second_team_bomb = "DemoAssaultBomb" }
-- The one point of levels/maps/hill: the team that conquers it wins.
GameplayDef.hill_conquer = { gamemode = "Conquer", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_capture = 5 }
-- Two laps of the four checkpoints of levels/maps/track: each checkpoint passed scores, the first to
-- finish shortens the battle.
GameplayDef.track_race = { gamemode = "Race", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, laps = 2, score_reward_checkpoint = 5, race_max_duration_after_finish = 20 }
-- The attackers carry the bomb of levels/maps/sites to one of the defenders' two sites; the defenders
-- win when the timer ends first.
GameplayDef.sites_bomb = { gamemode = "BombPlanting", bot_behavior_override = "pvp",
	game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, portable_bomb = "DemoPortableBomb", dropped_bomb = "DemoCarriedBomb" }
-- The field battle on levels/maps/field: its three domination points, and each player drives the designs
-- the battle deals him from "player_design".
GameplayDef.field_battle = { gamemode = "FieldBattle", game_duration = 60, countdown_duration = 3, respawn_time = 3,
	num_bots = 8, score_reward_kill = 10, score_reward_capture = 5,
	player_design = { { "gamedata/designs/demo_buggy.xml", "gamedata/designs/demo_buggy.xml", "gamedata/designs/demo_buggy.xml",
		"gamedata/designs/demo_buggy.xml", "gamedata/designs/demo_buggy.xml" } } }
