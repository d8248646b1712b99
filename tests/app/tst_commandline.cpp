/*
 * Checks how command lines and environment variables become the program's options, on two levels.
 * The table-driven option tests stay in this process: they feed a CommandLine made-up arguments
 * and an environment built from scratch, then compare the resulting options or the parsed scale.
 * The help, version, error and log tests start the real program as a child process and judge its
 * exit status, output and error text. Both levels need their inputs spelled out per row, so that
 * nothing set on the machine decides an option.
 */
#include "app/CommandLine.h"

#include "support/ProgramRun.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace sonarglow;
using sonarglow::test::ProgramRun;

// Lets App::Options be a column type for addColumn and QFETCH. It has to stand at global scope and
// before the first use in a test table.
Q_DECLARE_METATYPE(App::Options)

namespace {

// Runs the arguments through parse(), which reports an error by returning false, where process()
// would end the whole test program. After a failed parse the warning is logged and the options are
// still read, so a bad row shows up as a mismatch in the comparison.
App::Options optionsFrom(const QStringList& arguments, const QProcessEnvironment& environment)
{
    CommandLine commandLine;
    // The parser takes the first entry as the program's name and skips it. Without the prepended
    // name the first real argument would be lost.
    if (!commandLine.parser().parse(QStringList{QStringLiteral("sonarglow")} + arguments))
        qWarning("parse failed: %s", qPrintable(commandLine.parser().errorText()));
    return commandLine.options(environment);
}

// Starts from an empty environment, so variables of the test machine can't fill an option. Each
// entry needs an equals sign; the split is at the first one, so "A=b=c" gives A the value "b=c",
// and "A=" sets A to an empty value, which is not the same as leaving it out.
QProcessEnvironment environmentWith(const QStringList& assignments)
{
    QProcessEnvironment environment;
    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        environment.insert(assignment.left(eq), assignment.mid(eq + 1));
    }
    return environment;
}

// Keeps the system environment, which the child may need to find its libraries, and changes only
// the Qt platform, so that the program starts without a display.
ProgramRun runBinary(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return test::runProgram(arguments, environment, 20000);
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<App::Options>("expected");

        QTest::newRow("nothing given") << QStringList{} << QStringList{} << App::Options{};

        App::Options flags;
        flags.windowed = true;
        flags.hud = true;
        flags.verifyAudio = true;
        flags.fakeNotch = true;
        QTest::newRow("flags") << QStringList{"--windowed", "--hud", "--verify-audio", "--fake-notch"}
                               << QStringList{} << flags;

        App::Options values;
        values.shotPath = "/tmp/frame.png";
        values.source = "list";
        values.viz = "ridge";
        values.gradient = "ember";
        values.previewScale = 2.5;
        QTest::newRow("values") << QStringList{"--shot", "/tmp/frame.png", "--source", "list", "--viz=ridge",
                                               "--gradient", "ember", "--preview-scale", "2.5"}
                                << QStringList{} << values;

        // An unknown look is no parse error. The text is passed on as given, and
        // App::makeVisualiser later falls back to the bars for an id it doesn't know.
        App::Options unknownLook;
        unknownLook.viz = "glitter";
        QTest::newRow("any look id is kept") << QStringList{"--viz", "glitter"} << QStringList{} << unknownLook;

        // A bad scale neither fails the parse nor is moved to the nearest limit: 16.5 ends at the
        // default, not at 16. The rest of the command line stays usable.
        for (const char* bad : {"0", "-2", "abc", "inf", "1e300", "nan", "16.5", ""})
            QTest::newRow(qPrintable(QStringLiteral("preview-scale %1").arg(bad)))
                << QStringList{QStringLiteral("--preview-scale=%1").arg(bad)} << QStringList{} << App::Options{};
        App::Options largest;
        largest.previewScale = 16.0;
        QTest::newRow("preview-scale at the top of the range")
            << QStringList{"--preview-scale", "16"} << QStringList{} << largest;

        // The variable's text is not interpreted. Being non-empty is what switches the fake audio
        // on, so "no" counts just as "1" does.
        App::Options fake;
        fake.fakeAudio = true;
        QTest::newRow("fake audio set") << QStringList{} << QStringList{"SONARGLOW_FAKE_AUDIO=1"} << fake;
        QTest::newRow("fake audio any text") << QStringList{} << QStringList{"SONARGLOW_FAKE_AUDIO=no"} << fake;
        QTest::newRow("fake audio empty") << QStringList{} << QStringList{"SONARGLOW_FAKE_AUDIO="} << App::Options{};
        QTest::newRow("other switches do not fill options")
            << QStringList{} << QStringList{"SONARGLOW_STRANDS=12", "SONARGLOW_METER_DEBUG=1"} << App::Options{};
    }
    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(App::Options, expected);
        // The fields are compared one at a time, so a failure names the option that differs. A
        // field added to App::Options goes unchecked here until it gets its own line.
        const App::Options o = optionsFrom(arguments, environmentWith(environment));
        QCOMPARE(o.windowed, expected.windowed);
        QCOMPARE(o.hud, expected.hud);
        QCOMPARE(o.verifyAudio, expected.verifyAudio);
        QCOMPARE(o.fakeAudio, expected.fakeAudio);
        QCOMPARE(o.fakeNotch, expected.fakeNotch);
        QCOMPARE(o.shotPath, expected.shotPath);
        QCOMPARE(o.source, expected.source);
        QCOMPARE(o.viz, expected.viz);
        QCOMPARE(o.gradient, expected.gradient);
        QCOMPARE(o.previewScale, expected.previewScale);
    }

    // Tests the text conversion by itself. Numbers above 0 and up to 16 inclusive are kept, and
    // other input gives 1.0; "2x" shows that the whole text must be a number, not just its start.
    void previewScale_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("plain") << "2.5" << 2.5;
        QTest::newRow("small") << "0.25" << 0.25;
        QTest::newRow("zero") << "0" << 1.0;
        QTest::newRow("negative") << "-2" << 1.0;
        QTest::newRow("text") << "abc" << 1.0;
        QTest::newRow("trailing text") << "2x" << 1.0;
        QTest::newRow("infinite") << "inf" << 1.0;
        QTest::newRow("huge") << "1e300" << 1.0;
        QTest::newRow("nan") << "nan" << 1.0;
        QTest::newRow("upper bound") << "16" << 16.0;
        QTest::newRow("above bound") << "16.01" << 1.0;
    }
    void previewScale()
    {
        QFETCH(QString, value);
        QFETCH(double, expected);
        QCOMPARE(CommandLine::previewScaleFrom(value), expected);
    }

    void helpListsTheNineOptionsInOrder()
    {
        const ProgramRun run = runBinary({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        // The help output is wrapped into columns. Collapsing each run of white space to one blank
        // lets the expected texts match wherever the lines were broken.
        const QString help = run.out.simplified();
        QVERIFY2(help.contains("A live audio spectrum of the system's sound that lives in the desktop's status tray "
                               "or top bar."),
                 qPrintable(run.out));
        const QStringList expected = {
            "--windowed Render into a window instead of the status item, for iterating on the visuals without "
            "fighting the desktop.",
            "--hud Show the diagnostics window alongside the status item.",
            "--verify-audio Print capture levels for five seconds, then exit.",
            "--source <bundle-id> Listen to one app instead of the whole system mix, by bundle id (e.g. "
            "com.spotify.client). Use \"list\" to print what is available.",
            "--fake-notch Pretend the display has a notch, for developing the panel on an external monitor.",
            "--shot <path> Render one frame to <path> and exit.",
            "--viz <style> Which visualiser to draw: \"bars\" (default) or \"ridge\", a spectrogram terrain "
            "with frequency across, level up and time receding. Overrides the saved preference for this run "
            "only.",
            "--gradient <id> Which colour preset to draw with, by id: \"signature\", \"ember\", \"lagoon\", "
            "\"rainbow\" or \"mono\". Overrides the setting for this run only, which is what makes --shot "
            "usable for comparing them.",
            "--preview-scale <factor> Magnify the windowed and --shot canvas by this factor, for looking at a "
            "visualiser at a size where its detail is visible. Applied as device pixel ratio, so every "
            "measurement scales with it.",
        };
        // The search starts at the built-in version option, so the program's own options have to
        // follow it.
        qsizetype from = help.indexOf("--version");
        QVERIFY2(from >= 0, qPrintable(run.out));
        for (const QString& option : expected) {
            const qsizetype at = help.indexOf(option, from);
            // One check covers two faults: a missing text gives -1, and a text that stands too
            // early isn't found either, because each search begins at the previous match.
            QVERIFY2(at > from, qPrintable(QStringLiteral("missing or out of order: %1").arg(option)));
            from = at;
        }
    }

    void versionOfTheBinary()
    {
        const ProgramRun run = runBinary({QStringLiteral("--version")});
        QCOMPARE(run.exitCode, 0);
        // The version is written out here, so raising the program's version means changing this
        // line too.
        QCOMPARE(run.out.trimmed(), QStringLiteral("sonarglow 0.3.0"));
    }

    // The parser's own errors and the one-frame captures that could never write: each ends at once with
    // status 1 and one line naming the options, before any capture, mode or file is started.
    void badCommandLinesFail_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("named");
        const QString shot = QStringLiteral("@shot"); // stands for a path in a fresh folder
        QTest::newRow("unknown option") << QStringList{"--glitter"} << QStringList{"'glitter'"};
        QTest::newRow("missing value") << QStringList{"--shot"} << QStringList{"'--shot'"};
        QTest::newRow("empty shot path") << QStringList{"--shot", ""} << QStringList{"'--shot'"};
        QTest::newRow("empty shot path, joined") << QStringList{"--shot="} << QStringList{"'--shot'"};
        // Together with the next row this shows that the order of the two options makes no
        // difference: both are named either way.
        QTest::newRow("shot with verify mode") << QStringList{"--shot", shot, "--verify-audio"}
                                               << QStringList{"'--shot'", "'--verify-audio'"};
        QTest::newRow("verify mode with shot") << QStringList{"--verify-audio", "--shot", shot}
                                               << QStringList{"'--shot'", "'--verify-audio'"};
        QTest::newRow("shot with device list") << QStringList{"--shot", shot, "--source", "list"}
                                               << QStringList{"'--shot'", "'--source list'"};
    }
    void badCommandLinesFail()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, named);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("frame.png"));
        // The table is built before the folder exists, so the rows carry a placeholder. It's
        // replaced here by a path that no earlier row can have written to.
        arguments.replaceInStrings(QStringLiteral("@shot"), path);

        const ProgramRun run = runBinary(arguments);
        QCOMPARE(run.exitCode, 1);
        // Only lines with the program's own prefix are counted, so a message from Qt or the
        // platform doesn't break the "one line" rule.
        const QStringList lines = test::linesOf(run.err).filter(QRegularExpression(QStringLiteral("^sonarglow: ")));
        QCOMPARE(lines.size(), 1);
        for (const QString& option : named)
            QVERIFY2(lines.first().contains(option), qPrintable(lines.first()));
        QVERIFY2(!run.err.contains(QStringLiteral("rms ")) && !run.err.contains(QStringLiteral("capture")),
                 qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // Control characters in an option's value reach the log escaped, never raw to the terminal.
    void controlCharactersInLogsAreEscaped()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
        // A socket path that doesn't exist keeps the child away from the machine's real sound
        // server, so the result doesn't depend on the devices present.
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent"));
        // The last two bytes are the UTF-8 form of the single character U+009B. The log is
        // expected to show it by code point, as \x9b, and not as two escaped bytes.
        const ProgramRun run = test::runProgram(
            {QStringLiteral("--source"), QString::fromUtf8("a\x01\x1b[2J\x7f\xc2\x9b"), QStringLiteral("--verify-audio")},
            environment, 30000);
        // The status itself doesn't matter here, only that the run came to an end.
        QVERIFY2(run.exitCode >= 0, "the verify mode did not finish");
        QVERIFY2(run.err.contains(QStringLiteral("sonarglow: device a\\x01\\x1b[2J\\x7f\\x9b is not connected")),
                 qPrintable(run.err));
        for (const QChar raw : {QChar(0x01), QChar(0x1b), QChar(0x7f), QChar(0x9b)})
            QVERIFY2(!run.err.contains(raw), qPrintable(QString::number(raw.unicode(), 16)));
    }
};

// The tests need no GUI application of their own, since the windowed parts run in the child
// process.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
