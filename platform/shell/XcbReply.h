#pragma once

#include <cstdlib>

namespace sonarglow {

// Owns a reply or an event of xcb, which are malloc'ed.
template <typename T>
struct XcbReply {
    explicit XcbReply(T* reply)
        : value(reply)
    {
    }
    ~XcbReply() { std::free(value); }
    XcbReply(const XcbReply&) = delete;
    XcbReply& operator=(const XcbReply&) = delete;
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
    T* value;
};

} // namespace sonarglow
