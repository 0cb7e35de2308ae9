-- The field's mission-script battle (gameplay field_script, mode Mission_Script): the rules hand this
-- table the battle's lifecycle and replicate its "net_sync" to the clients. The server beats every 2 s
-- into "net_sync"; a client counts each beat it hears from the snapshots. The figures are the battle
-- run's "mission script" line.
Mission = {
	inits = 0, precaches = 0, starts = 0, updates = 0, players = 0, left = 0,
	server = false, clock = 0, beats = 0, heard = 0, lastBeat = 0,
	net_sync = { beat = 0 },
}

function Mission:OnInit()
	self.inits = self.inits + 1
end

function Mission:OnPrecache()
	self.precaches = self.precaches + 1
end

function Mission:OnStart()
	self.starts = self.starts + 1
end

-- Only the server hears of players: that is how the table knows which end it runs on.
function Mission:OnAddPlayer(slot)
	self.server = true
	self.players = self.players + 1
	SV_CombatLog(string.format("mission script: player %d joined", slot))
end

function Mission:OnRemovePlayer(slot)
	self.left = self.left + 1
end

function Mission:OnUpdate(dt)
	self.updates = self.updates + 1
	if self.server then
		self.clock = self.clock + dt
		if self.clock >= 2 then
			self.clock = self.clock - 2
			self.beats = self.beats + 1
			self.net_sync = { beat = self.beats }
		end
		return
	end
	local beat = type(self.net_sync) == "table" and self.net_sync.beat or 0
	if beat ~= self.lastBeat then
		self.lastBeat = beat
		self.heard = self.heard + 1
	end
end
