import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Velmora

// The save panel of an export: proposes the editor's file name in the output
// folder and hands the chosen file to the editor, which writes PNG or JPEG by the
// name's extension. The desktop's own dialog where it offers one, else the
// built-in panel in the window's colours.
Item {
    id: panel

    property EditorModel model
    property var render
    readonly property alias builtInPanel: builtInPanel

    function exportRender(value) {
        if (!model || value === null || value === undefined)
            return
        render = value
        const saved = value.savedURL ? value.savedURL.toString() : ""
        const folder = saved !== "" ? saved.substring(0, saved.lastIndexOf("/"))
                                    : Library.folderURL.toString()
        const name = model.proposedExportName(value)
        if (OpenPanelFolder.nativeDialogs) {
            nativeDialog.currentFolder = folder
            nativeDialog.selectedFile = folder + "/" + encodeURIComponent(name)
            nativeDialog.open()
        } else {
            builtInPanel.folder = folder
            builtInPanel.fileName = name
            builtInPanel.open()
        }
    }

    function fileChosen(file) {
        if (render !== undefined)
            model.exportRender(render, file)
        render = undefined
    }

    FileDialog {
        id: nativeDialog
        title: "Export"
        fileMode: FileDialog.SaveFile
        nameFilters: ["PNG image (*.png)", "JPEG image (*.jpg *.jpeg)"]
        defaultSuffix: "png"
        onAccepted: panel.fileChosen(selectedFile)
        onRejected: panel.render = undefined
    }

    OpenPanel {
        id: builtInPanel
        objectName: "exportPanel"
        parent: Overlay.overlay
        saving: true
        title: "Export"
        nameFilters: ["*.png", "*.jpg", "*.jpeg"]
        onFileChosen: file => panel.fileChosen(file)
        onClosed: Qt.callLater(() => { if (!panel.builtInPanel.opened) panel.render = undefined })
    }
}
