import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The renders of the open photo under the canvas, newest on the right. A click shows
// one on the canvas; the context menu exports, reveals or removes it.
Rectangle {
    id: strip

    property RenderStripModel renders

    implicitHeight: 96
    color: AppPalette.panel

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.08)
    }

    ListView {
        id: list
        objectName: "renderList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 10
        leftMargin: 16
        rightMargin: 16
        topMargin: 10
        bottomMargin: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: strip.renders
        highlightFollowsCurrentItem: false

        delegate: RenderThumb {
            id: thumbDelegate
            objectName: "renderThumb-" + index
            thumbnail: model.thumbnail
            isShown: model.isShown
            isSaved: model.isSaved
            caption: model.caption
            toolTip: model.toolTip
            aspect: model.aspect
            onClicked: strip.renders.show(index)
            onContextMenuRequested: position => menu.popupFor(index, thumbDelegate.isSaved)
        }

        // A new or removed render: the newest comes into view at the trailing edge.
        Connections {
            target: strip.renders
            function onCountChanged() {
                if (strip.renders.count > 0)
                    scrollTimer.restart()
            }
        }
        // Finds where the last render sits at the trailing edge, then glides there.
        function scrollToEnd() {
            forceLayout()
            const from = contentX
            positionViewAtIndex(count - 1, ListView.End)
            // Never past either end: a short strip stays at its start.
            const start = originX - leftMargin
            const end = Math.max(start, originX + contentWidth + rightMargin - width)
            const target = Math.min(Math.max(contentX, start), end)
            contentX = from
            scrollAnimation.to = target
            scrollAnimation.restart()
        }
        // After the list has taken in the change, so the new last render has its place.
        Timer {
            id: scrollTimer
            interval: 0
            onTriggered: list.scrollToEnd()
        }
        NumberAnimation {
            id: scrollAnimation
            target: list
            property: "contentX"
            duration: 250
            easing.type: Easing.InOutQuad
        }
    }

    AppMenu {
        id: menu
        objectName: "renderMenu"
        property int row: -1
        property bool saved: false

        // "Show in File Manager" is there only for a saved render.
        function popupFor(index, isSaved) {
            row = index
            saved = isSaved
            const listed = menu.count > 3
            if (isSaved && !listed)
                menu.insertAction(1, revealAction)
            else if (!isSaved && listed)
                menu.takeAction(1)
            popup()
        }

        Action {
            objectName: "exportRenderAction"
            text: "Export…"
            onTriggered: strip.renders.exportRender(menu.row)
        }
        MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: Qt.rgba(1, 1, 1, 0.1)
            }
        }
        Action {
            objectName: "removeRenderAction"
            text: "Remove from Strip"
            onTriggered: strip.renders.remove(menu.row)
        }
    }
    Action {
        id: revealAction
        objectName: "revealRenderAction"
        text: "Show in File Manager"
        onTriggered: strip.renders.reveal(menu.row)
    }
}
