import QtQuick
import QtTest
import "Helpers.js" as Helpers

// A test case over a fresh welcome window for each test, on the loopback site "site.test".
TestCase {
    id: welcomeCase

    property var win: null
    readonly property string storePath: "/api/v1/store"
    readonly property string signupPath: "/api/newsletter/signup"

    when: windowShown

    function initTestCase() {
        if (displayProblem !== "") {
            if (inCi)
                fail(displayProblem)
            skip(displayProblem)
        }
    }

    // A welcome window, not yet shown.
    function createWelcome(properties) {
        const component = Qt.createComponent("qrc:/qt/qml/sonarglow/qml/Welcome.qml")
        compare(component.status, Component.Ready, component.errorString())
        const settings = Object.assign({ siteHost: "site.test", repositoryUrl: "https://code.test/sonarglow" },
                                       properties || {})
        win = component.createObject(null, settings)
        verify(win)
        return win
    }

    // Shows the window and waits until it has drawn once.
    function show() {
        win.show()
        tryCompare(win, "visible", true, 30000)
        verify(frames.waitForFrame(win.contentItem))
    }

    // Makes the window the focus window, which keys and focus need. Other tests on the same display ask
    // for the focus as well, so it asks again until it has it.
    function activate() {
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 30000, "the window has the focus")
    }

    // Answers the store with the JSON text (an object is turned into text) and shows the window.
    function showWithStore(answer) {
        site.answer(storePath, 200, typeof answer === "string" ? answer : JSON.stringify(answer),
                    { "Content-Type": "application/json" })
        const before = site.count(storePath)
        show()
        tryVerify(() => site.count(storePath) > before, 30000, "the store was asked")
    }

    function bands() {
        return Helpers.allNamed(win.contentItem, "band").map(band => band.parent.parent)
    }

    function item(name) {
        return Helpers.named(win.contentItem, name)
    }

    function cleanup() {
        if (win) {
            Helpers.retire(welcomeCase, win)
            win = null
        }
    }
}
