#include "single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSettings>

#include "additional_options.h"
#include "main_window.h"

namespace vidmorph {

namespace {

// A message is its length (quint32) and a QStringList; the answer one byte.
constexpr char kTaken = 'y';
constexpr quint32 kMostBytes = 16 * 1024 * 1024;

}  // namespace

QString InstanceKey() {
    const QString store = QSettings(SettingsOrganisation, SettingsApplication).fileName();
    const QByteArray digest = QCryptographicHash::hash(store.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QString("vidmorph-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest));
}

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), name_(key) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

bool SingleInstance::handOver(const QStringList& files, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QStringList absolute;
    for (const QString& file : files) absolute << QFileInfo(file).absoluteFilePath();
    QByteArray body;
    {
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
    if (!server_.listen(name_)) {
        // A socket left behind by an instance that is gone: nobody answers on it.
        if (server_.serverError() != QAbstractSocket::AddressInUseError) return Serving::Unavailable;
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(500)) return Serving::AnotherServes;  // started at the same moment
        QLocalServer::removeServer(name_);
        if (!server_.listen(name_)) return Serving::Unavailable;
    }
    const QPointer<MainWindow> target(&window);
    connect(&server_, &QLocalServer::newConnection, this, [this, target] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [socket, target] {
                if (socket->bytesAvailable() < 4) return;
                quint32 size = 0;
                {
                    QDataStream in(socket->peek(4));
                    in >> size;
                }
                if (size > kMostBytes) return socket->abort();
                if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
                socket->read(4);
                QStringList files;
                {
                    QDataStream in(socket->read(size));
                    in >> files;
                }
                socket->putChar(kTaken);
                socket->flush();
                // Later, from the event loop: adding files runs the loop
                // (the socket may go meanwhile).
                QMetaObject::invokeMethod(
                    target,
                    [target, files] {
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
