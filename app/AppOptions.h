#pragma once

#include <QString>

namespace sonarglow {

// What the command line and the environment asked for (App::Options); an empty string means "not
// given". The tuning panel later overwrites viz and previewScale for the rest of the run.
struct AppOptions {
    bool windowed = false;
    bool hud = false;
    bool verifyAudio = false;
    bool fakeAudio = false;
    bool fakeNotch = false;
    QString shotPath;
    QString source;
    QString viz;
    QString gradient;
    double previewScale = 1.0;
};

} // namespace sonarglow
