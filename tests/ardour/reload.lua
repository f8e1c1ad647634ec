-- SPDX-License-Identifier: GPL-3.0-or-later
-- Reloads the saved session: prints the values the plug-in came back with and exports again; then
-- changes the lookahead from the host alone (Ardour tells only the processor while no editor is
-- open) and exports once more.
dofile(os.getenv("VKX_LUA_DIR") .. "/common.lua")
vkx.start_engine()
assert(load_session(vkx.session_dir, vkx.session_name), "cannot load the session")
local track = vkx.track()
local proc = vkx.find_plugin(track)
assert(proc, "the plug-in is not in the reloaded session")
for _, title in ipairs({"Threshold", "Ratio", "Knee", "Attack", "Release", "Lookahead"}) do
  print(string.format("VKX-VALUE %s %.6f", title, vkx.control(proc, title):get_value()))
end
vkx.wait(200)
vkx.export("reloaded")

-- Below the threshold the plug-in only delays the audio by its lookahead.
vkx.set(proc, "Threshold", 0)
vkx.set(proc, "Lookahead", 5)
vkx.wait(500)
print(string.format("VKX-LATENCY %d", proc:signal_latency()))
vkx.export("lookahead")
vkx.done()
