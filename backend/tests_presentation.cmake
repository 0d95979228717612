# The presentation: window shapes, the transition flag, the window commands,
# the drag-out mark and the paste, on a fake window system, a fake window
# shell and a fake clock.
vellomar_test_group(backend_test NAME presentation
  FILTER "PresentationShapes*:PresentationCommands*:PresentationDragOut*:PresentationPaste*:PresentationTransition*"
  LABELS unit presentation)
