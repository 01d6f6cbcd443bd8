#!/bin/sh
# Runs a command on an X display with OpenGL, so that shader effects really draw:
# the current display when there is one, otherwise a private Xvfb.
QT_QPA_PLATFORM=xcb
export QT_QPA_PLATFORM
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1200x24" "$@"
