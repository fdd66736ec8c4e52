-- The In/Out and Bypass write table, played in a real Ardour session (ardour7-lua, Dummy backend).
--
-- Seven orderings of writes, each at gaps of 0, 1, 5 and 50 ms, three runs each: 84 cases. After
-- each case's last write the live values are read back 600 ms later and the session is saved as a
-- snapshot; once every case has run, each snapshot is loaded again and read back. Every case must
-- end on its last write (In/Out = what the last write means, Bypass its opposite) live and after
-- the reload.
--
-- With T46_DAW_EARLY_SAVE=1 each case is also saved 1 ms after its last write (before reading
-- back), and those snapshots are reloaded and reported on their own lines ("early"): Ardour hands
-- its queued writes to the plug-in at its next process cycle, or, when it saves before then, one
-- parameter after the other in parameter order, so such a save can hold a write order the
-- plug-in never saw. They are reported, not counted.
--
-- Two phases, each its own ardour7-lua run (Ardour now and then hangs while loading a session, so
-- the driver gives every reload its own time limit):
--   T46_DAW_PHASE=play (default): T46_DAW_DIR (a new session folder), T46_DAW_RATE (48000),
--     T46_DAW_EARLY_SAVE (above). Plays the table, prints one "case" line per live check and
--     "live: N passed, N failed", and lists the snapshots in T46_DAW_DIR/snapshots.txt
--     (snapshot, wanted In/Out, counted, the live read-back "In/Out/Bypass", label; tab-separated).
--   T46_DAW_PHASE=reload: T46_DAW_DIR, T46_DAW_SNAPSHOT, T46_DAW_WANT, T46_DAW_LIVE, T46_DAW_LABEL.
--     Loads one snapshot and prints its "case" line: "ok" when it ends on the last write, "as live"
--     when it ends as its live read-back did although that was not the last write (the host's
--     doing, kept by the save), "FAIL" otherwise.

local dir = os.getenv ("T46_DAW_DIR") or "/tmp/t46-daw-writes"
local rate = tonumber (os.getenv ("T46_DAW_RATE") or "48000")
local name = "writes"

local IN_OUT, BYPASS = 6, 7 -- the plug-in's automatable controls as Ardour numbers them

local orderings = {
	{ { IN_OUT, 0 }, { BYPASS, 0 } },
	{ { BYPASS, 1 }, { IN_OUT, 1 } },
	{ { IN_OUT, 0 }, { BYPASS, 0 }, { IN_OUT, 0 }, { BYPASS, 0 } },
	{ { BYPASS, 1 }, { IN_OUT, 1 }, { BYPASS, 1 } },
	{ { IN_OUT, 0 }, { BYPASS, 0 }, { IN_OUT, 1 } },
	{ { BYPASS, 1 }, { BYPASS, 0 }, { IN_OUT, 0 }, { BYPASS, 0 }, { IN_OUT, 1 } },
	{ { IN_OUT, 0 }, { IN_OUT, 1 }, { BYPASS, 1 }, { IN_OUT, 1 } },
}
local gaps = { 0, 1, 5, 50 }
local runs = 3
local earlySave = os.getenv ("T46_DAW_EARLY_SAVE") == "1"
local phase = os.getenv ("T46_DAW_PHASE") or "play"

-- Under the call tracer (tools/daw/vst3-trace.cpp) the script marks its cases and writes in the
-- tracer's file, between the tracer's own lines: both append whole lines, in the order they happen.
local tracePath = os.getenv ("T46_DAW_TRACE_FILE")
local traceFile = nil
if tracePath and phase == "play" then
	io.open (tracePath, "w"):close () -- a fresh trace for each try
	traceFile = io.open (tracePath, "a")
end
local function mark (text)
	if traceFile then
		traceFile:write ("lua " .. text .. "\n")
		traceFile:flush ()
	end
end

local function describe (writes)
	local parts = {}
	for _, w in ipairs (writes) do
		parts[#parts + 1] = (w[1] == IN_OUT and "In/Out " or "Bypass ") .. w[2]
	end
	return table.concat (parts, ", ")
end

-- What the host's last write asks for: In/Out on or off.
local function expected_in_out (writes)
	local last = writes[#writes]
	if last[1] == IN_OUT then return last[2] end
	return 1 - last[2]
end

local function plugin_of_track ()
	local route = Session:route_by_name ("T46")
	assert (not route:isnil (), "no track named T46")
	local proc = route:nth_plugin (0)
	assert (not proc:isnil (), "no plug-in on the track")
	return proc
end

local function read_pair (proc)
	return ARDOUR.LuaAPI.get_processor_param (proc, IN_OUT, true),
	       ARDOUR.LuaAPI.get_processor_param (proc, BYPASS, true)
end

local passed, failed = 0, 0
-- Reads the pair back and prints the case's line; the values read, as "In/Out/Bypass".
local function check (label, proc, want, counted, live)
	local io, bp = read_pair (proc)
	local ok = io == want and bp == 1 - want
	local values = string.format ("%s/%s", tostring (io), tostring (bp))
	if counted then
		if ok then passed = passed + 1 else failed = failed + 1 end
	end
	local verdict = ok and "ok" or ((live ~= nil and values == live) and "as live" or "FAIL")
	print (string.format ("case %-60s In/Out %s Bypass %s (want %d/%d%s) %s",
		label, tostring (io), tostring (bp), want, 1 - want, live and (", live " .. live) or "", verdict))
	mark (string.format ("result in_out=%s bypass=%s want=%d %s", tostring (io), tostring (bp), want, ok and "ok" or "FAIL"))
	return values
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if phase == "reload" then
	local snapshot = assert (os.getenv ("T46_DAW_SNAPSHOT"), "T46_DAW_SNAPSHOT is not set")
	assert (load_session (dir, snapshot), "could not load " .. snapshot)
	ARDOUR.LuaAPI.usleep (100000)
	check ((os.getenv ("T46_DAW_LABEL") or snapshot) .. " reloaded", plugin_of_track (),
	       tonumber (os.getenv ("T46_DAW_WANT") or "1"), true, os.getenv ("T46_DAW_LIVE"))
	close_session ()
	return
end

assert (create_session (dir, name, rate), "could not create the session")
local tracks = Session:new_audio_track (2, 2, nil, 1, "T46", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, "T46 Vuzuzazed", ARDOUR.PluginType.VST3, "")
assert (not proc:isnil (), "the plug-in was not found (scan it with ardour-vst3-scanner first)")
assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "the plug-in could not be added")
Session:save_state ("", false, false, false, false, false)

local snapshots = {}
local index = 0
for o, writes in ipairs (orderings) do
	for _, gap in ipairs (gaps) do
		for run = 1, runs do
			index = index + 1
			mark (string.format ("case %02d gap=%d run=%d %s", index, gap, run, describe (writes)))
			-- Start from In/Out on, Bypass off, settled.
			ARDOUR.LuaAPI.set_processor_param (proc, IN_OUT, 1)
			ARDOUR.LuaAPI.set_processor_param (proc, BYPASS, 0)
			ARDOUR.LuaAPI.usleep (300000)
			mark ("writes")

			for k, w in ipairs (writes) do
				mark (string.format ("write index=%d value=%d", w[1], w[2]))
				ARDOUR.LuaAPI.set_processor_param (proc, w[1], w[2])
				if gap > 0 and k < #writes then ARDOUR.LuaAPI.usleep (gap * 1000) end
			end
			local label = string.format ("%02d %d ms #%d: %s", index, gap, run, describe (writes))
			local want = expected_in_out (writes)
			local early = nil
			if earlySave then
				ARDOUR.LuaAPI.usleep (1000)
				early = { snapshot = string.format ("case%02d-early", index), label = label .. " early", want = want, counted = false }
				Session:save_state (early.snapshot, false, false, false, false, false)
				snapshots[#snapshots + 1] = early
			end
			ARDOUR.LuaAPI.usleep (600000)
			mark ("read")
			local live = check (label .. " live", proc, want, true)
			if early then early.live = live end
			local snapshot = string.format ("case%02d", index)
			Session:save_state (snapshot, false, false, false, false, false)
			snapshots[#snapshots + 1] = { snapshot = snapshot, label = label, want = want, counted = true, live = live }
		end
	end
end
close_session ()

local list = assert (io.open (dir .. "/snapshots.txt", "w"))
for _, s in ipairs (snapshots) do
	list:write (string.format ("%s\t%d\t%d\t%s\t%s\n", s.snapshot, s.want, s.counted and 1 or 0, s.live or "-", s.label))
end
list:close ()
print (string.format ("live: %d passed, %d failed", passed, failed))
