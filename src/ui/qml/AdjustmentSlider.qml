import QtQuick
import QtQuick.Controls.Basic
import Velmora

// One cell of the adjustments panel: the name and the value above a small slider.
Column {
    id: cell

    property string name
    property real from: 0
    property real to: 1
    property real value: 0
    // Whether the value is written with its sign ("%+.2f") or without ("%.2f").
    property bool signed: false
    readonly property alias slider: slider
    readonly property string valueText: format(value)

    signal moved(real value)

    width: 150
    spacing: 2

    function format(number) {
        const fixed = Math.abs(number) < 0.005 ? (0).toFixed(2) : number.toFixed(2)
        return signed && number >= -0.005 ? "+" + fixed.replace("-", "") : fixed
    }

    Item {
        width: parent.width
        height: nameText.implicitHeight
        Text {
            id: nameText
            anchors.left: parent.left
            text: cell.name
            color: AppPalette.secondaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.captionSize
        }
        EqualDigitsText {
            objectName: "value"
            anchors.right: parent.right
            text: cell.valueText
            color: AppPalette.tertiaryText
            font: Qt.font({ family: AppPalette.bodyFont, pixelSize: AppPalette.captionSize })
        }
    }

    Slider {
        id: slider
        objectName: "slider"
        width: parent.width
        height: 16
        padding: 0
        from: cell.from
        to: cell.to
        value: cell.value
        focusPolicy: Qt.TabFocus
        Accessible.name: cell.name
        onMoved: cell.moved(value)

        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 3
            radius: 1.5
            color: Qt.rgba(1, 1, 1, 0.15)
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 1.5
                color: AppPalette.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 12
            height: 12
            radius: 6
            color: slider.pressed ? "#D8F6F7" : "white"
            border.width: slider.visualFocus ? 2 : 0
            border.color: AppPalette.accent
        }
    }
}
