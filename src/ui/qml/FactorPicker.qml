import QtQuick
import Velmora

// A segmented control: one segment per factor, equally wide, the chosen one raised.
// A factor that is none of the segments raises none.
Rectangle {
    id: picker

    property var factors: []
    property real factor: 0
    // How a factor is written on its segment.
    property var titleOf: value => String(value)
    signal activated(real factor)

    implicitWidth: 240
    implicitHeight: 24
    radius: 6
    color: Qt.rgba(1, 1, 1, 0.06)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Factor"

    Row {
        id: segments
        anchors.fill: parent
        anchors.margins: 2

        Repeater {
            model: picker.factors
            Item {
                id: segment
                required property real modelData
                required property int index
                readonly property bool isSelected: modelData === picker.factor
                objectName: "segment-" + picker.titleOf(modelData)
                width: segments.width / Math.max(1, picker.factors.length)
                height: segments.height
                Accessible.role: Accessible.PageTab
                Accessible.name: label.text

                // The dividers between unselected neighbours.
                Rectangle {
                    x: 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: parent.height - 8
                    visible: segment.index > 0 && !segment.isSelected
                             && picker.factors[segment.index - 1] !== picker.factor
                    color: Qt.rgba(1, 1, 1, 0.1)
                }
                Rectangle {
                    anchors.fill: parent
                    visible: segment.isSelected
                    radius: 4
                    color: Qt.rgba(1, 1, 1, 0.2)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.06)
                }
                Rectangle {
                    anchors.fill: parent
                    visible: hover.hovered && !segment.isSelected
                    radius: 4
                    color: Qt.rgba(1, 1, 1, 0.05)
                }
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: picker.titleOf(segment.modelData)
                    color: AppPalette.primaryText
                    font.family: AppPalette.bodyFont
                    font.pixelSize: AppPalette.bodySize
                    font.weight: segment.isSelected ? Font.DemiBold : Font.Normal
                }
                HoverHandler {
                    id: hover
                }
                TapHandler {
                    onTapped: picker.activated(segment.modelData)
                }
            }
        }
    }
}
