import QtQuick
import Velmora

// A line of the upscale output block: the name on the left in the secondary colour,
// the size on the right with digits of equal width.
Item {
    id: row

    property string name
    property string value

    implicitHeight: Math.max(nameText.implicitHeight, valueText.implicitHeight)

    Text {
        id: nameText
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.name
        color: AppPalette.secondaryText
        font.family: AppPalette.bodyFont
        font.pixelSize: AppPalette.bodySize
    }
    EqualDigitsText {
        id: valueText
        objectName: "value"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.value
        color: AppPalette.primaryText
    }
}
