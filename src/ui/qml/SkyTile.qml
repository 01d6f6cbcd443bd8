import QtQuick
import Velmora

// A sky of the catalogue, shown by its image file's thumbnail.
GridTile {
    id: tile

    property string skyID
    property url previewURL
    property string name

    toolTip: name

    FileThumbnail {
        anchors.fill: parent
        url: tile.previewURL
        radius: tile.cornerRadius
    }
}
