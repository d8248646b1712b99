/*
 * Checks how band levels in dB become smoothed values, falling peaks, an automatic gain and a
 * presence figure, one frame at a time. The table-driven tests build a sequence of uniform frames,
 * play it through a fresh Ballistics and compare the state after the last frame with closed-form
 * results such as 1 - kRise^n. Other tests set the public state by hand, or feed uneven bands, to
 * reach one rule alone. Ballistics carries its state from frame to frame, so the order and the
 * number of process calls decide each result.
 */
#include "analysis/Ballistics.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace sonarglow;

namespace {

// A run of identical frames: every band at bandDb, the frame's RMS level at levelDb.
struct Run
{
    float bandDb;
    float levelDb;
    int frames;
};
using Sequence = QList<Run>;

// Marks a column that a row leaves out. It lies far outside the gain range of -6 to 24 and the 0
// to 1 range of values and peaks, so it can't be mistaken for an expected result.
constexpr float kUnchecked = -1000.0f;
constexpr double kRise = 0.5134171;      // e^(-1/1.5)
constexpr double kFall = 0.9115648;      // e^(-1/10.8)
constexpr double kGainUp = 0.995842;     // e^(-1/240)
constexpr double kGainDown = 0.94595945; // e^(-1/18)
// Added to a peak's falling speed in each frame after the hold; the peak then drops by speed / 60.
// After k frames the drop is kGravity * k(k+1)/2 / 60, so for k = 5 it is 0.4 / 60, about 0.0067.
constexpr double kGravity = 0.02666667;
// Presence gained per loud frame. Seven frames give 7 / 7.2 = 0.972, and the eighth would pass 1
// and is clamped there.
constexpr double kPresenceStep = 1.0 / 7.2;
constexpr double kPresenceFall = 1.0 / 36.0;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The state carries over between runs, while values and peaks are overwritten in each frame, so
// the caller sees the last frame's output. Both arrays need room for count entries.
void play(Ballistics& ballistics, int count, const Sequence& sequence, float* values, float* peaks)
{
    std::vector<float> bands(static_cast<std::size_t>(count));
    for (const Run& run : sequence) {
        std::fill(bands.begin(), bands.end(), run.bandDb);
        for (int f = 0; f < run.frames; ++f)
            ballistics.process(bands.data(), count, run.levelDb, values, peaks);
    }
}

} // namespace

// Lets a test table column and QFETCH carry a Sequence. The macro specialises a Qt template, so it
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Sequence)

class TestBallistics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<Sequence>("sequence");
        QTest::addColumn<float>("gainDb");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("peak");
        QTest::addColumn<float>("presence");

        const float firstGain = float(7.875 * (1.0 - kGainUp)); // target (-19.5 + 30) * 0.75
        QTest::newRow("first loud frame") << 28 << Sequence{{-30, -20, 1}} << firstGain << kUnchecked << kUnchecked
                                          << float(kPresenceStep);
        // (-19.5 + 5) * 0.75 = -10.875 is limited to -6 before smoothing. The gain falls with the
        // faster kGainDown, from 0 to about -0.32 in one frame.
        QTest::newRow("target clamped to -6") << 28 << Sequence{{-5, -20, 1}} << float(-6.0 + 6.0 * kGainDown)
                                              << kUnchecked << kUnchecked << float(kPresenceStep);
        // (-19.5 + 100) * 0.75 = 60.375 is limited to 24, and one slow step from 0 then gives
        // about 0.1.
        QTest::newRow("target clamped to 24") << 28 << Sequence{{-100, -20, 1}} << float(24.0 * (1.0 - kGainUp))
                                              << kUnchecked << kUnchecked << float(kPresenceStep);
        // Bands at -51.5 dB put the target at exactly 32 * 0.75 = 24. After 240 frames 1/e of the
        // way is left, so the gain is about 15.17.
        QTest::newRow("slow rise over 240 frames") << 28 << Sequence{{-51.5f, -20, 240}}
                                                   << float(24.0 * (1.0 - std::pow(kGainUp, 240))) << kUnchecked
                                                   << kUnchecked << 1.0f;
        // Continues from the 15.17 of the row above towards the clamped -6. After 18 frames 1/e of
        // the 21.17 dB distance is left, which gives about 1.79.
        QTest::newRow("fast fall over 18 frames") << 28 << Sequence{{-51.5f, -20, 240}, {-3.5f, -20, 18}}
                                                  << float(-6.0 + (24.0 * (1.0 - std::pow(kGainUp, 240)) + 6.0)
                                                                       * std::pow(kGainDown, 18))
                                                  << kUnchecked << kUnchecked << 1.0f;
        // The two level gates differ at -68: the gain no longer follows the bands, but presence
        // still counts the frame. One loud frame and five at -68 make six steps, 6 / 7.2 = 0.833.
        QTest::newRow("frozen at -68, which is loud for presence")
            << 28 << Sequence{{-30, -20, 1}, {-100, -68, 5}} << firstGain << kUnchecked << kUnchecked
            << float(6 * kPresenceStep);
        QTest::newRow("frozen in silence") << 28 << Sequence{{-30, -20, 1}, {-100, -120, 5}} << firstGain
                                           << kUnchecked << kUnchecked << float(kPresenceStep);
        QTest::newRow("level not a number: loud, gain frozen")
            << 28 << Sequence{{-30, kNaN, 3}} << 0.0f << kUnchecked << kUnchecked << float(3 * kPresenceStep);

        // One band at -15 dB with no gain normalises to 1; quiet frames keep the gain at 0.
        QTest::newRow("attack 1") << 1 << Sequence{{-15, -120, 1}} << 0.0f << float(1 - kRise) << float(1 - kRise) << 0.0f;
        // What is left to the target shrinks by kRise per frame: after two frames 1 - 0.2636 =
        // 0.736.
        QTest::newRow("attack 2") << 1 << Sequence{{-15, -120, 2}} << 0.0f << float(1 - kRise * kRise)
                                  << float(1 - kRise * kRise) << 0.0f;
        QTest::newRow("attack 3") << 1 << Sequence{{-15, -120, 3}} << 0.0f << float(1 - std::pow(kRise, 3))
                                  << float(1 - std::pow(kRise, 3)) << 0.0f;
        // 40 frames bring the value to 1 within the tolerance. The value then decays by kFall at
        // once, to about 0.396 after 10 frames, while the peak stays held at 1.
        QTest::newRow("release and hold") << 1 << Sequence{{-15, -120, 40}, {-60, -120, 10}} << 0.0f
                                          << float(std::pow(kFall, 10)) << 1.0f << 0.0f;
        QTest::newRow("hold lasts 30 frames") << 1 << Sequence{{-15, -120, 40}, {-60, -120, 30}} << 0.0f
                                              << float(std::pow(kFall, 30)) << 1.0f << 0.0f;
        // The hold uses up the first 30 quiet frames, so k counts the falling ones. The value has
        // been decaying through all 30 + k of them.
        for (int k : {1, 5, 20}) {
            QTest::addRow("peak falls, frame %d", k)
                << 1 << Sequence{{-15, -120, 40}, {-60, -120, 30 + k}} << 0.0f << float(std::pow(kFall, 30 + k))
                << float(1.0 - kGravity * k * (k + 1) / 2.0 / 60.0) << 0.0f;
        }
        // -90 dB would normalise to (-90 + 60) / 45 = -0.67, which is clamped to 0.
        QTest::newRow("below the range") << 1 << Sequence{{-90, -120, 5}} << 0.0f << 0.0f << 0.0f << 0.0f;

        QTest::newRow("presence 7 loud frames") << 28 << Sequence{{-30, -20, 7}} << kUnchecked << kUnchecked
                                                << kUnchecked << float(7 * kPresenceStep);
        QTest::newRow("presence full on the 8th") << 28 << Sequence{{-30, -20, 8}} << kUnchecked << kUnchecked
                                                  << kUnchecked << 1.0f;
        QTest::newRow("presence holds 24 quiet frames") << 28 << Sequence{{-30, -20, 10}, {-60, -120, 24}}
                                                        << kUnchecked << kUnchecked << kUnchecked << 1.0f;
        // Ten loud frames fill presence and 24 quiet ones leave it alone. The 25th takes the first
        // 1/36, so it reaches 0 on quiet frame 24 + 36 = 60.
        QTest::newRow("presence falls on the 25th") << 28 << Sequence{{-30, -20, 10}, {-60, -120, 25}}
                                                    << kUnchecked << kUnchecked << kUnchecked
                                                    << float(1.0 - kPresenceFall);
        QTest::newRow("presence gone on the 60th") << 28 << Sequence{{-30, -20, 10}, {-60, -120, 60}}
                                                   << kUnchecked << kUnchecked << kUnchecked << 0.0f;
        QTest::newRow("presence 59th") << 28 << Sequence{{-30, -20, 10}, {-60, -120, 59}} << kUnchecked
                                       << kUnchecked << kUnchecked << float(1.0 - 35 * kPresenceFall);
        // Without the restart the second quiet run would be frames 25 to 48 of one count, and
        // presence would already have fallen.
        QTest::newRow("a loud frame restarts the quiet count")
            << 28 << Sequence{{-30, -20, 10}, {-60, -120, 24}, {-30, -20, 1}, {-60, -120, 24}} << kUnchecked
            << kUnchecked << kUnchecked << 1.0f;
    }
    void sequences()
    {
        QFETCH(int, count);
        QFETCH(Sequence, sequence);
        QFETCH(float, gainDb);
        QFETCH(float, value);
        QFETCH(float, peak);
        QFETCH(float, presence);

        Ballistics ballistics;
        float values[32] = {}, peaks[32] = {};
        play(ballistics, count, sequence, values, peaks);
        // An exact comparison is enough, because the marker passes through the table unchanged.
        // Presence has no such guard, so a row must always state it.
        if (gainDb != kUnchecked)
            QVERIFY2(std::abs(ballistics.gainDb - gainDb) < 1e-3f, qPrintable(QString::number(ballistics.gainDb)));
        if (value != kUnchecked) {
            QVERIFY2(std::abs(values[0] - value) < 1e-4f, qPrintable(QString::number(values[0])));
            // The array handed to the caller has to match the stored state, from which the next
            // frame continues.
            QCOMPARE(ballistics.values[0], values[0]);
        }
        if (peak != kUnchecked) {
            QVERIFY2(std::abs(peaks[0] - peak) < 1e-4f, qPrintable(QString::number(peaks[0])));
            QCOMPARE(ballistics.peaks[0], peaks[0]);
        }
        QVERIFY2(std::abs(ballistics.presence - presence) < 1e-5f, qPrintable(QString::number(ballistics.presence)));
        QVERIFY(ballistics.gainDb >= -6.0f && ballistics.gainDb <= 24.0f);
    }

    void peakCatch_data()
    {
        QTest::addColumn<float>("below");
        QTest::addColumn<bool>("caught");
        // A value that comes close enough to its peak catches it: the peak takes over the value
        // and the hold starts again at 30. The rows put that tolerance between 0.00005 and 0.0002.
        QTest::newRow("equal") << 0.0f << true;
        QTest::newRow("just within") << 0.00005f << true;
        QTest::newRow("outside") << 0.0002f << false;
    }
    void peakCatch()
    {
        QFETCH(float, below);
        QFETCH(bool, caught);
        Ballistics ballistics;
        // A peak in the middle of its hold. If the value misses it, the hold counts down from 3 to
        // 2 and the peak stays at 0.5.
        ballistics.peaks[0] = 0.5f;
        ballistics.holds[0] = 3;
        const float level = 0.5f - below;
        ballistics.values[0] = level;
        // With no gain, a band at 45 * level - 60 dB normalises to level, so the value stays.
        const float db = 45.0f * level - 60.0f;
        float value = 0.0f, peak = 0.0f;
        ballistics.process(&db, 1, -120.0f, &value, &peak);
        QVERIFY(std::abs(value - level) < 1e-6f);
        QCOMPARE(ballistics.holds[0], caught ? 30 : 2);
        QCOMPARE(peak, caught ? value : 0.5f);
    }

    void frozenGainLiftsSilence()
    {
        // A frozen gain of 22.5 dB maps the -60 dB silent bands to the middle of the range.
        Ballistics ballistics;
        ballistics.gainDb = 22.5f;
        // Needs no initial values, since process fills all 28 entries in the first frame. 200
        // frames let the smoothing settle at 0.5.
        float values[28], peaks[28];
        play(ballistics, 28, Sequence{{-60, -120, 200}}, values, peaks);
        QCOMPARE(ballistics.gainDb, 22.5f);
        for (int i = 0; i < 28; ++i)
            QVERIFY(std::abs(values[i] - 0.5f) < 1e-4f);
    }

    void smoothing_data()
    {
        QTest::addColumn<QList<float>>("normalised");
        QTest::addColumn<QList<float>>("smoothed");
        QTest::newRow("one band") << QList<float>{0.6f} << QList<float>{0.6f};
        // Weights are 0.15, 0.7 and 0.15. An edge band stands in for its absent neighbour, so 0.7
        // + 0.15 = 0.85 of it remains; taking 0 there would darken both ends.
        QTest::newRow("edge uses itself") << QList<float>{1, 0, 0} << QList<float>{0.85f, 0.15f, 0.0f};
        QTest::newRow("middle") << QList<float>{0, 1, 0, 0} << QList<float>{0.15f, 0.7f, 0.15f, 0.0f};
    }
    void smoothing()
    {
        QFETCH(QList<float>, normalised);
        QFETCH(QList<float>, smoothed);
        std::vector<float> db;
        // Turns a normalised level back into dB: 1 becomes -15 and 0 becomes -60. The quiet frame
        // level keeps the gain at 0, so the bands arrive unshifted.
        for (float x : normalised)
            db.push_back(45.0f * x - 60.0f);
        Ballistics ballistics;
        float values[32], peaks[32];
        ballistics.process(db.data(), int(db.size()), -120.0f, values, peaks);
        // This is the first frame from 0, so 1 - kRise = 0.487 of the smoothed level is reached.
        for (qsizetype i = 0; i < smoothed.size(); ++i)
            QVERIFY(std::abs(values[i] - smoothed[i] * float(1.0 - kRise)) < 1e-5f);
    }

    void countIsLimited()
    {
        Ballistics ballistics;
        std::vector<float> db(40, -15.0f);
        float values[40] = {}, peaks[40] = {};
        ballistics.process(db.data(), 40, -120.0f, values, peaks);
        // The last band that is handled has taken its first attack step, 1 - kRise = 0.487.
        QVERIFY(values[31] > 0.4f);
        QCOMPARE(values[32], 0.0f); // never written beyond 32
        ballistics.process(db.data(), 0, -120.0f, values, peaks); // no bands: nothing to do but presence
        QCOMPARE(ballistics.silentFrames, 2);
    }

    // A band that is not a number moves exactly as one at the floor would, and its neighbours with it.
    void aBandThatIsNotANumberCountsAsTheFloor()
    {
        Ballistics poisoned, floor;
        std::vector<float> db(28, -30.0f);
        std::vector<float> atFloor = db;
        db[5] = std::numeric_limits<float>::quiet_NaN();
        atFloor[5] = dsp::kFloorDb;
        float values[28], peaks[28], floorValues[28], floorPeaks[28];
        // State carries over, so a difference that is small in one frame would show within 50. The
        // level of -20 dB also keeps the gain moving, and a NaN that got into its target would
        // stay in it.
        for (int frame = 0; frame < 50; ++frame) {
            poisoned.process(db.data(), 28, -20.0f, values, peaks);
            floor.process(atFloor.data(), 28, -20.0f, floorValues, floorPeaks);
            for (int b = 0; b < 28; ++b) {
                QCOMPARE(values[b], floorValues[b]);
                QCOMPARE(peaks[b], floorPeaks[b]);
            }
            QCOMPARE(poisoned.gainDb, floor.gainDb);
        }
    }
};

// Runs with a core application, so no display is needed.
QTEST_GUILESS_MAIN(TestBallistics)
#include "tst_ballistics.moc"
