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
