import QtQuick
import Velmora

// The lettering at the top of the sidebar.
Rectangle {
    implicitHeight: title.implicitHeight
    color: AppPalette.panel

    Text {
        id: title
        width: parent.width
        leftPadding: 18
        rightPadding: 18
        topPadding: 10
        bottomPadding: 12
        text: "VELMORA"
        color: AppPalette.accent
        font.family: AppPalette.titleFont
        font.pixelSize: 18
        font.letterSpacing: 2
        horizontalAlignment: Text.AlignLeft
    }
}
