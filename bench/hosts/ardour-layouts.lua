-- How Ardour wires Halcyra Tidemark onto tracks of 1 to 12 channels, run headless by ardour7-lua on the
-- None (Dummy) backend. bench/hosts/ardour-layouts sets up the plug-in paths and calls this as
--   ardour7-lua ardour-layouts.lua SESSION_DIR SECONDS VST3_ROOT
-- Lines meant for the caller start with "@@"; everything else is Ardour's own chatter.
--
-- For every format (LV2, VST3), width and strict-I/O setting it makes one track with as many inputs and
-- outputs, inserts the plug-in first in the chain and reads the PluginInsert: instance count, the
-- plug-in's own pins, the insert's streams and the per-instance pin maps. Then it lets the engine run
-- for SECONDS on a 1 kHz sine from the Dummy backend and reads each track's post-fader peak meter:
--   mono track:     input 1 fed; its level beside a plain track shows how the stereo instance was fed
--                   (both pins carry the signal: measured 3 dB louder, so cut 3 dB more).
--   stereo track:   both inputs fed.
--   4+ channels:    every input fed except input 4, so the pair 3/4 carries half the power of pair 1/2.
--                   One gain for all channels leaves outputs 1 and 3 level; one instance per pair
--                   measures pair 3/4 as quieter and leaves output 3 about 3 dB above output 1.

local session_dir = arg[1] or "/tmp/tidemark-ardour-layouts"
local run_seconds = tonumber(arg[2] or "8")
local vst3_root = arg[3] or ""

local LV2_URI = "https://halcyra.audio/tidemark"
local PLUGIN_NAME = "Halcyra Tidemark"
local WIDTHS = { 1, 2, 6, 8, 10, 12 }
-- Usual names of the pairs in film (SMPTE) order; Ardour itself knows only port numbers.
local LAYOUT = {
	[6] = "5.1: L/R, C/LFE, Ls/Rs",
	[8] = "7.1: L/R, C/LFE, Lss/Rss, Lrs/Rrs",
	[10] = "7.1.2: the 7.1 pairs, Ltm/Rtm",
	[12] = "7.1.4: the 7.1 pairs, Ltf/Rtf, Ltr/Rtr",
}
local SOURCE_PORT = "system:capture_1"
local SILENT_INPUT = 4 -- left unconnected on tracks of 4+ channels
local INVALID = 4294967295 -- ChanMapping's "not connected"

local function out(s) print("@@" .. s) end

local function fail(msg)
	out("ERROR " .. msg)
	error(msg)
end

local function db(v)
	if v == nil or v < -120 then return "-inf" end
	return string.format("%.1f", v)
end

-- Dummy backend: a 1 kHz sine on capture 1 (the other ports get other frequencies; only port 1 is used).
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if not backend then fail("the None (Dummy) audio backend is not available") end
backend:set_device_name("Sine Wave 1K, 1/3 Oct")
if AudioEngine:start(false) ~= 0 then fail("the Dummy audio engine did not start") end
if not create_session(session_dir, "layouts", 48000) then fail("could not create a session in " .. session_dir) end

local AUDIO = ARDOUR.DataType("Audio")

-- LV2 by URI; VST3 by the unique ID Ardour lists for the copy under our own VST3 folder. A system-wide
-- copy of another build has the same ID, and Ardour may load that one instead: checked after loading.
local ids = {}
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if p.type == ARDOUR.PluginType.LV2 and p.unique_id == LV2_URI then
		ids.LV2 = p.unique_id
	elseif p.type == ARDOUR.PluginType.VST3 and p.name == PLUGIN_NAME then
		if vst3_root ~= "" and string.sub(p.path, 1, #vst3_root) == vst3_root then
			ids.VST3 = p.unique_id
			out(string.format("NOTE VST3 unique ID as Ardour lists it: %s", p.unique_id))
		else
			out("NOTE another VST3 copy is installed: " .. p.path)
		end
	end
end
if not ids.LV2 then fail("Ardour does not list the LV2 plug-in " .. LV2_URI) end
if not ids.VST3 then fail("Ardour does not list the VST3 plug-in under " .. vst3_root) end
out("NOTE Ardour's preference for strict I/O on new tracks (the Add Track dialog's default): "
	.. tostring(ARDOUR.config():get_strict_io()) .. "; tracks made from Lua get it off unless set")
local TYPES = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 }

local function connect_inputs(route, n)
	for i = 0, route:n_inputs():n_audio() - 1 do
		local port = route:input():audio(i)
		port:disconnect_all()
		if not (n >= SILENT_INPUT and i + 1 == SILENT_INPUT) then port:connect(SOURCE_PORT) end
	end
end

local function monitor_input(route)
	route:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end

local function new_track(name, n)
	local list = Session:new_audio_track(n, n, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if list:size() ~= 1 then fail("could not create the track " .. name) end
	return list:front()
end

-- A plain mono track: the level the source gives without the plug-in.
local reference = new_track("source", 1)
connect_inputs(reference, 1)
monitor_input(reference)

local cases = {}
for _, format in ipairs({ "LV2", "VST3" }) do
	for _, n in ipairs(WIDTHS) do
		for _, strict in ipairs({ true, false }) do
			local name = string.format("%s %dch %s", format, n, strict and "strict" or "loose")
			local route = new_track(name, n)
			route:set_strict_io(strict)
			local proc = ARDOUR.LuaAPI.new_plugin(Session, ids[format], TYPES[format], "")
			if proc:isnil() then fail("could not instantiate the " .. format .. " plug-in") end
			if format == "VST3" then
				local path = proc:to_insert():plugin(0):get_info().path
				if string.sub(path, 1, #vst3_root) ~= vst3_root then fail("Ardour loaded another VST3 copy: " .. path) end
			end
			local rc = route:add_processor_by_index(proc, 0, nil, true)
			local c = { format = format, n = n, strict = strict, route = route, refused = rc ~= 0 }
			if not c.refused then
				c.insert = proc:to_insert()
				connect_inputs(route, n)
				monitor_input(route)
			end
			cases[#cases + 1] = c
		end
	end
end

-- Per instance: which track channel feeds each plug-in pin and where each pin's output goes (1-based, 0 = none).
local function pin_map(map, pins)
	local t = {}
	for p = 0, pins - 1 do
		local b = map:get(AUDIO, p)
		t[#t + 1] = (b == INVALID) and 0 or (b + 1)
	end
	return t
end

local function describe(c)
	local pi = c.insert
	local pins_in = pi:natural_input_streams():n_audio()
	local count = pi:get_count()
	local pairs_fed = {}
	local identity = true
	for k = 0, count - 1 do
		local ins = pin_map(pi:input_map(k), pins_in)
		local outs = pin_map(pi:output_map(k), pi:natural_output_streams():n_audio())
		local from = {}
		for p, b in ipairs(ins) do
			from[#from + 1] = (b == 0) and "silence" or tostring(b)
			if b ~= k * pins_in + p or outs[p] ~= b then identity = false end
		end
		pairs_fed[#pairs_fed + 1] = table.concat(from, "/")
		c["inst" .. k] = { ins = ins, outs = outs }
	end
	c.identity = identity
	if c.n == 1 then
		local m = c.inst0
		local fed = m.ins[2] == 1 and "input 1 on both pins (dual mono)" or "input 1 on L, silence on R"
		local back = (m.outs[2] == 0) and "R output dropped" or "R output becomes track channel 2"
		return string.format("one stereo instance: %s; %s", fed, back)
	end
	if count == 1 then
		return string.format("one stereo instance on %s", pairs_fed[1])
	end
	local text = string.format("%d stereo instances on %s", count, table.concat(pairs_fed, ", "))
	if LAYOUT[c.n] then text = text .. " (" .. LAYOUT[c.n] .. ")" end
	return text .. ", each pair measured and levelled alone"
end

-- Let the engine run on the sine (monitoring input, transport stopped), then read the meters.
ARDOUR.LuaAPI.usleep(math.floor(run_seconds * 1000000))

local function level(route, ch)
	return route:peak_meter():meter_level(ch, ARDOUR.MeterType.MeterPeak)
end

local source_level = level(reference, 0)

local function observed(c)
	local pi = c.insert
	local outs = pi:output_streams():n_audio()
	local levels = {}
	for ch = 0, outs - 1 do levels[ch + 1] = level(c.route, ch) end
	if c.n == 1 then
		local l = levels[1]
		if l < -120 then return "output SILENT" end
		return string.format("out 1: %s dB (%+.1f)", db(l), l - source_level)
	end
	local live, fed = 0, 0
	for ch = 1, outs do
		local input_fed = not (c.n >= SILENT_INPUT and ch == SILENT_INPUT)
		if input_fed then
			fed = fed + 1
			if levels[ch] > -120 then live = live + 1 end
		end
	end
	local text = string.format("%d/%d fed outputs live", live, fed)
	if live == 0 then return "output SILENT" end
	if c.n >= SILENT_INPUT then
		text = text .. string.format("; out 3 vs out 1: %+.1f dB", levels[3] - levels[1])
	else
		text = text .. string.format("; out 1: %s dB (%+.1f)", db(levels[1]), levels[1] - source_level)
	end
	return text
end

local rows = {}
for _, c in ipairs(cases) do
	local row
	if c.refused then
		row = { c.format, string.format("%d/%d", c.route:n_inputs():n_audio(), c.route:n_outputs():n_audio()),
			c.strict and "on" or "off", "-", "-", "-", "Ardour refused the plug-in on this track", "-" }
	else
		local pi = c.insert
		local what = describe(c)
		if not c.identity and c.n > 1 then what = what .. " (Ardour channel map, not one-to-one)" end
		row = {
			c.format,
			string.format("%d/%d", c.route:n_inputs():n_audio(), c.route:n_outputs():n_audio()),
			(c.strict and "on" or "off") .. (pi:strict_io_configured() ~= c.strict and "?" or ""),
			tostring(pi:get_count()),
			string.format("%d/%d", pi:natural_input_streams():n_audio(), pi:natural_output_streams():n_audio()),
			string.format("%d/%d", pi:input_streams():n_audio(), pi:output_streams():n_audio()),
			what,
			observed(c),
		}
	end
	rows[#rows + 1] = row
end

local header = { "format", "track in/out", "strict I/O", "instances", "per instance in/out", "insert in/out",
	"what the plug-in measures", string.format("after %g s of a 1 kHz sine", run_seconds) }
local widths = {}
for i, h in ipairs(header) do widths[i] = #h end
for _, r in ipairs(rows) do
	for i, v in ipairs(r) do if #v > widths[i] then widths[i] = #v end end
end
local function line(r)
	local cells = {}
	for i, v in ipairs(r) do cells[i] = v .. string.rep(" ", widths[i] - #v) end
	return "| " .. table.concat(cells, " | ") .. " |"
end
local rule = {}
for i = 1, #header do rule[i] = string.rep("-", widths[i]) end

out(string.format("NOTE source (plain mono track, no plug-in): %s dBFS peak", db(source_level)))
out("TABLE " .. line(header))
out("TABLE " .. line(rule))
for _, r in ipairs(rows) do out("TABLE " .. line(r)) end

close_session()
