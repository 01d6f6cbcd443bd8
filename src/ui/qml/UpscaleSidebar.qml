import QtQuick
import Velmora

// The upscaling approaches, one row each. A row is selected while its id is the
// chosen one, so a remembered id that names no approach selects none.
SidebarScroll {
    id: sidebar

    // The editor; its `upscale` state is what the rows show and change.
    property var model
    readonly property var upscale: model ? model.upscale : null
    readonly property string approachID: upscale ? upscale.approachID : ""

    SidebarSectionTitle {
        text: "Approach"
    }
    Repeater {
        model: sidebar.upscale ? sidebar.upscale.approaches : []
        ApproachRow {
            required property var modelData
            objectName: "approach-" + modelData.id
            width: parent ? parent.width : 0
            symbol: modelData.symbol
            title: modelData.title
            subtitle: modelData.subtitle
            isSelected: modelData.id === sidebar.approachID
            onChosen: sidebar.upscale.approachID = modelData.id
        }
    }
}
