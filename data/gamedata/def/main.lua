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
	-- Two teams that score by holding the capture points of levels/maps/arena_points.
	arena_points = { gamemode = "Domination", game_duration = 60, countdown_duration = 3, respawn_time = 3,
		num_bots = 8, score_reward_kill = 10, score_reward_capture = 5 },
}
DesignPreset_BotDefault = {
	"gamedata/designs/demo_buggy.xml",
	"gamedata/designs/modules_skills.xml",
	"gamedata/designs/modules_spells.xml",
	"gamedata/designs/modules_deployers.xml",
	"gamedata/designs/modules_physics.xml",
	"gamedata/designs/modules_gear.xml",
}
-- The skill test track's texts, which every battle mode reads: the default keys.
SkillTestTrackGameplaySettings = { start_messages = { "SKILL_TEST_START_MESSAGE" }, finish_messages = { "SKILL_TEST_FINISH_MESSAGE" } }

-- ==== Module cars (gamedata/designs/modules_*.xml) ====
-- Each design is the demo buggy's body and cabin with the machine gun at the front and one set of
-- modules in fire groups 1 to 5; the running gear differs from design to design. Skill timings are the
-- items' own ("cooldown", "work_time"); the bots use a module when its "ai_activation_hint" holds.
-- The body: the demo buggy's with slots for five modules (models/demo/module_body).
Def.ModBody = { class = "Car", item_type = "major_car_part", subtype = "Frame", rarity = "COMMON", model = "models/demo/module_body", damageable = true, health = 400, physics = { material = "Default", mass = 1500 } }
Def.ModBooster = { class = "BoosterSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	activate_hold = true, ammo = 300, fire_rate = 600, heat_max = 100, heat_inc = 12, heat_dec = 25, boost_value = 9000 }
Def.ModShieldDome = { class = "ProjectileShield", shield_type = "sphere", radius = 3.5, health = 300, damageable = true }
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
	fire_rate = 120, damage = 8, projectile_speed = 200, max_range = 150, optimal_range = 100, physics = { static = true, mass = 60 } }
Def.ModTurretDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 10, work_time = 20, deploy_def = "ModTurretUnit", deploy_ammo = 3, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
-- The harpoon turret's shots tie a rope between the turret and what they hit.
Def.ModRope = { class = "Rope", break_delay = 3, limit_for_break = 60, rope_max_relative_stretch = 1.5 }
Def.ModHarpoonShell = { class = "Projectile", rope_def = "ModRope" }
Def.ModHarpoonTurret = { class = "Turret", model = "models/demo/buggy_gun", damageable = true, health = 150, projectile = "ModHarpoonShell", ammo = 20, max_ropes = 2,
	fire_rate = 20, damage = 5, projectile_speed = 120, max_range = 90, optimal_range = 70, physics = { static = true, mass = 60 } }
Def.ModHarpoonDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 12, work_time = 20, deploy_def = "ModHarpoonTurret", deploy_ammo = 2, ai_activation_hint = "enemy_close", ai_optimal_dist = 30 }
Def.ModDroneDeployer = { class = "DeployerSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	cooldown = 10, work_time = 20, deploy_def = "DemoDrone", deploy_ammo = 3, ai_activation_hint = "enemy_visible", ai_optimal_dist = 40 }
-- Physics skills: a jetpack and a dash.
Def.ModJetpack = { class = "PhysicsCarSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	physics_skill_type = "Jetpack", physics_jetpack = { cooldown = 6, duration = 1, force_gain = 2, max_jump_height = 4 } }
Def.ModDash = { class = "PhysicsCarSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	physics_skill_type = "Dash", physics_dash = { cooldown = 5, duration = 0.5, target_speed = 25 } }
-- The sonic emitter: a blast around the car while its group is held.
Def.ModSonic = { class = "SonicEmitter", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 },
	damage = 40, radius = 12, charging_time = 1, shooting_cooldown = 4, blast_impulse = 3000 }
-- The coupler links to a friend's facing coupler.
Def.ModCoupler = { class = "CarJointSkill", item_type = "major_car_part", subtype = "Module", rarity = "COMMON", model = "models/demo/buggy_gun", network_sync = true, damageable = true, health = 120, physics = { mass = 40 } }
-- Running gear: hovers, hopping wheels and wheeling legs.
Def.ModHover = { class = "CarPart", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Hover", radius = 0.6, width = 0.3,
	height = 1.2, hard_height = 0.5, traction_z = 14000, traction_x = 9000, traction_rot = 9000, rot_damping = 3, physics = { mass = 60 } }
Def.ModHoppingWheel = { class = "HoppingWheel", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "Regular", radius = 0.4, width = 0.3,
	physics = { mass = 60 }, special_params = { { suspension_length = 0.2 } } }
Def.ModWheelingLeg = { class = "WheelingLeg", item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON", model = "models/demo/buggy_wheel", network_sync = true, damageable = true, health = 100, type = "WheelingLeg", radius = 0.4, width = 0.3,
	physics = { mass = 60 } }
