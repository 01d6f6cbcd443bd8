import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A menu of the menu bar, dark, with each item's shortcut on its right.
Menu {
    id: menu

    implicitWidth: 260
    topPadding: 5
    bottomPadding: 5

    background: Rectangle {
        implicitWidth: 240
        radius: 8
        color: "#1C1F26"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    delegate: MenuItem {
        id: item

        implicitHeight: 28
        leftPadding: 12
        rightPadding: 12

        contentItem: Item {
            implicitWidth: label.implicitWidth + shortcutLabel.implicitWidth + 32
            Text {
                id: label
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: item.text.replace("&", "")
                color: item.enabled ? AppPalette.primaryText : AppPalette.tertiaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.bodySize
            }
            Text {
                id: shortcutLabel
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: item.action && item.action.shortcut ? item.action.shortcut.toString() : ""
                color: item.enabled ? AppPalette.secondaryText : AppPalette.tertiaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.bodySize
            }
        }
        background: Rectangle {
            x: 5
            width: item.width - 10
            radius: 5
            color: item.highlighted && item.enabled ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g,
                                                              AppPalette.accent.b, 0.22) : "transparent"
        }
    }
}
