import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// The result of an update check: up to date, a newer version with its notes and a
// way to its download page, or a check that failed. Filled from the updater's
// result by show(); a test or a screenshot may set the fields itself.
Dialog {
    id: dialog

    property int outcome: UpdaterService.Outcome.none
    property string currentVersion
    property string availableVersion
    property string releaseNotes
    property bool updateRequired: false
    property string failureMessage

    signal downloadRequested()

    readonly property bool offersUpdate: outcome === UpdaterService.Outcome.updateAvailable

    modal: true
    anchors.centerIn: Overlay.overlay
    width: 420
    padding: 20
    topPadding: 8
    closePolicy: Popup.CloseOnEscape
    title: offersUpdate ? "A new version of Velmora is available"
         : outcome === UpdaterService.Outcome.upToDate ? "You're up to date"
         : "Update check failed"

    // Takes the updater's latest result and opens.
    function show(updater) {
        outcome = updater.outcome
        currentVersion = updater.currentVersion
        availableVersion = updater.availableVersion
        releaseNotes = updater.releaseNotes
        updateRequired = updater.updateRequired
        failureMessage = updater.failureMessage
        open()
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

    contentItem: ColumnLayout {
        spacing: 10
        Label {
            objectName: "updateMessage"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.bodySize
            color: AppPalette.secondaryText
            text: dialog.offersUpdate
                  ? "Velmora " + dialog.availableVersion + " is available — you have " + dialog.currentVersion + "."
                    + (dialog.updateRequired ? " This version is no longer supported; please update." : "")
                  : dialog.outcome === UpdaterService.Outcome.upToDate
                    ? "Velmora " + dialog.currentVersion + " is the newest version available."
                    : dialog.failureMessage
        }
        ScrollView {
            objectName: "releaseNotes"
            visible: dialog.offersUpdate && dialog.releaseNotes !== ""
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(notes.implicitHeight + 16, 180)
            background: Rectangle {
                radius: 6
                color: Qt.rgba(0, 0, 0, 0.25)
            }
            Label {
                id: notes
                width: dialog.availableWidth - 16
                padding: 8
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: dialog.releaseNotes
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.calloutSize
                color: AppPalette.primaryText
            }
        }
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
                objectName: "closeButton"
                text: dialog.offersUpdate ? "Later" : "OK"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "downloadButton"
                visible: dialog.offersUpdate
                text: "Download…"
                onClicked: {
                    dialog.downloadRequested()
                    dialog.close()
                }
            }
        }
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }
}
