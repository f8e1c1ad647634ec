-- SPDX-License-Identifier: GPL-3.0-or-later
-- A session with one stereo track, "Take", for its input (the dummy backend's test
-- signal) through VandrelKX, saved for the GUI to open.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name(os.getenv("VKX_DEVICE"))
backend:set_sample_rate(48000)
backend:set_buffer_size(1024)
assert(AudioEngine:start(false) == 0, "the engine did not start")
assert(create_session(os.getenv("VKX_SESSION_DIR"), os.getenv("VKX_SESSION_NAME"), 48000), "cannot create the session")
local tracks = Session:new_audio_track(2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
local track = tracks:front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, "VandrelKX", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "VandrelKX was not found")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in was not inserted")

Session:save_state("", false, false, false, false, false)
print("VKX-ROUTE " .. track:to_stateful():id():to_s() .. " VKX-PROCESSOR " .. plugin:to_stateful():id():to_s())
close_session()
