import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// "Discard unsaved renders?": shown while `shown` is true. The destructive button
// emits `discard`; "Cancel", Escape or any other way of closing emits `dismissed`.
Dialog {
    id: dialog

    property bool shown: false
    property string message
    property string destructiveText

    signal discard()
    signal dismissed()

    property bool discarding: false

    title: "Discard unsaved renders?"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 380
    padding: 20
    topPadding: 8
    closePolicy: Popup.CloseOnEscape

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: {
        if (!discarding)
            dismissed()
        discarding = false
    }

    background: Rectangle {
        radius: 12
        color: "#1C1F26"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    header: Label {
        text: dialog.title
        topPadding: 20
        leftPadding: 20
        rightPadding: 20
        font.family: AppPalette.bodyFont
        font.pixelSize: AppPalette.title3Size
        font.weight: Font.DemiBold
        color: AppPalette.primaryText
        wrapMode: Text.WordWrap
    }

    contentItem: Label {
        text: dialog.message
        wrapMode: Text.WordWrap
        font.family: AppPalette.bodyFont
        font.pixelSize: AppPalette.bodySize
        color: AppPalette.secondaryText
        lineHeight: 1.15
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 20
        RowLayout {
            id: buttons
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            spacing: 10
            Item { Layout.fillWidth: true }
            DialogButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "destructiveButton"
                text: dialog.destructiveText
                destructive: true
                onClicked: {
                    dialog.discarding = true
                    dialog.discard()
                    dialog.close()
                }
            }
        }
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }
}
