/*
 * Runs App in process over simulated audio hardware and checks what it prints, logs, stores and
 * publishes in its frames. Fresh hardware goes in before each test or data row and comes out after
 * it; a test that needs other hardware, or a shell, installs its own through setInstance(). An App
 * is destroyed before the hardware or shell it runs on is uninstalled, which is why several tests
 * hold it in an inner scope. Frames come from the analysis thread, so their contents are polled
 * for with a timeout. Preferences live in one temporary directory shared by the whole run, so a
 * test that depends on a stored value sets or removes it first.
 */
#include "app/App.h"

#include "analysis/DspWorker.h"
#include "capture/AudioController.h"
#include "platform/testing/SimulatedAudioHardware.h"
#include "platform/testing/FakeShell.h"
#include "support/EventLoop.h"
#include "support/LoggedLines.h"
#include "tools/DebugHud.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace sonarglow {

namespace {

// Simulated audio hardware with two output devices, installed for the life of the object.
struct SimulatedOutputs {
    // The hardware is installed last, once both devices and the default are in place, so whoever
    // asks for the instance finds the finished setup.
    SimulatedOutputs()
    {
        // The "%2" in the name is deliberate: a name pasted into a format string or an arg() chain
        // would come out changed, and the list test looks for it literally.
        hardware.addDevice(SimulatedAudioHardware::DeviceSpec::output(QStringLiteral("hdmi.out"),
                                                                     QStringLiteral("HDMI %2 Out"), 48000));
        // The default is the second device added and has another rate than the first, so code that
        // takes the first device or its 48000 Hz is told apart from code that asks for the
        // default.
        speakers = hardware.addDevice(SimulatedAudioHardware::DeviceSpec::output(QStringLiteral("speakers.out"),
                                                                               QStringLiteral("Speakers"), 44100));
        hardware.setDefaultOutputDevice(speakers);
        hardware.setFreeRunning(true);
        AudioHardware::setInstance(&hardware);
    }
    // The body of a destructor runs before the members go, so the global pointer is cleared while
    // the hardware still exists.
    ~SimulatedOutputs() { AudioHardware::setInstance(nullptr); }

    SimulatedAudioHardware hardware;
    AudioObjectId speakers = 0;
};

using test::runEventLoop;

// The info lines logged while it lives.
struct InfoLines : test::LoggedLines {
    InfoLines() : LoggedLines(QtInfoMsg) {}
};

} // namespace

// Reaches into App's members where its effects are not otherwise visible.
class TestApp : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, so the directory that XDG_CONFIG_HOME names stays there
    // for every test.
    QTemporaryDir m_config;
    // Every test runs over simulated audio hardware, never the machine's audio server.
    std::unique_ptr<SimulatedOutputs> m_outputs;

private Q_SLOTS:
    // Runs once, before the first init(). The environment has to be set before the tests open
    // their QSettings, which take their directory from it; the two variables are unset so that
    // values from the calling shell don't reach App.
    void initTestCase()
    {
        // A store of our own, so no other test's preferences leak in.
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qunsetenv("SONARGLOW_STRANDS");
        qunsetenv("SONARGLOW_METER_DEBUG");
    }
    // Runs before every test and every data row, so devices added or removed by one row are gone
    // in the next.
    void init() { m_outputs = std::make_unique<SimulatedOutputs>(); }
    // Runs after a failed test too. The test's local App has been destroyed by then, and the reset
    // does nothing where a test has already dropped the outputs itself.
    void cleanup() { m_outputs.reset(); }

    // Qt Test calls the function of the same name without "_data" once for each row; the column
    // names and types here must match its QFETCH lines.
    void captureStatusText_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole mix") << "system mix" << 48000.0
                                   << QString::fromUtf8("Capture: system mix \u00B7 Rate: 48000 Hz");
        // The fraction is dropped from the text: 44100.4 is shown as 44100.
        QTest::newRow("rounded") << "Speakers" << 44100.4
                                 << QString::fromUtf8("Capture: Speakers \u00B7 Rate: 44100 Hz");
        // Chained arg() calls would fail here: once the name is in, the text holds "%1" again, and
        // the next arg() would put 96000 into the name instead of after "Rate:".
        QTest::newRow("placeholder in a name") << "Desk %2 %1" << 96000.0
                                               << QString::fromUtf8("Capture: Desk %2 %1 \u00B7 Rate: 96000 Hz");
        // An empty description leaves both spaces around it, hence the two before the dot.
        QTest::newRow("not started") << "" << 0.0 << QString::fromUtf8("Capture:  \u00B7 Rate: 0 Hz");
    }
    void captureStatusText()
    {
        QFETCH(QString, description);
        QFETCH(double, rate);
        QFETCH(QString, expected);
        QCOMPARE(App::captureStatusText(description, rate), expected);
    }

    void listModeQuitsWithoutTheAnalysisThread()
    {
        // Hardware without output devices: nothing is printed.
        m_outputs.reset();
        // The outputs are dropped first because their destructor clears the global instance;
        // dropped later, they would uninstall this hardware as well.
        SimulatedAudioHardware empty;
        AudioHardware::setInstance(&empty);
        InfoLines info;
        App::Options options;
        options.source = QStringLiteral("list");
        {
            // The inner scope ends App while the empty hardware is still installed, and lets the
            // check for logged lines below cover its teardown too.
            App app(options, nullptr);
            QVERIFY(app.start());
            QVERIFY(!app.m_dspThread.isRunning());
            QVERIFY(!app.m_dspWorker);
            QVERIFY(app.m_surfaces.all().empty());
            // The quit comes from the first pass of the event loop.
            QCOMPARE(runEventLoop(30000), 0);
        }
        AudioHardware::setInstance(nullptr);
        QCOMPARE(info.lines(), QStringList{});
    }

    void listModePrintsTheOutputDevices()
    {
        InfoLines info;
        App::Options options;
        options.source = QStringLiteral("list");
        App app(options, nullptr);
        // The list is the command's result: it goes to standard output, not to the log.
        QTemporaryFile printed;
        QVERIFY(printed.open());
        // Text already buffered by stdio would otherwise be flushed into the temporary file after
        // the switch and be counted as part of the list.
        std::fflush(stdout);
        // Keeps a second descriptor for the real standard output, as dup2() closes the one it
        // replaces.
        const int savedStdout = dup(STDOUT_FILENO);
        QVERIFY(dup2(printed.handle(), STDOUT_FILENO) >= 0);
        const bool started = app.start();
        const int status = runEventLoop(5000);
        // The list may still sit in the stdio buffer; it has to be flushed while the descriptor
        // points at the file, before the real output is put back.
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(savedStdout);
        // The results are checked only now because a failing QVERIFY returns from the function at
        // once, which would leave standard output redirected for the rest of the run.
        QVERIFY(started);
        QVERIFY(!app.m_dspThread.isRunning());
        QCOMPARE(status, 0);
        QCOMPARE(info.lines(), QStringList{});
        // The duplicated descriptor shares its file offset with this handle, so printing has moved
        // it to the end.
        printed.seek(0);
        // The newline after the last device would give an empty last part; skipping it leaves one
        // entry per device.
        const QStringList lines = QString::fromUtf8(printed.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // In the source's order; the default output is marked; names are printed as they are.
        QStringList expected;
        // Built from the source's own list, so the comparison follows its order whatever that is.
        // The literal lines further down pin the contents, which this loop alone would not.
        for (const AudioDevice& device : app.source()->audioDevices())
            expected.append(QString::asprintf("%-8s %-34s %s", device.isDefault ? "OUTPUT" : "-",
                                              qPrintable(device.name), qPrintable(device.uid)));
        QCOMPARE(lines, expected);
        // The first column is padded to eight characters and followed by a space, so the name
        // starts at the tenth column for "OUTPUT" and "-" alike.
        QVERIFY(lines.contains(QString::asprintf("%-8s %-34s %s", "OUTPUT", "Speakers", "speakers.out")));
        QVERIFY(lines.contains(QString::asprintf("%-8s %-34s %s", "-", "HDMI %2 Out", "hdmi.out")));
    }

    // The first run keeps the microphone on where there is one, and stores it off where there is none;
    // an off stored earlier stays off.
    void microphoneAtTheFirstRun_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored yet
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QVariant>("storedAfter");
        // An invalid storedAfter means that the key must still be missing: with a microphone
        // present, the first run listens without writing the preference.
        QTest::newRow("first run with a microphone") << true << QVariant() << true << QVariant();
        QTest::newRow("first run without one") << false << QVariant() << false << QVariant(false);
        QTest::newRow("switched off before") << true << QVariant(false) << false << QVariant(false);
    }
    // The microphone and the stored value are both set up before App exists, since start() decides
    // from them whether to listen.
    void microphoneAtTheFirstRun()
    {
        QFETCH(bool, microphone);
        QFETCH(QVariant, stored);
        QFETCH(bool, listening);
        QFETCH(QVariant, storedAfter);
        if (microphone)
            m_outputs->hardware.setDefaultInputDevice(m_outputs->hardware.addDevice(
                SimulatedAudioHardware::DeviceSpec::input(QStringLiteral("mic"), QStringLiteral("Microphone"), 44100)));
        QSettings store(QStringLiteral("Quarrytone"), QStringLiteral("sonarglow"));
        // The store outlasts a row, so the false left by the row without a microphone would
        // otherwise turn the next first run into a later one.
        store.remove(QStringLiteral("audio/inputEnabled"));
        if (stored.isValid())
            store.setValue(QStringLiteral("audio/inputEnabled"), stored);
        App::Options options;
        options.verifyAudio = true; // no surfaces needed
        App app(options, nullptr);
        // Registered before start(), which logs it. An expected message that doesn't come fails
        // the test, so this also checks that the line is logged.
        if (!microphone)
            QTest::ignoreMessage(QtInfoMsg, "sonarglow: no input device to listen to");
        QVERIFY(app.start());
        QCOMPARE(app.source()->inputEnabled(), listening);
        QCOMPARE(app.settings().inputEnabled(), listening);
        // Brings in what App wrote to the same store through its own settings object.
        store.sync();
        const QVariant after = store.value(QStringLiteral("audio/inputEnabled"));
        // A value read back from a file may be the string "false", so it is turned into a bool
        // before comparing. A missing key stays invalid, which keeps "nothing stored" apart from
        // "stored as off".
        QCOMPARE(after.isValid() ? QVariant(after.toBool()) : QVariant(), storedAfter);
    }

    // The menu's microphone switch, turned off and on again: where the microphone went in between, the
    // switch warns, the input stays off and so does the stored preference.
    void microphoneFromTheMenu_data()
    {
        QTest::addColumn<bool>("unplugged");
        QTest::newRow("microphone still there") << false;
        QTest::newRow("microphone unplugged") << true;
    }
    void microphoneFromTheMenu()
    {
        QFETCH(bool, unplugged);
        const AudioObjectId microphone = m_outputs->hardware.addDevice(
            SimulatedAudioHardware::DeviceSpec::input(QStringLiteral("mic"), QStringLiteral("Microphone"), 44100));
        m_outputs->hardware.setDefaultInputDevice(microphone);
        QSettings store(QStringLiteral("Quarrytone"), QStringLiteral("sonarglow"));
        store.remove(QStringLiteral("audio/inputEnabled"));
        App::Options options;
        options.verifyAudio = true; // no surfaces needed
        App app(options, nullptr);
        QVERIFY(app.start());
        // Builds the menu anew on each call, so the answer shows the state at that moment;
        // "missing" keeps an absent entry from passing as an unchecked one.
        const auto entry = [&app] {
            for (const MenuItem& item : app.buildMenu()) {
                if (item.id == QLatin1String("toggle-input"))
                    return item.checked ? QStringLiteral("checked") : QStringLiteral("unchecked");
            }
            return QStringLiteral("missing");
        };
        QVERIFY(app.source()->inputEnabled());
        QCOMPARE(entry(), QStringLiteral("checked"));
        app.onMenuAction(QStringLiteral("toggle-input"));
        QVERIFY(!app.source()->inputEnabled());
        QCOMPARE(entry(), QStringLiteral("unchecked"));

        // The device goes while the input is off, so the loss shows only when the switch is turned
        // on again. The expected messages must be registered before that action.
        if (unplugged) {
            m_outputs->hardware.removeDevice(microphone);
            QTest::ignoreMessage(QtInfoMsg, "sonarglow: no input device to listen to");
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not start input capture");
        } else {
            // The pattern matches any warning with text in it, so with the microphone still there
            // the switch must work without one.
            QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        }
        app.onMenuAction(QStringLiteral("toggle-input"));
        QCOMPARE(app.source()->inputEnabled(), !unplugged);
        QCOMPARE(app.settings().inputEnabled(), !unplugged);
        QCOMPARE(entry(), unplugged ? QStringLiteral("unchecked") : QStringLiteral("checked"));
        store.sync();
        // A missing key reads as on, in keeping with a first run that has a microphone; the
        // unplugged row therefore passes only if off was really stored.
        QCOMPARE(store.value(QStringLiteral("audio/inputEnabled"), true).toBool(), !unplugged);
    }

    void verifyModeOverSimulatedCapture()
    {
        InfoLines info;
        App::Options options;
        options.verifyAudio = true;
        App app(options, nullptr);
        QVERIFY(app.start());
        // Captured audio and analysed frames: the check passes.
        QCOMPARE(runEventLoop(30000), 0);
        QStringList levels;
        QStringList capture;
        // Lines that start with neither prefix are passed over here, but one logged after the
        // capture line would still fail the check on the last line.
        for (const QString& line : info.lines()) {
            if (line.startsWith(QStringLiteral("rms ")))
                levels.append(line);
            else if (line.startsWith(QStringLiteral("capture: ")))
                capture.append(line);
        }
        QCOMPARE(levels.size(), 20);
        QCOMPARE(capture.size(), 1);
        QCOMPARE(info.lines().last(), capture.first());
        QCOMPARE(capture.first(), QStringLiteral("capture: ") + app.source()->captureDescription());
        // The space after the zero matters: the text matches a count of exactly 0, while
        // "callbacks 120 " does not contain it.
        QVERIFY2(!levels.last().contains(QStringLiteral("callbacks 0 ")), qPrintable(levels.last()));
        // The whole mix is captured at the default output's rate.
        QCOMPARE(app.captureStatus(),
                 QString::fromUtf8("Capture: %1 \u00B7 Rate: 44100 Hz").arg(app.source()->captureDescription()));
    }

    void startWithoutSurfaceFails_data()
    {
        QTest::addColumn<bool>("fakeNotch");
        QTest::newRow("no status item") << false;
        QTest::newRow("no status item, no panel") << true;
    }
    // Both rows expect the same two critical messages: asking for the panel makes no difference
    // when the shell can make none.
    void startWithoutSurfaceFails()
    {
        QFETCH(bool, fakeNotch);
        // A shell that makes neither a status item nor a panel: no surface can be installed.
        FakeShell shell;
        shell.setStatusItemsAvailable(false);
        shell.setPanelsAvailable(false);
        Shell::setInstance(&shell);
        QTest::ignoreMessage(QtCriticalMsg, "sonarglow: no surface could be installed");
        QTest::ignoreMessage(QtCriticalMsg, "sonarglow: could not create the status item: there is no desktop to show it on");
        App::Options options;
        options.fakeAudio = true;
        options.fakeNotch = fakeNotch;
        {
            // start() returns false with the analysis thread already running, so leaving this
            // scope tests the stop after a failed start, with the shell still installed.
            App app(options, nullptr);
            QVERIFY(!app.start());
            QVERIFY(app.m_surfaces.all().empty());
            // The analysis was started and is joined by the ordered stop all the same.
            QVERIFY(app.m_dspThread.isRunning());
        }
        Shell::setInstance(nullptr);
    }

    void fakeAudioKeepsItsFormat_data()
    {
        QTest::addColumn<bool>("fakeAudio");
        QTest::addColumn<uint>("expectedEpoch");
        QTest::newRow("synthetic signal stays at epoch 1") << true << 1u;
        QTest::newRow("capture format reaches the analysis") << false << 7u;
    }
    // Emits the controller's signal by hand with epoch 7, which differs from the synthetic
    // signal's 1, so the epoch in the frames tells whether the new format was taken over.
    void fakeAudioKeepsItsFormat()
    {
        QFETCH(bool, fakeAudio);
        QFETCH(uint, expectedEpoch);
        App::Options options;
        options.fakeAudio = fakeAudio;
        options.verifyAudio = true;
        App app(options, nullptr);
        QVERIFY(app.start());
        // A later rebuild of the capture reports a new format.
        Q_EMIT app.m_audioController->formatChanged(44100.0, 7);
        FrameState frame;
        // latestFrame() can return false, and a frame numbered 0 doesn't count as analysed, so
        // both are waited out.
        QTRY_VERIFY_WITH_TIMEOUT(app.m_dspWorker->latestFrame(frame) && frame.seq > 0
                                     && frame.formatEpoch == expectedEpoch,
                                 5000);
        // Later frames keep it.
        QTest::qWait(100);
        QVERIFY(app.m_dspWorker->latestFrame(frame));
        QCOMPARE(frame.formatEpoch, expectedEpoch);
    }

    void permissionReachesTheFrames()
    {
        App::Options options;
        options.fakeAudio = true;
        options.verifyAudio = true;
        App app(options, nullptr);
        QVERIFY(app.start());
        // The same state twice in a row: a warning given only on a change would leave the second
        // expected message unanswered and fail the test.
        for (int state : {3, 3}) {
            // The denied state warns each time it is reported.
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: the sound server refused to let sonarglow record the "
                                               "system audio; choose \"System Audio Access\u2026\" in the "
                                               "status item's menu to allow it");
            app.onPermissionChanged(state);
        }
        // The state is set on this thread and comes back in frames made on the analysis thread, so
        // it takes some time to appear.
        FrameState frame;
        QTRY_VERIFY_WITH_TIMEOUT(app.m_dspWorker->latestFrame(frame) && frame.permissionState == 3, 30000);
        app.onPermissionChanged(2); // no warning for other states
        QTRY_VERIFY_WITH_TIMEOUT(app.m_dspWorker->latestFrame(frame) && frame.permissionState == 2, 30000);
    }

    // "System Audio Access…" after the access was granted: the capture is probed again, and the poll runs
    // again, so what is heard grants it once more instead of leaving it probing for good.
    void permissionIsProbedAgainAfterTheRequest()
    {
        FakeShell shell;
        Shell::setInstance(&shell);
        App::Options options;
        options.fakeAudio = true; // heard at once
        {
            App app(options, nullptr);
            // Set before start(), which installs the surfaces; this test runs without verify mode
            // and so needs the fake shell to provide one.
            app.settings().setUseNotchPanel(false);
            QVERIFY(app.start());
            AudioController* controller = app.m_audioController.get();
            QTRY_COMPARE_WITH_TIMEOUT(controller->permission(), PermissionState::Granted, 30000);
            // Created after the first grant, so that change isn't counted and the two expected
            // ones, Probing and then Granted, both come from the menu action.
            QSignalSpy changes(controller, &AudioController::permissionChanged);

            QTest::ignoreMessage(QtInfoMsg, "sonarglow: checking the capture again (restarting it)");
            app.onMenuAction(QStringLiteral("request-permission"));
            QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, 30000);
            QCOMPARE(changes.at(0).at(0).toInt(), int(PermissionState::Probing));
            QCOMPARE(changes.at(1).at(0).toInt(), int(PermissionState::Granted));
            QCOMPARE(controller->retries(), 1);
        }
        Shell::setInstance(nullptr);
    }

    // With no sound server the warning says so, and the picture's wait for one, instead of refused access.
    void noSoundServerIsNotDeniedAccess()
    {
        SimulatedAudioHardware absent;
        // Creating the tap and listing the devices fail with the same error, so both ways of
        // meeting the absent server are covered.
        absent.failCall(SimulatedAudioHardware::Call::CreateTap, kAudioNoServer);
        absent.failProperty(0, AudioProperty::Devices, kAudioNoServer);
        AudioHardware::setInstance(&absent);
        {
            App::Options options;
            options.fakeAudio = true;
            options.verifyAudio = true;
            App app(options, nullptr);
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not start the capture: no sound server is reachable (1001)");
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: no sound server is reachable; the picture starts when one appears");
            QTest::failOnWarning(QRegularExpression(QStringLiteral("denied")));
            QVERIFY(app.start());
            QVERIFY(app.source()->soundServerUnreachable());
            // No capture ever ran, so the rate is 0 and the reason takes the place of the
            // description.
            QCOMPARE(app.captureStatus(), QString::fromUtf8("Capture: no sound server is reachable \u00B7 Rate: 0 Hz"));
        }
        AudioHardware::setInstance(nullptr);
    }

    void meterDebugLogsThePlayingApplications()
    {
        // The handler must be a plain function pointer, so its lambda can't capture and the list
        // has to be static; it is cleared because a static outlives the call.
        static QStringList logged;
        logged.clear();
        // The previous handler is not called from this one, so other messages are dropped until it
        // is put back.
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtInfoMsg && text.startsWith(QStringLiteral("sonarglow: playing: ")))
                    logged.append(text);
            });
        qputenv("SONARGLOW_METER_DEBUG", "");
        App::Options options;
        options.fakeAudio = true;
        options.verifyAudio = true;
        {
            App app(options, nullptr);
            QVERIFY(app.start());
            // Unset as soon as start() has run, so later tests don't inherit it.
            qunsetenv("SONARGLOW_METER_DEBUG");
            QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 1, 30000);
        }
        // Put back after App is gone, so lines logged during its teardown still go to the
        // temporary handler.
        qInstallMessageHandler(previous);
        QCOMPARE(logged.first(), QStringLiteral("sonarglow: playing: (nothing)"));
    }

    void orderedStopJoinsTheAnalysisThread_data()
    {
        QTest::addColumn<bool>("windowed");
        QTest::newRow("verify mode") << false;
        QTest::newRow("windowed") << true;
    }
    void orderedStopJoinsTheAnalysisThread()
    {
        QFETCH(bool, windowed);
        App::Options options;
        options.fakeAudio = true;
        // Both start the analysis without a top-bar surface.
        options.verifyAudio = !windowed;
        options.windowed = windowed;
        // Held by pointer so that App can be destroyed in the middle of the test and the worker
        // looked at afterwards.
        auto app = std::make_unique<App>(options, nullptr);
        QVERIFY(app->start());
        QCOMPARE(bool(app->m_hud), windowed);
        if (windowed)
            QVERIFY(app->m_hud->isVisible());
        // Points into App, so it must not be used after the reset below.
        QThread* thread = &app->m_dspThread;
        QVERIFY(thread->isRunning());
        QCOMPARE(thread->objectName(), QStringLiteral("sonarglow.dsp"));
        // A QPointer turns null when its object is destroyed, which makes the worker's end visible
        // without touching freed memory.
        QPointer<DspWorker> worker = app->m_dspWorker;
        QVERIFY(worker);
        // The worker belongs to the analysis thread, so its queued calls run there and not on the
        // thread of this test.
        QCOMPARE(worker->thread(), thread);
        QTest::qWait(100);
        app.reset();
        // The worker deleted itself as its thread finished; nothing waits for the event loop.
        QVERIFY(!worker);
    }
};

} // namespace sonarglow

// Creates the application object before the tests run, which the event loops and the windowed HUD
// need. The moc include follows because the Q_OBJECT class is declared in a source file and not in
// a header.
QTEST_MAIN(sonarglow::TestApp)
#include "tst_app.moc"
