import QtQuick
import Velmora

// A row of the edit sidebar: a symbol and a one-line text, in the accent colour and
// on the selection well while selected. A click anywhere in the row chooses it.
Item {
    id: row

    property string symbol
    property string text
    property bool isSelected: false
    signal chosen()

    readonly property color tint: isSelected ? AppPalette.accent : AppPalette.primaryText

    implicitHeight: label.implicitHeight + 16
    Accessible.role: Accessible.ListItem
    Accessible.name: text

    SelectionWell {
        anchors.fill: parent
        isSelected: row.isSelected
    }

    Row {
        id: label
        x: 10
        width: row.width - 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 7
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            name: row.symbol
            color: row.tint
            weight: 1.9
        }
        Text {
            objectName: "rowText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 23
            text: row.text
            color: row.tint
            elide: Text.ElideRight
            maximumLineCount: 1
            // A recent prompt may hold line breaks; the row shows one line of it.
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            font.family: AppPalette.bodyFont
            font.pixelSize: 14
            font.weight: Font.Medium
        }
    }

    TapHandler {
        onTapped: row.chosen()
    }
}
