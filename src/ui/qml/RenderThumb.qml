import QtQuick
import QtQuick.Controls.Basic
import Velmora

// One render in the strip: its thumbnail, outlined in the accent colour when it is
// the one on the canvas, a check mark once saved, and on hover its name.
Item {
    id: thumb

    property var thumbnail
    property bool isShown: false
    property bool isSaved: false
    property string caption
    property string toolTip
    property bool hovering: hover.hovered

    signal clicked()
    signal contextMenuRequested(point position)

    // Width over height of the thumbnail: the frame is the fitted image's own.
    property real aspect: 1.5

    implicitWidth: Math.max(20, Math.round(76 * aspect))
    implicitHeight: 76
    width: implicitWidth
    height: implicitHeight

    ToolTip.visible: hovering && toolTip !== ""
    ToolTip.delay: 800
    ToolTip.text: toolTip

    ImageView {
        id: image
        objectName: "thumbnailImage"
        anchors.fill: parent
        image: thumb.thumbnail
        radius: 5
    }
    Rectangle {
        objectName: "outline"
        anchors.fill: parent
        radius: 5
        color: "transparent"
        border.width: thumb.isShown ? 2 : 1
        border.color: thumb.isShown ? AppPalette.accent : Qt.rgba(1, 1, 1, 0.12)
    }

    // Saved: a check mark in the accent colour on a dark disc.
    Rectangle {
        objectName: "savedMark"
        visible: thumb.isSaved
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 3
        width: 15
        height: 15
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.7)
        SymbolIcon {
            anchors.centerIn: parent
            width: 13
            height: 13
            name: "checkmark.circle.fill"
            color: AppPalette.accent
        }
    }

    Rectangle {
        objectName: "hoverCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        width: Math.min(captionText.implicitWidth + 12, parent.width - 8)
        height: captionText.implicitHeight + 6
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.75)
        opacity: thumb.hovering ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
        }
        Text {
            id: captionText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, thumb.width - 20)
            text: thumb.caption
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: "white"
            font.family: AppPalette.bodyFont
            font.pixelSize: 10
        }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    // A mouse area, not tap handlers: inside the strip's flickable list a click must
    // reach the thumbnail even though the list could take the press for a drag.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                thumb.contextMenuRequested(Qt.point(mouse.x, mouse.y))
            else
                thumb.clicked()
        }
    }
}
