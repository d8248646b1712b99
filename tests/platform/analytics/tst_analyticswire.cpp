// What the analytics server reads: the form encoding of a request, the JSON inside its fields and
// the local time fields of every request and event.
#include "platform/analytics/AnalyticsRequests.h"
#include "platform/analytics/FormText.h"
#include "platform/analytics/LocalTime.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sonarglow;

// Lets QTest hold a FormFields in a data column and QFETCH read it back. The macro must stand at
// global scope, which is why the type is written with its namespace despite the using directive
// above.
Q_DECLARE_METATYPE(sonarglow::FormFields)

namespace {

// The text needs its trailing Z: Qt::ISODate reads a time without an offset as local time, and the
// expected values would then shift with the zone of the machine running the test.
qint64 utcMs(const char* isoText)
{
    const QDateTime instant = QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODate);
    Q_ASSERT(instant.isValid());
    return instant.toMSecsSinceEpoch();
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row. Expected bodies are mostly written out byte by byte, so a change in field order,
// escaping or JSON spacing fails here.
class TestAnalyticsWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formText_data()
    {
        QTest::addColumn<FormFields>("fields");
        QTest::addColumn<QByteArray>("body");

        // Two departures from common encoders: the space becomes %20 rather than the plus sign of
        // HTML forms, and the hyphen (0x2D) is escaped although URL encoders usually leave it
        // alone.
        QTest::newRow("space and hyphen") << FormFields{{"v", "a b-c"}} << QByteArray("v=a%20b%2Dc");
        QTest::newRow("version text stays") << FormFields{{"v", "0.3.0"}} << QByteArray("v=0.3.0");
        QTest::newRow("unreserved marks stay") << FormFields{{"v", ".~_"}} << QByteArray("v=.~_");
        QTest::newRow("other ASCII marks") << FormFields{{"v", "+/:%\""}} << QByteArray("v=%2B%2F%3A%25%22");
        // The one character é is two bytes in UTF-8, C3 and A9. Each is escaped by itself, with
        // upper-case hex digits.
        QTest::newRow("UTF-8 by byte") << FormFields{{"v", "\xc3\xa9"}} << QByteArray("v=%C3%A9");
        QTest::newRow("letters and digits") << FormFields{{"v", "AZaz09"}} << QByteArray("v=AZaz09");
        // An empty value keeps its name and equals sign; only an empty set gives an empty body.
        QTest::newRow("empty value") << FormFields{{"v", ""}} << QByteArray("v=");
        QTest::newRow("empty set") << FormFields{} << QByteArray();
        // The fields are given out of order to show the sorting. Names compare by byte value: A is
        // 0x41, the underscore 0x5F and b 0x62, so a_b comes before ab and the upper-case name
        // leads.
        QTest::newRow("names in byte order") << FormFields{{"b", "1"}, {"ab", "2"}, {"a_b", "3"}, {"A", "4"}}
                                             << QByteArray("A=4&a_b=3&ab=2&b=1");
    }
    void formText()
    {
        QFETCH(FormFields, fields);
        QFETCH(QByteArray, body);
        // The namespace is required: inside the class the slot formText() hides the free function
        // of the same name. The same holds for localTime further down.
        QCOMPARE(sonarglow::formText(fields), body);
    }

    void baseFieldsReplaceTheRequestsOwn()
    {
        // The members are, in order, timestamp, dow, hour and tz, as the expected body shows. The
        // instant is Saturday 15 June 2024, 20:00 UTC, hence 6 and 20 with an offset of 0.
        const LocalTime now{1718481600000, 6, 20, 0};
        FormFields own = sessionEndFields(12);
        // Both names are also base fields, so withBaseFields has to overwrite these values with
        // the timestamp in now and the key passed to it, leaving one of each in the body.
        own.insert("timestamp", "5");
        own.insert("app_key", "other");
        const QByteArray body = sonarglow::formText(withBaseFields(own, "key", "device", now));
        QCOMPARE(body, QByteArray("app_key=key&device_id=device&dow=6&end_session=1&hour=20&session_duration=12"
                                  "&timestamp=1718481600000&tz=0"));
        QCOMPARE(body.count("timestamp="), 1);
    }

    void serverSettingsRequest()
    {
        QCOMPARE(sonarglow::formText(serverSettingsFields("k1", "d1")), QByteArray("app_key=k1&device_id=d1&method=sc"));
    }

    // The user-details example of the wire format, as JSON and as it goes on the wire.
    void userDetails()
    {
        const FormFields fields = userDetailsFields({{QStringLiteral("look"), QStringLiteral("bars")}});
        // The pairs are nested under "custom", and the field holds plain JSON. Percent encoding
        // comes only in formText, so checking both stages tells a JSON error from an encoding
        // error.
        QCOMPARE(fields.value("user_details"), QByteArray(R"({"custom":{"look":"bars"}})"));
        QCOMPARE(sonarglow::formText(fields),
                 QByteArray("user_details=%7B%22custom%22%3A%7B%22look%22%3A%22bars%22%7D%7D"));
    }

    void events_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("segmentation"); // name, value, name, value...
        QTest::addColumn<QByteArray>("json");

        // Without pairs the "segmentation" member is left out altogether rather than written as an
        // empty object.
        QTest::newRow("no segmentation")
            << "launch" << QStringList()
            << QByteArray(R"({"count":1,"dow":6,"hour":20,"key":"launch","timestamp":1718481600000})");
        QTest::newRow("segmentation in name order")
            << "look_changed" << QStringList{"zeta", "1", "look", "ring"}
            << QByteArray(R"({"count":1,"dow":6,"hour":20,"key":"look_changed","segmentation":{"look":"ring","zeta":"1"},)"
                          R"("timestamp":1718481600000})");
        // Ordinary literals are used here because a raw string would not process the \x escapes.
        // Such an escape also swallows any hex digits that follow it, so take care when changing
        // the text after one.
        QTest::newRow("non-ASCII raw, quotes escaped")
            << "k\xc3\xa9" << QStringList{"q", "a\"b\xc3\xbc"}
            << QByteArray("{\"count\":1,\"dow\":6,\"hour\":20,\"key\":\"k\xc3\xa9\",\"segmentation\":{\"q\":\"a\\\"b\xc3\xbc\"},"
                          "\"timestamp\":1718481600000}");
    }
    void events()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, segmentation);
        QFETCH(QByteArray, json);
        // The map sorts the pairs by name, so the row that lists zeta before look still expects
        // look first.
        QMap<QString, QString> pairs;
        for (int i = 0; i + 1 < segmentation.size(); i += 2)
            pairs.insert(segmentation[i], segmentation[i + 1]);
        // The offset of 345 is passed in but appears in none of the expected objects: an event
        // carries dow, hour and timestamp, but no tz.
        QCOMPARE(eventJson(key, pairs, 1, LocalTime{1718481600000, 6, 20, 345}), json);
    }

    // The packed array reads as Qt's compact writer would write it.
    void eventsRequestIsACompactArray()
    {
        const QByteArrayList objects{eventJson(QStringLiteral("a"), {}, 1, LocalTime{1, 0, 0, 0}),
                                     eventJson(QStringLiteral("b"), {{QStringLiteral("s"), QStringLiteral("t")}}, 1,
                                               LocalTime{2, 1, 2, 0})};
        // Parsing each object and writing it again gives sorted members without spaces. The
        // comparison therefore holds only if eventJson already writes its bytes that way and
        // eventsFields joins them with bare commas.
        QJsonArray array;
        for (const QByteArray& object : objects)
            array.append(QJsonDocument::fromJson(object).object());
        QCOMPARE(eventsFields(objects).value("events"), QJsonDocument(array).toJson(QJsonDocument::Compact));
        // No events still yield a valid empty array, not an empty value.
        QCOMPARE(eventsFields({}).value("events"), QByteArray("[]"));
    }

    void metrics()
    {
        // The values are positional: the first three and the last appear below as _os,
        // _os_version, _device and _app_version. The two empty ones between them must leave no
        // member behind.
        const AnalyticsMetrics adapters{QStringLiteral("debian"), QStringLiteral("12"),
                                        QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QString(), QString(),
                                        QStringLiteral("0.3.0")};
        const QByteArray json = metricsJson(adapters);
        // The j delimiter is needed because the device text ends in a parenthesis followed by a
        // quote, which would close a plain raw string.
        QCOMPARE(json, QByteArray(R"j({"_app_version":"0.3.0","_device":"Debian GNU/Linux 12 (bookworm)",)j"
                                  R"j("_os":"debian","_os_version":"12"})j"));
        // The metrics JSON goes in unchanged beside fixed SDK values, so changing those in the
        // code means changing them here. The extra parentheses keep the macro from splitting the
        // braced list at its commas.
        QCOMPARE(sessionStartFields(json),
                 (FormFields{{"begin_session", "1"}, {"metrics", json}, {"sdk_name", "cpp-native-unknown"},
                             {"sdk_version", "26.1.1"}}));

        // Every value empty: no metrics object and no metrics field.
        QCOMPARE(metricsJson({}), QByteArray());
        // metricsJson returns empty bytes rather than "{}" when it has nothing to say, and
        // sessionStartFields takes that as the sign to drop the field.
        QVERIFY(!sessionStartFields(metricsJson({})).contains("metrics"));
        const AnalyticsMetrics carrierOnly{QString(), QString(), QString(), QString(), QStringLiteral("x"), QString()};
        QCOMPARE(metricsJson(carrierOnly), QByteArray(R"({"_carrier":"x"})"));
    }

    // tz is in minutes east of UTC and dow counts from Sunday as 0. The month-end rows matter for
    // any arithmetic on the day of the month: from the 31st to the 1st the number drops by 30
    // while the date moves on one day.
    void localTime_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<qint64>("instant");
        QTest::addColumn<int>("tz");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("dow");

        // 01:45 on Sunday the 16th, a day after UTC within the month.
        QTest::newRow("Kathmandu +345") << "Asia/Kathmandu" << utcMs("2024-06-15T20:00:00Z") << 345 << 1 << 0;
        // Noon UTC less 210 minutes is 08:30, so the hour is cut down, not rounded. In the summer
        // row the same zone is 150 minutes behind, giving 09:30 and hour 9.
        QTest::newRow("St. John's standard time") << "America/St_Johns" << utcMs("2024-01-15T12:00:00Z") << -210
                                                  << 8 << 1;
        QTest::newRow("St. John's summer time") << "America/St_Johns" << utcMs("2024-07-15T12:00:00Z") << -150 << 9
                                                << 1;
        // Local Thursday 1 February 13:30 while UTC is still Wednesday 31 January.
        QTest::newRow("Kiritimati over a month end") << "Pacific/Kiritimati" << utcMs("2024-01-31T23:30:00Z")
                                                     << 840 << 13 << 4;
        // Local Thursday 29 February 18:00 while UTC is already Friday 1 March.
        QTest::newRow("Pago Pago over a month start") << "Pacific/Pago_Pago" << utcMs("2024-03-01T05:00:00Z")
                                                      << -660 << 18 << 4;
        // Midnight on a Sunday, where offset, hour and weekday all take their lowest or neutral
        // value, 0.
        QTest::newRow("UTC") << "UTC" << utcMs("2024-03-03T00:00:00Z") << 0 << 0 << 0;
    }
    void localTime()
    {
        QFETCH(QString, zone);
        QFETCH(qint64, instant);
        QFETCH(int, tz);
        QFETCH(int, hour);
        QFETCH(int, dow);
        const QTimeZone timeZone(zone.toLatin1());
        // Keeps a machine without this zone's data from looking like an arithmetic error.
        QVERIFY2(timeZone.isValid(), qPrintable(zone + " is not in the time-zone database"));
        const LocalTime fields = sonarglow::localTime(instant, timeZone);
        // The timestamp stays the UTC instant; only hour and dow are shifted to local time.
        QCOMPARE(fields.timestamp, instant);
        // Minutes here, whereas offsetFromUtc in the last check returns seconds, hence its factor
        // of 60: 345 becomes 20700.
        QCOMPARE(fields.tz, tz);
        QCOMPARE(fields.hour, hour);
        QCOMPARE(fields.dow, dow);
        // The offset the formula gives is the zone's own.
        QCOMPARE(fields.tz * 60, timeZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC)));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAnalyticsWire)
#include "tst_analyticswire.moc"
