import QtQuick
import Velmora

// What the editor is doing with the photo, over the top of the canvas: a spinner
// with "Loading photo…" or "Finding the sky…", or the failure with a warning sign.
// Nothing while empty or ready.
Rectangle {
    id: overlay

    // One of "empty", "loading", "segmenting", "ready", "failed".
    property string status: "empty"
    property string message
    // Long failure messages wrap within this width.
    property real maximumWidth: 640

    readonly property bool working: status === "loading" || status === "segmenting"
    readonly property string text: status === "loading" ? "Loading photo…"
                                  : status === "segmenting" ? "Finding the sky…"
                                  : status === "failed" ? message : ""

    visible: working || status === "failed"
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: AppPalette.ultraThinMaterial

    Row {
        id: row
        x: 10
        y: 10
        spacing: 8

        Spinner {
            visible: overlay.working
            anchors.verticalCenter: parent.verticalCenter
        }
        SymbolIcon {
            visible: overlay.status === "failed"
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            name: "exclamationmark.triangle"
            color: AppPalette.primaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, overlay.maximumWidth - 20 - 24)
            wrapMode: Text.Wrap
            text: overlay.text
            color: AppPalette.primaryText
            font.family: AppPalette.bodyFont
            font.pixelSize: AppPalette.bodySize
        }
    }
}
