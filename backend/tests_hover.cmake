# The pointer poll: its rules, the orb's hover, drag, tuck and peek, and the
# panel process's collapse and idle switch, on fakes and a fake clock.
vellomar_test_group(backend_test NAME hover FILTER "Hover*" LABELS unit hover)
