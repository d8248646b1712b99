import QtQuick

// A component whose root is no window: what a broken installation might load instead of a window. It
// takes the properties the welcome window is given.
Item {
    property string siteHost
    property string repositoryUrl

    width: 10
    height: 10
}
