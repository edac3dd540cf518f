// A stand-in for another application in a session whose manager takes its clients over D-Bus only
// (gnome-session 49 and later speak no XSMP): it registers as GLib's and Qt's applications do, and
// answers each QueryEndSession and EndSession with EndSessionResponse at once (gnome-session waits a
// second, then lists the client as not responding); it leaves at Stop. Prints "registered PATH"
// once it can be asked, and "asked" each time it is.
//   dbus_client refuse   says no, with a reason: the session manager lists it as holding the end
//   dbus_client agree    lets it end
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QObject>
#include <cstdio>
#include <cstring>

namespace {

const QString kService = QStringLiteral("org.gnome.SessionManager");
const QString kClientInterface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");

class Client : public QObject {
    Q_OBJECT

public:
    explicit Client(bool refuse) : refuse_(refuse) {}

    bool Register()
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, QStringLiteral("/org/gnome/SessionManager"), kService,
                                           QStringLiteral("RegisterClient"));
        call << QStringLiteral("kyd32-test-client")
             << QString::fromLocal8Bit(qgetenv("DESKTOP_AUTOSTART_ID"));
        const QDBusReply<QDBusObjectPath> reply = QDBusConnection::sessionBus().call(call);
        if (!reply.isValid())
            return false;
        path_ = reply.value().path();
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(QString(), path_, kClientInterface, QStringLiteral("QueryEndSession"), this,
                    SLOT(QueryEndSession(uint)));
        bus.connect(QString(), path_, kClientInterface, QStringLiteral("EndSession"), this,
                    SLOT(EndSession(uint)));
        bus.connect(QString(), path_, kClientInterface, QStringLiteral("Stop"), this, SLOT(Stop()));
        std::printf("registered %s\n", qPrintable(path_));
        std::fflush(stdout);
        return true;
    }

private Q_SLOTS:
    void QueryEndSession(uint)
    {
        std::printf("asked\n");
        std::fflush(stdout);
        Respond(!refuse_, refuse_ ? QStringLiteral("Unsaved document") : QString());
    }

    void EndSession(uint) { Respond(true, QString()); }

    void Stop() { QCoreApplication::quit(); }

private:
    void Respond(bool ok, const QString& reason)
    {
        QDBusMessage answer = QDBusMessage::createMethodCall(kService, path_, kClientInterface,
                                                             QStringLiteral("EndSessionResponse"));
        answer << ok << reason;
        QDBusConnection::sessionBus().send(answer);
    }

    bool refuse_;
    QString path_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Client client(argc > 1 && std::strcmp(argv[1], "refuse") == 0);
    if (!client.Register())
        return 1;
    return QCoreApplication::exec();
}

#include "dbus_client.moc"
