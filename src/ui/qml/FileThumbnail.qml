import QtQuick
import Velmora

// The preview of an image file, filling the item (the overflow cut off) over the
// quaternary fill, which is all there is until the thumbnail arrives or when the
// file has none.
Item {
    id: thumbnail

    property url url
    property real radius: 0
    readonly property bool hasImage: image.hasImage

    // Only drawn while there is no picture over it: tiles scroll by the dozen.
    Rectangle {
        anchors.fill: parent
        visible: !image.hasImage
        radius: thumbnail.radius
        color: AppPalette.quaternaryFill
    }

    ThumbnailImage {
        id: image
        anchors.fill: parent
        url: thumbnail.url
        radius: thumbnail.radius
    }
}
