import QtQuick
import QtTest
import "Helpers.js" as Helpers

// The newsletter sign-up: the one request and its exact body, the states, the site's messages, and the
// places a request may not go.
WelcomeCase {
    name: "Signup"

    function field() {
        return item("emailField")
    }

    // Types the address and asks, as the Return key in the field does.
    function submit(address) {
        field().text = address
        win.subscribe()
    }

    function test_body_data() {
        return [
            { tag: "plain", typed: "a@b.c", email: "a%40b.c" },
            { tag: "spaces round it", typed: "  a@b.c \t", email: "a%40b.c" },
            { tag: "non-ASCII", typed: "ü@b.c", email: "%C3%BC%40b.c" },
            { tag: "plus", typed: "a+b@c.d", email: "a%2Bb%40c.d" },
            { tag: "left as they are", typed: "!~*'()@x.y", email: "!~*'()%40x.y" },
            { tag: "space inside", typed: "a b@c.d", email: "a%20b%40c.d" }
        ]
    }

    function test_body(data) {
        site.answer(signupPath, 202, "{}")
        createWelcome()
        show()
        const before = site.count(signupPath)
        submit(data.typed)
        compare(win.signupState, "sending")
        tryVerify(() => site.count(signupPath) === before + 1, 30000)
        const request = site.requests(signupPath).pop()
        compare(request.method, "POST")
        compare(request.body, "email=" + data.email + "&source=sonarglow_app&newsletter-confirm=")
        // Qt's XMLHttpRequest adds the charset of the text it sends.
        compare(request.headers["content-type"].split(";")[0], "application/x-www-form-urlencoded")
        compare(request.headers["accept"], "application/json")
        // The field keeps what was typed.
        compare(field().text, data.typed)
        tryCompare(win, "signupState", "sent", 30000)
    }

    function test_onlySpacesSendsNothing() {
        createWelcome()
        show()
        activate()
        const before = site.count(signupPath)
        submit("   ")
        compare(win.signupState, "idle")
        verify(field().activeFocus)
        wait(200)
        compare(site.count(signupPath), before)
    }

    // 202 is the only success; it records once and the form stays gone, also after the window is
    // closed and shown again.
    function test_sent() {
        site.answer(signupPath, 202, "")
        createWelcome()
        show()
        site.clearEvents()
        const card = item("signupCard").height
        submit("a@b.c")
        tryCompare(win, "signupState", "sent", 30000)
        compare(site.events(), ["newsletter_submitted"])
        verify(!item("signupForm").visible)
        verify(item("signupConfirmation").visible)
        verify(!item("signupErrorLine").visible)
        win.close()
        show()
        compare(win.signupState, "sent")
        verify(item("signupConfirmation").visible)
        compare(site.events(), ["newsletter_submitted"])
        verify(item("signupCard").height !== card)
        compare(win.height, 164 + item("body").implicitHeight + 56)
    }

    function test_failures_data() {
        const generic = "Something went wrong. Please try again in a moment."
        return [
            { tag: "200 is a failure", status: 200, body: "{}", shown: generic },
            { tag: "200 with a message", status: 200, body: "{\"message\": \"Hold on\"}", shown: "Hold on" },
            { tag: "the site's message", status: 400, body: "{\"message\": \"That address looks wrong.\"}", shown: "That address looks wrong." },
            { tag: "check_inbox is not shown", status: 409, body: "{\"message\": \"check_inbox\"}", shown: generic },
            { tag: "not JSON", status: 502, body: "<html>bad gateway</html>", shown: generic },
            { tag: "an empty message", status: 400, body: "{\"message\": \"\"}", shown: generic },
            { tag: "markup as written", status: 400, body: "{\"message\": \"<b>no</b><img src='https://site.test/probe.png'>\"}",
              shown: "<b>no</b><img src='https://site.test/probe.png'>" }
        ]
    }

    function test_failures(data) {
        site.answer(signupPath, data.status, data.body)
        createWelcome()
        show()
        site.clearEvents()
        submit("a@b.c")
        tryCompare(win, "signupState", "error", 30000)
        compare(win.signupError, data.shown)
        const line = item("signupErrorLine")
        verify(line.visible)
        compare(line.text, data.shown)
        compare(line.textFormat, Text.PlainText)
        verify(item("signupForm").visible)
        verify(field().enabled)
        compare(site.events(), [])
        // A new attempt clears the line at once.
        site.answer(signupPath, 202, "")
        submit("a@b.c")
        compare(win.signupState, "sending")
        verify(!line.visible)
        tryCompare(win, "signupState", "sent", 30000)
        compare(site.count("/probe.png"), 0)
    }

    // One request at a time; a stalled one ends at the network's idle time-out as a failure.
    function test_oneAtATimeAndStalls() {
        site.silent(signupPath)
        createWelcome()
        show()
        const before = site.count(signupPath)
        submit("a@b.c")
        compare(win.signupState, "sending")
        verify(!field().enabled)
        verify(!item("subscribeButton").enabled)
        compare(item("subscribeButton").text, "Sending…")
        win.subscribe()
        tryVerify(() => site.count(signupPath) === before + 1, 30000)
        tryCompare(win, "signupState", "error", 30000)
        compare(site.count(signupPath), before + 1)
        compare(win.signupError, "Something went wrong. Please try again in a moment.")
        compare(item("subscribeButton").text, "Subscribe")
    }

    // A redirect is followed only on the site: the address never reaches another host.
    function test_redirectToAnotherHost_data() {
        return [
            { tag: "307 to another host", status: 307 },
            { tag: "308 to another host", status: 308 },
            { tag: "302 to another host", status: 302 }
        ]
    }

    function test_redirectToAnotherHost(data) {
        const elsewhere = site.elsewhere(signupPath)
        site.redirect(signupPath, data.status, elsewhere)
        createWelcome()
        show()
        submit("a@b.c")
        tryCompare(win, "signupState", "error", 30000)
        compare(site.elsewhereCount(signupPath), 0)
    }

    function test_noSiteSendsNothing() {
        createWelcome({ siteHost: "" })
        const before = site.targets().length
        show()
        submit("a@b.c")
        compare(win.signupState, "error")
        compare(win.signupError, "Something went wrong. Please try again in a moment.")
        wait(300)
        compare(site.targets().length, before) // neither the sign-up nor the store was asked
        compare(win.products, win.fallbackProducts)
    }
}
