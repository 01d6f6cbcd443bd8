import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A toolbar button that shows its symbol; its text is its accessible name.
ToolButton {
    id: button

    property string symbol
    property string toolTip

    display: AbstractButton.IconOnly
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: 6
    Accessible.name: text
    ToolTip.visible: hovered && toolTip !== ""
    ToolTip.delay: 600
    ToolTip.text: toolTip

    contentItem: Item {
        implicitWidth: 20
        implicitHeight: 20
        SymbolIcon {
            anchors.centerIn: parent
            width: 18
            height: 18
            name: button.symbol
            color: button.enabled ? AppPalette.primaryText : AppPalette.tertiaryText
        }
    }
    background: Rectangle {
        implicitWidth: 32
        implicitHeight: 32
        radius: 7
        color: button.down ? Qt.rgba(1, 1, 1, 0.14) : button.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
    }
}
