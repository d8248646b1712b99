import QtQuick
import QtTest
import "../quick/Helpers.js" as Helpers

// Under Qt Quick's software renderer, which draws no shader effects, each effect has its plain form:
// the fill button a plain face in the brand colour (darker while pressed) with no fire, the splash its
// picture and panel unmasked, and the welcome window's marks without their shadow.
TestCase {
    id: plainCase
    name: "PlainForms"
    when: windowShown

    property var win: null

    function initTestCase() {
        if (displayProblem !== "") {
            if (inCi)
                fail(displayProblem)
            skip(displayProblem)
        }
        compare(plainCase.GraphicsInfo.api, GraphicsInfo.Software, "run with QT_QUICK_BACKEND=software")
    }

    function cleanup() {
        if (win) {
            Helpers.retire(plainCase, win)
            win = null
        }
    }

    function grabOf(window) {
        verify(frames.waitForFrame(window.contentItem))
        return grabImage(window.contentItem)
    }

    function create(url, properties) {
        const component = Qt.createComponent(url)
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null, properties || {})
        verify(win)
        return win
    }

    function test_fillButtonPlainFace() {
        create("qrc:/qt/qml/sonarglow/qml/Welcome.qml", { siteHost: "site.test" })
        win.show()
        tryCompare(win, "visible", true)
        verify(!win.effects)
        const button = Helpers.named(win.contentItem, "subscribeButton")
        verify(!Helpers.named(button, "fire").visible)
        verify(!Helpers.named(button, "face").visible)
        verify(Helpers.named(button, "plainFace").visible)
        const fill = Helpers.rgbOf("#267ac8")
        const at = button.mapToItem(win.contentItem, 10, button.height / 2)
        let image = grabOf(win)
        const face = Helpers.rgba(image, at.x, at.y)
        verify(Helpers.distance(face, fill) <= 3, "face " + face)
        mousePress(button, 10, button.height / 2)
        image = grabOf(win)
        const pressed = Helpers.rgba(image, at.x, at.y)
        mouseRelease(button, 10, button.height / 2)
        verify(Helpers.distance(pressed, fill.map(c => c * 0.9)) <= 4, "pressed " + pressed)
        // No fire above the button: the card's own colour.
        const above = button.mapToItem(win.contentItem, button.width / 2, -12)
        const card = Helpers.rgbOf("#1e1e1c")
        verify(Helpers.distance(Helpers.rgba(image, above.x, above.y), card) <= 3,
               "above " + Helpers.rgba(image, above.x, above.y))
    }

    function test_splashShowsItsPicture() {
        create("qrc:/qt/qml/sonarglow/qml/Splash.qml")
        win.dwellMs = 0
        win.appear()
        tryCompare(win, "opacity", 1, 3000)
        verify(!win.effects)
        const image = grabOf(win)
        // The panel in the brand blue, right of its marks.
        verify(Helpers.distance(Helpers.rgba(image, 626, 40), Helpers.rgbOf("#267ac8")) <= 3,
               "panel " + Helpers.rgba(image, 626, 40))
        // The picture: its rows differ from top to bottom (not one flat colour).
        const top = Helpers.rgba(image, 320, 60)
        const low = Helpers.rgba(image, 320, 300)
        verify(Helpers.distance(top, low) > 10, top + " against " + low)
        // The edge in the brand blue.
        verify(Helpers.distance(Helpers.rgba(image, 2, 240), Helpers.rgbOf("#267ac8")) <= 3,
               "edge " + Helpers.rgba(image, 2, 240))
    }
}
