import QtQuick
import QtQuick.Layouts
import Velmora

// The canvas column: the image area (the start screen while nothing is open, the
// photo or sky draft while working, the displayed render with its reveal and
// compare), then the render strip and the rows of controls. Files dropped on the
// image area are opened (or wait for the discard confirmation). Its own state is
// presentation only: compare, reveal progress and the two panel toggles.
Rectangle {
    id: canvas

    property EditorModel model
    // The start screen's lists, each entry with url and caption.
    property var recentPhotos: []
    property var recentRenders: []

    property bool isComparing: false
    property real reveal: 1
    property bool showNotes: false
    property bool showAdjust: false

    signal openRequested()
    signal recentPhotoChosen(int index)
    signal recentRenderChosen(int index)
    signal revealRenderRequested(int index)
    // A render to export, as the editor's value.
    signal exportRequested(var render)
    // The start screen came on screen: its lists should be loaded again.
    signal welcomeShown()

    readonly property bool hasPhoto: photoProbe.hasImage
    readonly property bool showsDraft: draftProbe.hasImage
    readonly property bool hasDisplayedRender: shownRender.present
    readonly property bool showsWelcome: !hasPhoto && !showsDraft && !hasDisplayedRender
    readonly property bool skyMode: model ? model.mode === Velmora.Mode.skyReplace : false
    readonly property bool busy: model && model.phase ? model.phase.busy === true : false
    readonly property bool hasNotes: model ? model.notes.length > 0 : false
    // 1 once the reveal animation has begun: the badge and the compare control fade in with it.
    readonly property real revealTarget: revealBegun ? 1 : 0
    property bool revealBegun: true
    readonly property alias displayed: shownRender
    readonly property alias renders: stripModel

    // The content's inset from the area's edges; 16 once renders show.
    property real contentMargin: hasDisplayedRender ? 16 : 48
    Behavior on contentMargin {
        NumberAnimation { duration: 400; easing.type: Easing.InOutQuad }
    }

    color: AppPalette.backdrop
    onShowsWelcomeChanged: if (showsWelcome) welcomeShown()
    Component.onCompleted: if (showsWelcome) welcomeShown()
    // Showing a render or going back to the photo ends a comparison; switching between
    // two renders keeps it.
    onHasDisplayedRenderChanged: isComparing = false

    DisplayedRender {
        id: shownRender
        editor: canvas.model
    }
    RenderStripModel {
        id: stripModel
        editor: canvas.model
        onExportRequested: render => canvas.exportRequested(render)
    }

    Connections {
        target: canvas.model
        // A run delivered a render: hide it at once, then reveal it.
        function onRevealTokenChanged() {
            revealAnimation.stop()
            canvas.reveal = 0
            canvas.revealBegun = false
            revealAnimation.start()
        }
    }
    SequentialAnimation {
        id: revealAnimation
        PauseAnimation { duration: 350 }
        ScriptAction { script: canvas.revealBegun = true }
        NumberAnimation {
            target: canvas
            property: "reveal"
            from: 0
            to: 1
            duration: 1400
            easing.type: Easing.InOutQuad
        }
    }

    CompareKeyMonitor {
        id: keys
        active: canvas.visible
        enabled: canvas.hasDisplayedRender
        onPressed: canvas.isComparing = true
        onReleased: canvas.isComparing = false
    }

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
    ImageView {
        id: previewProbe
        visible: false
        image: canvas.model ? canvas.model.adjustedPreview : undefined
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: imageArea
            objectName: "imageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120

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

            // The photo, draft or render: made once there is one to show.
            DeferredLoader {
                anchors.fill: parent
                anchors.margins: canvas.contentMargin
                visible: !canvas.showsWelcome
                needed: !canvas.showsWelcome
                sourceComponent: Item {
                    id: content

                    // Where the photo or draft lands when fitted.
                    ImageView {
                        id: fitted
                        anchors.fill: parent
                        visible: false
                        image: canvas.showsDraft ? draftProbe.image : photoProbe.image
                    }

                    // The photo or draft: the working view, and behind a render while it
                    // is being revealed.
                    SkyBusyModifier {
                        id: busyEffect
                        objectName: "busyEffect"
                        x: fitted.paintedRect.x
                        y: fitted.paintedRect.y
                        width: fitted.paintedRect.width
                        height: fitted.paintedRect.height
                        visible: !canvas.hasDisplayedRender || canvas.reveal < 1
                        opacity: canvas.hasDisplayedRender ? 1 - canvas.reveal : 1
                        isActive: canvas.busy && !canvas.hasDisplayedRender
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
                        visible: canvas.showsDraft && !canvas.hasDisplayedRender
                        x: busyEffect.x + 10
                        y: busyEffect.y + 10
                        text: "Preview"
                        style: AppPalette.accent
                    }

                    // The displayed render, its adjusted preview while there is one.
                    ImageView {
                        id: renderFit
                        anchors.fill: parent
                        visible: false
                        image: previewProbe.hasImage ? previewProbe.image : canvas.displayed.image
                    }
                    SkyRevealModifier {
                        id: renderLayer
                        objectName: "renderLayer"
                        visible: canvas.hasDisplayedRender
                        x: renderFit.paintedRect.x
                        y: renderFit.paintedRect.y
                        width: renderFit.paintedRect.width
                        height: renderFit.paintedRect.height
                        progress: canvas.reveal

                        ImageView {
                            objectName: "renderImage"
                            anchors.fill: parent
                            image: renderFit.image
                        }
                    }
                    // Held compare: the original photo over the render.
                    ImageView {
                        objectName: "compareImage"
                        visible: canvas.isComparing && canvas.hasPhoto && canvas.hasDisplayedRender
                        x: renderLayer.x
                        y: renderLayer.y
                        width: renderLayer.width
                        height: renderLayer.height
                        image: photoProbe.image
                    }

                    Badge {
                        objectName: "resultBadge"
                        visible: canvas.hasDisplayedRender && opacity > 0
                        opacity: canvas.revealTarget
                        Behavior on opacity {
                            NumberAnimation { duration: 600; easing.type: Easing.InOutQuad }
                        }
                        x: renderLayer.x + 10
                        y: renderLayer.y + 10
                        text: canvas.isComparing ? "Original"
                            : !canvas.hasPhoto ? "Saved Render"
                            : canvas.displayed.tool === Velmora.Mode.skyReplace ? "Sky Replaced"
                            : canvas.displayed.tool === Velmora.Mode.upscale ? "Upscaled" : "Edited"
                        style: canvas.isComparing ? "white" : AppPalette.accent
                    }
                    CompareEye {
                        objectName: "compareEye"
                        visible: canvas.hasDisplayedRender && canvas.hasPhoto && opacity > 0
                        opacity: canvas.revealTarget
                        Behavior on opacity {
                            NumberAnimation { duration: 600; easing.type: Easing.InOutQuad }
                        }
                        x: renderLayer.x + renderLayer.width - width - 10
                        y: renderLayer.y + 10
                        isComparing: canvas.isComparing
                        onComparingRequested: on => canvas.isComparing = on
                    }
                }
            }

            StatusOverlay {
                id: statusOverlay
                objectName: "statusOverlay"
                anchors.top: parent.top
                anchors.topMargin: 24
                anchors.horizontalCenter: parent.horizontalCenter
                maximumWidth: imageArea.width - 48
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
        }

        // The rows below the image, each made once it has something to show.
        DeferredLoader {
            visible: stripModel.count > 0
            needed: stripModel.count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 96
            sourceComponent: RenderStripView {
                objectName: "renderStrip"
                renders: stripModel
            }
        }

        DeferredLoader {
            readonly property bool shown: canvas.hasDisplayedRender && (canvas.showAdjust || !canvas.displayed.isNeutral)
            visible: shown
            needed: shown
            Layout.fillWidth: true
            sourceComponent: AdjustmentsPanel {
                objectName: "adjustmentsPanel"
                displayed: canvas.displayed
            }
        }

        DeferredLoader {
            readonly property bool shown: canvas.hasPhoto && canvas.skyMode && (canvas.showNotes || canvas.hasNotes)
            visible: shown
            needed: shown
            Layout.fillWidth: true
            sourceComponent: InstructionsRow {
                objectName: "instructionsRow"
                model: canvas.model
            }
        }

        DeferredLoader {
            visible: canvas.hasPhoto
            needed: canvas.hasPhoto
            Layout.fillWidth: true
            sourceComponent: ControlBar {
                objectName: "controlBar"
                model: canvas.model
                displayed: canvas.displayed
                showNotes: canvas.showNotes
                showAdjust: canvas.showAdjust
                onNotesToggled: canvas.showNotes = !canvas.showNotes
                onAdjustToggled: canvas.showAdjust = !canvas.showAdjust
                onExportRequested: canvas.exportRequested(canvas.displayed.value)
            }
        }

        DeferredLoader {
            readonly property bool shown: !canvas.hasPhoto && canvas.hasDisplayedRender
            visible: shown
            needed: shown
            Layout.fillWidth: true
            sourceComponent: SavedRenderBar {
                objectName: "savedRenderBar"
                displayed: canvas.displayed
                showAdjust: canvas.showAdjust
                onAdjustToggled: canvas.showAdjust = !canvas.showAdjust
                onExportRequested: canvas.exportRequested(canvas.displayed.value)
            }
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
