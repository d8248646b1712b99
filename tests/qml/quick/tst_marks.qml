import QtQuick
import QtQuick.Window
import QtTest
import sonarglow
import "Helpers.js" as Helpers

// The marks' geometry: aspect from their ink boxes, and the platform marks' rows.
TestCase {
    name: "Marks"
    when: windowShown

    Component {
        id: platforms
        PlatformMarks {}
    }

    // Positioners leave out children that are not visible: the rows sit in a window that is shown.
    Window {
        id: host
        width: 200
        height: 100
        visible: true
    }

    function test_inkBoxes_data() {
        return [
            { tag: "product mark", source: "SonarglowMark", width: 986, height: 965 },
            { tag: "logotype", source: "SonarglowLogotype", width: 826, height: 150.5 },
            { tag: "wordmark", source: "QuarrytoneWordmark", width: 66, height: 26 }
        ]
    }

    function test_inkBoxes(data) {
        const mark = Qt.createQmlObject("import sonarglow; " + data.source + " { color: \"#45a8ff\" }", this)
        compare(mark.viewWidth, data.width)
        compare(mark.viewHeight, data.height)
        compare(mark.implicitWidth, data.width)
        compare(mark.implicitHeight, data.height)
        compare(mark.color, Qt.color("#45a8ff"))
        mark.destroy()
    }

    function test_platformRow_data() {
        return [
            { tag: "both at 11", size: 11, mac: true, windows: true, spacing: 6, gap: 1 },
            { tag: "only the panes", size: 11, mac: false, windows: true, spacing: 6, gap: 1 },
            { tag: "only the apple", size: 11, mac: true, windows: false, spacing: 6, gap: 1 },
            { tag: "gap still 1 at 21", size: 21, mac: true, windows: true, spacing: 11, gap: 1 },
            { tag: "gap grows at 40", size: 40, mac: true, windows: true, spacing: 20, gap: 40 * 0.78 * 0.06 }
        ]
    }

    function test_platformRow(data) {
        const row = createTemporaryObject(platforms, host.contentItem, { size: data.size, mac: data.mac, windows: data.windows })
        compare(row.spacing, data.spacing)
        const apple = Helpers.named(row, "apple")
        const panes = Helpers.named(row, "panes")
        compare(apple.visible, data.mac)
        compare(panes.visible, data.windows)
        fuzzyCompare(apple.width, 10.27 * data.size / 12.63, 0.001)
        compare(apple.height, data.size)
        fuzzyCompare(panes.spacing, data.gap, 0.001)
        fuzzyCompare(panes.pane, (data.size * 0.78 - data.gap) / 2, 0.001)
        // A hidden mark leaves no gap before the other.
        const expected = (data.mac ? apple.width : 0) + (data.windows ? panes.width : 0)
                         + (data.mac && data.windows ? data.spacing : 0)
        fuzzyCompare(row.implicitWidth, expected, 0.001)
        if (data.windows && !data.mac)
            compare(panes.x, 0)
    }
}
