// One window per user and settings store: a second start of the program
// hands its files to the window already open (over a local socket named
// after the settings file) and ends, instead of opening a window that would
// write over the saved list when it closes.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vidmorph {

class MainWindow;

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // KEY names the instance; InstanceKey() is the program's.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);

    // Hands FILES (made absolute) to the instance that serves, and waits
    // for its answer; false when none serves (or it did not answer). Blocks:
    // called before this process serves, or from a thread of its own.
    bool handOver(const QStringList& files, int timeoutMs = 5000) const;
    // Serves WINDOW: files handed over are added to its list (once it is
    // free, should a batch run) and the window is raised. A socket left by
    // an instance that ended without closing it is taken over.
    enum class Serving { Yes, AnotherServes, Unavailable };
    Serving serve(MainWindow& window);

    const QString& name() const { return name_; }

private:
    QString name_;
    QLocalServer server_;
};

// The user's id and a digest of the settings file's path: two programs on
// one settings store are one instance, tests with stores of their own are not.
QString InstanceKey();

}  // namespace vidmorph
