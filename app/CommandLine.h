#pragma once

#include "app/App.h"

#include <QCommandLineParser>
#include <QProcessEnvironment>

namespace sonarglow {

// The program's command line: the help and version options, then the nine options in the order of the
// help listing, and the reading of the parsed result (with the environment) into App::Options.
class CommandLine {
public:
    CommandLine();

    QCommandLineParser& parser() { return m_parser; }

    // Fills the options from an already processed parser and the environment.
    App::Options options(const QProcessEnvironment& environment) const;
    // What the parser itself cannot see is wrong with the processed command line: a one-frame capture
    // with an empty path, or with a mode that never draws a frame. Empty when nothing is.
    QString usageError() const;

    // The factor accepted for "preview-scale": finite, above 0 and at most 16; anything else gives 1.0.
    static double previewScaleFrom(const QString& value);

private:
    QCommandLineParser m_parser;
};

} // namespace sonarglow
