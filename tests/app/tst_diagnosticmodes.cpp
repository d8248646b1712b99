// The diagnostic modes' texts: the verify mode's level line and its loudest band, the output-device
// list's line and the meter-debug log's list of playing applications.
#include "app/DiagnosticModes.h"

#include <QtTest>

namespace sonarglow {

// Calls the static text functions directly with hand-filled values, so no mode, device or worker
// has to run.
class TestDiagnosticModes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loudestBand_data()
    {
        QTest::addColumn<QList<float>>("bands");
        QTest::addColumn<int>("expected");
        QTest::newRow("peak in the middle") << QList<float>{0.1f, 0.9f, 0.3f} << 1;
        // Bands 1 and 2 both hold 0.7 and the answer is 1, so a later equal band must not replace
        // an earlier one.
        QTest::newRow("ties go to the lowest") << QList<float>{0.2f, 0.7f, 0.7f, 0.1f} << 1;
        QTest::newRow("last band") << QList<float>{0.1f, 0.2f, 0.3f} << 2;
        QTest::newRow("one band") << QList<float>{0.8f} << 0;
        // An empty frame also answers 0, so the result alone does not tell silence from a peak in
        // the first band.
        QTest::newRow("no bands") << QList<float>{} << 0;
    }
    void loudestBand()
    {
        QFETCH(QList<float>, bands);
        QFETCH(int, expected);
        FrameState frame;
        frame.bandCount = int(bands.size());
        for (int i = 0; i < bands.size(); ++i)
            frame.bands[i] = bands[i];
        QCOMPARE(DiagnosticModes::loudestBand(frame), expected);
    }

    void loudestBandIgnoresBandsPastTheCount()
    {
        FrameState frame;
        frame.bandCount = 3;
        frame.bands[1] = 0.5f;
        // Louder than band 1 but outside the count of 3, so it must not win until the count covers
        // it.
        frame.bands[10] = 1.0f;
        QCOMPARE(DiagnosticModes::loudestBand(frame), 1);
        frame.bandCount = 1000; // a corrupt count is held to the array
        QCOMPARE(DiagnosticModes::loudestBand(frame), 10);
    }

    void verifyLine()
    {
        FrameState frame;
        frame.seq = 7;
        // Chosen to show rounding to one decimal: -23.46 prints as -23.5 and 6.04 as 6.0.
        frame.levelDb = -23.46f;
        frame.agcGainDb = 6.04f;
        frame.presence = 0.5f;
        frame.bands[4] = 0.75f;
        QCOMPARE(DiagnosticModes::verifyLine(frame, 1234, 2, 480),
                 QStringLiteral("rms   -23.5 dB   agc   6.0 dB   presence 0.50   loudest band  4 (0.75)   "
                                "callbacks 1234   overruns 2   mic queue 480"));
        // A fresh frame reads -120.0 dB. The number is right-aligned, so it takes one of the
        // padding spaces seen before -23.5 and the columns stay in line.
        QCOMPARE(DiagnosticModes::verifyLine(FrameState{}, 0, 0, 0),
                 QStringLiteral("rms  -120.0 dB   agc   0.0 dB   presence 0.00   loudest band  0 (0.00)   "
                                "callbacks 0   overruns 0   mic queue 0"));
    }

    void deviceLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("default") << "Built-in Audio" << "alsa_output.pci" << true;
        QTest::newRow("other") << "ci_sink" << "ci_sink" << false;
        // The %-34s in the expected text pads short names but does not shorten long ones, so the
        // uid simply moves right.
        QTest::newRow("long name is not cut") << "A very long device description of forty chars" << "u" << false;
        QTest::newRow("empty name") << "" << "x" << false;
    }
    void deviceLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, uid);
        QFETCH(bool, isDefault);
        const QString expected = QString::asprintf("%-8s %-34s %s", isDefault ? "OUTPUT" : "-", qPrintable(name),
                                                   qPrintable(uid));
        QCOMPARE(DiagnosticModes::deviceLine(name, uid, isDefault), expected);
    }

    void playingText()
    {
        auto process = [](const QString& name, float level, bool audible) {
            AudioProcess p;
            p.name = name;
            p.levelDb = level;
            p.audible = audible;
            return p;
        };
        QCOMPARE(DiagnosticModes::playingText({}), QStringLiteral("(nothing)"));
        // The first entry is not audible and the second has no name; either is enough to be left
        // out, and an empty result reads the same as an empty list.
        QCOMPARE(DiagnosticModes::playingText({process("Player", -10.f, false), process("", -5.f, true)}),
                 QStringLiteral("(nothing)"));
        // Output is ordered loudest first, not in input order. "Hidden" has the highest level but
        // is not audible. The "%2" in a name must survive as text; building the line with chained
        // QString::arg calls could take it for a placeholder.
        QCOMPARE(DiagnosticModes::playingText({process("Quiet", -40.04f, true), process("Loud %2", -6.46f, true),
                                   process("Hidden", 0.f, false)}),
                 QStringLiteral("Loud %2 -6.5 dB, Quiet -40.0 dB"));
    }
};

} // namespace sonarglow

QTEST_MAIN(sonarglow::TestDiagnosticModes)
#include "tst_diagnosticmodes.moc"
