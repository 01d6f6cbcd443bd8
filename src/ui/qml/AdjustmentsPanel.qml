import QtQuick
import QtQuick.Layouts
import Velmora

// Tone and colour sliders for the displayed render, in two lines of four cells, lit
// from above by a glowing accent edge. Every move gives the render new adjustments.
Rectangle {
    id: panel

    property DisplayedRender displayed
    // Four cells of 150 and their gaps where the canvas is wide enough; narrower cells
    // where it is not, so that the whole panel stays in view.
    readonly property real cellWidth: Math.max(90, Math.min(150, (width - 32 - 3 * 22) / 4))

    implicitHeight: lines.implicitHeight + 24
    color: AppPalette.backdrop

    Column {
        id: lines
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.top: parent.top
        anchors.topMargin: 12
        spacing: 10

        Row {
            spacing: 22
            AdjustmentSlider {
                width: panel.cellWidth
                objectName: "exposureCell"
                name: "Brightness"
                from: -2
                to: 2
                signed: true
                value: panel.displayed ? panel.displayed.exposure : 0
                onMoved: v => panel.displayed.setAdjustment("exposure", v)
            }
            AdjustmentSlider {
                width: panel.cellWidth
                objectName: "contrastCell"
                name: "Contrast"
                from: 0.5
                to: 1.5
                value: panel.displayed ? panel.displayed.contrast : 1
                onMoved: v => panel.displayed.setAdjustment("contrast", v)
            }
            AdjustmentSlider {
                width: panel.cellWidth
                objectName: "gammaCell"
                name: "Gamma"
                from: 0.5
                to: 2
                value: panel.displayed ? panel.displayed.gamma : 1
                onMoved: v => panel.displayed.setAdjustment("gamma", v)
            }
            AdjustmentSlider {
                width: panel.cellWidth
                objectName: "saturationCell"
                name: "Saturation"
                from: 0
                to: 2
                value: panel.displayed ? panel.displayed.saturation : 1
                onMoved: v => panel.displayed.setAdjustment("saturation", v)
            }
        }
        Row {
            spacing: 22
            AdjustmentSlider {
                width: panel.cellWidth
                objectName: "vibranceCell"
                name: "Vibrance"
                from: -1
                to: 1
                signed: true
                value: panel.displayed ? panel.displayed.vibrance : 0
                onMoved: v => panel.displayed.setAdjustment("vibrance", v)
            }
            AdjustmentSlider {
                width: panel.cellWidth
                objectName: "temperatureCell"
                name: "Temperature"
                from: -1
                to: 1
                signed: true
                value: panel.displayed ? panel.displayed.temperature : 0
                onMoved: v => panel.displayed.setAdjustment("temperature", v)
            }
            AdjustmentSlider {
                width: panel.cellWidth
                objectName: "tintCell"
                name: "Tint"
                from: -1
                to: 1
                signed: true
                value: panel.displayed ? panel.displayed.tint : 0
                onMoved: v => panel.displayed.setAdjustment("tint", v)
            }
            Item {
                width: panel.cellWidth
                height: resetButton.implicitHeight
                anchors.verticalCenter: parent.verticalCenter
                SmallButton {
                    id: resetButton
                    objectName: "resetAdjustmentsButton"
                    anchors.right: parent.right
                    text: "Reset"
                    enabled: panel.displayed ? !panel.displayed.isNeutral : false
                    onClicked: panel.displayed.resetAdjustments()
                }
            }
        }
    }

    // The lit top edge: a thin accent line with its glow falling onto the panel.
    SoftGlow {
        x: 0
        y: 2
        width: parent.width
        height: 1
        glowRadius: 6
        spread: 0
        color: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.6)
        cornerRadius: glowRadius
    }
    Rectangle {
        objectName: "litEdge"
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: AppPalette.accent
        opacity: 0.5
    }
}
