import QtQuick
import Velmora

// A small indeterminate progress spinner: twelve spokes, the brightest one going round.
Item {
    id: spinner

    property color color: AppPalette.primaryText
    property bool running: visible

    implicitWidth: 16
    implicitHeight: 16

    Item {
        id: wheel
        anchors.fill: parent

        Repeater {
            model: 12
            Rectangle {
                required property int index
                x: wheel.width / 2 - width / 2
                y: 0
                width: Math.max(1.5, wheel.width / 10)
                height: wheel.height * 0.28
                radius: width / 2
                color: spinner.color
                opacity: 0.2 + 0.8 * (index / 11)
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: index * 30
                }
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running
        }
    }
}
