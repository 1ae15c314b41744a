// One window per user and settings store: a second start of the program
// hands its files to the window already open (over a local socket named
// after the settings file) and ends, instead of opening a window that would
// write over the saved list when it closes.
//
// The socket lives in a folder only its user can enter ($XDG_RUNTIME_DIR,
// or a 0700 folder of the user's own in the temporary folder), and each side
// checks the other's user id (SO_PEERCRED) before a file name is sent or
// taken: no other local user can stand in for the window or feed it files.
#pragma once

#include <sys/types.h>

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vidmorph {

class MainWindow;

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // KEY is the socket's path (InstanceKey() is the program's); USER the id
    // the other side must run under (this process's own unless a test says).
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    SingleInstance(const QString& key, uid_t user, QObject* parent = nullptr);

    // Hands FILES (made absolute) to the instance that serves, and waits
    // for its answer; false when none serves, it runs as another user (it
    // is sent nothing) or it did not answer. Blocks: called before this
    // process serves, or from a thread of its own.
    bool handOver(const QStringList& files, int timeoutMs = 5000) const;
    // Serves WINDOW: files handed over are added to its list (once it is
    // free, should a batch run) and the window is raised. A socket left by
    // an instance that ended without closing it is taken over.
    enum class Serving { Yes, AnotherServes, Unavailable };
    Serving serve(MainWindow& window);

    // A connection that has not sent a whole message within MS is closed,
    // as is one whose message would be longer than BYTES.
    void setConnectionLimits(int ms, quint32 bytes);

    const QString& name() const { return name_; }

private:
    QString name_;
    uid_t user_;
    int connectionMs_ = 10000;
    quint32 mostBytes_ = 4 * 1024 * 1024;
    int connections_ = 0;
    QLocalServer server_;
};

// A folder for USER's sockets at PATH: made 0700 when missing; else used
// only when it is a folder (not a link) USER owns that nobody else may
// enter. Empty when fit, else why not.
QString PrivateFolderProblem(const QString& path, uid_t user);

// The socket's path: in $XDG_RUNTIME_DIR when that is private, else in
// <temp>/vidmorph-<uid>; named by a digest of the settings file's path (two
// programs on one store are one instance, tests with stores of their own
// are not). Empty when no private folder can be had: then each start opens
// its own window (said on the error stream).
QString InstanceKey();

}  // namespace vidmorph
