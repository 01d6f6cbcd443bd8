import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// Free-text notes for a sky replacement, at most 300 characters, with a counter and
// a clear button.
Rectangle {
    id: row

    property EditorModel model
    readonly property int maximumLength: 300
    readonly property string notes: model ? model.notes : ""

    implicitHeight: layout.implicitHeight + 16
    color: AppPalette.panel

    // A longer text (a paste) keeps its first 300 characters, cut once the change that
    // brought it has been delivered everywhere.
    onNotesChanged: if (notes.length > maximumLength) Qt.callLater(cutNotes)
    function cutNotes() {
        if (model && model.notes.length > maximumLength)
            model.notes = model.notes.substring(0, maximumLength)
    }

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.08)
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 10

        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            Layout.preferredWidth: 15
            Layout.preferredHeight: 15
            name: "text.bubble"
            color: AppPalette.accent
        }

        TextArea {
            id: field
            objectName: "notesField"
            Layout.fillWidth: true
            // One to three lines, then it scrolls.
            Layout.preferredHeight: Math.min(contentHeight, 3 * lineHeight) + topPadding + bottomPadding
            readonly property real lineHeight: Math.ceil(fontMetrics.lineSpacing)
            padding: 0
            background: null
            wrapMode: TextEdit.Wrap
            placeholderText: "Optional instructions — e.g. keep the reflection in the lake, match the warm light"
            placeholderTextColor: AppPalette.tertiaryText
            color: AppPalette.primaryText
            selectionColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.4)
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.bodySize
            text: row.notes
            onTextChanged: if (row.model && text !== row.model.notes) row.model.notes = text
            FontMetrics {
                id: fontMetrics
                font: field.font
            }
        }

        EqualDigitsText {
            objectName: "notesCounter"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            text: row.notes.length + "/" + row.maximumLength
            color: AppPalette.tertiaryText
            font: Qt.font({ family: AppPalette.bodyFont, pixelSize: AppPalette.captionSize })
        }

        ToolButton {
            id: clearButton
            objectName: "clearNotesButton"
            Layout.alignment: Qt.AlignTop
            enabled: row.notes.length > 0
            padding: 2
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Accessible.name: "Clear instructions"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Clear instructions"
            contentItem: SymbolIcon {
                implicitWidth: 15
                implicitHeight: 15
                name: "xmark.circle.fill"
                color: AppPalette.secondaryText
                opacity: clearButton.enabled ? 1 : 0.4
            }
            background: null
            onClicked: row.model.notes = ""
        }
    }
}
