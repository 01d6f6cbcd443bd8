import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The bottom row for a render opened from the library without its photo: back to
// the start screen, the file, adjust and export.
Rectangle {
    id: bar

    property DisplayedRender displayed
    property bool showAdjust: false

    signal adjustToggled()
    signal exportRequested()

    implicitHeight: row.implicitHeight + 24
    color: AppPalette.panel

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 16

        BarButton {
            objectName: "backButton"
            text: "Back"
            symbol: "chevron.left"
            onClicked: bar.displayed.close()
        }

        Text {
            objectName: "savedFileName"
            visible: bar.displayed ? bar.displayed.isSaved : false
            Layout.fillWidth: true
            text: bar.displayed ? bar.displayed.savedFileName : ""
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: AppPalette.secondaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.calloutSize
        }
        BarButton {
            objectName: "showInFileManagerButton"
            visible: bar.displayed ? bar.displayed.isSaved : false
            text: "Show in File Manager"
            onClicked: bar.displayed.reveal()
        }
        Item {
            visible: bar.displayed ? !bar.displayed.isSaved : true
            Layout.fillWidth: true
        }

        AdjustButton {
            neutral: bar.displayed ? bar.displayed.isNeutral : true
            onClicked: bar.adjustToggled()
        }
        BarButton {
            objectName: "exportButton"
            text: "Export…"
            toolTip: "Export (Ctrl+E)"
            onClicked: bar.exportRequested()
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: bar.visible
        onActivated: bar.displayed.close()
    }
}
