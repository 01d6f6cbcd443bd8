import QtQuick
import Velmora

// One choice of the aspect-ratio pop-up: a check mark while chosen, its title,
// and the accent highlight under the pointer.
Item {
    id: entry

    property string text
    property bool checked: false
    signal chosen()

    implicitHeight: 24
    Accessible.role: Accessible.MenuItem
    Accessible.name: text

    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: entry.chosen()
    }

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: hover.hovered ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.22)
                             : "transparent"
    }
    SymbolIcon {
        x: 7
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        visible: entry.checked
        name: "checkmark"
        color: AppPalette.primaryText
        weight: 2.6
    }
    Text {
        x: 24
        width: parent.width - 30
        anchors.verticalCenter: parent.verticalCenter
        text: entry.text
        elide: Text.ElideRight
        color: AppPalette.primaryText
        font.family: AppPalette.bodyFont
        font.pixelSize: AppPalette.bodySize
    }
}
