-- SPDX-License-Identifier: GPL-3.0-or-later
-- The saved session with a threshold automation ramp from 0 dB down to -40 dB over the take.
dofile(os.getenv("VKX_LUA_DIR") .. "/common.lua")
vkx.start_engine()
assert(load_session(vkx.session_dir, vkx.session_name), "cannot load the session")
local proc = vkx.find_plugin(vkx.track())
assert(proc, "the plug-in is not in the saved session")
local threshold = vkx.control(proc, "Threshold")
local list = threshold:alist()
list:clear_list()
list:add(Temporal.timepos_t(0), 0, false, false)
list:add(Temporal.timepos_t(vkx.length), -40, false, false)
threshold:set_automation_state(ARDOUR.AutoState.Play)
vkx.wait(100)
vkx.export("ramp")
list, threshold, proc = nil, nil, nil
vkx.done()
