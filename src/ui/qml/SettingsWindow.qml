import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The application's settings window, separate from the main window.
ApplicationWindow {
    id: window

    property alias accountID: settings.accountID
    readonly property alias view: settings

    title: "Settings"
    width: 600
    height: 800
    minimumWidth: 600
    minimumHeight: 800
    color: AppPalette.backdrop

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: window.close()
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: settings.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds

        SettingsView {
            id: settings
            objectName: "settingsView"
            x: (parent.width - width) / 2
            y: 24
            width: 520
        }
    }
}
