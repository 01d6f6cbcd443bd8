import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A bordered button of the canvas rows: an optional symbol and a title, in the
// secondary colour unless the caller gives another.
Button {
    id: button

    property string symbol
    property color tint: AppPalette.secondaryText
    property string toolTip
    // Only the symbol shows; the title stays the accessible name and joins the tooltip.
    property bool iconOnly: false

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5
    font.family: AppPalette.bodyFont
    font.pixelSize: AppPalette.bodySize
    Accessible.name: text
    ToolTip.visible: hovered && (toolTip !== "" || iconOnly)
    ToolTip.delay: 600
    ToolTip.text: iconOnly ? (toolTip !== "" ? text + " — " + toolTip : text) : toolTip

    contentItem: Row {
        spacing: 6
        opacity: button.enabled ? 1 : 0.4
        SymbolIcon {
            visible: button.symbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: 15
            height: 15
            name: button.symbol
            color: button.tint
        }
        Text {
            visible: button.text !== "" && !(button.iconOnly && button.symbol !== "")
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: button.tint
        }
    }
    background: Rectangle {
        implicitHeight: 28
        radius: 6
        color: !button.enabled ? Qt.rgba(1, 1, 1, 0.03)
             : button.down ? Qt.rgba(1, 1, 1, 0.16)
             : button.hovered ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(1, 1, 1, 0.06)
        border.width: 1
        border.color: button.visualFocus ? AppPalette.accent : Qt.rgba(1, 1, 1, 0.1)
    }
}
