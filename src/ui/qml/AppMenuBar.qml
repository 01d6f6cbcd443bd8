import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The window's menu bar, on the panel colour.
MenuBar {
    id: bar

    delegate: MenuBarItem {
        id: item
        // A menu closed with Escape while the pointer was on its title leaves the bar
        // thinking that menu is still up: the title stays lit and the next click only
        // "closes" it. Once the menu has gone, let the bar close it for itself.
        Connections {
            target: item.menu
            function onClosed() { Qt.callLater(item.settleAfterClose) }
        }
        function settleAfterClose() {
            if (item.highlighted && item.menu && !item.menu.visible && !bar.anyMenuOpen())
                item.triggered()
        }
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

    function anyMenuOpen() {
        for (let i = 0; i < count; ++i) {
            if (menuAt(i) && menuAt(i).visible)
                return true
        }
        return false
    }

    background: Rectangle {
        implicitHeight: 28
        color: AppPalette.panel
    }
}
