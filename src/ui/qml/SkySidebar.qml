import QtQuick
import Velmora

// The sky categories, one row each in catalogue order. Choosing a row reports its
// id; the selection itself belongs to the window.
SidebarScroll {
    id: sidebar

    // Rows with the roles categoryID, name and symbol.
    property alias categories: rows.model
    property string selected
    signal categoryChosen(string categoryID)

    Repeater {
        id: rows
        CategoryRow {
            required categoryID
            required name
            required symbol
            objectName: "category-" + categoryID
            width: parent ? parent.width : 0
            isSelected: categoryID === sidebar.selected
            onChosen: id => {
                // Choosing the selected row again changes nothing.
                if (id !== sidebar.selected)
                    sidebar.categoryChosen(id)
            }
        }
    }
}
