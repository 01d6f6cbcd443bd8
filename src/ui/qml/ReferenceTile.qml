import QtQuick
import QtQuick.Controls.Basic
import Velmora

// One reference image: its preview with its number in the prompt (the photo is
// image 1) on a disc in the top-left corner, a remove button in the top-right
// corner while the pointer is over it, and the file's name as its tooltip.
Item {
    id: tile

    property url url
    property int number
    signal remove()

    readonly property bool hovering: hover.hovered
    readonly property real cornerRadius: 6
    readonly property string fileName: {
        const path = url.toString()
        return decodeURIComponent(path.substring(path.lastIndexOf("/") + 1))
    }

    implicitWidth: 72
    implicitHeight: 54
    Accessible.role: Accessible.Graphic
    Accessible.name: fileName
    ToolTip.visible: hovering && !removeButton.hovered
    ToolTip.delay: 600
    ToolTip.text: fileName

    HoverHandler {
        id: hover
    }

    FileThumbnail {
        anchors.fill: parent
        radius: tile.cornerRadius
        url: tile.url
    }
    Rectangle {
        anchors.fill: parent
        radius: tile.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.6)
    }

    Rectangle {
        objectName: "numberDisc"
        x: 3
        y: 3
        width: 16
        height: 16
        radius: 8
        color: AppPalette.accent
        Text {
            anchors.centerIn: parent
            text: tile.number
            color: AppPalette.backdrop
            font.family: AppPalette.bodyFont
            font.pixelSize: 10
            font.weight: Font.Bold
        }
    }

    AbstractButton {
        id: removeButton
        objectName: "removeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 2
        width: 16
        height: 16
        visible: tile.hovering
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        Accessible.name: "Remove"
        onClicked: tile.remove()

        // The two layers of the symbol: a dark disc and the white mark over it.
        contentItem: Item {
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(0, 0, 0, 0.7)
            }
            SymbolIcon {
                anchors.fill: parent
                name: "xmark.circle.fill"
                color: "white"
            }
        }
    }
}
