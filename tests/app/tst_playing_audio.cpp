// The "Playing" menu over the harness's PulseAudio server: two clients with application ids and desktop
// entries of their own, one playing a 1 kHz tone at 0.5, one exact zeros. Only the loud one is listed,
// at its level; the meter's debug lines say what is metered.
#include "app/App.h"

#include "platform/testing/FakeShell.h"
#include "support/HarnessCheck.h"
#include "support/ProgramRun.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace sonarglow {

namespace {

// A client of the harness's server playing a file under an application id of its own.
std::unique_ptr<QProcess> play(const QString& file, const QString& applicationId)
{
    // Waits for the process to run, not for its stream to reach the server; callers that need the
    // stream wait further. A failed start shows only in the state of the returned process.
    auto player = std::make_unique<QProcess>();
    player->start(QStringLiteral("paplay"), {QStringLiteral("--property=application.id=") + applicationId, file});
    player->waitForStarted(3000);
    return player;
}

// kill() only asks for the end; the wait lets the process finish before its QProcess is destroyed.
void stop(QProcess& player)
{
    player.kill();
    player.waitForFinished(3000);
}

} // namespace

// Two tests build an App in this process and read its menu; the third runs the program as a child
// and reads its standard error. The two players started in initTestCase serve all three.
class TestApp : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Owning the processes keeps them playing, since destroying a QProcess kills it. Their files
    // last 60 s and nothing restarts them, so the tests that expect these clients have to run
    // within that time.
    std::vector<std::unique_ptr<QProcess>> m_players;

    // For the child run only. It names the same data and config folders that initTestCase exports
    // for this process.
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath("config"));
        environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(test::audioServerProblem());
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath("data/applications"));
        // The file name carries the application id and Name= the title the menu is expected to
        // show: org.example.Tone becomes "Tone Player". The Late entry is written now, though its
        // player starts in a later test. Only the first element spells out std::pair, because the
        // list's type is deduced from it.
        for (const auto& [id, name] : {std::pair{"org.example.Tone", "Tone Player"}, {"org.example.Hush", "Hush Player"},
                                     {"org.example.Late", "Late Player"}}) {
            QFile entry(m_dir.filePath(QString("data/applications/%1.desktop").arg(id)));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(QByteArray("[Desktop Entry]\nType=Application\nExec=true\nName=") + name + "\n");
        }
        const QString tone = m_dir.filePath("tone.wav");
        const QString zeros = m_dir.filePath("zeros.wav");
        // execute() returns a negative number when sox is missing or crashes, so comparing with 0
        // covers that as well as a failing sox.
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "60", "sine",
                                           "1000", "vol", "0.5"}),
                 0);
        // No dither: exact zeros.
        QCOMPARE(QProcess::execute("sox", {"-D", "-n", "-r", "48000", "-c", "2", "-b", "16", zeros, "synth", "60",
                                           "sine", "1000", "vol", "0"}),
                 0);
        m_players.push_back(play(tone, "org.example.Tone"));
        m_players.push_back(play(zeros, "org.example.Hush"));
        // Exported before any App exists, so that the ones built in this process find the desktop
        // entries and keep their settings in the temporary folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
        qunsetenv("SONARGLOW_FAKE_AUDIO");
        // Only the child of verifyModePrintsTheMeterLines gets this variable, through its own
        // environment.
        qunsetenv("SONARGLOW_METER_DEBUG");
        // Both clients are on the server before the capture starts, so the first refresh meters them.
        QTest::qWait(500);
    }

    void cleanupTestCase()
    {
        for (const auto& player : m_players)
            stop(*player);
    }

    void theMenuListsOnlyTheLoudClient()
    {
        // The shell is declared outside the inner block so that the App is destroyed first, while
        // the instance is still set.
        FakeShell shell;
        Shell::setInstance(&shell);
        {
            App app(App::Options{}, nullptr);
            app.settings().setUseNotchPanel(false);
            QVERIFY(app.start());
            // Builds the menu anew on each call. Without a "Playing" submenu it returns a default
            // item, so the wait below can poll before the submenu exists.
            const auto playing = [&app] {
                for (const MenuItem& item : app.buildMenu()) {
                    if (item.kind == MenuItem::Submenu && item.title == QLatin1String("Playing"))
                        return item;
                }
                return MenuItem{};
            };
            // The wait keeps the event loop running, which the App's timers need to refresh the
            // list.
            QTRY_VERIFY_WITH_TIMEOUT(!playing().children.isEmpty(), 30000);
            // One copy for the checks below, so that they all look at the same menu even if a
            // refresh comes between.
            const MenuItem submenu = playing();
            // The detail is the number of listed clients as text. Two are playing, so listing the
            // silent one too would give "2".
            QCOMPARE(submenu.detail, QStringLiteral("1"));
            QCOMPARE(submenu.children.size(), 1);
            QCOMPARE(submenu.children.first().title, QStringLiteral("Tone Player"));
            // The id given to paplay as a property comes back here, which ties the menu item to
            // its client.
            QCOMPARE(submenu.children.first().iconBundleId, QStringLiteral("org.example.Tone"));
            // The level is read from the process list behind the menu. The check below accepts -11
            // to -7 dB.
            const QList<AudioProcess> loud = MenuModel::playing(app.menuModel().processes);
            QCOMPARE(loud.size(), 1);
            // A sine at 0.5 has an RMS of 0.354: -9 dB.
            QVERIFY2(std::abs(loud.first().levelDb + 9.0f) <= 2.0f, qPrintable(QString::number(loud.first().levelDb)));
        }
        Shell::setInstance(nullptr);
    }

    // A player that starts while the program runs is listed by the refresh that follows a change of the
    // process list, 400 ms after it; the periodic refresh is put out of reach, so only that one can.
    void aPlayerThatStartsLaterIsListed()
    {
        FakeShell shell;
        Shell::setInstance(&shell);
        {
            App app(App::Options{}, nullptr);
            app.settings().setUseNotchPanel(false);
            QVERIFY(app.start());
            // Found by object name, so renaming either timer makes findChild return null and the
            // check below fail.
            auto* debounce = app.source()->findChild<QTimer*>(QStringLiteral("meterDebounce"));
            auto* periodic = app.source()->findChild<QTimer*>(QStringLiteral("meterTimer"));
            QVERIFY(debounce && periodic);
            QCOMPARE(debounce->interval(), 400);
            QVERIFY(debounce->isSingleShot());
            // One day, 86,400,000 ms, which still fits an int. Changing the interval of a running
            // timer also restarts it, so a timeout that was already near is dropped.
            periodic->setInterval(24 * 3600 * 1000);
            // Returns the titles only; a menu without the submenu gives an empty list, in which
            // contains() is false.
            const auto playing = [&app] {
                QStringList names;
                for (const MenuItem& item : app.buildMenu()) {
                    if (item.kind == MenuItem::Submenu && item.title == QLatin1String("Playing")) {
                        for (const MenuItem& child : item.children)
                            names << child.title;
                    }
                }
                return names;
            };
            // Seeing the first player proves that the initial metering is over. The late one can
            // then not be picked up by it.
            QTRY_VERIFY_WITH_TIMEOUT(playing().contains(QStringLiteral("Tone Player")), 30000);
            QVERIFY(!playing().contains(QStringLiteral("Late Player")));

            // Plays the loud file, as a silent client would be metered but not listed.
            const std::unique_ptr<QProcess> late = play(m_dir.filePath("tone.wav"), "org.example.Late");
            QVERIFY(late->state() == QProcess::Running);
            // Generous: the verdict is that it appears, not how soon.
            QTRY_VERIFY_WITH_TIMEOUT(playing().contains(QStringLiteral("Late Player")), 30000);
            // The next test expects exactly two clients on the server; this one would be a third.
            stop(*late);
        }
        Shell::setInstance(nullptr);
    }

    void verifyModePrintsTheMeterLines()
    {
        QProcessEnvironment environment = programEnvironment();
        environment.insert(QStringLiteral("SONARGLOW_METER_DEBUG"), QStringLiteral("1"));
        const test::ProgramRun run = test::runProgram({QStringLiteral("--verify-audio")}, environment, 30000);
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = test::linesOf(run.err);
        // Both clients are metered, the silent one included; silence only keeps it out of the
        // "playing" lines. The two apps may come in either order.
        QVERIFY2(lines.contains(QStringLiteral("sonarglow: metering 2 process(es) across 2 app(s): "
                                               "org.example.Tone(1), org.example.Hush(1)"))
                     || lines.contains(QStringLiteral("sonarglow: metering 2 process(es) across 2 app(s): "
                                                      "org.example.Hush(1), org.example.Tone(1)")),
                 qPrintable(run.err));
        // Exactly one rebuild may add both streams together: two rebuilds of +1 each would fail
        // here.
        QVERIFY2(lines.filter(QRegularExpression("^sonarglow: meter rebuilt in \\d+ ms \\(\\+2 stream\\(s\\), -0, holding 2\\)"))
                     .size() == 1,
                 qPrintable(run.err));
        const QStringList playing = lines.filter(QRegularExpression("^sonarglow: playing: "));
        QVERIFY2(playing.size() >= 2, qPrintable(run.err));
        // The last report is the one judged, which leaves earlier ones free to differ. The anchors
        // allow one app on the line, so a listed Hush Player breaks the match. "-9.0 dB" captures
        // "-9.0", and adding 9 gives 0.
        const QRegularExpressionMatch match =
            QRegularExpression("^sonarglow: playing: Tone Player (-?\\d+\\.\\d) dB$").match(playing.last());
        QVERIFY2(match.hasMatch(), qPrintable(playing.last()));
        QVERIFY(std::abs(match.captured(1).toDouble() + 9.0) <= 2.0);
    }
};

} // namespace sonarglow

// App runs inside this process and needs a GUI application object, which the guiless variant would
// not create.
QTEST_MAIN(sonarglow::TestApp)
#include "tst_playing_audio.moc"
