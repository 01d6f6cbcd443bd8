import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Velmora

// The window's views fed with sample data, laid out like the main window.
Window {
    id: gallery

    property var skyFiles: []
    property var photoFiles: []
    property var renderFiles: []
    property string status: "loading"

    width: 1280
    height: 800
    visible: true
    color: AppPalette.backdrop
    title: "Velmora views"

    ListModel {
        id: categories
        ListElement { categoryID: "01_Sunsets"; name: "Sunsets"; symbol: "sunset" }
        ListElement { categoryID: "02_NightSkies"; name: "Night Skies"; symbol: "moon.stars" }
        ListElement { categoryID: "03_DramaticClouds"; name: "Dramatic Clouds"; symbol: "cloud.sun.bolt" }
        ListElement { categoryID: "04_BlueSkies"; name: "Blue Skies"; symbol: "sun.max" }
    }

    ListModel {
        id: skies
    }

    Component.onCompleted: {
        for (let i = 0; i < skyFiles.length; ++i)
            skies.append({ skyID: "sky" + i, name: "Sky " + (i + 1), previewURL: skyFiles[i] })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 52
            color: AppPalette.panel
            ToolbarButton {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "Close Photo"
                symbol: "house"
            }
            ModeSwitcher {
                anchors.centerIn: parent
                onActivated: newMode => mode = newMode
            }
            ToolbarButton {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "Open Photo"
                symbol: "photo.badge.plus"
            }
        }

        RowLayout {
            spacing: 1
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                Layout.preferredWidth: 200
                Layout.maximumWidth: 200
                Layout.fillHeight: true
                spacing: 0
                TitleStrip { Layout.fillWidth: true }
                SkySidebar {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    categories: categories
                    selected: "01_Sunsets"
                }
            }
            SkyGridView {
                Layout.preferredWidth: 460
                Layout.maximumWidth: 460
                Layout.fillHeight: true
                skies: skies
                selectedSkyID: "sky1"
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                WelcomeView {
                    anchors.fill: parent
                    recentPhotos: gallery.photoFiles.map((url, i) => ({ url: url, caption: "IMG_00" + (40 + i) }))
                    recentRenders: gallery.renderFiles.map((url, i) => ({ url: url, caption: "Sky " + (i + 1) + " · 2K" }))
                }
                StatusOverlay {
                    anchors.top: parent.top
                    anchors.topMargin: 24
                    anchors.horizontalCenter: parent.horizontalCenter
                    status: gallery.status
                    message: "Couldn't read IMG_0042.HEIC."
                }
            }
        }
    }
}
