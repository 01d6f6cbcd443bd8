import QtQuick
import Velmora

// The highlight behind a selected sidebar row: a dark well with a cyan inner
// shadow, an accent border and a soft accent glow. Placed behind the row's content
// (anchors.fill the row); draws nothing when not selected and never takes input,
// so the row's own handler gets clicks anywhere in its frame.
Item {
    id: well

    property bool isSelected: false
    readonly property real cornerRadius: 6

    visible: isSelected

    SoftGlow {
        anchors.fill: parent
        glowRadius: 4
        spread: 0
        cornerRadius: well.cornerRadius + glowRadius
        color: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.5)
    }

    Rectangle {
        anchors.fill: parent
        radius: well.cornerRadius
        color: AppPalette.backdrop
    }

    // Inner shadow: nested one-point rings fading inwards over five points.
    Repeater {
        model: 5
        Rectangle {
            required property int index
            anchors.fill: parent
            anchors.margins: index + 1
            radius: Math.max(0, well.cornerRadius - index - 1)
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(AppPalette.cyan.r, AppPalette.cyan.g, AppPalette.cyan.b,
                                  0.6 * Math.exp(-(index + 1) * (index + 1) / 8))
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: well.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: AppPalette.accent
    }
}
