import QtQuick
import QtTest
import "Helpers.js" as Helpers

// The welcome window's shell and content: its fixed size, its height following the content, the
// catalogue asked for at each showing, the switches showing their owner's state, the footer links, the
// plain capture line, the clocks that stop while hidden, and its colours on screen.
WelcomeCase {
    name: "Window"

    function test_size() {
        createWelcome()
        show()
        compare(win.width, 560)
        compare(win.minimumWidth, 560)
        compare(win.maximumWidth, 560)
        compare(win.minimumHeight, win.height)
        compare(win.maximumHeight, win.height)
        compare(win.title, "Welcome to sonarglow")
        verify(win.flags & Qt.Dialog)
        compare(win.height, 164 + item("body").implicitHeight + 56)
        compare(item("version").text, "v0.3.0")
    }

    function test_heightFollowsTheContent() {
        site.setCaptureStatus("")
        createWelcome()
        show()
        const without = win.height
        verify(!item("captureStatus").visible)
        site.setCaptureStatus("Capturing the system mix at 48000 Hz")
        tryVerify(() => win.height > without, 30000)
        compare(win.height, 164 + item("body").implicitHeight + 56)
        site.setAnalyticsAvailable(false)
        tryVerify(() => !item("analyticsSwitch").visible, 30000)
        compare(win.height, 164 + item("body").implicitHeight + 56)
        site.setAnalyticsAvailable(true)
        site.setCaptureStatus("")
    }


    // Where the screen leaves the window less height than the page needs, the window takes that height
    // and the page scrolls, by the wheel, the keys and the scroll bar, so the footer can be reached and
    // used; where the page fits, nothing changes.
    function test_fitsTheScreen() {
        createWelcome()
        show()
        const full = 164 + item("body").implicitHeight + 56
        const scroller = item("scroller")
        const bar = item("scrollBar")
        const done = item("done")
        const doneBottom = () => done.mapToItem(win.contentItem, 0, done.height).y
        for (const room of [0, full + 100, full]) {
            win.room = room
            compare(win.height, full, "room " + room)
            verify(!scroller.scrolls)
            verify(!bar.visible)
        }

        win.room = 500
        tryCompare(win, "height", 500, 30000)
        compare(win.minimumHeight, 500)
        compare(win.maximumHeight, 500)
        // The page's frame follows once the window system has resized the window.
        tryVerify(() => scroller.scrolls, 30000)
        verify(bar.visible)
        verify(doneBottom() > win.height)

        mouseWheel(win.contentItem, 200, 300, 0, -120)
        tryVerify(() => scroller.contentY > 0, 30000, "the wheel scrolls")
        activate()
        site.key(win, Qt.Key_Home)
        compare(scroller.contentY, 0)
        site.key(win, Qt.Key_PageDown)
        verify(scroller.contentY > 300)
        site.key(win, Qt.Key_End)
        compare(scroller.contentY, full - 500)
        verify(doneBottom() <= win.height)
        site.key(win, Qt.Key_Home)
        // The bar: dragging its handle down to the track's end shows the end of the page.
        mouseDrag(bar, bar.width / 2, 20, 0, 480)
        tryCompare(scroller, "contentY", full - 500, 30000)
        verify(frames.waitForFrame(win.contentItem))
        mouseClick(done)
        tryCompare(win, "visible", false, 30000)

        // More room again: the whole page, from its top.
        win.room = full
        show()
        compare(win.height, full)
        tryVerify(() => !scroller.scrolls, 30000)
        compare(scroller.contentY, 0)
        verify(!bar.visible)
    }

    function test_catalogueAskedAtEachShowing() {
        site.answer(storePath, 200, "{}")
        createWelcome()
        const before = site.count(storePath)
        show()
        tryVerify(() => site.count(storePath) === before + 1, 30000)
        activate()
        site.key(win, Qt.Key_Escape)
        tryCompare(win, "visible", false, 30000)
        show()
        tryVerify(() => site.count(storePath) === before + 2, 30000)
        item("done").clicked()
        verify(!win.visible)
    }

    // The switch shows the owner's state, never the click: a refused login item puts it back.
    function test_switchShowsTheOwnersState() {
        site.blockLoginItem(true)
        createWelcome()
        show()
        const row = item("loginSwitch")
        verify(row.visible)
        const toggle = row.children[0]
        verify(!toggle.checked)
        mouseClick(toggle)
        verify(!welcome.openAtLogin)
        verify(!toggle.checked)
        // A tap on the label asks too; refused, nothing changes.
        const label = row.children[1].children[0]
        mouseClick(label)
        verify(!toggle.checked)
        // Allowed, the switch follows the system's state.
        site.blockLoginItem(false)
        mouseClick(toggle)
        verify(welcome.openAtLogin)
        verify(toggle.checked)
        mouseClick(label)
        verify(!welcome.openAtLogin)
        verify(!toggle.checked)
        // A change made elsewhere (the menu) reaches the switch.
        welcome.openAtLogin = true
        verify(toggle.checked)
        welcome.openAtLogin = false
    }

    function test_showAtStartupBox() {
        createWelcome()
        show()
        const box = item("atStartup")
        compare(box.checked, welcome.showAtStartup)
        const before = welcome.showAtStartup
        mouseClick(box)
        compare(welcome.showAtStartup, !before)
        compare(box.checked, !before)
        mouseClick(box)
        compare(welcome.showAtStartup, before)
    }

    function test_footerLinks_data() {
        const tag = "utm_source=sonarglow&utm_medium=app&utm_campaign=welcome"
        return [
            { tag: "Website", opened: ["https://site.test/sonarglow/?" + tag], events: ["website_link_opened{source=welcome}"] },
            { tag: "GitHub", opened: ["https://code.test/sonarglow"], events: [] },
            { tag: "Privacy", opened: ["https://site.test/docs/framecatch/legal/privacy-policy/?" + tag],
              events: ["website_link_opened{source=welcome}"] }
        ]
    }

    function test_footerLinks(data) {
        createWelcome()
        show()
        site.clearOpened()
        site.clearEvents()
        mouseClick(item("link:" + data.tag))
        compare(site.opened(), data.opened)
        compare(site.events(), data.events)
    }

    // Without a repository address the GitHub link opens nothing (the bridge's tests cover a build
    // without a site host).
    function test_noRepositoryAddress() {
        createWelcome({ repositoryUrl: "" })
        show()
        site.clearOpened()
        mouseClick(item("link:GitHub"))
        compare(site.opened(), [])
    }

    function test_captureLineIsPlain() {
        const markup = "<b>Speakers</b><img src=\"https://site.test/probe.png\">"
        site.setCaptureStatus(markup)
        createWelcome()
        show()
        const line = item("captureStatus")
        compare(line.text, markup)
        compare(line.textFormat, Text.PlainText)
        wait(300)
        compare(site.count("/probe.png"), 0)
        site.setCaptureStatus("")
    }

    // The fire's clock runs only while the window is visible, from 0 again at each showing.
    function test_clockStopsWhileHidden() {
        createWelcome()
        show()
        const button = item("subscribeButton")
        tryVerify(() => button.clock > 0.2, 30000)
        win.close()
        const stopped = button.clock
        wait(400)
        compare(button.clock, stopped)
        show()
        verify(button.clock < stopped)
    }

    // ---- pixels

    function grab() {
        verify(frames.waitForFrame(win.contentItem))
        return grabImage(win.contentItem)
    }

    function pointIn(itemName, x, y) {
        const target = item(itemName)
        return target.mapToItem(win.contentItem, x, y)
    }

    function test_colours() {
        createWelcome()
        site.answer(storePath, 404, "")
        show()
        const image = grab()
        // The footer: black at 0.22 over the stage.
        const footer = pointIn("footer", 260, 28)
        verify(Helpers.distance(Helpers.rgba(image, footer.x, footer.y), [16, 16, 16]) <= 2,
               "footer " + Helpers.rgba(image, footer.x, footer.y))
        // The built-in bands in their own colours.
        const bands = Helpers.allNamed(win.contentItem, "band")
        const expected = ["#3449c6", "#00ff79"]
        for (let i = 0; i < 2; ++i) {
            const p = bands[i].mapToItem(win.contentItem, 6, bands[i].height / 2)
            const pixel = Helpers.rgba(image, p.x, p.y)
            verify(Helpers.distance(pixel, Helpers.rgbOf(expected[i])) <= 2, "band " + i + ": " + pixel)
        }
        // The header's panel in the brand blue, left of its marks.
        const panel = item("panel")
        const inPanel = panel.mapToItem(win.contentItem, panel.slant + 6, 4)
        verify(Helpers.distance(Helpers.rgba(image, inPanel.x, inPanel.y), Helpers.rgbOf("#267ac8")) <= 3)
    }

    function test_fillButton() {
        createWelcome()
        show()
        const button = item("subscribeButton")
        const fill = Helpers.rgbOf("#267ac8")
        // The face, between its edge and its label, where the border light is all but gone.
        const facePoint = button.mapToItem(win.contentItem, 10, button.height / 2)
        let image = grab()
        const face = Helpers.rgba(image, facePoint.x, facePoint.y)
        verify(Helpers.distance(face, fill) <= 4, "face " + face)

        // Pressed: ten per cent darker.
        mousePress(button, 10, button.height / 2)
        image = grab()
        const pressed = Helpers.rgba(image, facePoint.x, facePoint.y)
        mouseRelease(button, 10, button.height / 2)
        verify(Helpers.distance(pressed, fill.map(c => c * 0.9)) <= 4, "pressed " + pressed)

        // The fire: a glow just outside the face, nothing in the outermost 8 pixels of its area
        // (which lie on the stage, right of the card).
        const fire = Helpers.named(button, "fire")
        const stage = Helpers.rgbOf("#151514")
        const outer = fire.mapToItem(win.contentItem, fire.width - 2, fire.height / 2)
        const glowPoint = button.mapToItem(win.contentItem, button.width + 6, button.height / 2)
        image = grab()
        verify(Helpers.distance(Helpers.rgba(image, outer.x, outer.y), stage) <= 1,
               "outer edge " + Helpers.rgba(image, outer.x, outer.y))
        const card = Helpers.rgbOf("#1e1e1c")
        verify(Helpers.rgba(image, glowPoint.x, glowPoint.y)[2] > card[2] + 6,
               "glow " + Helpers.rgba(image, glowPoint.x, glowPoint.y))

        // Disabled (while sending): the whole button at 45 per cent over the card.
        win.signupState = "sending"
        compare(button.opacity, 0.45)
        image = grab()
        const disabled = Helpers.rgba(image, facePoint.x, facePoint.y)
        const expected = [0, 1, 2].map(i => 0.45 * fill[i] + 0.55 * card[i])
        verify(Helpers.distance(disabled, expected) <= 16, "disabled " + disabled + " against " + expected)
        win.signupState = "idle"
    }
}
