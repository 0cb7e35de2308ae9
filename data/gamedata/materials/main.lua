-- Game materials of the demo data: only the one every surface falls back to.
Materials = {
	Default = {
		phys = { friction = 0.5, restitution = 0.1 },
	},
}
