import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The starter prompts and the prompts used lately. A row is selected while the
// prompt is exactly its text; a click makes its text the prompt. A recent prompt
// can be forgotten from its context menu.
SidebarScroll {
    id: sidebar

    // The editor; its `edit` state is what the rows show and change.
    property var model
    readonly property var edit: model ? model.edit : null
    readonly property string prompt: edit ? edit.prompt : ""

    SidebarSectionTitle {
        text: "Starters"
    }
    Repeater {
        model: sidebar.edit ? sidebar.edit.starters : []
        PromptRow {
            required property var modelData
            objectName: "starter-" + modelData.id
            width: parent ? parent.width : 0
            symbol: modelData.symbol
            text: modelData.title
            isSelected: sidebar.prompt === modelData.prompt
            onChosen: sidebar.edit.prompt = modelData.prompt
        }
    }

    SidebarSectionTitle {
        objectName: "recentTitle"
        visible: recentRows.count > 0
        text: "Recent"
    }
    Repeater {
        id: recentRows
        model: sidebar.edit ? sidebar.edit.recent : []
        PromptRow {
            id: recentRow
            required property string modelData
            required property int index
            objectName: "recent-" + index
            width: parent ? parent.width : 0
            symbol: "clock"
            text: modelData
            isSelected: sidebar.prompt === modelData
            onChosen: sidebar.edit.prompt = modelData

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point, button) => contextMenu.popup()
            }
            AppMenu {
                id: contextMenu
                objectName: "recentMenu"
                implicitWidth: 150
                Action {
                    text: "Forget"
                    onTriggered: sidebar.edit.forget(recentRow.modelData)
                }
            }
        }
    }
}
