import QtQuick
import Velmora

// The preview of an image file, filling the item (the overflow cut off) over the
// quaternary fill, which is all there is until the thumbnail arrives or when the
// file has none.
Rectangle {
    id: thumbnail

    property url url

    color: AppPalette.quaternaryFill

    ThumbnailImage {
        anchors.fill: parent
        url: thumbnail.url
        radius: thumbnail.radius
        fillMode: ImageView.Fill
    }
}
