import QtQuick
import QtQuick.Window
import Velmora

// The canvas's control bar on its own, fed with a phase the editor has not reached.
Window {
    id: gallery

    property var phase
    property bool withRender: false

    width: 1000
    height: 120
    visible: true
    color: AppPalette.backdrop
    title: "Velmora control bar"

    DisplayedRender {
        id: galleryRender
        editor: Editor
    }

    ControlBar {
        objectName: "galleryControlBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        model: Editor
        displayed: galleryRender
        phase: gallery.phase !== undefined ? gallery.phase : Editor.phase
    }
}
