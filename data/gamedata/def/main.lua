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
}

-- The battle talk's default settings (a level may name another table); no sound banks yet.
SentenceDef = { language_en = {} }
-- The battle modes' car modifiers: none in the demo data.
GameplayModifierDef = {}
-- The on-foot characters' settings: every key at its default.
DvCharacterSettings = {}
-- The battle stripes: none in the demo data.
StripeDef = {}
