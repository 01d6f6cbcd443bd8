import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Velmora

// The main window's content: the sidebar (title strip and the mode's sidebar),
// the content column (the mode's panel) and the canvas, under a toolbar with the
// close button, the mode switcher and the open button. Every action is a call on
// the editor; the only state here is the chosen sky category.
Item {
    id: root

    property EditorModel model
    // The id of the category chosen in the sky sidebar; undefined until chosen.
    property var selectedCategory: undefined

    signal settingsRequested()
    signal exportRequested(var render)

    readonly property bool hasPhoto: canvas.hasPhoto
    readonly property int mode: model ? model.mode : Velmora.Mode.skyReplace

    // The desktop's own file dialog where it offers one, else the built-in panel;
    // both start where a photo was last chosen.
    function openPanel() {
        if (OpenPanelFolder.nativeDialogs) {
            const openDialog = openDialogLoader.ensureItem().dialog
            openDialog.currentFolder = OpenPanelFolder.folder
            openDialog.open()
        } else {
            const builtInPanel = builtInPanelLoader.ensureItem().panel
            builtInPanel.folder = OpenPanelFolder.folder
            builtInPanel.open()
        }
    }

    function photoChosen(file) {
        OpenPanelFolder.fileChosen(file)
        root.model.requestOpen(file)
    }

    // On first show the first category is chosen (none when the catalogue is empty).
    function selectFirstCategory() {
        if (root.selectedCategory === undefined && categories.count > 0)
            root.selectedCategory = categories.firstCategoryID
    }
    Component.onCompleted: selectFirstCategory()

    readonly property real sidebarMinimum: 160
    readonly property real sidebarIdeal: 200
    readonly property real contentMinimum: 300
    readonly property real contentIdeal: 460
    readonly property real canvasMinimum: 300
    readonly property real canvasComfortable: 640

    // The three column widths for the given width, in the order columns.fitted describes.
    function columnWidths(total) {
        let left = Math.max(0, total)
        const take = wanted => {
            const given = Math.min(left, Math.max(0, wanted))
            left -= given
            return given
        }
        let canvasWidth = take(canvasMinimum)
        let sidebarWidth = take(sidebarMinimum)
        let contentWidth = take(contentMinimum)
        canvasWidth += take(canvasComfortable - canvasMinimum)
        sidebarWidth += take(sidebarIdeal - sidebarMinimum)
        contentWidth += take(contentIdeal - contentMinimum)
        return { sidebar: sidebarWidth, content: contentWidth, canvas: canvasWidth + left }
    }

    SkyCategoryList {
        id: categories
        editor: root.model
    }
    SkyList {
        id: gridSkies
        editor: root.model
        categoryID: root.selectedCategory === undefined ? "" : root.selectedCategory
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The toolbar: close on the left, the modes in the middle, open on the right.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 52
            color: AppPalette.panel

            ToolbarButton {
                objectName: "closePhotoButton"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: root.hasPhoto
                text: "Close Photo"
                symbol: "house"
                toolTip: "Close this photo and return to the start screen (Ctrl+Shift+W)"
                onClicked: root.model.requestClose()
            }

            ModeSwitcher {
                objectName: "modeSwitcher"
                anchors.centerIn: parent
                mode: root.mode
                onActivated: newMode => root.model.mode = newMode
                ToolTip.visible: switcherHover.hovered && !segmentHovered
                ToolTip.delay: 600
                ToolTip.text: "Sky replacement, upscaling, or free-form AI edits"
                HoverHandler { id: switcherHover }
            }

            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ToolbarButton {
                    objectName: "openPhotoButton"
                    text: "Open Photo"
                    symbol: "photo.badge.plus"
                    toolTip: "Open Photo (Ctrl+O)"
                    onClicked: root.openPanel()
                }
                ToolbarButton {
                    objectName: "settingsButton"
                    text: "Settings"
                    symbol: "gearshape"
                    toolTip: "Settings (Ctrl+,)"
                    onClicked: root.settingsRequested()
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Qt.rgba(1, 1, 1, 0.06)
            }
        }

        SplitView {
            id: columns
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal

            // Widths the window's width allows, served in turn: the canvas up to its
            // minimum, the side columns up to theirs, the canvas up to a comfortable
            // width, the side columns up to their ideals, and the canvas the rest. So
            // in a narrow window the side columns give way before the photo does.
            readonly property var fitted: root.columnWidths(width - 2 * handleWidth)
            readonly property real handleWidth: 1

            handle: Rectangle {
                implicitWidth: 1
                color: SplitHandle.hovered || SplitHandle.pressed ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(1, 1, 1, 0.06)
            }

            ColumnLayout {
                objectName: "sidebarColumn"
                SplitView.minimumWidth: Math.min(root.sidebarMinimum, columns.fitted.sidebar)
                SplitView.preferredWidth: columns.fitted.sidebar
                SplitView.maximumWidth: 260
                spacing: 0

                TitleStrip {
                    Layout.fillWidth: true
                }
                SkySidebar {
                    objectName: "skySidebar"
                    visible: root.mode === Velmora.Mode.skyReplace
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    categories: categories
                    selected: root.selectedCategory === undefined ? "" : root.selectedCategory
                    onCategoryChosen: id => root.selectedCategory = id
                }
                DeferredLoader {
                    visible: root.mode === Velmora.Mode.aiEdit
                    needed: root.mode === Velmora.Mode.aiEdit
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    sourceComponent: EditSidebar {
                        objectName: "editSidebar"
                        model: root.model
                    }
                }
                DeferredLoader {
                    visible: root.mode === Velmora.Mode.upscale
                    needed: root.mode === Velmora.Mode.upscale
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    sourceComponent: UpscaleSidebar {
                        objectName: "upscaleSidebar"
                        model: root.model
                    }
                }
            }

            Item {
                objectName: "contentColumn"
                SplitView.minimumWidth: Math.min(root.contentMinimum, columns.fitted.content)
                SplitView.preferredWidth: columns.fitted.content

                SkyGridView {
                    objectName: "skyGrid"
                    anchors.fill: parent
                    visible: root.mode === Velmora.Mode.skyReplace
                    skies: gridSkies
                    selectedSkyID: root.model ? root.model.selectedSkyID : ""
                    onSkyChosen: id => root.model.selectedSkyID = id
                }
                DeferredLoader {
                    anchors.fill: parent
                    visible: root.mode === Velmora.Mode.aiEdit
                    needed: root.mode === Velmora.Mode.aiEdit
                    sourceComponent: EditPanel {
                        objectName: "editPanel"
                        model: root.model
                    }
                }
                DeferredLoader {
                    anchors.fill: parent
                    visible: root.mode === Velmora.Mode.upscale
                    needed: root.mode === Velmora.Mode.upscale
                    sourceComponent: UpscalePanel {
                        objectName: "upscalePanel"
                        model: root.model
                    }
                }
            }

            CanvasView {
                id: canvas
                objectName: "canvas"
                SplitView.fillWidth: true
                SplitView.minimumWidth: Math.min(root.canvasMinimum, columns.fitted.canvas)
                model: root.model
                recentPhotos: recent.photos
                recentRenders: recent.renders
                onOpenRequested: root.openPanel()
                onRecentPhotoChosen: index => {
                    if (index >= 0 && index < recent.photos.length)
                        root.model.requestOpen(recent.photos[index].url)
                }
                onRecentRenderChosen: index => {
                    // Showing a saved render joins with the editor's render display.
                    if (root.model.showRecord)
                        root.model.showRecord(recent.renderRecord(index))
                }
                onRevealRenderRequested: index => recent.revealRender(index)
                onExportRequested: render => root.exportRequested(render)
                onWelcomeShown: recent.reload()
            }
        }
    }

    RecentItems {
        id: recent
    }
    // A recent photo that failed to open leaves the start screen at once.
    Connections {
        target: root.model
        function onRecentDocumentsChanged() { recent.reload() }
    }

    // Dialogs and panels each sit in an item of their own, which gives them the
    // window and its overlay.
    DeferredLoader {
        id: openDialogLoader
        sourceComponent: Item {
            readonly property alias dialog: openDialog
            FileDialog {
                id: openDialog
                title: "Open Photo"
                fileMode: FileDialog.OpenFile
                nameFilters: ["Images (*.jpg *.jpeg *.png *.heic *.heif *.tif *.tiff *.webp *.gif *.bmp *.avif *.jxl)",
                              "All files (*)"]
                onAccepted: root.photoChosen(selectedFile)
            }
        }
    }

    DeferredLoader {
        id: builtInPanelLoader
        sourceComponent: Item {
            readonly property alias panel: builtInPanel
            OpenPanel {
                id: builtInPanel
                objectName: "openPanel"
                parent: Overlay.overlay
                onFileChosen: file => root.photoChosen(file)
            }
        }
    }

    readonly property bool asksToDiscardForOpen: root.model ? root.model.pendingOpenURL.toString() !== "" : false
    DeferredLoader {
        needed: root.asksToDiscardForOpen
        sourceComponent: Item {
            DiscardDialog {
                objectName: "discardOpenDialog"
                shown: root.asksToDiscardForOpen
                message: "Some renders haven't been exported. Opening another photo will remove them from the strip."
                destructiveText: "Discard and Open"
                onDiscard: {
                    const url = root.model.pendingOpenURL
                    if (url.toString() !== "")
                        root.model.open(url)
                }
                onDismissed: root.model.pendingOpenURL = ""
            }
        }
    }

    readonly property bool asksToDiscardForClose: root.model ? root.model.pendingClose : false
    DeferredLoader {
        needed: root.asksToDiscardForClose
        sourceComponent: Item {
            DiscardDialog {
                objectName: "discardCloseDialog"
                shown: root.asksToDiscardForClose
                message: "Some renders haven't been exported. Closing this photo will remove them from the strip."
                destructiveText: "Discard and Close"
                onDiscard: root.model.closePhoto()
                onDismissed: {
                    if (root.model.pendingClose)
                        root.model.pendingClose = false
                }
            }
        }
    }
}
