import QtQuick
import Velmora

// One sky category in the sidebar: its symbol and name, in the accent colour and
// on the selection well while selected. A tap anywhere in the row chooses it.
Item {
    id: row

    property string categoryID
    property string name
    property string symbol
    property bool isSelected: false
    signal chosen(string categoryID)

    readonly property color tint: isSelected ? AppPalette.accent : AppPalette.primaryText

    implicitHeight: label.implicitHeight + 22
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    SelectionWell {
        anchors.fill: parent
        isSelected: row.isSelected
    }

    Row {
        id: label
        x: 10
        width: row.width - 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            name: row.symbol
            color: row.tint
            weight: 1.9
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 26
            text: row.name
            color: row.tint
            elide: Text.ElideRight
            font.family: AppPalette.bodyFont
            font.pixelSize: 15
            font.weight: Font.Medium
        }
    }

    TapHandler {
        onTapped: row.chosen(row.categoryID)
    }
}
