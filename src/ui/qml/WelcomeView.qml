import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The start screen: a place to drop or open a photo, and the photos opened and
// renders saved lately. Dropping itself is handled by the canvas around it.
Item {
    id: welcome

    // Entries with url and caption.
    property var recentPhotos: []
    property var recentRenders: []

    signal openRequested()
    signal photoChosen(int index)
    signal renderChosen(int index)
    signal revealRenderRequested(int index)

    // At most 900 wide with its 40-point padding, centred, from the top.
    readonly property real frameWidth: Math.min(900, width)

    Column {
        id: stack
        x: (welcome.width - welcome.frameWidth) / 2 + 40
        y: 40
        width: Math.max(0, welcome.frameWidth - 80)
        spacing: 28

        Item {
            id: dropArea
            width: parent.width
            height: dropContent.implicitHeight + 88

            DashedOutline {
                anchors.fill: parent
                radius: 14
                lineWidth: 1.5
                dash: 8
                gap: 6
                color: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.35)
            }

            Column {
                id: dropContent
                anchors.centerIn: parent
                spacing: 12

                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 52
                    height: 52
                    name: "photo.on.rectangle.angled"
                    color: AppPalette.accent
                    weight: 1.6
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Drop a Photo Here"
                    color: AppPalette.primaryText
                    font.family: AppPalette.bodyFont
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
                DialogButton {
                    objectName: "openPhotoButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Open Photo…"
                    onClicked: welcome.openRequested()
                }
            }
        }

        RecentSection {
            objectName: "recentPhotos"
            visible: welcome.recentPhotos.length > 0
            width: parent.width
            title: "Recent Photos"
            entries: welcome.recentPhotos
            onChosen: index => welcome.photoChosen(index)
        }

        RecentSection {
            objectName: "recentRenders"
            visible: welcome.recentRenders.length > 0
            width: parent.width
            title: "Recent Renders"
            entries: welcome.recentRenders
            onChosen: index => welcome.renderChosen(index)
            onContextMenuRequested: (index, tile, position) => {
                renderMenu.renderIndex = index
                renderMenu.popup(tile, position)
            }
        }
    }

    Menu {
        id: renderMenu
        property int renderIndex: -1
        MenuItem {
            text: "Show in File Manager"
            onTriggered: welcome.revealRenderRequested(renderMenu.renderIndex)
        }
    }
}
