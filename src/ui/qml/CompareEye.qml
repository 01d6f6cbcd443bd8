import QtQuick
import QtQuick.Controls.Basic
import Velmora

// Held down, shows the original photo over the render.
Rectangle {
    id: eye

    property bool isComparing: false
    // Pressed (true) and released (false); the owner of isComparing sets it.
    signal comparingRequested(bool on)

    width: 32
    height: 32
    radius: 16
    color: Qt.rgba(0, 0, 0, 0.55)
    border.width: 1
    border.color: isComparing ? "white" : AppPalette.accent
    Accessible.role: Accessible.Button
    Accessible.name: "Compare with the original"
    ToolTip.visible: area.containsMouse && !area.pressed
    ToolTip.delay: 600
    ToolTip.text: "Hold to see the original (or hold \\)"

    SymbolIcon {
        anchors.centerIn: parent
        width: 16
        height: 16
        name: eye.isComparing ? "eye.slash" : "eye"
        color: eye.isComparing ? "white" : AppPalette.accent
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onPressed: eye.comparingRequested(true)
        onPositionChanged: if (pressed) eye.comparingRequested(true)
        onReleased: eye.comparingRequested(false)
        onCanceled: eye.comparingRequested(false)
    }
}
