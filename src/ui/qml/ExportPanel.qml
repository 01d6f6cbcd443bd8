import QtQuick
import QtQuick.Dialogs
import Velmora

// The save panel of an export: proposes the editor's file name in the output
// folder and hands the chosen file to the editor, which writes PNG or JPEG by the
// name's extension.
FileDialog {
    id: panel

    property EditorModel model
    property var render

    title: "Export"
    fileMode: FileDialog.SaveFile
    nameFilters: ["PNG image (*.png)", "JPEG image (*.jpg *.jpeg)"]
    defaultSuffix: "png"

    function exportRender(value) {
        if (!model || value === null || value === undefined)
            return
        render = value
        const saved = value.savedURL ? value.savedURL.toString() : ""
        const folder = saved !== "" ? saved.substring(0, saved.lastIndexOf("/"))
                                    : Library.folderURL.toString()
        currentFolder = folder
        selectedFile = folder + "/" + encodeURIComponent(model.proposedExportName(value))
        open()
    }

    onAccepted: {
        if (render !== undefined)
            model.exportRender(render, selectedFile)
        render = undefined
    }
    onRejected: render = undefined
}
