/*
 * Declares the command-line options, checks the combinations the parser accepts but the program
 * cannot run, and turns the result into the controller's options. The constructor only registers
 * the options; whoever holds the object processes the arguments through the parser, and only then
 * do the usage check and the conversion have anything to read. Values that were not given stay
 * empty, which the rest of the program reads as "use the setting or the default".
 */
#include "app/CommandLine.h"

#include <cmath>

namespace sonarglow {

namespace {
constexpr double kMaxPreviewScale = 16.0; // the tuning panel's largest magnification
}

CommandLine::CommandLine()
{
    m_parser.setApplicationDescription(QStringLiteral("A live audio spectrum of the system's sound that lives in the desktop's status tray or top bar."));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    // An entry with a third string takes a value, which that string names in the help; an entry
    // without one is a plain switch, read with isSet alone.
    m_parser.addOptions({
        {QStringLiteral("windowed"),
         QStringLiteral("Render into a window instead of the status item, for iterating on the visuals "
                        "without fighting the desktop.")},
        {QStringLiteral("hud"), QStringLiteral("Show the diagnostics window alongside the status item.")},
        {QStringLiteral("verify-audio"), QStringLiteral("Print capture levels for five seconds, then exit.")},
        {QStringLiteral("source"),
         QStringLiteral("Listen to one app instead of the whole system mix, by bundle id (e.g. "
                        "com.spotify.client). Use \"list\" to print what is available."),
         QStringLiteral("bundle-id")},
        {QStringLiteral("fake-notch"),
         QStringLiteral("Pretend the display has a notch, for developing the panel on an external monitor.")},
        {QStringLiteral("shot"), QStringLiteral("Render one frame to <path> and exit."), QStringLiteral("path")},
        {QStringLiteral("viz"),
         QStringLiteral("Which visualiser to draw: \"bars\" (default) or \"ridge\", a spectrogram terrain with "
                        "frequency across, level up and time receding. Overrides the saved preference for this "
                        "run only."),
         QStringLiteral("style")},
        {QStringLiteral("gradient"),
         QStringLiteral("Which colour preset to draw with, by id: \"signature\", \"ember\", \"lagoon\", "
                        "\"rainbow\" or \"mono\". Overrides the setting for this run only, which is what makes "
                        "--shot usable for comparing them."),
         QStringLiteral("id")},
        {QStringLiteral("preview-scale"),
         QStringLiteral("Magnify the windowed and --shot canvas by this factor, for looking at a visualiser at "
                        "a size where its detail is visible. Applied as device pixel ratio, so every "
                        "measurement scales with it."),
         QStringLiteral("factor")},
    });
}

double CommandLine::previewScaleFrom(const QString& value)
{
    bool ok = false;
    // The text "nan" converts successfully, and every comparison with it is false, so without the
    // finiteness test it would pass both range checks. For example, "2.5" gives 2.5 and "16" gives
    // 16, while "16.5", "0" and "big" all give 1.0.
    const double factor = value.toDouble(&ok);
    if (!ok || !std::isfinite(factor) || factor <= 0.0 || factor > kMaxPreviewScale)
        return 1.0;
    return factor;
}

QString CommandLine::usageError() const
{
    const QString shot = QStringLiteral("shot");
    if (!m_parser.isSet(shot))
        return {};
    // An empty path must be caught here: in the options an empty shotPath means that no capture
    // was asked for, so the program would start normally instead.
    if (m_parser.value(shot).isEmpty())
        return QStringLiteral("Empty path after '--shot': it needs the file to write the frame to.");
    if (m_parser.isSet(QStringLiteral("verify-audio")))
        return QStringLiteral("'--shot' and '--verify-audio' cannot be used together: the verify mode draws no "
                              "frame to write.");
    if (m_parser.value(QStringLiteral("source")) == QLatin1String("list"))
        return QStringLiteral("'--shot' and '--source list' cannot be used together: the device list draws no "
                              "frame to write.");
    return {};
}

App::Options CommandLine::options(const QProcessEnvironment& environment) const
{
    App::Options o;
    o.windowed = m_parser.isSet(QStringLiteral("windowed"));
    o.hud = m_parser.isSet(QStringLiteral("hud"));
    o.verifyAudio = m_parser.isSet(QStringLiteral("verify-audio"));
    o.shotPath = m_parser.value(QStringLiteral("shot"));
    o.source = m_parser.value(QStringLiteral("source"));
    o.fakeNotch = m_parser.isSet(QStringLiteral("fake-notch"));
    o.viz = m_parser.value(QStringLiteral("viz"));
    o.gradient = m_parser.value(QStringLiteral("gradient"));
    // The default of 1.0 in AppOptions stands unless the option was given.
    if (m_parser.isSet(QStringLiteral("preview-scale")))
        o.previewScale = previewScaleFrom(m_parser.value(QStringLiteral("preview-scale")));
    // Any non-empty value switches the synthetic signal on, even "0"; unset and empty both leave
    // it off.
    o.fakeAudio = !environment.value(QStringLiteral("SONARGLOW_FAKE_AUDIO")).isEmpty();
    return o;
}

} // namespace sonarglow
