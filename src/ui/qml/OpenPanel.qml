import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Velmora

// The built-in open and save panel, for desktops that offer no file dialog of their
// own: the folder's path always editable at the top (type a folder or a file and
// press Return), its sub-folders and files below, and when saving the file's name
// at the bottom, in the window's dark colours.
Popup {
    id: panel

    // Saving: a name is typed (or taken from a listed file) and the chosen file need
    // not exist yet; an existing one is replaced only after a second "Save".
    property bool saving: false
    property string title: saving ? "Save" : "Open Photo"
    // The name proposed when saving; set before open().
    property string fileName
    // Added to a name saved without one of the listed extensions' types.
    property string defaultSuffix: "png"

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
        replaceWarning.visible = false
        nameField.text = fileName
        if (saving) {
            nameField.forceActiveFocus()
            nameField.select(0, baseNameLength(nameField.text))
        } else {
            pathField.forceActiveFocus()
            pathField.selectAll()
        }
    }

    function baseNameLength(name) {
        const dot = name.lastIndexOf(".")
        return dot > 0 ? dot : name.length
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

    // A typed path: a folder is shown, a file is opened (or saved over, after the
    // question), a new file in an existing folder is saved; anything else is reported.
    function goToTypedPath() {
        const typed = pathField.text.trim()
        const kind = OpenPanelFolder.kindOfPath(typed)
        if (kind === "folder") {
            showFolder(OpenPanelFolder.urlOfPath(typed))
        } else if (saving && (kind === "file" || OpenPanelFolder.kindOfPath(parentPath(typed)) === "folder")) {
            showFolder(OpenPanelFolder.urlOfPath(parentPath(typed)))
            nameField.text = typed.substring(typed.lastIndexOf("/") + 1)
            save()
        } else if (kind === "file") {
            choose(OpenPanelFolder.urlOfPath(typed))
        } else {
            missing.visible = true
        }
    }

    function parentPath(path) {
        const slash = path.lastIndexOf("/")
        return slash > 0 ? path.substring(0, slash) : "/"
    }

    // The file the typed name stands for in the shown folder, with the default type's
    // extension when the name has none of the listed types.
    function fileToSave() {
        let name = nameField.text.trim()
        if (name === "" || name.indexOf("/") >= 0)
            return ""
        const lower = name.toLowerCase()
        const listed = panel.nameFilters.some(filter => lower.endsWith(filter.substring(1)))
        if (!listed && defaultSuffix !== "")
            name += "." + defaultSuffix
        const base = folder.toString()
        return (base.endsWith("/") ? base : base + "/") + encodeURIComponent(name)
    }

    function save() {
        const file = fileToSave()
        if (file === "")
            return
        const exists = OpenPanelFolder.kindOfPath(pathOf(file)) !== ""
        if (exists && !replaceWarning.visible) {
            replaceWarning.visible = true
            return
        }
        choose(file)
    }

    function activate(index) {
        const entry = files.itemAtIndex(index)
        if (!entry)
            return
        if (entry.isFolder)
            showFolder(entry.fileUrl)
        else if (saving)
            save()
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
            text: panel.title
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
                        onTapped: {
                            files.currentIndex = entry.index
                            if (panel.saving && !entry.isFolder) {
                                nameField.text = entry.fileName
                                replaceWarning.visible = false
                            }
                        }
                        onDoubleTapped: panel.activate(entry.index)
                    }
                }

                Text {
                    anchors.centerIn: parent
                    visible: files.count === 0 && folderModel.status === FolderListModel.Ready
                    text: panel.saving ? "No images in this folder" : "No photos in this folder"
                    color: AppPalette.secondaryText
                    font.family: AppPalette.bodyFont
                    font.pixelSize: AppPalette.bodySize
                }
            }
        }

        Text {
            id: replaceWarning
            objectName: "openPanelReplace"
            visible: false
            Layout.fillWidth: true
            text: "“" + nameField.text.trim() + "” already exists. Save again to replace it."
            elide: Text.ElideMiddle
            color: "#FF9F0A"
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.calloutSize
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                visible: panel.saving
                text: "Name"
                color: AppPalette.secondaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.bodySize
            }
            TextField {
                id: nameField
                objectName: "openPanelName"
                visible: panel.saving
                Layout.fillWidth: true
                color: AppPalette.primaryText
                selectionColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.35)
                selectedTextColor: AppPalette.primaryText
                placeholderText: "File name"
                placeholderTextColor: AppPalette.tertiaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.bodySize
                leftPadding: 8
                background: Rectangle {
                    implicitHeight: 28
                    radius: 6
                    color: AppPalette.panel
                    border.width: 1
                    border.color: nameField.activeFocus ? AppPalette.accent : Qt.rgba(1, 1, 1, 0.14)
                }
                onAccepted: panel.save()
                onTextEdited: replaceWarning.visible = false
            }
            Item {
                visible: !panel.saving
                Layout.fillWidth: true
            }
            DialogButton {
                objectName: "openPanelCancel"
                text: "Cancel"
                onClicked: panel.close()
            }
            DialogButton {
                objectName: "openPanelOpen"
                text: panel.saving ? "Save" : "Open"
                enabled: panel.saving ? nameField.text.trim() !== "" : panel.selectedFile.toString() !== ""
                opacity: enabled ? 1 : 0.4
                onClicked: panel.saving ? panel.save() : panel.choose(panel.selectedFile)
            }
        }
    }
}
