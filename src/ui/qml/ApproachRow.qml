import QtQuick
import Velmora

// One upscaling approach in the sidebar: its symbol and title (in the accent colour
// while selected) over its subtitle, on the selection well while selected. A click
// anywhere in the row chooses it.
Item {
    id: row

    property string symbol
    property string title
    property string subtitle
    property bool isSelected: false
    signal chosen()

    readonly property color tint: isSelected ? AppPalette.accent : AppPalette.primaryText

    implicitHeight: stack.implicitHeight + 16
    Accessible.role: Accessible.ListItem
    Accessible.name: title

    SelectionWell {
        anchors.fill: parent
        isSelected: row.isSelected
    }

    Column {
        id: stack
        x: 10
        y: 8
        width: row.width - 20
        spacing: 2

        Row {
            width: parent.width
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
                objectName: "approachTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 23
                text: row.title
                color: row.tint
                elide: Text.ElideRight
                font.family: AppPalette.bodyFont
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }
        Text {
            width: parent.width
            text: row.subtitle
            wrapMode: Text.Wrap
            color: AppPalette.secondaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.captionSize
        }
    }

    TapHandler {
        onTapped: row.chosen()
    }
}
