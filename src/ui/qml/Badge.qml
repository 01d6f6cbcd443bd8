import QtQuick
import Velmora

// A small text label on a dark capsule, outlined in its own colour.
Rectangle {
    id: badge

    property string text
    property color style: AppPalette.accent

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 14
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.55)
    border.width: 1
    border.color: style

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: badge.style
        font.family: AppPalette.bodyFont
        font.pixelSize: 13
        font.weight: Font.Medium
    }
}
