import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// Where an edit is described: the prompt, its reference images and the aspect
// ratio of the result. Everything shown is the editor's edit state.
ScrollView {
    id: panel

    // The editor; its `edit` state and the photo's aspect ratio are shown.
    property var model
    readonly property var edit: model ? model.edit : null
    readonly property var photoAspect: model ? model.photoAspect : null
    readonly property string prompt: edit ? edit.prompt : ""

    clip: true
    contentWidth: availableWidth
    contentHeight: stack.implicitHeight + 32
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    background: Rectangle {
        color: AppPalette.panel
    }

    Column {
        id: stack
        x: 16
        y: 16
        width: panel.availableWidth - 32
        spacing: 12

        Text {
            text: "Describe the Edit"
            color: AppPalette.accent
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.title3Size
            font.weight: Font.DemiBold
        }

        Text {
            width: parent.width
            text: "Say what should change and what should stay. Be specific: name the object, the light, the mood."
            wrapMode: Text.Wrap
            color: AppPalette.secondaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.calloutSize
        }

        Rectangle {
            width: parent.width
            height: 180
            radius: 8
            color: AppPalette.backdrop
            border.width: 1
            border.color: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.35)

            ScrollView {
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: promptEditor
                    objectName: "promptEditor"
                    padding: 10
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    color: AppPalette.primaryText
                    selectionColor: Qt.rgba(AppPalette.accent.r, AppPalette.accent.g, AppPalette.accent.b, 0.4)
                    selectedTextColor: AppPalette.primaryText
                    font.family: AppPalette.bodyFont
                    font.pixelSize: 14
                    background: null
                    Accessible.name: "Prompt"
                    // The edit state cuts what is typed or pasted to its length limit;
                    // the binding then shows the cut text.
                    text: panel.prompt
                    onTextChanged: {
                        if (panel.edit && text !== panel.edit.prompt)
                            panel.edit.prompt = text
                    }
                }
            }
        }

        RowLayout {
            width: parent.width
            spacing: 8
            EqualDigitsText {
                objectName: "characterCount"
                Layout.alignment: Qt.AlignVCenter
                text: (panel.edit ? panel.edit.promptLength : 0) + "/" + (panel.edit ? panel.edit.maxPromptLength : 0)
                color: AppPalette.tertiaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.captionSize
            }
            Item {
                Layout.fillWidth: true
            }
            SmallButton {
                objectName: "clearButton"
                Layout.alignment: Qt.AlignVCenter
                text: "Clear"
                enabled: panel.prompt !== ""
                onClicked: panel.edit.prompt = ""
            }
        }

        ReferenceImagesRow {
            objectName: "referenceImages"
            width: parent.width
            edit: panel.edit
        }

        Column {
            width: parent.width
            spacing: 6

            Text {
                text: "Aspect Ratio"
                color: AppPalette.primaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }

            AspectRatioPicker {
                objectName: "aspectRatioPicker"
                width: Math.min(implicitWidth, parent.width)
                value: panel.edit ? panel.edit.aspectOverride : null
                ratios: panel.edit ? panel.edit.aspectRatios : []
                matchTitle: {
                    const photoRatio = panel.edit ? panel.edit.aspectRatioTitle(panel.photoAspect) : ""
                    return photoRatio === "" ? "Match Photo" : "Match Photo (" + photoRatio + ")"
                }
                onActivated: newValue => panel.edit.aspectOverride = newValue
            }

            Text {
                objectName: "aspectNote"
                width: parent.width
                visible: panel.edit ? panel.edit.overrideDiffersFromPhoto(panel.edit.aspectOverride, panel.photoAspect)
                                    : false
                text: "The scene will be extended or cropped to "
                      + (panel.edit ? panel.edit.aspectRatioTitle(panel.edit.aspectOverride) : "")
                      + ". Say in the prompt what should fill the new space."
                wrapMode: Text.Wrap
                color: AppPalette.tertiaryText
                font.family: AppPalette.bodyFont
                font.pixelSize: AppPalette.captionSize
            }
        }
    }
}
