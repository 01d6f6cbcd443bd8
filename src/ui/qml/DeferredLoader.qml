import QtQuick
import Velmora

// Makes what the main window's first frame does not show after that frame, a little
// at a time between frames; at once while it is `needed` on screen, or when asked
// for through ensureItem(). Where no launch is held it is made with its parent.
Loader {
    id: loader

    // Bind to the condition that puts the item on screen.
    property bool needed: false
    property bool asked: false

    active: needed || asked || LaunchState.firstFrameShown
    asynchronous: LaunchState.makesLaterInBackground && !needed && !asked

    // The item, made now if it is not yet (finishing a load in progress).
    function ensureItem() {
        asked = true
        return item
    }
}
