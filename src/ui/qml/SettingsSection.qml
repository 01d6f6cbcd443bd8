import QtQuick
import QtQuick.Layouts
import Velmora

// A titled group of the settings form: its rows on one rounded panel.
ColumnLayout {
    id: section

    property string title
    default property alias rows: box.data

    spacing: 6

    Text {
        Layout.leftMargin: 4
        text: section.title
        color: AppPalette.secondaryText
        font.family: AppPalette.bodyFont
        font.pixelSize: AppPalette.bodySize
        font.weight: Font.DemiBold
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 24
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.04)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)

        ColumnLayout {
            id: box
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
        }
    }
}
