import QtQuick
import QtTest
import "Helpers.js" as Helpers

// The splash: its dwell, its dismissal, its reuse, and its pixels (the cut corners, the edge, the panel).
TestCase {
    id: splashCase
    name: "Splash"
    when: windowShown

    property var splash: null

    function initTestCase() {
        if (displayProblem !== "") {
            if (inCi)
                fail(displayProblem)
            skip(displayProblem)
        }
    }

    function init() {
        const component = Qt.createComponent("qrc:/qt/qml/sonarglow/qml/Splash.qml")
        compare(component.status, Component.Ready, component.errorString())
        splash = component.createObject(null)
        verify(splash)
        verify(!splash.visible)
        compare(splash.opacity, 0)
        compare(splash.width, 640)
        compare(splash.height, 480)
    }

    function cleanup() {
        Helpers.retire(splashCase, splash)
        splash = null
    }

    function test_dwellThenHides() {
        splash.dwellMs = 400
        const shown = Date.now()
        splash.appear()
        verify(splash.visible)
        tryCompare(splash, "opacity", 1, 30000)
        // 400 ms of dwell, then 220 ms of fade and 260 ms until it hides; never less than the dwell.
        tryCompare(splash, "visible", false, 30000)
        compare(splash.opacity, 0)
        verify(Date.now() - shown >= 400, "hidden after " + (Date.now() - shown) + " ms")
    }

    function test_zeroDwellStaysUntilClicked() {
        splash.dwellMs = 0
        splash.appear()
        wait(1200)
        verify(splash.visible)
        compare(splash.opacity, 1)
        verify(frames.waitForFrame(splash.contentItem))
        mouseClick(splash.contentItem, 200, 300)
        tryCompare(splash, "visible", false, 30000)
    }

    function test_clickDuringFadeIn() {
        splash.dwellMs = 4000
        // On the screen already, still transparent, so the click lands in the same turn of the event loop
        // as appear(): the 220 ms fade has surely not ended, however busy the machine is.
        splash.visible = true
        verify(frames.waitForFrame(splash.contentItem))
        splash.appear()
        mouseClick(splash.contentItem, 320, 240)
        verify(splash.opacity < 1)
        tryCompare(splash, "visible", false, 30000)
    }

    function test_showsAgainWithAFreshDwell() {
        splash.dwellMs = 300
        splash.appear()
        tryCompare(splash, "visible", false, 30000)
        splash.dwellMs = 0
        splash.appear()
        verify(splash.visible)
        tryCompare(splash, "opacity", 1, 30000)
        wait(700)
        verify(splash.visible)
    }

    function test_pixels() {
        splash.dwellMs = 0
        splash.appear()
        tryCompare(splash, "opacity", 1, 30000)
        verify(frames.waitForFrame(splash.contentItem))
        const image = grabImage(splash.contentItem)
        compare(image.width, 640)
        // The cut corners show what lies behind the window.
        for (const corner of [[0, 0], [639, 0], [0, 479], [639, 479], [1, 1], [638, 478]])
            compare(Helpers.rgba(image, corner[0], corner[1])[3], 0, "corner " + corner)
        // The 5-pixel brand-blue edge, on all four sides.
        const blue = Helpers.rgbOf("#267ac8")
        for (const point of [[2, 240], [637, 240], [320, 2], [320, 477]]) {
            const pixel = Helpers.rgba(image, point[0], point[1])
            verify(Helpers.distance(pixel, blue) <= 3, "edge " + point + ": " + pixel)
            compare(pixel[3], 255)
        }
        // The product panel's blue, left of the lockup: it shows pad on both sides of the marks.
        const panelLeft = 640 - 640 * 0.00484 - (480 * 0.155) * 0.26 * 2 - (480 * 0.155 * 0.58) - 480 * 0.155 * 0.12
                          - 480 * 0.155 * 0.494 * 826 / 150.5
        const inPanel = Helpers.rgba(image, panelLeft + 6, 480 * 0.057 + 480 * 0.155 / 2)
        verify(Helpers.distance(inPanel, blue) <= 3, "panel " + inPanel)
    }
}
