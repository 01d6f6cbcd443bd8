import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The tile that adds reference images: a plus (with "Add" under it while there are
// none yet) on a dark tile with a dashed accent outline, all in full accent while
// files are dragged over the strip.
AbstractButton {
    id: button

    property bool targeted: false
    property bool showsCaption: true
    property string toolTip

    readonly property color tint: targeted ? AppPalette.accent : AppPalette.secondaryText

    implicitWidth: 72
    implicitHeight: 54
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    text: "Add"
    Accessible.name: toolTip
    ToolTip.visible: hovered && toolTip !== ""
    ToolTip.delay: 600
    ToolTip.text: toolTip

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon {
                objectName: "plusIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 16
                height: 16
                name: "plus"
                color: button.tint
                weight: 2.8
            }
            Text {
                objectName: "caption"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: button.showsCaption
                text: button.showsCaption ? "Add" : ""
                color: button.tint
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.smallestCaptionSize
            }
        }
    }
    background: Rectangle {
        radius: 6
        color: AppPalette.backdrop
        DashedOutline {
            objectName: "dashedOutline"
            anchors.fill: parent
            radius: 6
            lineWidth: 1
            dash: 4
            gap: 3
            color: button.targeted ? AppPalette.accent
                                   : Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.35)
        }
    }
}
