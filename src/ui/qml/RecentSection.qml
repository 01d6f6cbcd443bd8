import QtQuick
import Velmora

// A titled row of recent files that scrolls sideways.
Column {
    id: section

    property string title
    // Entries with url and caption.
    property var entries: []
    property Component contextMenu: null
    signal chosen(int index)
    signal contextMenuRequested(int index, Item tile, point position)

    spacing: 10

    Text {
        text: section.title
        color: AppPalette.secondaryText
        font.family: AppPalette.bodyFont
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    FontMetrics {
        id: captionMetrics
        font.family: AppPalette.bodyFont
        font.pixelSize: 11
    }

    ListView {
        objectName: "tiles"
        width: section.width
        // A tile: the 100-point preview, 5 of spacing and one line of caption.
        height: 105 + Math.ceil(captionMetrics.height)
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: section.entries
        delegate: RecentTile {
            required property var modelData
            required property int index
            url: modelData.url
            caption: modelData.caption
            onClicked: section.chosen(index)
            onContextMenuRequested: position => section.contextMenuRequested(index, this, position)
        }
    }
}
