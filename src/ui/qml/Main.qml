import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The main window: the editor's content under the File and Help menus.
ApplicationWindow {
    id: window

    property EditorModel model: Editor

    title: "Velmora"
    // Roomy enough on a common screen for the control bar to say "Sky Replaced · 2.3s"
    // beside its buttons; never past the screen, never below the minimum.
    width: Math.max(minimumWidth, Screen.desktopAvailableWidth > 0 ? Math.min(1440, Screen.desktopAvailableWidth - 64) : 1280)
    height: Math.max(minimumHeight, Screen.desktopAvailableHeight > 0 ? Math.min(900, Screen.desktopAvailableHeight - 64) : 800)
    minimumWidth: 1100
    minimumHeight: 700
    visible: true
    color: AppPalette.backdrop

    palette {
        window: AppPalette.backdrop
        windowText: AppPalette.primaryText
        base: AppPalette.panel
        text: AppPalette.primaryText
        button: "#1C1F26"
        buttonText: AppPalette.primaryText
        highlight: AppPalette.accent
        highlightedText: AppPalette.backdrop
        toolTipBase: "#1C1F26"
        toolTipText: AppPalette.primaryText
        light: "#2A2E37"
        midlight: "#22262E"
        mid: "#1C1F26"
        dark: "#0A0F1A"
        shadow: "black"
        placeholderText: AppPalette.tertiaryText
        brightText: "white"
        link: AppPalette.accent
    }

    readonly property bool hasDisplayedRender: model.displayedRender !== null && model.displayedRender !== undefined
    // Made after the first frame (see DeferredLoader); null until then.
    readonly property QtObject settingsWindow: settingsLoader.item
    readonly property QtObject updateDialog: updateLoader.item ? updateLoader.item.dialog : null

    function openSettings() {
        const settings = settingsLoader.ensureItem()
        settings.show()
        settings.raise()
        settings.requestActivate()
    }

    function exportRender(render) {
        exportLoader.ensureItem().exportRender(render)
    }

    function exportDisplayedRender() {
        if (window.hasDisplayedRender)
            window.exportRender(window.model.displayedRender)
    }

    menuBar: AppMenuBar {
        AppMenu {
            objectName: "fileMenu"
            title: "&File"
            Action {
                objectName: "openPhotoAction"
                text: "Open Photo…"
                shortcut: "Ctrl+O"
                onTriggered: content.openPanel()
            }
            Action {
                objectName: "closePhotoAction"
                text: "Close Photo"
                shortcut: "Ctrl+Shift+W"
                enabled: content.hasPhoto || window.hasDisplayedRender
                onTriggered: window.model.requestClose()
            }
            MenuSeparator {
                topPadding: 4
                bottomPadding: 4
                contentItem: Rectangle {
                    implicitHeight: 1
                    color: Qt.rgba(1, 1, 1, 0.1)
                }
            }
            Action {
                objectName: "exportAction"
                text: "Export…"
                shortcut: "Ctrl+E"
                enabled: window.hasDisplayedRender
                onTriggered: window.exportDisplayedRender()
            }
            Action {
                objectName: "settingsAction"
                text: "Settings…"
                shortcut: "Ctrl+,"
                onTriggered: window.openSettings()
            }
            Action {
                objectName: "quitAction"
                text: "Quit"
                shortcut: "Ctrl+Q"
                onTriggered: Qt.quit()
            }
        }
        AppMenu {
            title: "&Help"
            Action {
                objectName: "websiteAction"
                text: "Velmora Website"
                onTriggered: Qt.openUrlExternally(ProductLinks.website)
            }
            Action {
                objectName: "supportAction"
                text: "Contact Support…"
                onTriggered: Qt.openUrlExternally(ProductLinks.supportMail)
            }
            Action {
                objectName: "checkForUpdatesAction"
                text: "Check for Updates…"
                enabled: Updater.canCheck
                onTriggered: Updater.checkForUpdates()
            }
        }
    }

    ContentView {
        id: content
        anchors.fill: parent
        model: window.model
        onSettingsRequested: window.openSettings()
        onExportRequested: render => window.exportRender(render)
    }

    DeferredLoader {
        id: exportLoader
        anchors.fill: parent
        sourceComponent: ExportPanel {
            model: window.model
        }
    }

    DeferredLoader {
        id: settingsLoader
        sourceComponent: SettingsWindow {
            objectName: "settingsWindow"
            visible: false
        }
    }

    // The dialog sits in an item of its own, which gives it the window's overlay.
    DeferredLoader {
        id: updateLoader
        anchors.fill: parent
        sourceComponent: Item {
            readonly property alias dialog: updateDialog
            UpdateDialog {
                id: updateDialog
                objectName: "updateDialog"
                onDownloadRequested: Updater.openDownloadPage()
            }
        }
    }
    Connections {
        target: Updater
        function onResultReady() {
            updateLoader.ensureItem().dialog.show(Updater)
        }
    }
}
