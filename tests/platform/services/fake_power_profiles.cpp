// A stand-in for power-profiles-daemon on a private bus. It owns the name given with --name at the
// daemon's object path for that name and answers the Properties interface's Get of ActiveProfile with
// --text <profile>, or with a number (--number <n>), or never (--silent). Prints "ready" once it owns
// the name.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

class FakeDaemon : public QDBusVirtualObject {
public:
    FakeDaemon(QString interface, QVariant value, bool silent)
        : m_interface(std::move(interface)), m_value(std::move(value)), m_silent(silent)
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> arguments = message.arguments();
        const bool isGet = message.interface() == "org.freedesktop.DBus.Properties" && message.member() == "Get"
            && arguments.size() == 2;
        if (!isGet)
            return false;
        if (m_silent)
            return true; // taken, never answered: the caller's time-out runs out
        if (arguments[0].toString() != m_interface || arguments[1].toString() != "ActiveProfile") {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, "no such property"));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_value))));
        return true;
    }

private:
    QString m_interface;
    QVariant m_value;
    bool m_silent;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption bus("bus", "bus address", "address");
    const QCommandLineOption name("name", "the daemon's name", "name");
    const QCommandLineOption text("text", "answer with this profile", "profile");
    const QCommandLineOption number("number", "answer with this number", "n");
    const QCommandLineOption silent("silent", "never answer");
    parser.addOptions({bus, name, text, number, silent});
    parser.process(app);

    QDBusConnection connection = QDBusConnection::connectToBus(parser.value(bus), "fake-power-profiles");
    if (!connection.isConnected()) {
        std::fprintf(stderr, "fake_power_profiles: no bus at %s\n", qPrintable(parser.value(bus)));
        return 1;
    }
    const QString service = parser.value(name);
    const QString path = "/" + QString(service).replace('.', '/');
    const QVariant value = parser.isSet(number) ? QVariant(parser.value(number).toInt()) : QVariant(parser.value(text));
    FakeDaemon daemon(service, value, parser.isSet(silent));
    if (!connection.registerVirtualObject(path, &daemon) || !connection.registerService(service)) {
        std::fprintf(stderr, "fake_power_profiles: could not own %s\n", qPrintable(service));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
