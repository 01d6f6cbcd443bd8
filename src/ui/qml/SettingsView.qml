import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Velmora

// The settings form: the account ID for support, the update preferences and where
// renders are saved.
Item {
    id: view

    property RenderLibrary library: Library
    property UpdaterService updater: Updater
    // The signed-in user's identifier; empty while nobody is signed in.
    property string accountID: Account.uid
    property bool copied: false

    readonly property bool signedIn: accountID !== ""
    // Re-read once a minute so "Last checked 5 minutes ago" keeps telling the truth.
    property int clockTick: 0

    implicitWidth: 520
    implicitHeight: form.implicitHeight + 8

    Timer {
        interval: 60000
        repeat: true
        running: view.visible
        onTriggered: view.clockTick++
    }

    // Each copy returns the title to "Copy" 1.5 s after its own click.
    Component {
        id: copiedReset
        Timer {
            interval: 1500
            running: true
            onTriggered: {
                view.copied = false
                destroy()
            }
        }
    }

    FolderDialog {
        id: folderDialog
        title: "Choose a folder for renders"
        currentFolder: view.library ? view.library.folderURL : ""
        onAccepted: view.library.chooseFolder(selectedFolder)
    }

    ColumnLayout {
        id: form
        width: 520
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 22

        SettingsSection {
            objectName: "accountSection"
            Layout.fillWidth: true
            title: "Account"

            SettingsRow {
                label: "Account ID"
                TextEdit {
                    objectName: "accountID"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    text: view.signedIn ? view.accountID : "—"
                    color: AppPalette.secondaryText
                    selectionColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.4)
                    font.family: "monospace"
                    font.pixelSize: AppPalette.bodySize
                    wrapMode: TextEdit.NoWrap
                    clip: true
                }
                SmallButton {
                    objectName: "copyButton"
                    text: view.copied ? "Copied" : "Copy"
                    enabled: view.signedIn
                    onClicked: {
                        SettingsSupport.copyText(view.accountID)
                        view.copied = true
                        copiedReset.createObject(view)
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Include this ID when contacting support. It isn't linked to your name or email."
                color: AppPalette.secondaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.calloutSize
            }
            SmallButton {
                objectName: "emailSupportButton"
                text: "Email Support…"
                enabled: view.signedIn
                onClicked: {
                    if (view.signedIn)
                        SettingsSupport.openLink(SettingsSupport.supportMail(view.accountID))
                }
            }
        }

        SettingsSection {
            objectName: "updatesSection"
            Layout.fillWidth: true
            title: "Updates"

            SettingsSwitch {
                objectName: "automaticUpdatesSwitch"
                Layout.fillWidth: true
                text: "Check for updates automatically"
                checked: view.updater ? view.updater.automaticallyChecks : false
                onToggled: view.updater.automaticallyChecks = checked
            }
            RowLayout {
                spacing: 10
                SmallButton {
                    objectName: "checkNowButton"
                    text: "Check Now"
                    enabled: view.updater ? view.updater.canCheck : false
                    onClicked: view.updater.checkForUpdates()
                }
                Text {
                    objectName: "lastChecked"
                    readonly property string when: {
                        void view.clockTick
                        void (view.updater ? view.updater.lastCheckDate : undefined)
                        return view.updater ? view.updater.lastCheckedText() : ""
                    }
                    visible: when !== ""
                    text: "Last checked " + when
                    color: AppPalette.secondaryText
                    font.family: AppPalette.bodyFont
                    font.pixelSize: AppPalette.captionSize
                }
            }
            Text {
                objectName: "versionText"
                text: SettingsSupport.versionText
                color: AppPalette.tertiaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.captionSize
            }
        }

        SettingsSection {
            objectName: "rendersSection"
            Layout.fillWidth: true
            title: "Renders"

            SettingsSwitch {
                objectName: "autoSaveSwitch"
                Layout.fillWidth: true
                text: "Save every render automatically"
                checked: view.library ? view.library.autoSave : false
                onToggled: view.library.autoSave = checked
            }
            SettingsRow {
                label: "Folder"
                Text {
                    id: folderPath
                    objectName: "folderPath"
                    Layout.fillWidth: true
                    text: view.library ? SettingsSupport.abbreviatedPath(view.library.folderURL) : ""
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    color: AppPalette.secondaryText
                    font.family: AppPalette.bodyFont
                    font.pixelSize: AppPalette.bodySize
                    ToolTip.visible: pathHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: view.library ? view.library.folderURL.toString().replace(/^file:\/\//, "") : ""
                    HoverHandler { id: pathHover }
                }
                ToolbarButton {
                    objectName: "revealFolderButton"
                    text: "Show in File Manager"
                    symbol: "folder"
                    toolTip: "Show in File Manager"
                    onClicked: view.library.revealFolder()
                }
                SmallButton {
                    objectName: "chooseFolderButton"
                    text: "Choose…"
                    onClicked: folderDialog.open()
                }
                SmallButton {
                    objectName: "resetFolderButton"
                    text: "Reset"
                    enabled: view.library ? !view.library.usingDefaultFolder : false
                    onClicked: view.library.resetFolder()
                }
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Files are named photo-sky-size.png. Renders you don't save are kept only until you open another photo."
                color: AppPalette.secondaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.captionSize
            }
        }
    }
}
