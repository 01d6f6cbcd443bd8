import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The sky tiles of one category (or all of them) in an adaptive grid: as many
// columns of 200 to 360 points as fit, 12 apart, rows 8 apart, 12 of padding. The
// first tile keeps the photo's own sky. Tiles are made only as they scroll in.
Rectangle {
    id: view

    // Rows with the roles skyID, name and previewURL.
    property alias skies: grid.skyModel
    // The chosen sky's id; empty for the photo's own sky.
    property string selectedSkyID
    signal skyChosen(string skyID)

    readonly property real minimumColumnWidth: 200
    readonly property real maximumColumnWidth: 360
    readonly property real spacing: 12
    readonly property real rowSpacing: 8
    readonly property real padding: 12

    readonly property real available: Math.max(0, width - 2 * padding)
    readonly property int columns: Math.max(1, Math.floor((available + spacing) / (minimumColumnWidth + spacing)))
    readonly property real columnWidth: Math.max(0, Math.min(maximumColumnWidth,
                                                             (available - (columns - 1) * spacing) / columns))
    readonly property real usedWidth: columns * columnWidth + (columns - 1) * spacing

    color: AppPalette.panel

    GridView {
        id: grid

        property var skyModel
        readonly property int skyCount: skyModel ? (skyModel.count !== undefined ? skyModel.count : skyModel.length) : 0
        // Bumped whenever the list's rows change. Another category of the same size
        // keeps skyCount and so every cell; each cell's sky must still be looked up again.
        property int skyRevision: 0

        anchors.fill: parent
        leftMargin: view.padding + (view.available - view.usedWidth) / 2
        topMargin: view.padding
        bottomMargin: view.padding - view.rowSpacing
        cellWidth: view.columnWidth + view.spacing
        cellHeight: view.columnWidth / 2 + view.rowSpacing
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: cellHeight * 2
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // The original tile first, then one tile per sky.
        model: skyCount + 1
        delegate: Item {
            id: cell
            required property int index
            width: grid.cellWidth
            height: grid.cellHeight

            Loader {
                readonly property var sky: cell.index > 0 ? view.skyAt(cell.index - 1, grid.skyRevision) : null
                width: view.columnWidth
                height: view.columnWidth / 2
                sourceComponent: cell.index === 0 ? originalTile : skyTile
            }
        }
    }

    Connections {
        target: grid.skyModel && grid.skyModel.count !== undefined ? grid.skyModel : null
        ignoreUnknownSignals: true
        function onModelReset() { ++grid.skyRevision }
        function onRowsInserted() { ++grid.skyRevision }
        function onRowsRemoved() { ++grid.skyRevision }
        function onRowsMoved() { ++grid.skyRevision }
        function onDataChanged() { ++grid.skyRevision }
    }

    Component {
        id: originalTile
        OriginalTile {
            isSelected: view.selectedSkyID === ""
            onTapped: view.skyChosen("")
        }
    }

    Component {
        id: skyTile
        SkyTile {
            readonly property var sky: parent ? parent.sky : null
            skyID: sky ? sky.skyID : ""
            name: sky ? sky.name : ""
            previewURL: sky ? sky.previewURL : ""
            isSelected: skyID !== "" && skyID === view.selectedSkyID
            onTapped: view.skyChosen(skyID)
        }
    }

    // `revision` only ties a binding to the list's changes.
    function skyAt(index, revision) {
        const model = grid.skyModel
        if (!model || index < 0)
            return null
        return model.get !== undefined ? model.get(index) : model[index]
    }
}
