/*
 * Asks the X server for the window tree and returns the given windows bottom first. Each window is
 * traced up to its ancestor directly below the root, and these ancestors are then matched against
 * the root's children. On a platform other than X11 the result is empty.
 */
#include "WindowStacking.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace sonarglow::test {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they need free rather than
// delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The window's parent and, for the root, its children bottom first.
struct Tree {
    xcb_window_t root = XCB_NONE;
    xcb_window_t parent = XCB_NONE;
    QList<xcb_window_t> children;
};

Tree treeOf(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_query_tree_reply_t, FreeReply> reply(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    Tree tree;
    if (!reply)
        return tree;
    tree.root = reply->root;
    tree.parent = reply->parent;
    const xcb_window_t* children = xcb_query_tree_children(reply.get());
    // The child array lies inside the reply, so it is copied before the reply is freed.
    for (int i = 0; i < xcb_query_tree_children_length(reply.get()); ++i)
        tree.children << children[i];
    return tree;
}

} // namespace

QList<QWindow*> stackingOrder(const QList<QWindow*>& windows)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return {};
    xcb_connection_t* connection = x11->connection();
    // Each window's ancestor among the root's children: itself, or the frame a window manager put it in.
    QList<QPair<xcb_window_t, QWindow*>> tops;
    xcb_window_t root = XCB_NONE;
    for (QWindow* window : windows) {
        xcb_window_t at = xcb_window_t(window->winId());
        // With a window 30 in a frame 20 below root 1, the first turn moves up to 20 and the
        // second records 20.
        for (int depth = 0; depth < 16; ++depth) {
            const Tree tree = treeOf(connection, at);
            // No parent means that the query failed; the window is then left out of the result.
            if (tree.parent == XCB_NONE)
                break;
            root = tree.root;
            if (tree.parent == tree.root) {
                tops.append({at, window});
                break;
            }
            at = tree.parent;
        }
    }
    QList<QWindow*> order;
    if (root == XCB_NONE)
        return order;
    for (xcb_window_t child : treeOf(connection, root).children) {
        // Windows that share an ancestor keep their order from the argument.
        for (const auto& [top, window] : tops) {
            if (top == child)
                order << window;
        }
    }
    return order;
}

} // namespace sonarglow::test
