/*
 * Passes file names from a second start to the running one over a local socket. InstanceKey gives
 * both the same path; the later process calls handOver, which sends a length and a list and waits
 * for one byte, while the first has called serve, which listens, collects each message in the
 * event loop and passes the files to the window. Each side looks up the other's user id before it
 * sends or reads anything.
 */
#include "single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "additional_options.h"
#include "main_window.h"

namespace vidmorph {

namespace {

// A message is its length (quint32) and a QStringList; the answer one byte.
constexpr char kTaken = 'y';
// Connections open at once; more are closed as they come.
constexpr int kMostConnections = 16;

// The user id of the process at the other end of a connected socket.
std::optional<uid_t> PeerUser(qintptr descriptor) {
    // The kernel fills these in, not the other process, so the peer cannot claim another id
    // through what it sends.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

// A failed lookup is an empty optional, which equals no user id, so it counts as a stranger.
bool PeerIs(const QLocalSocket& socket, uid_t user) { return PeerUser(socket.socketDescriptor()) == user; }

}  // namespace

QString PrivateFolderProblem(const QString& path, uid_t user) {
    const QByteArray native = QFile::encodeName(path);
    // An existing path is no error yet: the checks below decide whether it will do.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return QString::fromLocal8Bit(std::strerror(errno));
    struct stat status {};
    // lstat looks at a link itself, not at its target, so a link to a folder fails the next test.
    if (lstat(native.constData(), &status) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(status.st_mode)) return "not a folder";
    if (status.st_uid != user) return QString("owned by user %1").arg(status.st_uid);
    // Any permission bit for group or others refuses the folder: 0750 & 077 leaves 050, reported
    // as mode 750.
    if ((status.st_mode & 077) != 0) return QString("open to others (mode %1)").arg(status.st_mode & 0777, 3, 8, QChar('0'));
    return {};
}

QString InstanceKey() {
    const uid_t user = getuid();
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The check also creates the folder when only its last part is missing. The fallback path gets
    // the same check below.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !PrivateFolderProblem(folder, user).isEmpty())
        folder = QDir::tempPath() + QString("/vidmorph-%1").arg(user);
    if (const QString problem = PrivateFolderProblem(folder, user); !problem.isEmpty()) {
        std::fprintf(stderr, "vidmorph: %s is %s: each start opens a window of its own\n", qPrintable(folder),
                     qPrintable(problem));
        return {};
    }
    const QString store = QSettings(SettingsOrganisation, SettingsApplication).fileName();
    // Twelve hex digits keep the name short, as a Unix socket path has room for only about a
    // hundred bytes, however long the settings path is.
    const QByteArray digest = QCryptographicHash::hash(store.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QString("%1/vidmorph-%2").arg(folder, QString::fromLatin1(digest));
}

SingleInstance::SingleInstance(const QString& key, QObject* parent) : SingleInstance(key, getuid(), parent) {}

SingleInstance::SingleInstance(const QString& key, uid_t user, QObject* parent)
    : QObject(parent), name_(key), user_(user) {
    // Takes effect when the socket is created, so it has to be set before serve calls listen.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

void SingleInstance::setConnectionLimits(int ms, quint32 bytes) {
    connectionMs_ = ms;
    mostBytes_ = bytes;
}

// The timeout bounds each wait by itself, so the whole call can take several times as long.
bool SingleInstance::handOver(const QStringList& files, int timeoutMs) const {
    if (name_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // Whoever listens there gets no file name unless it is this user.
    if (!PeerIs(socket, user_)) return false;
    QStringList absolute;
    // The serving process may have another working directory, where a relative name would mean
    // another file.
    for (const QString& file : files) absolute << QFileInfo(file).absoluteFilePath();
    QByteArray body;
    {
        // The list is serialised first because its size has to go ahead of it.
        QDataStream out(&body, QIODevice::WriteOnly);
        out << absolute;
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << static_cast<quint32>(body.size());
    }
    message += body;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == kTaken;
}

SingleInstance::Serving SingleInstance::serve(MainWindow& window) {
    if (name_.isEmpty()) return Serving::Unavailable;
    if (!server_.listen(name_)) {
        // A socket left behind by an instance that is gone: nobody answers on it.
        if (server_.serverError() != QAbstractSocket::AddressInUseError) return Serving::Unavailable;
        // The address is in use both when an instance is alive and when only its socket file is
        // left; connecting tells the two apart.
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(500))  // started at the same moment, or not this user's
            return PeerIs(probe, user_) ? Serving::AnotherServes : Serving::Unavailable;
        // Deletes the socket file so that the second listen can bind. Done only after the failed
        // connection, since a live instance would lose its path by it.
        QLocalServer::removeServer(name_);
        if (!server_.listen(name_)) return Serving::Unavailable;
    }
    const QPointer<MainWindow> target(&window);
    connect(&server_, &QLocalServer::newConnection, this, [this, target] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Only this user's starts are heard, a few at a time, each for a
            // while: a connection holding half a message cannot hold memory.
            if (connections_ >= kMostConnections || !PeerIs(*socket, user_)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // Counted only once accepted, and uncounted when the socket object is destroyed, so
            // each way a connection can end gives its place back.
            ++connections_;
            connect(socket, &QObject::destroyed, this, [this] { --connections_; });
            // Runs from the moment of connection and is not restarted by arriving data. With the
            // socket as context, the timer is dropped if the socket goes first.
            QTimer::singleShot(connectionMs_, socket, [socket] { socket->abort(); });
            // Copied for this connection: a later setConnectionLimits applies to connections
            // accepted after it.
            const quint32 mostBytes = mostBytes_;
            connect(socket, &QLocalSocket::readyRead, socket, [socket, target, mostBytes] {
                // Data can arrive in pieces, and this runs again for each. The length is only
                // peeked at, so an incomplete message stays whole in the buffer: a body of 60
                // bytes is read once 64 are there.
                if (socket->bytesAvailable() < 4) return;
                quint32 size = 0;
                {
                    QDataStream in(socket->peek(4));
                    in >> size;
                }
                if (size > mostBytes) return socket->abort();
                // Widened before adding: in 32 bits a size of 4294967295 plus 4 would wrap to 3
                // and pass as complete.
                if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
                socket->read(4);
                QStringList files;
                {
                    QDataStream in(socket->read(size));
                    in >> files;
                }
                // Answered before the files are added, so the other process can end without
                // waiting for the window's work.
                socket->putChar(kTaken);
                socket->flush();
                // Later, from the event loop: adding files runs the loop
                // (the socket may go meanwhile).
                QMetaObject::invokeMethod(
                    target,
                    [target, files] {
                        // The window may have been closed between the queuing and this call.
                        if (!target) return;
                        target->addFilesWhenFree(files);
                        target->showNormal();
                        target->raise();
                        target->activateWindow();
                    },
                    Qt::QueuedConnection);
            });
        }
    });
    return Serving::Yes;
}

}  // namespace vidmorph
