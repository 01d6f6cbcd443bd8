import QtQuick
import QtQuick.Controls.Basic
import Velmora

ApplicationWindow {
    id: window

    title: "Velmora"
    width: 1280
    height: 800
    minimumWidth: 1100
    minimumHeight: 700
    visible: true
    color: "#04070D"
}
