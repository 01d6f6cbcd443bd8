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

    // Every thumbnail exists at its exact place (a strip holds one photo's renders, a
    // handful), so the scroll target is known before the glide starts; a list view
    // would lay unloaded thumbnails out around wherever it was last positioned.
    Flickable {
        id: list
        objectName: "renderList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalFlick
        contentWidth: thumbRow.width
        contentHeight: height
        leftMargin: 16
        rightMargin: 16

        readonly property int count: thumbs.count
        readonly property bool gliding: scrollTimer.running || scrollAnimation.running
        function itemAtIndex(index) { return thumbs.itemAt(index) }

        Row {
            id: thumbRow
            y: 10
            spacing: 10
            Repeater {
                id: thumbs
                model: strip.renders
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
            }
        }

        // A new or removed render: the newest comes into view at the trailing edge.
        property int lastCount: 0
        Connections {
            target: strip.renders
            function onCountChanged() {
                list.afterRemoval = strip.renders.count < list.lastCount
                list.lastCount = strip.renders.count
                list.scrollPending = strip.renders.count > 0
                if (list.scrollPending)
                    scrollTimer.restart()
            }
        }
        property bool afterRemoval: false
        // The strip comes into the layout with its first render; until the layout has
        // given it a width there is no trailing edge to scroll to.
        property bool scrollPending: false
        onWidthChanged: {
            if (scrollPending)
                scrollTimer.restart()
            else if (!gliding)
                returnToBounds()
        }
        // Scroll positions of the two ends; a strip shorter than the view has only its start.
        readonly property real startX: -leftMargin
        readonly property real endX: Math.max(startX, contentWidth + rightMargin - width)
        function scrollToEnd() {
            thumbRow.forceLayout()
            let target = endX
            // A removal must not scroll the render on the canvas out of view: it is
            // brought to the trailing edge instead.
            const shown = afterRemoval ? shownThumb() : null
            if (shown && shown.x - leftMargin < target)
                target = Math.max(startX, shown.x + shown.width + rightMargin - width)
            scrollAnimation.to = target
            scrollAnimation.restart()
        }
        function shownThumb() {
            for (let i = 0; i < thumbs.count; ++i) {
                const thumb = thumbs.itemAt(i)
                if (thumb && thumb.isShown)
                    return thumb
            }
            return null
        }
        // After the row has taken in the change, so the new last render has its place.
        Timer {
            id: scrollTimer
            interval: 0
            onTriggered: {
                if (list.width <= 0)
                    return
                list.scrollPending = false
                list.scrollToEnd()
            }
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
