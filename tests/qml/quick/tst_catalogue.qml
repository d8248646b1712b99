import QtQuick
import QtTest
import "Helpers.js" as Helpers

// The product catalogue: the store request, how each answer becomes bands (or leaves them), the bands'
// shared geometry, marks and loops, and the tiles.
WelcomeCase {
    name: "Catalogue"

    function paid(extra) {
        return Object.assign({ app: "framecatch", kind: "paid", name: "Framecatch Pro" }, extra || {})
    }

    function free(app, extra) {
        return Object.assign({ app: app, kind: "free", name: app, url: "https://site.test/" + app + "/" }, extra || {})
    }

    function apps() {
        return win.products.map(band => band.app)
    }

    function test_storeRequest() {
        createWelcome()
        showWithStore({ products: [] })
        const request = site.requests(storePath).pop()
        compare(request.method, "GET")
        compare(request.target, "/api/v1/store?app=sonarglow&version=0.3.0&platform=" + Qt.platform.os
                                + "&source=sonarglow_app")
        compare(request.body, "")
    }

    function test_builtInBands() {
        createWelcome()
        site.answer(storePath, 503, "down for a moment")
        show()
        compare(win.products, win.fallbackProducts)
        compare(apps(), ["framecatch", "trashtide"])
        const ribbons = Helpers.allNamed(win.contentItem, "ribbon")
        const sales = Helpers.allNamed(win.contentItem, "saleLabel")
        verify(!ribbons[0].visible)
        verify(!sales[0].visible)
        verify(ribbons[1].visible)
        const ribbonText = ribbons[1].children[0].children[0]
        compare(ribbonText.text, "Free")
        compare(ribbonText.font.capitalization, Font.AllUppercase)
        compare(win.products[0].url, "https://site.test/")
        compare(win.products[1].url, "https://site.test/trashtide/")
    }

    function test_answers_data() {
        return [
            {
                tag: "paid first, this application left out",
                answer: { products: [free("trashtide"), paid(), free("sonarglow")] },
                bands: [{ app: "framecatch", name: "framecatch", cta: "Try it free", tag: "" },
                        { app: "trashtide", name: "trashtide", cta: "Get it free", tag: "Free" }]
            },
            {
                tag: "the lowest order among paid, 0 counting as 99",
                answer: { products: [paid({ order: 0, banner: { background: "#222222" } }),
                                     paid({ order: 2, banner: { background: "#111111" } })] },
                bands: [{ app: "framecatch", background: "#111111" }]
            },
            {
                tag: "free: no url left out, no price Free, no links no marks",
                answer: { products: [free("nourl", { url: "" }), free("plain"),
                                     free("priced", { price: "$5", links: { mac: "m", windows: "" } })] },
                bands: [{ app: "plain", tag: "Free", mac: false, windows: false },
                        { app: "priced", tag: "$5", mac: true, windows: false }]
            },
            {
                tag: "a sale and the paid tagline",
                answer: { products: [paid()], promotion: { label: "Spring sale" },
                          copy: { framecatch: { tagline: "Edited as you stop." } } },
                bands: [{ app: "framecatch", tag: "Spring sale", tagline: "Edited as you stop.", sale: true }]
            },
            {
                tag: "no sale, no tag",
                answer: { products: [paid()], promotion: { label: "" } },
                bands: [{ app: "framecatch", tag: "", tagline: "", sale: false }]
            },
            {
                tag: "colours from the banner, the built-in band, else neutral",
                answer: { products: [paid(), free("trashtide", { banner: { foreground: "#123456" } }),
                                     free("newthing")] },
                bands: [{ app: "framecatch", background: "#3449c6", foreground: "#fff6ee" },
                        { app: "trashtide", background: "#00ff79", foreground: "#123456" },
                        { app: "newthing", background: "#2a2a28", foreground: "#ffffff" }]
            },
            {
                tag: "banner images",
                answer: { products: [paid({ banner: { markUrl: "https://site.test/m.png",
                                                       webpUrl: "https://site.test/l.webp" } })] },
                bands: [{ app: "framecatch", markUrl: "https://site.test/m.png", loopUrl: "https://site.test/l.webp" }]
            }
        ]
    }

    function test_answers(data) {
        site.picture("/m.png", 40, 20, "png")
        site.picture("/l.webp", 40, 20, "webp")
        createWelcome()
        showWithStore(data.answer)
        tryVerify(() => win.products !== win.fallbackProducts, 30000)
        compare(win.products.length, data.bands.length)
        compare(bands().length, data.bands.length)
        for (let i = 0; i < data.bands.length; ++i) {
            for (const key in data.bands[i]) {
                if (key !== "sale")
                    compare(win.products[i][key], data.bands[i][key], key + " of band " + i)
            }
            if (data.bands[i].sale !== undefined) {
                compare(Helpers.allNamed(win.contentItem, "saleLabel")[i].visible, data.bands[i].sale)
                verify(!Helpers.allNamed(win.contentItem, "ribbon")[i].visible)
            }
        }
    }

    // Answers that bring no band leave the list as it was: the built-in bands here.
    function test_answersThatChangeNothing_data() {
        return [
            { tag: "no products", status: 200, text: "{\"products\": []}" },
            { tag: "products missing", status: 200, text: "{}" },
            { tag: "only other kinds", status: 200, text: "{\"products\": [{\"app\": \"x\", \"kind\": \"beta\", \"url\": \"/x\"}]}" },
            { tag: "not JSON", status: 200, text: "<html>a proxy's page</html>" },
            { tag: "null", status: 200, text: "null" },
            { tag: "products not an array", status: 200, text: "{\"products\": {\"app\": \"framecatch\"}}" },
            { tag: "a null entry", status: 200, text: "{\"products\": [null, {\"app\": \"b\", \"kind\": \"free\", \"url\": \"/b\"}]}" },
            { tag: "status 500", status: 500, text: "{\"products\": [{\"app\": \"b\", \"kind\": \"free\", \"url\": \"/b\"}]}" },
            { tag: "status 201", status: 201, text: "{\"products\": [{\"app\": \"b\", \"kind\": \"free\", \"url\": \"/b\"}]}" }
        ]
    }

    function test_answersThatChangeNothing(data) {
        createWelcome()
        site.answer(storePath, data.status, data.text)
        const before = site.count(storePath)
        show()
        tryVerify(() => site.count(storePath) > before, 30000)
        wait(400)
        verify(win.products === win.fallbackProducts)
    }

    // After a good answer a failing one keeps that answer's bands.
    function test_lastGoodAnswerStays() {
        createWelcome()
        showWithStore({ products: [free("kept")] })
        tryVerify(() => win.products.length === 1, 30000)
        win.close()
        site.answer(storePath, 500, "")
        show()
        wait(400)
        compare(apps(), ["kept"])
    }

    // The band of the worked example: a 504-wide list, brandWidth 100 and the first loopAspect.
    function test_bandGeometry() {
        createWelcome()
        showWithStore({ products: [free("ab"), free("cd")] })
        tryVerify(() => bands().length === 2, 30000)
        verify(win.brandWidth < 100)
        win.fitBrand(100)
        verify(frames.waitForFrame(win.contentItem))
        const band = item("band")
        fuzzyCompare(band.width, 384, 0.5)

        fuzzyCompare(item("media").width, 258, 0.01)
        tryCompare(band, "height", 60, 30000)
        compare(item("media").height, 56)
        compare(item("cta").height, 60)
        compare(item("cta").width, 112)
        fuzzyCompare(item("panelTagline").width, 202, 0.01)
    }

    function test_brandWidthNeverNarrows() {
        createWelcome()
        showWithStore({ products: [free("averyveryverylongname")] })
        tryVerify(() => win.products.length === 1, 30000)
        tryVerify(() => win.brandWidth > 150, 30000)
        const wide = win.brandWidth
        win.fitBrand(10)
        compare(win.brandWidth, wide)
        win.close()
        site.answer(storePath, 200, JSON.stringify({ products: [free("a")] }))
        show()
        tryVerify(() => win.products[0].app === "a", 30000)
        wait(200)
        compare(win.brandWidth, wide)
        win.fitLoop(9)
        fuzzyCompare(win.loopAspect, 550 / 120, 1e-9)
    }

    // A 2:1 loop makes every panel, and so every band, taller; a later, wider one changes nothing.
    function test_loopShapesTheBands() {
        site.picture("/loops/two-to-one.webp", 200, 100, "loop")
        site.picture("/loops/four-to-one.webp", 400, 100, "loop")
        createWelcome()
        showWithStore({ products: [paid({ banner: { webpUrl: "https://site.test/loops/two-to-one.webp" } }),
                                   free("plain")] })
        tryVerify(() => win.products.length === 2, 30000)
        const loop = item("loop")
        tryCompare(loop, "status", AnimatedImage.Ready, 30000)
        fuzzyCompare(win.loopAspect, 2, 1e-9)
        const band = item("band")
        compare(loop.frameCount, 2)
        // The layout follows the new shape on its next pass.
        tryVerify(() => band.height === Math.round(item("media").width / 2) + 4, 30000)
        // Both bands share the shape.
        tryVerify(() => Helpers.allNamed(win.contentItem, "band")[1].height === band.height, 30000)
        // With a loop, the panel's tagline gives way to the one under the band (when there is one).
        verify(!item("panelTagline").visible)
        verify(loop.playing)
        win.close()
        tryVerify(() => !win.visible, 30000)
        tryVerify(() => !loop.playing, 30000) // loops play only while the window is visible
        site.answer(storePath, 200, JSON.stringify({ products: [paid({ banner: { webpUrl: "https://site.test/loops/four-to-one.webp" } })] }))
        show()
        tryVerify(() => win.products.length === 1 && win.products[0].loopUrl.endsWith("four-to-one.webp"), 30000)
        tryVerify(() => item("loop").status === AnimatedImage.Ready, 30000)
        fuzzyCompare(win.loopAspect, 2, 1e-9)
        verify(item("loop").playing)
    }

    // Marks load only from the site; any other address shows the product's name and is never fetched.
    function test_marks_data() {
        return [
            { tag: "on-the-site", where: "site", shown: true },
            { tag: "on-another-host", where: "elsewhere", shown: false },
            { tag: "a-local-file", where: "file", shown: false }
        ]
    }

    function test_marks(data) {
        site.picture("/marks/" + data.tag + ".png", 40, 20, "png")
        const address = data.where === "site" ? "https://site.test/marks/" + data.tag + ".png"
                      : data.where === "elsewhere" ? site.elsewhere("/marks/elsewhere.png")
                      : site.localPicture("mark.png")
        createWelcome()
        showWithStore({ products: [paid({ banner: { markUrl: address } })] })
        tryVerify(() => win.products[0].markUrl === address, 30000)
        if (data.shown) {
            tryCompare(item("markBox"), "visible", true, 30000)
            compare(item("markBox").width, 36) // 18 high, at the picture's 2:1
            verify(!item("name").visible)
            verify(win.brandWidth >= 36)
        } else {
            wait(500)
            verify(!item("markBox").visible)
            verify(item("name").visible)
            compare(item("markSource").source, "")
        }
        compare(site.elsewhereCount("/marks/elsewhere.png"), 0)
    }

    function test_tileOpensTheProduct_data() {
        return [
            { tag: "paid, the site's home", band: 0, opened: "https://site.test/?utm_source=sonarglow&utm_medium=app&utm_campaign=welcome",
              events: ["promo_clicked{product=framecatch}", "website_link_opened{source=welcome}"] },
            { tag: "free, a relative page", band: 1, opened: "https://site.test/rel/?utm_source=sonarglow&utm_medium=app&utm_campaign=welcome",
              events: ["promo_clicked{product=rel}", "website_link_opened{source=welcome}"] },
            { tag: "free, another host", band: 2, opened: "https://other.test/x",
              events: ["promo_clicked{product=away}"] },
            { tag: "free, a file address", band: 3, opened: "", events: ["promo_clicked{product=file}"] }
        ]
    }

    function test_tileOpensTheProduct(data) {
        createWelcome()
        showWithStore({ products: [paid(), free("rel", { url: "/rel/" }), free("away", { url: "https://other.test/x" }),
                                   free("file", { url: "file:///etc/passwd" })] })
        tryVerify(() => bands().length === 4, 30000)
        verify(frames.waitForFrame(win.contentItem))
        site.clearEvents()
        site.clearOpened()
        const tile = Helpers.allNamed(win.contentItem, "cta")[data.band]
        mouseClick(tile)
        compare(site.events(), data.events)
        compare(site.opened(), data.opened === "" ? [] : [data.opened])
    }

    // Everything a band shows from the store is plain text: markup shows as it is written, and an image
    // tag loads nothing.
    function test_storeTextsArePlain() {
        const markup = "<b>bold</b><img src=\"https://site.test/probe.png\">"
        createWelcome()
        showWithStore({ products: [paid({ banner: {} }), free("x", { name: markup, tagline: markup, price: markup })],
                        promotion: { label: markup }, copy: { framecatch: { tagline: markup } } })
        tryVerify(() => win.products.length === 2, 30000)
        verify(frames.waitForFrame(win.contentItem))
        for (const name of ["name", "panelTagline", "tagline"]) {
            for (const text of Helpers.allNamed(win.contentItem, name))
                compare(text.textFormat, Text.PlainText, name)
        }
        compare(Helpers.allNamed(win.contentItem, "name")[1].text, markup)
        compare(Helpers.allNamed(win.contentItem, "saleLabel")[0].children[0].textFormat, Text.PlainText)
        compare(Helpers.allNamed(win.contentItem, "ribbon")[1].children[0].children[0].textFormat, Text.PlainText)
        wait(300)
        compare(site.count("/probe.png"), 0)
    }
}
