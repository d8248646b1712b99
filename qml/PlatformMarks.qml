import QtQuick
import QtQuick.Shapes

// For which systems a product is made: an apple for macOS, four panes for Windows, Apple first.
// Everything follows from size, the height of the apple.
Row {
    id: root

    property color color: "#ffffff"
    property real size: 11
    property bool mac: true
    property bool windows: true

    spacing: Math.round(size * 0.5)

    Item {
        id: apple

        objectName: "apple"
        // The apple's path occupies a box of 10.27 by 12.63 path units with its top left corner at
        // (1133.35, 70.90); k scales that box to the mark's height.
        readonly property real k: root.size / 12.63

        visible: root.mac
        width: 10.27 * k
        height: root.size
        anchors.verticalCenter: parent.verticalCenter
        // Qt 6.4 has no curve renderer for shapes; a multisampled layer smooths the edges instead.
        layer.enabled: true
        layer.samples: 4

        Shape {
            x: -1133.35 * apple.k
            y: -70.90 * apple.k
            antialiasing: true
            transform: Scale { xScale: apple.k; yScale: apple.k }

            ShapePath {
                fillColor: root.color
                strokeColor: "transparent"
                fillRule: ShapePath.OddEvenFill
                // Our own simple apple: a leaf, and a round body with a bite out of its right side.
                PathSvg {
                    path: "M1138.65 73.9C1138.65 72.3 1139.65 71.1 1141.05 70.9C1141.15 72.5 1140.15 73.7 1138.65 73.9Z"
                        + "M1138.45 74.6C1139.35 74.1 1140.35 73.9 1141.25 74.2C1142.15 74.5 1142.85 75.1 1143.25 75.9"
                        + "C1142.25 76.5 1141.85 77.4 1141.95 78.4C1142.05 79.4 1142.75 80.2 1143.62 80.5"
                        + "C1143.25 81.7 1142.55 82.9 1141.65 83.35C1141.05 83.65 1140.35 83.55 1139.75 83.25"
                        + "C1139.05 82.95 1137.85 82.95 1137.15 83.25C1136.55 83.55 1135.85 83.65 1135.25 83.25"
                        + "C1134.25 82.6 1133.35 80.8 1133.35 78.8C1133.35 76.2 1134.95 74.2 1136.95 74.2"
                        + "C1137.55 74.2 1137.95 74.4 1138.45 74.6Z"
                }
            }
        }
    }

    Grid {
        id: panes

        objectName: "panes"
        readonly property real side: root.size * 0.78
        readonly property real pane: (side - spacing) / 2

        visible: root.windows
        columns: 2
        spacing: Math.max(1, side * 0.06)
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: root.size * 0.06

        Repeater {
            model: 4
            Rectangle {
                width: panes.pane
                height: panes.pane
                color: root.color
                antialiasing: true
            }
        }
    }
}
