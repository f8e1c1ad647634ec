-- SPDX-License-Identifier: GPL-3.0-or-later
-- A new session with one stereo track, "Take"; the driver then writes the test signal into it.
dofile(os.getenv("VKX_LUA_DIR") .. "/common.lua")
vkx.start_engine()
assert(create_session(vkx.session_dir, vkx.session_name, 48000), "cannot create the session")
local tracks = Session:new_audio_track(2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
Session:save_state("", false, false, false, false, false)
vkx.done()
