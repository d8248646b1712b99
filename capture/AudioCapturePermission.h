#pragma once

namespace sonarglow {

// The desktop side of the capture permission. Linux desktops grant capture of what is played without
// asking, so there is no privacy page for it; the functions keep the contract the controller relies on.
class AudioCapturePermission {
public:
    // Opens the desktop's page for audio-capture privacy; false when there is none to show, which on
    // Linux is always (nothing is opened then).
    static bool openSystemSettings();
    // Calls callback(context) once, on the main thread, when the application next becomes active.
    // A null callback does nothing.
    static void notifyOnNextActivation(void (*callback)(void*), void* context);
    // Calls callback(context) once, on the main thread, at the next pass of the event loop.
    static void notifyOnNextPass(void (*callback)(void*), void* context);
};

} // namespace sonarglow
