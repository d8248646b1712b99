import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects

// The brand moment: the illustration edge to edge in a window with rounded corners, the product's panel
// top right, the maker's wordmark bottom left and a brand-blue edge. It fades in, stays dwellMs (or
// until clicked; 0 stays until clicked), fades out and hides. Hiding keeps the object, so the next
// appear() shows the same window again.
Window {
    id: splash

    property int dwellMs: 4000
    readonly property color brandBlue: "#267ac8"
    readonly property color brandInk: "#ffffff"
    // The family the program registers from its resources.
    readonly property string face: "Inter"
    // Qt Quick's software renderer draws no shader effects (a layer with one would show nothing): there
    // the body goes unmasked, with square corners, and the wordmark without its shadow.
    readonly property bool effects: body.GraphicsInfo.api !== GraphicsInfo.Software

    function appear() {
        visible = true
        opacity = 1
        if (dwellMs > 0) {
            dwell.ends = Date.now() + dwellMs
            dwell.interval = dwellMs
            dwell.restart()
        } else {
            dwell.stop()
        }
    }

    function dismiss() {
        dwell.stop()
        opacity = 0
        gone.restart()
    }

    // The illustration's 4:3 at about half its pixel size.
    width: 640
    height: 480
    flags: Qt.SplashScreen | Qt.FramelessWindowHint
    // The cut corners show what lies behind the window.
    color: "transparent"
    visible: false
    opacity: 0

    Behavior on opacity {
        NumberAnimation { duration: 220 }
    }

    // Qt Quick's timers follow the animation clock, which may run ahead of the wall clock: the splash
    // stays the whole dwell it promises, by the wall clock.
    Timer {
        id: dwell
        property double ends: 0
        onTriggered: {
            const left = ends - Date.now()
            if (left > 0) {
                interval = left
                restart()
            } else {
                splash.dismiss()
            }
        }
    }

    Timer {
        id: gone
        interval: 260
        onTriggered: splash.close()
    }

    Rectangle {
        id: cornerMask
        anchors.fill: parent
        radius: 14
        color: "black"
        visible: false
    }

    // Everything in the body, its edge included, is cut to the rounded rectangle.
    Item {
        id: body
        anchors.fill: parent
        layer.enabled: splash.effects
        layer.effect: OpacityMask {
            maskSource: cornerMask
        }

        Rectangle {
            anchors.fill: parent
            color: "#0b0b0d"
            visible: art.status !== Image.Ready
        }

        Image {
            id: art
            anchors.fill: parent
            // Decoded while shown only: the hidden splash keeps no picture (nor a cached copy).
            source: splash.visible ? "qrc:/icons/splash.jpg" : ""
            cache: false
            fillMode: Image.PreserveAspectCrop
            asynchronous: false
            smooth: true
        }

        Item {
            id: panel

            readonly property real pad: height * 0.26

            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: splash.width * 0.00484
            anchors.topMargin: splash.height * 0.057
            height: splash.height * 0.155
            width: lockup.width + 2 * pad

            Rectangle {
                anchors.fill: parent
                color: splash.brandBlue
            }

            // Set from the right edge, so the panel grows to the left.
            Row {
                id: lockup
                anchors.right: parent.right
                anchors.rightMargin: panel.pad
                anchors.top: parent.top
                anchors.topMargin: panel.height * 0.14
                spacing: panel.height * 0.12

                SonarglowMark {
                    color: splash.brandInk
                    height: panel.height * 0.58
                    width: height
                    anchors.verticalCenter: parent.verticalCenter
                }

                SonarglowLogotype {
                    id: logotype
                    color: splash.brandInk
                    height: panel.height * 0.494
                    width: height * viewWidth / viewHeight
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            Text {
                anchors.right: lockup.right
                anchors.top: lockup.bottom
                anchors.topMargin: panel.height * 0.01
                text: "v" + Qt.application.version
                textFormat: Text.PlainText
                color: splash.brandInk
                font.family: splash.face
                font.bold: true
                font.pixelSize: Math.floor(panel.height * 0.155)
            }
        }

        // A dark glow right behind the letters, so the blue reads over any part of the illustration.
        QuarrytoneWordmark {
            color: splash.brandBlue
            width: splash.width * 0.158
            height: width * viewHeight / viewWidth
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.leftMargin: splash.width * 0.060
            anchors.bottomMargin: splash.height * 0.085
            layer.effect: splash.effects ? wordmarkShadow : null

            Component {
                id: wordmarkShadow

                DropShadow {
                    color: Qt.rgba(0, 0, 0, 0.85)
                    radius: 12
                    samples: 25
                    spread: 0.3
                    horizontalOffset: 0
                    verticalOffset: 0
                }
            }
        }

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            radius: cornerMask.radius - 1
            border.width: 5
            border.color: splash.brandBlue
            antialiasing: true
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: splash.dismiss()
    }
}
