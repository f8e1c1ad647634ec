-- SPDX-License-Identifier: GPL-3.0-or-later
-- The saved session with the plug-in deactivated: the export is the take as it is.
dofile(os.getenv("VKX_LUA_DIR") .. "/common.lua")
vkx.start_engine()
assert(load_session(vkx.session_dir, vkx.session_name), "cannot load the session")
local proc = vkx.find_plugin(vkx.track())
assert(proc, "the plug-in is not in the saved session")
proc:deactivate()
vkx.wait(100)
vkx.export("bypass")
proc = nil
vkx.done()
