import QtQuick
import Velmora

// A file of the start screen's recent lists: its preview with a one-line caption.
Column {
    id: tile

    property url url
    property string caption
    signal clicked()
    signal contextMenuRequested(point position)

    spacing: 5

    Item {
        width: 150
        height: 100

        FileThumbnail {
            anchors.fill: parent
            url: tile.url
            radius: 8
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: tile.clicked()
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: eventPoint => tile.contextMenuRequested(eventPoint.position)
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }

    Text {
        width: 150
        text: tile.caption
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignLeft
        color: AppPalette.secondaryText
        font.family: AppPalette.bodyFont
        font.pixelSize: 11
    }
}
