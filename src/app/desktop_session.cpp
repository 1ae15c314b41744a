// QtDesktop's D-Bus side: sleep inhibition and notifications of the desktop
// session. Every call is asynchronous; a session without the services (or
// without a bus) leaves the calls without effect.
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <optional>

#include "desktop.h"

namespace vidmorph {

namespace {

// An inhibit interface: Inhibit(application, reason) -> cookie, and the
// method that takes the cookie back.
struct InhibitService {
    const char* Name;
    const char* Path;
    const char* Interface;
};

// Suspend inhibition where the session offers it (KDE, Xfce, ...), else the
// idle inhibition of the screen saver interface (GNOME, ...), which keeps an
// idle session from suspending as well.
constexpr InhibitService kInhibitServices[] = {
    {"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
     "org.freedesktop.PowerManagement.Inhibit"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
};
constexpr int kInhibitServiceCount = sizeof kInhibitServices / sizeof kInhibitServices[0];

const char* const kApplication = "Vidmorph";

}  // namespace

class QtDesktop::Session {
public:
    ~Session() { allow(); }

    void inhibit(const QString& reason) {
        if (wanted_) return;
        wanted_ = true;
        reason_ = reason;
        if (!cookie_ && !pending_) ask(0);
    }

    void allow() {
        wanted_ = false;
        if (cookie_) giveBack(*cookie_, service_);
        cookie_.reset();
    }

    void notify(const QString& summary, const QString& body) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "Notify");
        call << QString(kApplication) << 0u << QString("vidmorph") << summary << body << QStringList() << QVariantMap()
             << -1;
        bus.asyncCall(call);
    }

private:
    // Asks the service at AIndex; a refusal moves on to the next one.
    void ask(int index) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (index >= kInhibitServiceCount || !bus.isConnected()) return;
        const InhibitService& service = kInhibitServices[index];
        QDBusMessage call = QDBusMessage::createMethodCall(service.Name, service.Path, service.Interface, "Inhibit");
        call << QString(kApplication) << reason_;
        pending_ = true;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &context_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [this, index](auto* finished) {
            finished->deleteLater();
            pending_ = false;
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) {
                if (wanted_) ask(index + 1);
                return;
            }
            if (!wanted_) return giveBack(reply.value(), index);  // allowed again meanwhile
            cookie_ = reply.value();
            service_ = index;
        });
    }

    static void giveBack(uint cookie, int index) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        const InhibitService& service = kInhibitServices[index];
        QDBusMessage call = QDBusMessage::createMethodCall(service.Name, service.Path, service.Interface, "UnInhibit");
        call << cookie;
        bus.asyncCall(call);
    }

    QObject context_;  // the pending calls' watchers die with it
    bool wanted_ = false;
    bool pending_ = false;
    QString reason_;
    std::optional<uint> cookie_;
    int service_ = 0;  // the service the cookie came from
};

QtDesktop::QtDesktop() : session_(std::make_unique<Session>()) {}

QtDesktop::~QtDesktop() = default;

void QtDesktop::inhibitSleep(const QString& reason) { session_->inhibit(reason); }

void QtDesktop::allowSleep() { session_->allow(); }

void QtDesktop::notify(const QString& summary, const QString& body) { session_->notify(summary, body); }

}  // namespace vidmorph
