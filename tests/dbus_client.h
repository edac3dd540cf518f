/*
 * Registers with the session manager over the session bus and then works only by reacting to
 * signals on the object path it was given. Register has to succeed before the event loop runs,
 * since it obtains that path and connects the slots. Each question is answered through Respond, a
 * call back to the same path, and Stop ends the loop.
 */
#pragma once
// The other application of tests/dbus_client.cpp: a client of gnome-session over D-Bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QObject>
#include <cstdio>

namespace testing_client {

inline const QString kService = QStringLiteral("org.gnome.SessionManager");
inline const QString kClientInterface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");

class Client : public QObject {
    Q_OBJECT

public:
    explicit Client(bool refuse) : refuse_(refuse) {}

    // Subscribing needs the path from the reply, so the call blocks until it comes. An error reply
    // returns false with nothing printed.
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
        // The empty service name accepts any sender; the path narrows the match to this client.
        bus.connect(QString(), path_, kClientInterface, QStringLiteral("QueryEndSession"), this,
                    SLOT(QueryEndSession(uint)));
        bus.connect(QString(), path_, kClientInterface, QStringLiteral("EndSession"), this,
                    SLOT(EndSession(uint)));
        bus.connect(QString(), path_, kClientInterface, QStringLiteral("Stop"), this, SLOT(Stop()));
        std::printf("registered %s\n", qPrintable(path_));
        // Output to a pipe is buffered, so a waiting reader would not see the line without the
        // flush.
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

    // Agrees even when refuse_ is set, which affects only the query.
    void EndSession(uint) { Respond(true, QString()); }

    void Stop() { QCoreApplication::quit(); }

private:
    void Respond(bool ok, const QString& reason)
    {
        QDBusMessage answer = QDBusMessage::createMethodCall(kService, path_, kClientInterface,
                                                             QStringLiteral("EndSessionResponse"));
        answer << ok << reason;
        // Sent without waiting for a reply, so the slot returns to the event loop at once.
        QDBusConnection::sessionBus().send(answer);
    }

    bool refuse_;
    QString path_;
};

} // namespace testing_client
