# SPDX-License-Identifier: GPL-3.0-or-later
# The VST3 SDK: by default the SDK subset that Debian's juce-modules-source installs. Its sources are
# compiled into static libraries of this project's own; sdk-supplement/ adds the classes it lacks.
set(VST3_SDK_ROOT "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Root of the VST3 SDK (the folder holding base/, pluginterfaces/ and public.sdk/)")
if(NOT EXISTS "${VST3_SDK_ROOT}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST3_SDK_ROOT (${VST3_SDK_ROOT}) holds no VST3 SDK; run scripts/setup.sh")
endif()

set(VKX_VST3_SDK_SOURCES
  base/source/baseiids.cpp
  base/source/fbuffer.cpp
  base/source/fdebug.cpp
  base/source/fobject.cpp
  base/source/fstreamer.cpp
  base/source/fstring.cpp
  base/source/updatehandler.cpp
  base/thread/source/flock.cpp
  pluginterfaces/base/conststringtable.cpp
  pluginterfaces/base/coreiids.cpp
  pluginterfaces/base/funknown.cpp
  pluginterfaces/base/ustring.cpp
  public.sdk/source/common/memorystream.cpp
  public.sdk/source/common/pluginview.cpp
  public.sdk/source/vst/vstbus.cpp
  public.sdk/source/vst/vstcomponent.cpp
  public.sdk/source/vst/vstcomponentbase.cpp
  public.sdk/source/vst/vsteditcontroller.cpp
  public.sdk/source/vst/vstinitiids.cpp
  public.sdk/source/vst/vstparameters.cpp
)
list(TRANSFORM VKX_VST3_SDK_SOURCES PREPEND "${VST3_SDK_ROOT}/")

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(VKX_VST3_SDK_MODE DEVELOPMENT=1)
else()
  set(VKX_VST3_SDK_MODE RELEASE=1)
endif()

add_library(vkx_vst3sdk STATIC ${VKX_VST3_SDK_SOURCES})
target_include_directories(vkx_vst3sdk SYSTEM PUBLIC "${VST3_SDK_ROOT}")
target_compile_definitions(vkx_vst3sdk PUBLIC ${VKX_VST3_SDK_MODE})
if(WIN32)
  # windows.h, which the SDK and the platform files include, must not define min and max macros.
  target_compile_definitions(vkx_vst3sdk PUBLIC NOMINMAX)
endif()
# The SDK's own code is not held to the project's warning flags.
target_compile_options(vkx_vst3sdk PRIVATE -w)

# The SDK's hosting helpers (host application, messages, attribute lists) for the host harness.
add_library(vkx_vst3host STATIC
  "${VST3_SDK_ROOT}/public.sdk/source/vst/hosting/hostclasses.cpp"
  "${VST3_SDK_ROOT}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp")
target_link_libraries(vkx_vst3host PUBLIC vkx_vst3sdk)
target_compile_options(vkx_vst3host PRIVATE -w)
