-- Entity definitions of the demo data: every entry of Def names an entity class and its parameters.
Def = {
	MainMenuCamera = { class = "EngineEntity" },
	MainMenuCarStand = {},
	EnvironmentLight = {},
}
