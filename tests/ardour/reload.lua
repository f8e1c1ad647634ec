-- SPDX-License-Identifier: GPL-3.0-or-later
-- Reloads the saved session: prints the values the plug-in came back with and exports again.
dofile(os.getenv("VKX_LUA_DIR") .. "/common.lua")
vkx.start_engine()
assert(load_session(vkx.session_dir, vkx.session_name), "cannot load the session")
local proc = vkx.find_plugin(vkx.track())
assert(proc, "the plug-in is not in the saved session")
for _, title in ipairs({"Threshold", "Ratio", "Knee", "Attack", "Release", "Lookahead"}) do
  print(string.format("VKX-VALUE %s %.6f", title, vkx.control(proc, title):get_value()))
end
vkx.wait(200)
vkx.export("reloaded")
proc = nil
vkx.done()
