#pragma once

#include <QObject>
#include <QString>

namespace sonarglow {

// The one controller of the program: preferences, capture, the analysis thread, the surfaces and the
// diagnostic modes. Everything here runs on the main thread.
class App : public QObject {
    Q_OBJECT
public:
    // What the command line and the environment asked for; an empty string means "not given".
    struct Options {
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
};

} // namespace sonarglow
