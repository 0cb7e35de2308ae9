-- Start-up of the AI scripts: run once when the game logic starts.
AiScriptsLoaded = true
