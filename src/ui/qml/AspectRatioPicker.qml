import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A pop-up button choosing the edit's aspect ratio: "Match Photo" (no override),
// a separator, then every ratio. Shows the current choice; reports a new one
// through `activated` (null for matching the photo).
AbstractButton {
    id: picker

    // The chosen ratio (a number), or null/undefined to match the photo.
    property var value: null
    // Entries { value, title } in menu order.
    property var ratios: []
    property string matchTitle: "Match Photo"
    signal activated(var value)

    readonly property bool matchesPhoto: value === null || value === undefined
    readonly property string currentTitle: {
        if (matchesPhoto)
            return matchTitle
        for (const ratio of ratios) {
            if (ratio.value === value)
                return ratio.title
        }
        return ""
    }

    function choose(newValue) {
        menu.close()
        activated(newValue)
    }

    implicitWidth: 220
    implicitHeight: 24
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.ComboBox
    Accessible.name: currentTitle
    onClicked: menu.open()

    contentItem: Item {
        Text {
            objectName: "currentTitle"
            anchors.left: parent.left
            anchors.leftMargin: 9
            anchors.right: arrows.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: picker.currentTitle
            elide: Text.ElideRight
            color: AppPalette.primaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.bodySize
        }
        Rectangle {
            id: arrows
            anchors.right: parent.right
            anchors.rightMargin: 3
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 18
            radius: 4
            color: AppPalette.accent
            SymbolIcon {
                anchors.centerIn: parent
                width: 12
                height: 12
                name: "chevron.up.chevron.down"
                color: AppPalette.backdrop
                weight: 2.6
            }
        }
    }
    background: Rectangle {
        radius: 6
        color: picker.down || menu.visible ? Qt.rgba(1, 1, 1, 0.16)
             : picker.hovered ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.09)
        border.width: picker.visualFocus ? 1 : 0
        border.color: AppPalette.accent
    }

    Popup {
        id: menu
        objectName: "aspectMenu"
        // Opens over the button with the current choice under the pointer, as
        // pop-up buttons do, but never above the window's top.
        y: Math.max(-picker.mapToItem(null, 0, 0).y + 4, -currentEntryY())
        width: picker.width
        padding: 5
        // Kept inside the window, moved up where the list would run off its bottom.
        margins: 8
        modal: false
        focus: true

        function currentEntryY() {
            if (picker.matchesPhoto)
                return 5
            for (let i = 0; i < entries.count; ++i) {
                const entry = entries.itemAt(i)
                if (entry.value === picker.value)
                    return 5 + entry.y
            }
            return 5
        }

        background: Rectangle {
            radius: 8
            color: "#1C1F26"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.1)
        }

        contentItem: Column {
            id: entryColumn
            AspectRatioMenuEntry {
                objectName: "matchPhotoEntry"
                width: entryColumn.width
                text: picker.matchTitle
                checked: picker.matchesPhoto
                onChosen: picker.choose(null)
            }
            Item {
                objectName: "menuSeparator"
                width: entryColumn.width
                height: 11
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    width: parent.width - 16
                    height: 1
                    color: Qt.rgba(1, 1, 1, 0.12)
                }
            }
            Repeater {
                id: entries
                model: picker.ratios
                AspectRatioMenuEntry {
                    required property var modelData
                    readonly property var value: modelData.value
                    objectName: "ratioEntry-" + modelData.title
                    width: entryColumn.width
                    text: modelData.title
                    checked: picker.value === modelData.value
                    onChosen: picker.choose(modelData.value)
                }
            }
        }
    }
}
