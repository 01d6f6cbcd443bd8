import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The window's menu bar, on the panel colour.
MenuBar {
    id: bar

    delegate: MenuBarItem {
        id: item
        leftPadding: 12
        rightPadding: 12
        topPadding: 5
        bottomPadding: 5
        contentItem: Text {
            text: item.text.replace("&", "")
            color: AppPalette.primaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.bodySize
        }
        background: Rectangle {
            color: item.highlighted ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
            radius: 4
        }
    }

    background: Rectangle {
        implicitHeight: 28
        color: AppPalette.panel
    }
}
