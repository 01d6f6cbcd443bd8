import QtQuick
import QtQuick.Layouts
import Velmora

// A labelled row of the settings form: the label on the left, the value after it.
RowLayout {
    id: row

    property string label
    default property alias value: valueBox.data

    Layout.fillWidth: true
    spacing: 12

    Text {
        Layout.preferredWidth: 90
        text: row.label
        color: AppPalette.primaryText
        font.family: AppPalette.bodyFont
        font.pixelSize: AppPalette.bodySize
    }
    RowLayout {
        id: valueBox
        Layout.fillWidth: true
        spacing: 8
    }
}
