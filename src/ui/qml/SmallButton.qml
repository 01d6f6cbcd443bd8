import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A push button at the small control size, for secondary actions beside a field.
Button {
    id: button

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    leftPadding: 9
    rightPadding: 9
    topPadding: 3
    bottomPadding: 3
    font.family: AppPalette.bodyFont
    font.pixelSize: 11
    font.weight: Font.Medium

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.enabled ? AppPalette.primaryText : AppPalette.tertiaryText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 20
        radius: 5
        color: !button.enabled ? Qt.rgba(1, 1, 1, 0.05)
             : button.down ? Qt.rgba(1, 1, 1, 0.2)
             : button.hovered ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(1, 1, 1, 0.09)
        border.width: button.visualFocus ? 1 : 0
        border.color: AppPalette.accent
    }
}
