# CTest groups of the running program's process wiring (included by
# backend/tests.cmake).
vellomar_test_group(backend_test NAME process_wiring
  FILTER "ProcessWiring*:-ProcessWiringMultiproc*" LABELS unit wiring)
# The request rules the panel serves by, as tables.
vellomar_test_group(panel_test NAME panel_protocol_rules
  FILTER "PanelRequest.DedupeTable:PanelRequest.FreshRequestAtPanelStart:PanelServe.DispatchTable:PanelPresence.FreshnessTable"
  LABELS unit panel-protocol)
# Real processes of the program: panels started for a request, killed,
# kept and left without a shell. The panels look for a shell window on the
# display, so these and the other tests that run a real shell take turns.
vellomar_test_group(backend_test NAME panel_protocol_multiproc
  FILTER "ProcessWiringMultiproc*" LABELS multiproc panel-protocol x11 wiring TIMEOUT 240)
set_tests_properties(panel_protocol_multiproc PROPERTIES RESOURCE_LOCK vellomar_shell_window)
# The probe keeps the stand-in for the shell's window.
add_dependencies(backend_test vellomar_panel_probe)
target_compile_definitions(backend_test PRIVATE VELLOMAR_PANEL_PROBE="$<TARGET_FILE:vellomar_panel_probe>")
if(TEST app_entry_multiproc)
  set_tests_properties(app_entry_multiproc PROPERTIES RESOURCE_LOCK vellomar_shell_window)
endif()
