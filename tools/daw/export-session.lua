-- Builds a session for the export checks (ardour7-lua, Dummy backend): one stereo track holding a
-- recorded region at position 0 (the driver then overwrites its audio with a known signal), its
-- fades off, and optionally the plug-in on the track with In/Out set. The session range, which is
-- what ardour7-export renders, starts at T46_DAW_START and is T46_DAW_LENGTH samples long.
--
-- Environment: T46_DAW_DIR, T46_DAW_NAME, T46_DAW_RATE, T46_DAW_START, T46_DAW_LENGTH,
-- T46_DAW_PLUGIN (1: add the plug-in), T46_DAW_INOUT (its In/Out value, 0 or 1),
-- T46_DAW_INOUT_OFF (optional: a sample at which In/Out's automation switches it off, so that the
-- render ends in a stretch the plug-in passes dry).

local dir = assert (os.getenv ("T46_DAW_DIR"), "T46_DAW_DIR is not set")
local name = assert (os.getenv ("T46_DAW_NAME"), "T46_DAW_NAME is not set")
local rate = tonumber (os.getenv ("T46_DAW_RATE") or "48000")
local start = tonumber (os.getenv ("T46_DAW_START") or "0")
local length = tonumber (os.getenv ("T46_DAW_LENGTH") or tostring (rate))
local withPlugin = os.getenv ("T46_DAW_PLUGIN") == "1"
local inOut = tonumber (os.getenv ("T46_DAW_INOUT") or "0")
local inOutOff = tonumber (os.getenv ("T46_DAW_INOUT_OFF") or "")

local IN_OUT = 6 -- the plug-in's In/Out as Ardour numbers its controls

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("Sine Wave")
assert (create_session (dir, name, rate), "could not create the session")
-- Nothing between the region and the export but the plug-in: no fades when the transport starts,
-- at region ends or when monitoring switches.
Session:cfg ():set_use_transport_fades (false)
Session:cfg ():set_use_region_fades (false)
Session:cfg ():set_use_monitor_fades (false)

local tracks = Session:new_audio_track (2, 2, nil, 1, "T46", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
track:input ():disconnect_all (nil)
track:input ():audio (0):connect ("system:capture_1")
track:input ():audio (1):connect ("system:capture_2")

-- Record a little more than the range needs; the driver replaces the audio afterwards.
track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
while Session:transport_sample () < (start + length + rate / 2) do
	ARDOUR.LuaAPI.usleep (100000)
end
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record (false, false)

-- Play the region only: no live input, and no switch between input and disk monitoring (with its
-- fade) when the export starts rolling.
track:input ():disconnect_all (nil)
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)

for region in track:playlist ():region_list ():iter () do
	local audio = region:to_audioregion ()
	audio:set_fade_in_active (false)
	audio:set_fade_out_active (false)
	region:set_position (Temporal.timepos_t (0))
	print (string.format ("region %s at %d, source offset %d, %d samples", region:name (),
		region:position ():samples (), region:start ():samples (), region:length ():samples ()))
end

local range = Session:locations ():session_range_location ()
if range == nil then
	Session:locations ():add (ARDOUR.Location (Session, Temporal.timepos_t (start),
		Temporal.timepos_t (start + length), "session", ARDOUR.LocationFlags.IsSessionRange, 0), false)
	range = Session:locations ():session_range_location ()
end
range:set (Temporal.timepos_t (start), Temporal.timepos_t (start + length))
print (string.format ("session range %d to %d", range:start ():samples (), range:_end ():samples ()))

if withPlugin then
	local proc = ARDOUR.LuaAPI.new_plugin (Session, "T46 Vuzuzazed", ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), "the plug-in was not found (scan it with ardour-vst3-scanner first)")
	assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "the plug-in could not be added")
	ARDOUR.LuaAPI.set_processor_param (proc, IN_OUT, inOut)
	if inOutOff then
		-- In/Out as set up to the given sample, off from there: a step in its automation lane, played.
		local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (proc, IN_OUT)
		assert (not al:isnil (), "In/Out has no automation lane")
		cl:add (Temporal.timepos_t (0), inOut, false, true)
		cl:add (Temporal.timepos_t (inOutOff - 1), inOut, false, true)
		cl:add (Temporal.timepos_t (inOutOff), 0, false, true)
		local ac = proc:to_automatable ():automation_control (
			Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, IN_OUT), false)
		assert (not ac:isnil (), "In/Out has no automation control")
		ac:set_automation_state (ARDOUR.AutoState.Play)
		print ("In/Out automation: off from sample", inOutOff)
	end
	ARDOUR.LuaAPI.usleep (300000)
	print ("plug-in In/Out", ARDOUR.LuaAPI.get_processor_param (proc, IN_OUT, true))
end

Session:save_state ("", false, false, false, false, false)
close_session ()
