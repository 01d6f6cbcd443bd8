import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Velmora

// The built-in open panel, for desktops that offer no file dialog of their own: the
// folder's path always editable at the top (type a folder or a file and press
// Return), its sub-folders and photos below, in the window's dark colours.
Popup {
    id: panel

    // The folder shown; set before open().
    property url folder
    // What the list offers besides folders.
    property var nameFilters: ["*.jpg", "*.jpeg", "*.png", "*.heic", "*.heif", "*.tif", "*.tiff", "*.webp",
                               "*.gif", "*.bmp", "*.avif", "*.jxl"]
    signal fileChosen(url file)

    readonly property url selectedFile: files.currentItem && !files.currentItem.isFolder
                                        ? files.currentItem.fileUrl : ""

    modal: true
    focus: true
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.min(640, parent ? parent.width - 40 : 640)
    height: Math.min(480, parent ? parent.height - 40 : 480)
    padding: 16
    closePolicy: Popup.CloseOnEscape

    // Typing goes straight into the path, which starts selected.
    onOpened: {
        pathField.text = pathOf(folder)
        files.currentIndex = -1
        missing.visible = false
        pathField.forceActiveFocus()
        pathField.selectAll()
    }

    function pathOf(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.slice(7)) : text
    }

    function showFolder(url) {
        panel.folder = url
        pathField.text = pathOf(url)
        files.currentIndex = -1
        missing.visible = false
    }

    function choose(url) {
        panel.close()
        panel.fileChosen(url)
    }

    // A typed path: a folder is shown, a file is opened, anything else is reported.
    function goToTypedPath() {
        const typed = pathField.text.trim()
        const kind = OpenPanelFolder.kindOfPath(typed)
        if (kind === "folder")
            showFolder(OpenPanelFolder.urlOfPath(typed))
        else if (kind === "file")
            choose(OpenPanelFolder.urlOfPath(typed))
        else
            missing.visible = true
    }

    function activate(index) {
        const entry = files.itemAtIndex(index)
        if (!entry)
            return
        if (entry.isFolder)
            showFolder(entry.fileUrl)
        else
            choose(entry.fileUrl)
    }

    background: Rectangle {
        radius: 10
        color: "#1C1F26"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    contentItem: ColumnLayout {
        spacing: 10

        Text {
            text: "Open Photo"
            color: AppPalette.primaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.title3Size
            font.weight: Font.DemiBold
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            SmallButton {
                objectName: "openPanelUp"
                text: "Up"
                enabled: folderModel.parentFolder.toString() !== ""
                onClicked: panel.showFolder(folderModel.parentFolder)
            }
            TextField {
                id: pathField
                objectName: "openPanelPath"
                Layout.fillWidth: true
                color: AppPalette.primaryText
                selectionColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.35)
                selectedTextColor: AppPalette.primaryText
                placeholderText: "Folder or file"
                placeholderTextColor: AppPalette.tertiaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.bodySize
                leftPadding: 8
                background: Rectangle {
                    implicitHeight: 28
                    radius: 6
                    color: AppPalette.panel
                    border.width: 1
                    border.color: pathField.activeFocus ? AppPalette.accent : Qt.rgba(1, 1, 1, 0.14)
                }
                onAccepted: panel.goToTypedPath()
                onTextEdited: missing.visible = false
            }
        }

        Text {
            id: missing
            objectName: "openPanelMissing"
            visible: false
            text: "No folder or photo at this path."
            color: "#FF9F0A"
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.calloutSize
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 6
            color: AppPalette.panel
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.08)

            ListView {
                id: files
                objectName: "openPanelFiles"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                currentIndex: -1
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                keyNavigationEnabled: true
                Keys.onReturnPressed: panel.activate(currentIndex)
                Keys.onEnterPressed: panel.activate(currentIndex)

                model: FolderListModel {
                    id: folderModel
                    folder: panel.folder
                    nameFilters: panel.nameFilters
                    caseSensitive: false
                    showDirsFirst: true
                    showDotAndDotDot: false
                    showHidden: false
                    sortCaseSensitive: false
                }

                delegate: Rectangle {
                    id: entry
                    required property int index
                    required property string fileName
                    required property url fileUrl
                    required property bool fileIsDir
                    readonly property bool isFolder: fileIsDir

                    width: ListView.view.width
                    height: 28
                    radius: 5
                    color: ListView.isCurrentItem ? Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.22)
                         : hover.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"

                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 8
                        spacing: 8
                        SymbolIcon {
                            width: 16
                            height: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: entry.isFolder ? "folder" : "photo.on.rectangle.angled"
                            color: entry.isFolder ? AppPalette.accent : AppPalette.secondaryText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.fileName
                            color: AppPalette.primaryText
                            font.family: AppPalette.bodyFont
                            font.pixelSize: AppPalette.bodySize
                            elide: Text.ElideMiddle
                            width: entry.width - 48
                        }
                    }
                    HoverHandler { id: hover }
                    TapHandler {
                        onTapped: files.currentIndex = entry.index
                        onDoubleTapped: panel.activate(entry.index)
                    }
                }

                Text {
                    anchors.centerIn: parent
                    visible: files.count === 0 && folderModel.status === FolderListModel.Ready
                    text: "No photos in this folder"
                    color: AppPalette.secondaryText
                    font.family: AppPalette.bodyFont
                    font.pixelSize: AppPalette.bodySize
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            DialogButton {
                objectName: "openPanelCancel"
                text: "Cancel"
                onClicked: panel.close()
            }
            DialogButton {
                objectName: "openPanelOpen"
                text: "Open"
                enabled: panel.selectedFile.toString() !== ""
                opacity: enabled ? 1 : 0.4
                onClicked: panel.choose(panel.selectedFile)
            }
        }
    }
}
