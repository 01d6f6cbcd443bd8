import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A push button of the confirmation dialogs; the destructive one reads red.
Button {
    id: button

    property bool destructive: false

    hoverEnabled: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 7
    bottomPadding: 7
    font.family: AppPalette.bodyFont
    font.pixelSize: AppPalette.bodySize
    font.weight: Font.Medium

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.destructive ? "#FF453A" : AppPalette.primaryText
        horizontalAlignment: Text.AlignHCenter
    }
    background: Rectangle {
        radius: 7
        color: button.down ? Qt.rgba(1, 1, 1, 0.2) : button.hovered ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(1, 1, 1, 0.09)
        border.width: button.activeFocus ? 1 : 0
        border.color: AppPalette.accent
    }
}
