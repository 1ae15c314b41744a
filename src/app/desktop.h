// The desktop around the program: its default programs, program launching,
// the session's sleep inhibition and its notifications, behind an interface
// that tests replace. Only openUrl reports an outcome (a desktop without a
// browser or mail program); where the desktop lacks another service the
// call does nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace vidmorph {

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // Opens a document, web address or mail address with the desktop's
    // default program; false when the desktop has none for it.
    virtual bool openUrl(const QUrl& url) = 0;
    // Starts a program without waiting for it; it reads nothing and its
    // output is discarded.
    virtual void startDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory) = 0;
    // Asks the session not to suspend or idle while a batch runs, until
    // allowSleep; a second call before allowSleep changes nothing.
    virtual void inhibitSleep(const QString& reason) = 0;
    virtual void allowSleep() = 0;
    // A desktop notification from the program.
    virtual void notify(const QString& summary, const QString& body) = 0;
};

// Opens and launches through Qt; sleep inhibition and notifications go over
// the session's D-Bus (the freedesktop PowerManagement inhibit interface, or
// the ScreenSaver one where only that is offered; the Notifications service).
// Nothing waits for the bus: calls are sent and their replies taken as they come.
class QtDesktop final : public IDesktop {
public:
    QtDesktop();
    ~QtDesktop() override;
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;

    bool openUrl(const QUrl& url) override;
    void startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory) override;
    void inhibitSleep(const QString& reason) override;
    void allowSleep() override;
    void notify(const QString& summary, const QString& body) override;

private:
    class Session;  // the D-Bus side (desktop_session.cpp)
    std::unique_ptr<Session> session_;
};

}  // namespace vidmorph
