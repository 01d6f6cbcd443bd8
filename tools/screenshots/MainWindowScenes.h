#pragma once

#include <QString>

class ScreenGrabber;

// Runs the application's main window with a generated photo and writes its
// screens: the start screen fresh and with recent files, the sky mode with the
// photo and with a draft, a failed photo, and the discard confirmation. Expects
// the sample home and resource folders set up by prepareSampleEnvironment().
bool captureMainWindow(ScreenGrabber &grabber);

// Points HOME, the XDG folders and VELMORA_RESOURCES at a fresh folder so that
// nothing of the user's own files or settings shows. The resource folder holds
// the real segmentation model description and, where the build has them, the
// bundled skies and texture; generated stand-ins otherwise. Call before the
// QGuiApplication exists.
bool prepareSampleEnvironment(const QString &folder);
