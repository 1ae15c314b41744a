// The signals that ask the program to end (SIGTERM from a logout or a
// shutdown, SIGHUP from a closed terminal, SIGINT from Ctrl-C) as a Qt
// signal on the GUI thread. The handler only writes the signal's number to
// a pipe; a socket notifier reads it in the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace vidmorph {

class QuitSignals final : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process. The destructor puts
    // back the handlers that were there before.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

signals:
    // A signal arrived (its number); on the thread that made this object.
    void received(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vidmorph
