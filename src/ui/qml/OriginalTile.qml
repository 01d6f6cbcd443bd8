import QtQuick
import Velmora

// The first tile of the sky grid: keep the photo's own sky.
GridTile {
    toolTip: "No sky (original)"

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: AppPalette.quaternaryFill
    }
    SymbolIcon {
        anchors.centerIn: parent
        width: AppPalette.titleSize + 4
        height: width
        name: "slash.circle"
        color: AppPalette.tertiaryText
    }
}
