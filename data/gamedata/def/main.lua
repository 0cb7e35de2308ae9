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
}

-- The battle talk's default settings (a level may name another table); no sound banks yet.
SentenceDef = { language_en = {} }
-- The battle modes' car modifiers: none in the demo data.
GameplayModifierDef = {}
-- The on-foot characters' settings: every key at its default.
DvCharacterSettings = {}
-- The battle stripes: none in the demo data.
StripeDef = {}
