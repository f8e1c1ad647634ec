-- SPDX-License-Identifier: GPL-3.0-or-later
-- Inserts the plug-in, sets it through its automation controls, exports the static curve and saves
-- the session with these settings.
dofile(os.getenv("VKX_LUA_DIR") .. "/common.lua")
vkx.start_engine()
assert(load_session(vkx.session_dir, vkx.session_name), "cannot load the session")
local track = vkx.track()
assert(track:playlist():region_list():size() == 1, "the take is missing")

-- Listing the plug-ins before a session exists crashes Ardour; now it is safe.
local found = false
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.type == ARDOUR.PluginType.VST3 and info.name == "VandrelKX" then found = true end
end
assert(found, "Ardour does not list VandrelKX")

local proc = ARDOUR.LuaAPI.new_plugin(Session, "VandrelKX", ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "cannot make the plug-in")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")

vkx.set(proc, "Threshold", -30)
vkx.set(proc, "Ratio", 8)
vkx.set(proc, "Knee", 0)
vkx.set(proc, "Attack", 1)
vkx.set(proc, "Release", 500)
vkx.wait(200)
vkx.export("static")
Session:save_state("", false, false, false, false, false)
proc, track = nil, nil
vkx.done()
