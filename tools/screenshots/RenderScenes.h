#pragma once

class ScreenGrabber;

// Writes the screens of the canvas after a render: the control bar in each mode and
// phase, the instructions row, the render strip, the adjustments panel, the held
// compare, the saved-render bar, the settings window signed in and out, and each
// update dialog. Expects the sample folders of prepareSampleEnvironment().
bool captureRenderScenes(ScreenGrabber &grabber);
