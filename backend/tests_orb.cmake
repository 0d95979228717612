# The orb window and the active notification, on fakes with a fake clock.
vellomar_test_group(backend_test NAME orb
  FILTER "Orb*:NotificationStore*" LABELS unit orb)
