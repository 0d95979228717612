# CTest groups of backend_test (included by backend/CMakeLists.txt).
target_compile_definitions(backend_test PRIVATE
  VELLOMAR_SETTINGS_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/settings_testdata")

vellomar_test_group(backend_test NAME settings
  FILTER "Settings*:-SettingsMultiproc*" LABELS unit settings)
vellomar_test_group(backend_test NAME appfolders
  FILTER "AppFolders*:-AppFoldersMultiproc*" LABELS unit appfolders settings)
vellomar_test_group(backend_test NAME intent
  FILTER "LaunchIntent*" LABELS unit intent)
vellomar_test_group(backend_test NAME settings_multiproc
  FILTER "SettingsMultiproc*:AppFoldersMultiproc*" LABELS multiproc settings appfolders)

# The hot-key binding parser lives in the platform package, whose own groups
# select their tests by name.
if(TARGET platform_test)
  vellomar_test_group(platform_test NAME hotkey_binding
    FILTER "HotkeyBinding*" LABELS unit hotkey settings)
endif()

# The panel coordination pieces (requests, presence, process starts, the
# shape sequence) are built and tested apart from the application object.
file(GLOB panel_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/panel_*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/presentation_transition*.cpp)
set(panel_tests ${panel_sources})
list(FILTER panel_sources EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$")
list(FILTER panel_tests INCLUDE REGEX "_test\\.cpp$")
add_library(vellomar_panel STATIC ${panel_sources})
target_include_directories(vellomar_panel PUBLIC ${PROJECT_SOURCE_DIR}/backend/internal ${PROJECT_SOURCE_DIR})
target_link_libraries(vellomar_panel PUBLIC vellomar_base vellomar_platform)
vellomar_warnings(vellomar_panel)
vellomar_test_binary(panel OWN_MAIN DEPS vellomar_panel vellomar_test_main vellomar_test_support SOURCES ${panel_tests})
vellomar_test_group(panel_test NAME panel FILTER "Panel*:Presentation*:-PanelMultiproc*" LABELS unit panel)
vellomar_test_group(panel_test NAME panel_multiproc FILTER "PanelMultiproc*" LABELS multiproc panel)

# The application object: profiles, state, bridge, hooks, frame-ready and
# lifecycle on a fake window shell and a fake clock.
target_compile_definitions(backend_test PRIVATE
  VELLOMAR_BACKEND_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
vellomar_test_group(backend_test NAME app
  FILTER "App*:LaunchProfile*:FrameReady*:BridgeHooks*:-AppUIStateGolden*:AppEntryMultiproc*" LABELS unit app)
# The UIState goldens, written as the pages' contract fixture.
vellomar_test_group(backend_test NAME app_uistate_contract
  FILTER "AppUIStateGolden*" LABELS unit app
  ENV "VELLOMAR_UISTATE_FIXTURES_OUT=${CMAKE_BINARY_DIR}/fixtures/uistate")
set_tests_properties(app_uistate_contract PROPERTIES FIXTURES_SETUP uistate_contract)

# The entry point: the real binary started twice under one set of folders
# (under the display that tools/test.sh provides).
add_dependencies(backend_test vellomar)
target_compile_definitions(backend_test PRIVATE VELLOMAR_BINARY="$<TARGET_FILE:vellomar>")
vellomar_test_group(backend_test NAME app_entry_multiproc
  FILTER "AppEntryMultiproc*" LABELS multiproc app x11 TIMEOUT 180)

# The groups of each part of the presentation, one file per part.
file(GLOB part_test_groups CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests_*.cmake)
foreach(groups ${part_test_groups})
  include(${groups})
endforeach()
