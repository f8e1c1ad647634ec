-- SPDX-License-Identifier: GPL-3.0-or-later
-- A new session with one stereo track, "Take"; the driver then writes the test signal into it.
dofile(os.getenv("VKX_LUA_DIR") .. "/common.lua")
vkx.start_engine()
assert(create_session(vkx.session_dir, vkx.session_name, 48000), "cannot create the session")
local tracks = Session:new_audio_track(2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
-- The track plays its take from disk whatever the transport does, and hears no input: Ardour's own
-- choice follows the transport state and would sometimes export the silent dummy input instead.
local track = tracks:front()
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
track:input():disconnect_all(nil)
-- Ardour connects a new track to the master bus from a thread of its own, which a loaded machine
-- may not have run before the session is saved: the connections are made here.
local master = Session:master_out()
for i = 0, 1 do
  local from = track:output():nth(i)
  local to = master:input():nth(i):name()
  if not from:connected_to(to) then assert(from:connect(to) == 0, "cannot connect the track to the master bus") end
end
Session:save_state("", false, false, false, false, false)
tracks, track, master = nil, nil, nil
vkx.done()
