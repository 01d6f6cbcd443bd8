import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The window's menu bar, on the panel colour.
MenuBar {
    id: bar

    // A menu closed with Escape must leave the bar as a click on its title would:
    // otherwise, with the pointer still on the title, the bar keeps the menu's
    // title lit and takes the next click on it for a close.
    function closeFromKeyboard(menu) {
        if (!menu.visible)
            return
        for (let i = 0; i < count; ++i) {
            const title = itemAt(i)
            if (title && title.menu === menu) {
                title.triggered()
                title.highlighted = false
                break
            }
        }
        if (menu.visible)
            menu.close()
    }

    Component.onCompleted: {
        for (let i = 0; i < menus.length; ++i) {
            const menu = menus[i]
            if (menu.escaped)
                menu.escaped.connect(() => bar.closeFromKeyboard(menu))
        }
    }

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
            color: item.highlighted || (item.menu && item.menu.visible) ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
            radius: 4
        }
    }

    background: Rectangle {
        implicitHeight: 28
        color: AppPalette.panel
    }
}
