-- Garage editor settings of the demo data: every key keeps its built-in default.
CarEditorSettings = {}
