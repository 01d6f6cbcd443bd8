import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A labelled on/off switch of the settings form, accent when on.
Switch {
    id: control

    leftPadding: 0
    spacing: 10
    font.family: AppPalette.bodyFont
    font.pixelSize: AppPalette.bodySize

    indicator: Rectangle {
        x: control.width - width
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 34
        implicitHeight: 20
        radius: 10
        color: control.checked ? AppPalette.accent : Qt.rgba(1, 1, 1, 0.15)
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            color: "white"
            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }
    }
    contentItem: Text {
        rightPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: AppPalette.primaryText
        verticalAlignment: Text.AlignVCenter
    }
}
