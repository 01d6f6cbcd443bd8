#pragma once

class ScreenGrabber;

// Runs the main window in the edit and upscale modes and writes their screens:
// the edit mode empty, with a starter applied, with three references and another
// aspect ratio, and with the aspect-ratio menu open; the upscale mode without a
// photo and with a 4032 × 3024 photo at 2× and at 4×. Expects the sample folders
// of prepareSampleEnvironment().
bool captureModes(ScreenGrabber &grabber);
