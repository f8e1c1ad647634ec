-- SPDX-License-Identifier: GPL-3.0-or-later
-- Changes the lookahead from the host alone (Ardour tells only the processor while no editor is
-- open) and exports: Ardour must have learnt the new latency and compensate it.
dofile(os.getenv("VKX_LUA_DIR") .. "/common.lua")
vkx.start_engine()
assert(load_session(vkx.session_dir, vkx.session_name), "cannot load the session")
local proc = vkx.find_plugin(vkx.track())
assert(proc, "the plug-in is not in the saved session")
-- Below the threshold the plug-in only delays the audio by its lookahead.
vkx.set(proc, "Threshold", 0)
vkx.set(proc, "Lookahead", 5)
vkx.wait(500)
print(string.format("VKX-LATENCY %d", proc:signal_latency()))
vkx.export("lookahead")
proc = nil
vkx.done()
