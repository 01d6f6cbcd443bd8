import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A 2:1 tile of the sky grid: rounded content, an accent border while selected,
// a tooltip, and a tap that chooses it.
Item {
    id: tile

    property bool isSelected: false
    property string toolTip
    default property alias content: frame.data
    signal tapped()

    readonly property real cornerRadius: 8

    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: tile.tapped()
    }
    ToolTip.visible: hover.hovered && toolTip !== ""
    ToolTip.delay: 600
    ToolTip.text: toolTip
    Accessible.role: Accessible.Button
    Accessible.name: toolTip

    Item {
        id: frame
        anchors.fill: parent
    }

    // The selection border; nothing is drawn for the others.
    Rectangle {
        anchors.fill: parent
        visible: tile.isSelected
        radius: tile.cornerRadius
        color: "transparent"
        border.width: 3
        border.color: AppPalette.accent
    }
}
