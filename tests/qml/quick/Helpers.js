// Shared by the window tests.
.pragma library

// Every item under root (root included) with that object name, in declaration order.
function allNamed(root, name) {
    const found = []
    const visit = item => {
        if (!item)
            return
        if (item.objectName === name)
            found.push(item)
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            visit(children[i])
    }
    visit(root)
    return found
}

// Hides the window, lets the events its rendering posted arrive, then destroys it. A signal the render
// thread emits on a window with QML handlers reaches it through a queued helper object, which Qt never
// frees if the window is gone when it arrives.
function retire(testCase, window) {
    window.hide()
    testCase.wait(0)
    window.destroy()
    testCase.wait(0)
}

function named(root, name) {
    return allNamed(root, name)[0] || null
}

// The colour at a point of a grabbed image as [r, g, b, a], 0 to 255.
function rgba(image, x, y) {
    const c = image.pixel(Math.round(x), Math.round(y))
    return [Math.round(c.r * 255), Math.round(c.g * 255), Math.round(c.b * 255), Math.round(c.a * 255)]
}

// "#rrggbb" as [r, g, b].
function rgbOf(hex) {
    return [parseInt(hex.substr(1, 2), 16), parseInt(hex.substr(3, 2), 16), parseInt(hex.substr(5, 2), 16)]
}

// The largest difference of a channel between the two colours, alpha left out.
function distance(a, b) {
    return Math.max(Math.abs(a[0] - b[0]), Math.abs(a[1] - b[1]), Math.abs(a[2] - b[2]))
}
