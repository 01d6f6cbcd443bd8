import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Velmora

// The reference images of an edit: a strip of numbered tiles and the add tile,
// which also takes dropped image files, and a note on how the prompt names them.
Column {
    id: row

    // The edit state whose references are shown and changed.
    property var edit
    // True while files are dragged over the strip.
    readonly property bool targeted: dropArea.containsDrag
    readonly property var references: edit ? edit.references : []
    readonly property int maxReferences: edit ? edit.maxReferences : 0

    function openFileChooser() {
        fileChooser.open()
    }

    spacing: 8

    Row {
        spacing: 6
        Text {
            id: title
            text: "Reference Images"
            color: AppPalette.primaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "optionalLabel"
            anchors.baseline: title.baseline
            visible: row.references.length === 0
            text: "optional"
            color: AppPalette.tertiaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.captionSize
        }
    }

    Flickable {
        id: strip
        objectName: "referenceStrip"
        width: row.width
        height: 54
        clip: true
        contentWidth: tiles.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds

        Row {
            id: tiles
            height: strip.height
            spacing: 10

            Repeater {
                model: row.references
                ReferenceTile {
                    required property url modelData
                    required property int index
                    objectName: "referenceTile-" + index
                    anchors.verticalCenter: parent.verticalCenter
                    url: modelData
                    number: index + 2
                    onRemove: row.edit.removeReference(modelData)
                }
            }

            AddReferenceTile {
                objectName: "addReferenceTile"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.references.length < row.maxReferences
                targeted: row.targeted
                showsCaption: row.references.length === 0
                toolTip: "Add up to " + row.maxReferences + " images (drop files here too)"
                onClicked: row.openFileChooser()
            }
        }

        // Files dropped anywhere on the strip; those that are not images are left
        // out, and the drop is taken either way.
        DropArea {
            id: dropArea
            objectName: "referenceDropArea"
            x: strip.contentX
            width: strip.width
            height: strip.height
            keys: ["text/uri-list"]
            onDropped: drop => {
                row.edit.dropReferences(drop.urls)
                drop.accept(Qt.CopyAction)
            }
        }
    }

    Text {
        objectName: "namingNote"
        width: row.width
        visible: row.references.length > 0
        text: "Your photo is the first image. Refer to these as the " + (row.edit ? row.edit.referenceNames : "") + "."
        wrapMode: Text.Wrap
        color: AppPalette.tertiaryText
        font.family: AppPalette.bodyFont
        font.pixelSize: AppPalette.captionSize
    }

    FileDialog {
        id: fileChooser
        objectName: "referenceFileChooser"
        title: "Add Reference Images"
        fileMode: FileDialog.OpenFiles
        acceptLabel: "Add"
        nameFilters: ["Images (*.jpg *.jpeg *.png *.heic *.heif *.tif *.tiff *.webp *.gif *.bmp *.avif *.jxl)"]
        onAccepted: row.edit.addReferences(selectedFiles)
    }
}
