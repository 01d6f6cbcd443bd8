import QtQuick
import Velmora

// One line of text whose digits all take the width of the widest digit, so that
// figures keep their place as they change (the body font's own digits differ).
Row {
    id: line

    property string text
    property color color: AppPalette.primaryText
    property font font: Qt.font({ family: AppPalette.bodyFont, pixelSize: AppPalette.bodySize })

    readonly property real digitWidth: {
        let widest = 0
        for (let digit = 0; digit < 10; ++digit)
            widest = Math.max(widest, metrics.advanceWidth(String(digit)))
        return Math.ceil(widest)
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: line.font
    }

    Repeater {
        model: line.text.split("")
        Text {
            required property string modelData
            readonly property bool isDigit: modelData >= "0" && modelData <= "9"
            width: isDigit ? line.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: modelData
            color: line.color
            font: line.font
        }
    }
}
