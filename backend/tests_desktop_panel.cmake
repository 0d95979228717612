# The desktop panel (place, drag, idle fade, click-through, hide) and the
# desktop icon layer, on fakes with a fake clock.
vellomar_test_group(backend_test NAME desktop_panel
  FILTER "DesktopPanel*" LABELS unit desktop-panel)
vellomar_test_group(backend_test NAME desktop_icons
  FILTER "DesktopIcons*:-DesktopIconsMultiproc*" LABELS unit desktop-icons)
# A shell start after a killed run that had hidden the icons.
vellomar_test_group(backend_test NAME desktop_icons_multiproc
  FILTER "DesktopIconsMultiproc*" LABELS multiproc desktop-icons)
