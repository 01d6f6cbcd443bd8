import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The scrolling container of a sidebar: its children stacked top to bottom on the
// panel colour.
ScrollView {
    id: scroll

    default property alias content: stack.data

    clip: true
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    background: Rectangle {
        color: AppPalette.panel
    }

    Column {
        id: stack
        x: 8
        width: scroll.availableWidth - 16
        spacing: 4
        topPadding: 6
        bottomPadding: 6
    }
}
