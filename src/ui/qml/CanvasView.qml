import QtQuick
import Velmora

// The canvas column's image area: the start screen while nothing is open,
// otherwise the photo or the sky draft fitted inside a margin, with the texture
// overlay and "Preview" badge on the draft, the busy effect while a render is
// being made, and the status of the photo on top. Files dropped anywhere on it
// are opened (or wait for the discard confirmation).
Rectangle {
    id: canvas

    property EditorModel model
    // The start screen's lists, each entry with url and caption.
    property var recentPhotos: []
    property var recentRenders: []

    signal openRequested()
    signal recentPhotoChosen(int index)
    signal recentRenderChosen(int index)
    signal revealRenderRequested(int index)
    // The start screen came on screen: its lists should be loaded again.
    signal welcomeShown()

    readonly property bool hasPhoto: photoProbe.hasImage
    readonly property bool showsDraft: draftProbe.hasImage
    readonly property bool hasDisplayedRender: model ? model.displayedRender !== null
                                                       && model.displayedRender !== undefined : false
    readonly property bool showsWelcome: !hasPhoto && !showsDraft && !hasDisplayedRender
    readonly property bool skyMode: model ? model.mode === Velmora.Mode.skyReplace : false
    readonly property bool busy: model && model.phase ? model.phase.busy === true : false

    // The content's inset from the area's edges; 16 once renders show.
    property real contentMargin: hasDisplayedRender ? 16 : 48
    Behavior on contentMargin {
        NumberAnimation { duration: 400; easing.type: Easing.InOutQuad }
    }

    color: AppPalette.backdrop
    onShowsWelcomeChanged: if (showsWelcome) welcomeShown()
    Component.onCompleted: if (showsWelcome) welcomeShown()

    ImageView {
        id: photoProbe
        visible: false
        image: canvas.model ? canvas.model.photo : undefined
    }
    ImageView {
        id: draftProbe
        visible: false
        image: canvas.model ? canvas.model.visibleDraft : undefined
    }

    WelcomeView {
        id: welcome
        anchors.fill: parent
        visible: canvas.showsWelcome
        recentPhotos: canvas.recentPhotos
        recentRenders: canvas.recentRenders
        onOpenRequested: canvas.openRequested()
        onPhotoChosen: index => canvas.recentPhotoChosen(index)
        onRenderChosen: index => canvas.recentRenderChosen(index)
        onRevealRenderRequested: index => canvas.revealRenderRequested(index)
    }

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: canvas.contentMargin
        visible: !canvas.showsWelcome

        // Where the shown image lands when fitted.
        ImageView {
            id: fitted
            anchors.fill: parent
            visible: false
            image: canvas.showsDraft ? draftProbe.image : photoProbe.image
        }

        SkyBusyModifier {
            id: busyEffect
            objectName: "busyEffect"
            x: fitted.paintedRect.x
            y: fitted.paintedRect.y
            width: fitted.paintedRect.width
            height: fitted.paintedRect.height
            isActive: canvas.busy
            mask: canvas.skyMode && canvas.model ? canvas.model.maskImage : undefined

            ImageView {
                objectName: "shownImage"
                anchors.fill: parent
                image: fitted.image
            }
            ScreenOverlay {
                objectName: "draftTexture"
                anchors.fill: parent
                visible: canvas.showsDraft
                opacity: 0.4
                blend: ScreenOverlay.Multiply
            }
        }

        Badge {
            objectName: "previewBadge"
            visible: canvas.showsDraft
            x: busyEffect.x + 10
            y: busyEffect.y + 10
            text: "Preview"
            style: AppPalette.accent
        }
    }

    StatusOverlay {
        id: statusOverlay
        objectName: "statusOverlay"
        anchors.top: parent.top
        anchors.topMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        maximumWidth: canvas.width - 48
        status: canvas.statusName(canvas.model ? canvas.model.status : -1)
        message: canvas.model ? canvas.model.statusMessage : ""
    }

    DropArea {
        id: drop
        anchors.fill: parent
        onEntered: drag => drag.accepted = drag.hasUrls && drag.urls.length > 0
        onDropped: drop => {
            if (canvas.openDropped(drop.urls))
                drop.acceptProposedAction()
        }
    }

    // Opens the first of the dropped files, or parks it while unsaved renders wait
    // for the discard confirmation. False when nothing usable was dropped.
    function openDropped(urls) {
        if (!urls || urls.length === 0)
            return false
        canvas.model.requestOpen(urls[0])
        return true
    }

    function statusName(status) {
        switch (status) {
        case EditorModel.Status.loading: return "loading"
        case EditorModel.Status.segmenting: return "segmenting"
        case EditorModel.Status.ready: return "ready"
        case EditorModel.Status.failed: return "failed"
        default: return "empty"
        }
    }
}
