-- SPDX-License-Identifier: GPL-3.0-or-later
-- Shared steps of the Ardour checks: the dummy audio engine, the session named by the driver, the
-- plug-in's parameters by title, and exports through the driver's own float WAV format.
vkx = {}
vkx.session_dir = os.getenv("VKX_SESSION_DIR")
vkx.session_name = os.getenv("VKX_SESSION_NAME")
vkx.export_dir = os.getenv("VKX_EXPORT_DIR")
vkx.export_preset = os.getenv("VKX_EXPORT_PRESET")
vkx.length = tonumber(os.getenv("VKX_LENGTH"))

function vkx.start_engine()
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(backend, "no dummy backend")
  backend:set_device_name("Silence")
  backend:set_sample_rate(48000)
  backend:set_buffer_size(1024)
  assert(AudioEngine:start(false) == 0, "the engine did not start")
end

function vkx.track()
  local route = Session:route_by_name("Take")
  assert(not route:isnil(), "no track Take")
  return route:to_track()
end

-- The plug-in insert on the track, or nil.
function vkx.find_plugin(track)
  local i = 0
  while true do
    local proc = track:nth_plugin(i)
    if proc:isnil() then return nil end
    if proc:display_name() == "VandrelKX" then return proc end
    i = i + 1
  end
end

function vkx.control(proc, title)
  local insert = proc:to_insert()
  local plugin = insert:plugin(0)
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_label(i) == title then
      local c = insert:to_automatable():automation_control(
        Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, i), false)
      assert(not c:isnil(), "no control for " .. title)
      return c
    end
  end
  error("no parameter " .. title)
end

function vkx.set(proc, title, value)
  vkx.control(proc, title):set_value(value, PBD.GroupControlDisposition.NoGroup)
end

-- Lets the host's and the plug-in's timers run for a while.
function vkx.wait(ms)
  for _ = 1, ms / 50 do ARDOUR.LuaAPI.usleep(50000) end
end

function vkx.export(name)
  -- The disk reader fills from the start of the take before the export runs; on a loaded machine
  -- it may otherwise lag behind.
  Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  for _ = 1, 100 do
    if Session:transport_sample() == 0 then break end
    ARDOUR.LuaAPI.usleep(20000)
  end
  vkx.wait(300)
  local e = Session:simple_export()
  e:set_name(name)
  e:set_folder(vkx.export_dir)
  e:set_range(0, vkx.length)
  assert(e:set_preset(vkx.export_preset), "the export preset was not found")
  assert(e:check_outputs(), "nothing to export")
  assert(e:run_export(), "export " .. name .. " failed")
  e = nil
  collectgarbage()
  print("VKX-EXPORTED " .. name)
end

-- Ardour reads freed memory when a script still holds its objects (tracks, processors, controls) as
-- the session closes: every script sets its locals to nil before it calls this, which holds it to
-- that and collects them.
function vkx.done()
  local kept = {}
  local i = 1
  while true do
    local name, value = debug.getlocal(2, i)
    if name == nil then break end
    if type(value) == "userdata" then kept[#kept + 1] = name end
    i = i + 1
  end
  if #kept > 0 then error("still held as the session closes: " .. table.concat(kept, ", "), 2) end
  collectgarbage()
  collectgarbage()
  -- Ardour's own threads (connections, peak files) finish before the session goes; closing in the
  -- middle of their work is where its session tool crashes most.
  vkx.wait(500)
  close_session()
  print("VKX-STAGE-DONE")
end
