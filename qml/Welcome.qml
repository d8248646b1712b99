import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects

// The welcome window: the illustrated header, the introduction, what is being captured, the newsletter
// sign-up, the maker's other products from the store catalogue, the login and usage-data switches and
// the footer. It reads and changes the application's state only through the context object "welcome";
// the host creates it once, gives it the site host and the repository address, and shows and hides it.
ApplicationWindow {
    id: win

    // Given by the host. An empty site host means no site: no catalogue request (the built-in bands
    // show), a sign-up that fails without sending anything, and site links that open nothing.
    property string siteHost: ""
    property string repositoryUrl: ""
    // Given by the host: the height the screen leaves the window, its available height less the window's
    // frame; 0 leaves the window as tall as its page.
    property real room: 0
    readonly property real fittedHeight: room > 0 ? Math.min(page.implicitHeight, Math.floor(room)) : page.implicitHeight

    // ---- palette
    readonly property color brand: "#267ac8"
    readonly property color brandInk: "#ffffff"
    readonly property color brandText: "#5aa6ee"
    readonly property color brandBright: "#45a8ff"
    readonly property color stage: "#151514"
    readonly property color card: "#1e1e1c"
    readonly property color hairline: Qt.rgba(1, 1, 1, 0.08)
    readonly property color ink: "#ffffff"
    readonly property color inkMuted: Qt.rgba(1, 1, 1, 0.68)
    readonly property color inkFaint: Qt.rgba(1, 1, 1, 0.46)
    readonly property color errorRed: "#ff6b5e"

    // ---- shared
    readonly property int pad: 28
    // The family the program registers from its resources.
    readonly property string face: "Inter"
    readonly property int strong: Font.Bold
    readonly property int medium: Font.Medium
    property url assets: "qrc:/icons/"
    // Qt Quick's software renderer draws no shader effects (a layer with one would show nothing): there
    // each has a plain form, the fill button a plain face without fire, and masks and glows are left out.
    readonly property bool effects: page.GraphicsInfo.api !== GraphicsInfo.Software
    readonly property string site: siteHost.length > 0 ? "https://" + siteHost : ""
    readonly property string signupUrl: site + "/api/newsletter/signup"
    readonly property string signupSource: "sonarglow_app"
    readonly property string storeUrl: site + "/api/v1/store?app=sonarglow"
        + "&version=" + encodeURIComponent(welcome.version)
        + "&platform=" + encodeURIComponent(Qt.platform.os)
        + "&source=" + signupSource

    // ---- catalogue
    // The bands the store would send on an ordinary day, shown until an answer brings bands.
    readonly property var fallbackProducts: [
        {
            app: "framecatch", name: "framecatch",
            tagline: qsTr("Screen recordings that look edited the moment you stop."),
            url: site + "/", cta: qsTr("Try it free"), tag: "",
            mac: true, windows: true, background: "#3449c6", foreground: "#fff6ee",
            markUrl: "", loopUrl: ""
        },
        {
            app: "trashtide", name: "trashtide",
            tagline: qsTr("Empties the bin by itself, on the schedule you pick."),
            url: site + "/trashtide/", cta: qsTr("Get it free"), tag: qsTr("Free"),
            mac: true, windows: true, background: "#00ff79", foreground: "#000000",
            markUrl: "", loopUrl: ""
        }
    ]
    property var products: fallbackProducts
    // Shared by every band so their panels line up: the widest mark or name, the squarest loop.
    property real brandWidth: 0
    property real loopAspect: 550 / 120

    // ---- sign-up
    property string signupState: "idle" // "idle", "sending", "sent" or "error"
    property string signupError: ""

    function fitBrand(w) {
        if (w > brandWidth)
            brandWidth = w
    }

    function fitLoop(aspect) {
        if (aspect < loopAspect)
            loopAspect = aspect
    }

    // A member counts as present unless it is missing, null, false, 0 or empty text.
    function present(value) {
        return value !== undefined && value !== null && value !== false && value !== 0 && value !== ""
    }

    function textOf(value) {
        return present(value) ? String(value) : ""
    }

    // The member at the end of a chain of names, or undefined where a link is missing.
    function member(object, names) {
        let value = object
        for (const name of names) {
            if (!present(value))
                return undefined
            value = value[name]
        }
        return value
    }

    // A band from a store entry: its colours from its banner, else the built-in band's, else neutral.
    function bandOf(entry) {
        const banner = present(entry.banner) ? entry.banner : {}
        const known = fallbackProducts.find(band => band.app === entry.app)
        return {
            app: textOf(entry.app),
            name: textOf(entry.name),
            background: present(banner.background) ? String(banner.background)
                                                   : known ? known.background : "#2a2a28",
            foreground: present(banner.foreground) ? String(banner.foreground)
                                                   : known ? known.foreground : "#ffffff",
            markUrl: textOf(banner.markUrl),
            loopUrl: textOf(banner.webpUrl)
        }
    }

    // The bands of a store answer, or null when the answer is not one.
    function bandsOf(text) {
        let answer
        try {
            answer = JSON.parse(text)
            const given = answer.products
            const all = present(given) ? given : []
            if (!Array.isArray(all))
                return null
            const bands = []
            const paid = all.filter(entry => entry.app === "framecatch" && entry.kind === "paid")
            const orderOf = entry => Number(entry.order) || 99
            paid.sort((a, b) => orderOf(a) - orderOf(b))
            if (paid.length > 0) {
                const band = bandOf(paid[0])
                band.name = "framecatch"
                band.tagline = textOf(member(answer, ["copy", "framecatch", "tagline"]))
                band.url = site + "/"
                band.cta = qsTr("Try it free")
                band.tag = textOf(member(answer, ["promotion", "label"]))
                band.mac = true
                band.windows = true
                bands.push(band)
            }
            for (const entry of all) {
                if (entry.kind !== "free" || entry.app === "sonarglow" || !present(entry.url))
                    continue
                const band = bandOf(entry)
                band.tagline = textOf(entry.tagline)
                band.url = String(entry.url)
                band.cta = qsTr("Get it free")
                band.tag = present(entry.price) ? String(entry.price) : qsTr("Free")
                band.mac = present(member(entry, ["links", "mac"]))
                band.windows = present(member(entry, ["links", "windows"]))
                bands.push(band)
            }
            return bands
        } catch (error) {
            return null
        }
    }

    // Asks the store for the catalogue. Every call is its own request, and each answer that brings
    // bands replaces the list; anything else leaves it as it is.
    function loadProducts() {
        if (site.length === 0)
            return
        const request = new XMLHttpRequest()
        request.open("GET", storeUrl)
        request.onreadystatechange = function() {
            if (request.readyState !== XMLHttpRequest.DONE || request.status !== 200)
                return
            const bands = bandsOf(request.responseText)
            if (bands && bands.length > 0)
                products = bands
        }
        request.send()
    }

    function signupFailed(responseText) {
        let message = qsTr("Something went wrong. Please try again in a moment.")
        try {
            const answer = JSON.parse(responseText)
            const given = member(answer, ["message"])
            if (present(given) && given !== "check_inbox")
                message = String(given)
        } catch (error) {
        }
        signupError = message
        signupState = "error"
    }

    // Sends the address to the newsletter, once at a time; only a 202 answer counts as sent.
    function subscribe() {
        const address = emailField.text.trim()
        if (address.length === 0) {
            emailField.forceActiveFocus()
            return
        }
        if (signupState === "sending")
            return
        signupState = "sending"
        signupError = ""
        if (site.length === 0) {
            signupFailed("")
            return
        }
        const request = new XMLHttpRequest()
        request.open("POST", signupUrl)
        request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded")
        request.setRequestHeader("Accept", "application/json")
        request.onreadystatechange = function() {
            if (request.readyState !== XMLHttpRequest.DONE)
                return
            if (request.status === 202) {
                signupState = "sent"
                welcome.newsletterSubmitted()
                return
            }
            signupFailed(request.responseText)
        }
        request.send("email=" + encodeURIComponent(address)
                     + "&source=" + encodeURIComponent(signupSource)
                     + "&newsletter-confirm=")
    }

    title: qsTr("Welcome to sonarglow")
    // A plain dialog with its own title bar; the macOS title-bar folding needs Qt 6.9.
    flags: Qt.Dialog
    width: 560
    minimumWidth: 560
    maximumWidth: 560
    // As tall as the page, unless the screen leaves less: then as tall as the screen allows, and the
    // page scrolls.
    height: fittedHeight
    minimumHeight: fittedHeight
    maximumHeight: fittedHeight
    color: stage

    // Moving the keyboard's focus to a control out of view scrolls it into view.
    onActiveFocusItemChanged: scroller.reveal(activeFocusItem)

    onVisibleChanged: {
        if (visible)
            loadProducts()
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: win.close()
    }

    // ---- shared components

    // Small capitals over a section.
    component Eyebrow: Text {
        font.family: win.face
        font.weight: win.strong
        font.pixelSize: 11
        font.letterSpacing: 1.1
        font.capitalization: Font.AllUppercase
        color: win.inkFaint
        textFormat: Text.PlainText
    }

    // Body copy.
    component Copy: Text {
        Layout.fillWidth: true
        font.family: win.face
        font.pixelSize: 13
        lineHeight: 1.3
        wrapMode: Text.WordWrap
        color: win.inkMuted
        textFormat: Text.PlainText
    }

    // The quiet button: an outline on the stage.
    component GhostButton: AbstractButton {
        id: ghost

        implicitHeight: 34
        implicitWidth: ghostLabel.implicitWidth + 28
        hoverEnabled: true

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        background: Rectangle {
            radius: 9
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.18)
            color: ghost.down ? Qt.rgba(1, 1, 1, 0.10) : ghost.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        }

        contentItem: Text {
            id: ghostLabel
            text: ghost.text
            font.family: win.face
            font.weight: win.medium
            font.pixelSize: 13
            color: win.ink
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // A setting the menu also has: a switch, its name and what it does. It shows the owner's state,
    // never the click: flipped() asks the owner, and the switch follows what the owner then reports.
    component SettingSwitch: RowLayout {
        id: setting

        property bool on: false
        property string label: ""
        property string detail: ""

        signal flipped(bool on)

        Layout.fillWidth: true
        spacing: 12

        Switch {
            id: toggle

            Layout.alignment: Qt.AlignTop
            checked: setting.on
            padding: 0
            implicitWidth: 34
            implicitHeight: 20
            hoverEnabled: true
            contentItem: Item {}

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }

            indicator: Rectangle {
                implicitWidth: 34
                implicitHeight: 20
                radius: 10
                color: toggle.checked ? win.brand : Qt.rgba(1, 1, 1, 0.18)

                Behavior on color {
                    ColorAnimation { duration: 140 }
                }

                Rectangle {
                    width: 16
                    height: 16
                    radius: 8
                    y: 2
                    x: toggle.checked ? parent.width - 16 - 2 : 2
                    color: toggle.checked ? win.brandInk : "#ffffff"

                    Behavior on x {
                        NumberAnimation { duration: 140; easing.type: Easing.OutCubic }
                    }
                }
            }

            onToggled: {
                setting.flipped(checked)
                // The click broke the binding; the owner's state decides where the switch stays.
                checked = Qt.binding(() => setting.on)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                text: setting.label
                font.family: win.face
                font.weight: win.medium
                font.pixelSize: 13
                color: win.ink

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                TapHandler {
                    onTapped: setting.flipped(!toggle.checked)
                }
            }

            Copy {
                text: setting.detail
                color: win.inkFaint
                font.pixelSize: 11
            }
        }
    }

    // The filled button: a face in the brand colour on fire. The fire burns beneath the face and off its
    // top edge, low at rest and higher while the pointer is over it; both are fragment shaders.
    component FillButton: AbstractButton {
        id: fillButton

        property color fill: win.brand
        property color label: win.brandInk
        property real heat: hovered && enabled ? 1 : 0
        // Seconds for the fire and the border light, wrapping every ten minutes before single-precision
        // time loses its fine steps; it runs only while the window is visible.
        property real clock: 0

        Behavior on heat {
            NumberAnimation { duration: 420; easing.type: Easing.OutCubic }
        }

        NumberAnimation on clock {
            from: 0
            to: 600
            duration: 600000
            loops: Animation.Infinite
            running: win.visible
        }

        implicitHeight: 38
        implicitWidth: fillLabel.implicitWidth + 32
        hoverEnabled: true
        opacity: enabled ? 1 : 0.45

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        contentItem: Text {
            id: fillLabel
            text: fillButton.text
            font.family: win.face
            font.weight: win.strong
            font.pixelSize: 13
            color: fillButton.label
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        background: Item {
            // Not clipped: the flames rise above the button, the glow reaches round it.
            ShaderEffect {
                objectName: "fire"

                readonly property real side: fillButton.height * 1.0
                readonly property real above: fillButton.height * 2.4
                readonly property real below: fillButton.height * 1.0
                property real time: fillButton.clock
                property real heat: fillButton.heat
                property real radius: 9
                property size size: Qt.size(width, height)
                property rect face: Qt.rect(side, above, fillButton.width, fillButton.height)
                property color color: fillButton.fill

                visible: win.effects
                x: -side
                y: -above
                width: fillButton.width + 2 * side
                height: above + fillButton.height + below
                fragmentShader: "qrc:/shaders/buttonfire.frag.qsb"
            }

            ShaderEffect {
                objectName: "face"

                property real time: fillButton.clock
                property real heat: fillButton.heat
                property real press: fillButton.down ? 1 : 0
                property real radius: 9
                property size size: Qt.size(width, height)
                property color color: fillButton.fill

                visible: win.effects
                anchors.fill: parent
                fragmentShader: "qrc:/shaders/buttonface.frag.qsb"
            }

            Rectangle {
                objectName: "plainFace"
                visible: !win.effects
                anchors.fill: parent
                radius: 9
                color: fillButton.down ? Qt.darker(fillButton.fill, 1 / 0.9) : fillButton.fill
            }
        }
    }

    // One product of the catalogue: a band in the product's colours with its mark (or name), a slanted
    // panel playing its loop (or saying what it does), a corner tag, and beside it a tile to its page.
    component ProductBand: ColumnLayout {
        id: entry

        required property var product

        readonly property color bg: product.background
        readonly property color fg: product.foreground
        // A running sale's label goes under the mark; any other tag goes on the corner ribbon.
        readonly property bool saleTag: product.app === "framecatch" && product.tag !== ""
        property string loopFile: product.loopUrl !== "" ? welcome.cachedFile(product.loopUrl) : ""
        readonly property bool hasLoop: loop.status === AnimatedImage.Ready

        Layout.fillWidth: true
        spacing: 6

        Connections {
            target: welcome

            function onFileCached(url, localUrl) {
                if (url === entry.product.loopUrl)
                    entry.loopFile = localUrl
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Rectangle {
                id: band

                objectName: "band"
                // The list fills the body column (the window less its two paddings), and the band
                // takes what the tile leaves. Worked out here rather than read back from the layout,
                // since a height that follows a width the layout assigns is not laid out again.
                readonly property real bandWidth: win.width - 2 * win.pad - 8 - 112
                // Its slanted left edge is centred 14 to the right of the brand column.
                readonly property real panelWidth: bandWidth - 2 - (16 + win.brandWidth + 14) + 12 / 2
                // Every panel has the shape loopAspect; the tile is as high as the band.
                readonly property real bandHeight: Math.round(panelWidth / win.loopAspect) + 2 * 2

                Layout.fillWidth: true
                Layout.preferredHeight: bandHeight
                radius: 10
                color: entry.bg

                Column {
                    id: brand

                    x: 16
                    width: win.brandWidth
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    Item {
                        id: markBox

                        objectName: "markBox"
                        visible: win.effects && entry.product.markUrl !== "" && markSource.status === Image.Ready
                        height: 18
                        width: markSource.implicitHeight > 0
                               ? 18 * markSource.implicitWidth / markSource.implicitHeight : 0
                        onWidthChanged: win.fitBrand(width)

                        // A stencil in the band's ink: the image's own colours do not matter.
                        Image {
                            id: markSource

                            objectName: "markSource"
                            anchors.fill: parent
                            // Only an image on the maker's site; anything else shows the name.
                            source: welcome.isSiteImage(entry.product.markUrl) ? entry.product.markUrl : ""
                            asynchronous: true
                            sourceSize.height: 72
                            fillMode: Image.PreserveAspectFit
                            visible: false
                        }

                        ColorOverlay {
                            anchors.fill: parent
                            source: markSource
                            color: entry.fg
                        }
                    }

                    Text {
                        objectName: "name"
                        visible: !markBox.visible
                        text: entry.product.name
                        textFormat: Text.PlainText
                        font.family: win.face
                        font.weight: win.strong
                        font.pixelSize: 18
                        font.letterSpacing: -0.3
                        color: entry.fg
                        onImplicitWidthChanged: {
                            if (visible)
                                win.fitBrand(implicitWidth)
                        }
                        onVisibleChanged: {
                            if (visible)
                                win.fitBrand(implicitWidth)
                        }
                        Component.onCompleted: {
                            if (visible)
                                win.fitBrand(implicitWidth)
                        }
                    }

                    Rectangle {
                        objectName: "saleLabel"
                        visible: entry.saleTag
                        width: saleText.implicitWidth + 10
                        height: 16
                        radius: 4
                        color: "#f83b56"

                        Text {
                            id: saleText
                            anchors.centerIn: parent
                            text: entry.product.tag
                            textFormat: Text.PlainText
                            font.capitalization: Font.AllUppercase
                            font.family: win.face
                            font.weight: win.strong
                            font.pixelSize: 9
                            font.letterSpacing: 0.6
                            color: "#ffffff"
                        }
                    }
                }

                // The panel, cut to its outline: square-ish right corners rounded, the left edge
                // leaning right by 12 from bottom to top.
                Item {
                    id: media

                    objectName: "media"
                    x: band.width - 2 - width
                    y: 2
                    width: band.panelWidth
                    height: band.height - 4
                    layer.enabled: win.effects
                    layer.effect: OpacityMask {
                        maskSource: outline
                    }
                    // Without the mask, the corner ribbon is still cut to the panel.
                    clip: !win.effects

                    Rectangle {
                        anchors.fill: parent
                        color: entry.hasLoop ? "#2b2b2a" : Qt.darker(entry.bg, 1.35)
                    }

                    AnimatedImage {
                        id: loop

                        objectName: "loop"
                        anchors.fill: parent
                        source: entry.loopFile
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: false
                        playing: win.visible && status === AnimatedImage.Ready

                        // The picture's size may arrive after its status; the first time both are
                        // there, the loop's shape goes to the shared aspect.
                        function fit() {
                            if (status === AnimatedImage.Ready && implicitHeight > 0)
                                win.fitLoop(implicitWidth / implicitHeight)
                        }

                        onStatusChanged: fit()
                        onImplicitHeightChanged: fit()
                        onImplicitWidthChanged: fit()
                    }

                    Text {
                        objectName: "panelTagline"
                        visible: !entry.hasLoop
                        x: 12 + 10
                        width: media.width - 22 - 34
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.product.tagline
                        textFormat: Text.PlainText
                        font.family: win.face
                        font.pixelSize: 11
                        lineHeight: 1.15
                        wrapMode: Text.WordWrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: entry.fg
                        opacity: 0.9
                    }

                    Item {
                        objectName: "ribbon"
                        visible: entry.product.tag !== "" && !entry.saleTag
                        width: 46
                        height: 46
                        anchors.right: parent.right
                        anchors.top: parent.top

                        Rectangle {
                            width: 92
                            height: 14
                            rotation: 45
                            anchors.centerIn: parent
                            anchors.horizontalCenterOffset: 6
                            anchors.verticalCenterOffset: -6
                            color: entry.bg

                            Text {
                                anchors.centerIn: parent
                                text: entry.product.tag
                                textFormat: Text.PlainText
                                font.capitalization: Font.AllUppercase
                                font.family: win.face
                                font.weight: win.strong
                                font.pixelSize: 8
                                font.letterSpacing: 0.6
                                color: entry.fg
                            }
                        }
                    }
                }

                Shape {
                    id: outline

                    readonly property real r: band.radius - 2

                    x: media.x
                    y: media.y
                    width: media.width
                    height: media.height
                    visible: false
                    layer.enabled: true
                    layer.samples: 4

                    ShapePath {
                        fillColor: "white"
                        strokeColor: "transparent"
                        startX: 12
                        startY: 0
                        PathLine { x: outline.width - outline.r; y: 0 }
                        PathArc { x: outline.width; y: outline.r; radiusX: outline.r; radiusY: outline.r }
                        PathLine { x: outline.width; y: outline.height - outline.r }
                        PathArc { x: outline.width - outline.r; y: outline.height; radiusX: outline.r; radiusY: outline.r }
                        PathLine { x: 0; y: outline.height }
                        PathLine { x: 12; y: 0 }
                    }
                }
            }

            Rectangle {
                id: cta

                objectName: "cta"
                Layout.preferredWidth: 112
                Layout.preferredHeight: band.bandHeight
                radius: 10
                color: ctaArea.pressed ? Qt.darker(entry.bg, 1.12)
                                       : ctaArea.containsMouse ? Qt.lighter(entry.bg, 1.1) : entry.bg

                Behavior on color {
                    ColorAnimation { duration: 120 }
                }

                Column {
                    anchors.centerIn: parent
                    spacing: 6

                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: entry.product.cta
                        textFormat: Text.PlainText
                        font.family: win.face
                        font.weight: win.strong
                        font.pixelSize: 13
                        color: entry.fg
                    }

                    PlatformMarks {
                        anchors.horizontalCenter: parent.horizontalCenter
                        mac: entry.product.mac
                        windows: entry.product.windows
                        size: 11
                        color: entry.fg
                        opacity: 0.8
                        visible: mac || windows
                    }
                }

                MouseArea {
                    id: ctaArea

                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        welcome.promoClicked(entry.product.app)
                        welcome.openLink(entry.product.url, "welcome")
                    }
                }
            }
        }

        // With a loop playing in the panel, what the product does goes underneath.
        Text {
            objectName: "tagline"
            visible: entry.hasLoop && entry.product.tagline !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 2
            text: entry.product.tagline
            textFormat: Text.PlainText
            font.family: win.face
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            color: win.inkMuted
        }
    }

    // ---- the page

    // The page scrolls where the screen leaves the window less height than the page needs (a wheel,
    // the keys, the scroll bar); mouse drags stay the header's, which moves the window, and the controls'.
    Flickable {
        id: scroller

        objectName: "scroller"
        readonly property bool scrolls: contentHeight > height + 0.5
        // A line of the wheel or the arrow keys.
        readonly property real step: 48

        function scrollTo(y) {
            contentY = Math.max(0, Math.min(y, contentHeight - height))
        }

        // Brings an item of the page into view, as when the keyboard's focus moves to it.
        function reveal(item) {
            let inPage = item
            while (inPage && inPage !== page)
                inPage = inPage.parent
            if (!scrolls || !inPage)
                return
            const top = page.mapFromItem(item, 0, 0).y
            const bottom = top + item.height
            if (top < contentY)
                scrollTo(top - 12)
            else if (bottom > contentY + height)
                scrollTo(bottom - height + 12)
        }

        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight
        // A window that grows (or a page that shrinks) keeps the page's end at the window's bottom.
        onHeightChanged: scrollTo(contentY)
        onContentHeightChanged: scrollTo(contentY)
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        focus: true

        Keys.onPressed: event => {
            if (!scrolls)
                return
            const screenful = height - step
            const moves = {
                [Qt.Key_Down]: step, [Qt.Key_Up]: -step, [Qt.Key_PageDown]: screenful, [Qt.Key_PageUp]: -screenful,
                [Qt.Key_Space]: screenful, [Qt.Key_Home]: -contentHeight, [Qt.Key_End]: contentHeight
            }
            if (moves[event.key] === undefined)
                return
            scrollTo(contentY + moves[event.key])
            event.accepted = true
        }

        WheelHandler {
            target: null
            enabled: scroller.scrolls
            onWheel: event => {
                const pixels = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * scroller.step
                scroller.scrollTo(scroller.contentY - pixels)
            }
        }

        ScrollBar.vertical: ScrollBar {
            id: scrollBar

            objectName: "scrollBar"
            policy: scroller.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            padding: 2
            hoverEnabled: true

            contentItem: Rectangle {
                implicitWidth: 6
                radius: 3
                color: Qt.rgba(1, 1, 1, scrollBar.pressed ? 0.46 : scrollBar.hovered ? 0.34 : 0.22)
            }

            background: Item {}
        }

        Rectangle {
            id: page

            objectName: "page"
            width: win.width
            implicitHeight: hero.height + body.implicitHeight + footer.height
            color: win.stage

            // The illustrated header; dragging anywhere on it moves the window.
            Item {
                id: hero

                objectName: "hero"
                width: parent.width
                height: 164
                clip: true

                DragHandler {
                    target: null
                    onActiveChanged: {
                        if (active)
                            win.startSystemMove()
                    }
                }

                Image {
                    anchors.fill: parent
                    // Decoded while shown only: the hidden window keeps no picture (nor a cached copy).
                    source: win.visible ? win.assets + "splash.jpg" : ""
                    cache: false
                    fillMode: Image.PreserveAspectCrop
                    verticalAlignment: Image.AlignVCenter
                    sourceSize.width: 1040
                    smooth: true
                }

                // Dark at the top, clear through the middle, the stage colour at the bottom.
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.55) }
                        GradientStop { position: 0.24; color: Qt.rgba(0, 0, 0, 0) }
                        GradientStop { position: 0.55; color: Qt.rgba(0, 0, 0, 0) }
                        GradientStop { position: 1.0; color: win.stage }
                    }
                }

                QuarrytoneWordmark {
                    color: win.brandBright
                    width: 84
                    height: 84 * viewHeight / viewWidth
                    x: win.pad
                    anchors.verticalCenter: panel.verticalCenter
                    layer.effect: win.effects ? wordmarkShadow : null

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

                // The brand-blue corner piece at the header's lower right, its left edge slanting.
                Item {
                    id: panel

                    objectName: "panel"
                    readonly property real inset: 12
                    readonly property real slant: height * 0.36

                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 26
                    height: inset + lockup.height + 1 + version.implicitHeight + inset - 4
                    width: slant + inset + Math.max(lockup.width, version.implicitWidth) + inset

                    Shape {
                        anchors.fill: parent
                        layer.enabled: true
                        layer.samples: 4

                        ShapePath {
                            fillColor: win.brand
                            strokeColor: "transparent"
                            startX: 0
                            startY: 0
                            PathLine { x: panel.width; y: 0 }
                            PathLine { x: panel.width; y: panel.height }
                            PathLine { x: panel.slant; y: panel.height }
                            PathLine { x: 0; y: 0 }
                        }
                    }

                    Row {
                        id: lockup

                        anchors.right: parent.right
                        anchors.rightMargin: panel.inset
                        y: panel.inset - 2
                        spacing: 5

                        SonarglowMark {
                            color: win.brandInk
                            height: 22
                            width: 22
                            anchors.verticalCenter: parent.verticalCenter
                        }

                        SonarglowLogotype {
                            color: win.brandInk
                            height: 19
                            width: 19 * viewWidth / viewHeight
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }

                    Text {
                        id: version

                        objectName: "version"
                        anchors.right: lockup.right
                        anchors.top: lockup.bottom
                        anchors.topMargin: 1
                        text: "v" + welcome.version
                        textFormat: Text.PlainText
                        color: win.brandInk
                        font.family: win.face
                        font.weight: win.medium
                        font.pixelSize: 11
                    }
                }
            }

            ColumnLayout {
                id: body

                objectName: "body"
                x: win.pad
                y: hero.height - 2
                width: page.width - 2 * win.pad
                spacing: 0

                Text {
                    Layout.fillWidth: true
                    text: qsTr("Soothe your brain with dancing audio in your top bar or tray.")
                    font.family: win.face
                    font.weight: win.strong
                    font.pixelSize: 24
                    font.letterSpacing: -0.5
                    wrapMode: Text.WordWrap
                    color: win.ink
                }

                Copy {
                    Layout.topMargin: 8
                    text: qsTr("sonarglow morphs your system audio into a dancing audio visualization that ASMRs your eyeballs. 💃 It's free and open source, made with care by quarrytone. 🧡")
                }

                // What is being captured; device names come from the system, so never as markup.
                Text {
                    objectName: "captureStatus"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    visible: welcome.captureStatus !== ""
                    text: welcome.captureStatus
                    textFormat: Text.PlainText
                    font.family: win.face
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                    color: win.inkFaint
                }

                // The newsletter sign-up: one request, sent only when asked, and a double opt-in.
                Rectangle {
                    id: signupCard

                    objectName: "signupCard"
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    implicitHeight: signup.implicitHeight + 36
                    radius: 14
                    color: win.card
                    border.width: 1
                    border.color: win.hairline

                    ColumnLayout {
                        id: signup

                        x: 20
                        y: 18
                        width: signupCard.width - 40
                        spacing: 0

                        Eyebrow {
                            text: qsTr("Don't miss the drop")
                            color: win.brandText
                        }

                        Copy {
                            Layout.topMargin: 8
                            text: qsTr("Rocking product drops and a weird thing or two. 😂 One click to confirm, unsubscribe whenever.")
                        }

                        // Under the heading and the invitation, so the button's flames rise behind them.
                        RowLayout {
                            objectName: "signupForm"
                            Layout.fillWidth: true
                            Layout.topMargin: 14
                            spacing: 8
                            visible: win.signupState !== "sent"
                            z: -1

                            TextField {
                                id: emailField

                                objectName: "emailField"
                                Layout.fillWidth: true
                                z: 1
                                implicitHeight: 38
                                leftPadding: 12
                                rightPadding: 12
                                placeholderText: "you@example.com"
                                placeholderTextColor: win.inkFaint
                                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                                enabled: win.signupState !== "sending"
                                font.family: win.face
                                font.pixelSize: 14
                                color: win.ink
                                selectionColor: win.brand
                                selectedTextColor: win.brandInk
                                verticalAlignment: TextInput.AlignVCenter
                                onAccepted: win.subscribe()

                                background: Rectangle {
                                    radius: 9
                                    color: "#121211"
                                    border.width: emailField.activeFocus ? 2 : 1
                                    border.color: emailField.activeFocus ? win.brand : Qt.rgba(1, 1, 1, 0.14)
                                }
                            }

                            FillButton {
                                objectName: "subscribeButton"
                                text: win.signupState === "sending" ? qsTr("Sending…") : qsTr("Subscribe")
                                enabled: win.signupState !== "sending"
                                onClicked: win.subscribe()
                            }
                        }

                        RowLayout {
                            objectName: "signupConfirmation"
                            Layout.fillWidth: true
                            Layout.topMargin: 14
                            spacing: 10
                            visible: win.signupState === "sent"

                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: 22
                                implicitHeight: 22
                                radius: 11
                                color: win.brand

                                Shape {
                                    width: 10
                                    height: 8
                                    anchors.centerIn: parent
                                    layer.enabled: true
                                    layer.samples: 4

                                    ShapePath {
                                        strokeColor: win.brandInk
                                        strokeWidth: 2
                                        fillColor: "transparent"
                                        capStyle: ShapePath.RoundCap
                                        joinStyle: ShapePath.RoundJoin
                                        startX: 0.5
                                        startY: 4
                                        PathLine { x: 3.8; y: 7 }
                                        PathLine { x: 9.5; y: 1 }
                                    }
                                }
                            }

                            Copy {
                                text: qsTr("Check your inbox: one click on the link we sent and you're in.")
                                color: win.ink
                                font.weight: win.medium
                            }
                        }

                        Copy {
                            objectName: "signupErrorLine"
                            Layout.topMargin: 10
                            visible: win.signupState === "error"
                            text: win.signupError
                            color: win.errorRed
                            font.pixelSize: 12
                        }
                    }
                }

                Eyebrow {
                    Layout.topMargin: 22
                    text: qsTr("More from quarrytone")
                }

                ColumnLayout {
                    objectName: "catalogue"
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    spacing: 10

                    Repeater {
                        model: win.products

                        delegate: ProductBand {
                            required property var modelData
                            product: modelData
                        }
                    }
                }

                SettingSwitch {
                    objectName: "loginSwitch"
                    Layout.topMargin: 20
                    visible: welcome.openAtLoginAvailable
                    on: welcome.openAtLogin
                    label: qsTr("Open at login")
                    detail: qsTr("Start sonarglow when you log in. Also in the menu, as Open at Login.")
                    onFlipped: on => welcome.openAtLogin = on
                }

                SettingSwitch {
                    objectName: "analyticsSwitch"
                    Layout.topMargin: welcome.openAtLoginAvailable ? 14 : 20
                    visible: welcome.analyticsAvailable
                    on: welcome.analyticsEnabled
                    label: qsTr("Share anonymous usage data")
                    detail: qsTr("Which look and colours you pick — never anything the app hears. Also in the menu, as Send Anonymous Usage Data.")
                    onFlipped: on => welcome.analyticsEnabled = on
                }

                Item {
                    implicitHeight: 22
                }
            }

            Rectangle {
                id: footer

                objectName: "footer"
                width: page.width
                height: 56
                anchors.bottom: parent.bottom
                color: Qt.rgba(0, 0, 0, 0.22)

                Rectangle {
                    width: parent.width
                    height: 1
                    color: win.hairline
                }

                Row {
                    x: win.pad
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 18

                    Repeater {
                        model: [
                            { label: qsTr("Website"), url: win.site + "/sonarglow/", campaign: "welcome" },
                            { label: qsTr("GitHub"), url: win.repositoryUrl, campaign: "" },
                            { label: qsTr("Privacy"), url: win.site + "/docs/framecatch/legal/privacy-policy/", campaign: "welcome" }
                        ]

                        delegate: Text {
                            required property var modelData

                            objectName: "link:" + modelData.label
                            text: modelData.label
                            font.family: win.face
                            font.weight: win.medium
                            font.pixelSize: 12
                            color: linkHover.hovered ? win.ink : win.inkFaint

                            HoverHandler {
                                id: linkHover
                                cursorShape: Qt.PointingHandCursor
                            }

                            TapHandler {
                                onTapped: welcome.openLink(modelData.url, modelData.campaign)
                            }
                        }
                    }
                }

                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: win.pad
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16

                    CheckBox {
                        id: atStartup

                        objectName: "atStartup"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: welcome.showAtStartup
                        padding: 0
                        spacing: 8
                        hoverEnabled: true
                        onToggled: {
                            welcome.showAtStartup = checked
                            // The click broke the binding; keep following the preference, which the menu
                            // also changes.
                            checked = Qt.binding(() => welcome.showAtStartup)
                        }

                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }

                        indicator: Rectangle {
                            implicitWidth: 16
                            implicitHeight: 16
                            x: 0
                            y: (atStartup.height - 16) / 2
                            radius: 4
                            color: atStartup.checked ? win.brand : "transparent"
                            border.width: atStartup.checked ? 0 : 1.5
                            border.color: atStartup.hovered ? win.inkMuted : win.inkFaint

                            Behavior on color {
                                ColorAnimation { duration: 120 }
                            }

                            Shape {
                                anchors.fill: parent
                                visible: atStartup.checked
                                layer.enabled: true
                                layer.samples: 4

                                ShapePath {
                                    strokeColor: win.brandInk
                                    strokeWidth: 2
                                    fillColor: "transparent"
                                    capStyle: ShapePath.RoundCap
                                    joinStyle: ShapePath.RoundJoin
                                    startX: 4
                                    startY: 8.2
                                    PathLine { x: 6.8; y: 11 }
                                    PathLine { x: 12; y: 5.2 }
                                }
                            }
                        }

                        contentItem: Text {
                            text: qsTr("Show at startup")
                            leftPadding: 16 + 8
                            font.family: win.face
                            font.weight: win.medium
                            font.pixelSize: 12
                            color: atStartup.hovered ? win.ink : win.inkFaint
                            verticalAlignment: Text.AlignVCenter
                        }
                    }

                    GhostButton {
                        objectName: "done"
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Done")
                        onClicked: win.close()
                    }
                }
            }
        }
    }
}
