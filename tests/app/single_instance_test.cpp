// The window's single-instance socket: a second start hands its files to
// the window, and nobody but the user can stand in for either side.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app_test_support.h"
#include "single_instance.h"

using namespace vidmorph;
using namespace vidmorph::testing;
using fixtures::MakeMediaFile;
using fixtures::MediaSpec;

namespace {

namespace fs = std::filesystem;

const MediaSpec kClip{.videoCodec = "mpeg4", .width = 160, .height = 120, .audioCodec = "aac", .seconds = 1.0};
// The user a root test process drops to, to be another local user.
constexpr uid_t kOtherUser = 65534;

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

// A raw connection to the socket at PATH (-1 when none).
int ConnectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = AddressOf(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True once the other end has closed FD (nothing more will come).
bool ClosedByPeer(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) != 1) return false;
    char byte = 0;
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

QByteArray MessageOf(const QStringList& files) {
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out << files;
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << static_cast<quint32>(body.size());
    return message + body;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    // A second start hands its files to the window open (a folder stands
    // for its media files; a file listed already is not added again), also
    // over a socket an earlier instance left behind when it was killed.
    void aSecondStartHandsItsFilesOver() {
        fixtures::TempDir in, sockets;
        MakeMediaFile(in.File("a.avi"), kClip);
        fs::create_directories(in.File("more"));
        MakeMediaFile(in.File("more/b.avi"), kClip);
        TestApp app;
        MainWindow& form = app.Start();
        form.addFiles({QString::fromStdString(in.File("a.avi"))});
        QCOMPARE(form.rowCount(), 1);
        const std::string path = sockets.File("instance");
        {
            // What a killed instance leaves: the socket's file, nobody listening.
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = AddressOf(path);
            QVERIFY(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
            ::close(fd);
            QVERIFY(fs::exists(path));
        }
        const QString key = QString::fromStdString(path);
        SingleInstance first(key);
        QCOMPARE(first.serve(form), SingleInstance::Serving::Yes);

        bool taken = false;
        std::thread second([&] {
            taken = SingleInstance(key).handOver(
                {QString::fromStdString(in.File("a.avi")), QString::fromStdString(in.File("more"))});
        });
        QTRY_COMPARE(form.rowCount(), 2);
        second.join();
        QVERIFY(taken);
        QCOMPARE(QFileInfo(form.rowAt(1)->text(fcFileName)).fileName(), QString("b.avi"));
    }

    // The socket's folder: made private when missing, refused when anyone
    // else may enter it, when it is a link or another user's; an open
    // $XDG_RUNTIME_DIR is passed over for a private folder of the user's.
    void theSocketsFolderIsPrivate() {
        fixtures::TempDir base;
        const QString missing = QString::fromStdString(base.File("missing"));
        QCOMPARE(PrivateFolderProblem(missing, getuid()), QString());
        QCOMPARE(fs::status(missing.toStdString()).permissions() & fs::perms::all, fs::perms::owner_all);

        const std::string open = base.File("open");
        fs::create_directory(open);
        chmod(open.c_str(), 0755);
        QCOMPARE(PrivateFolderProblem(QString::fromStdString(open), getuid()), QString("open to others (mode 755)"));
        const std::string link = base.File("link");
        fs::create_directory_symlink(missing.toStdString(), link);
        QCOMPARE(PrivateFolderProblem(QString::fromStdString(link), getuid()), QString("not a folder"));
        QCOMPARE(PrivateFolderProblem(missing, getuid() + 1), QString("owned by user %1").arg(getuid()));

        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(open));
        const QString key = InstanceKey();
        qputenv("XDG_RUNTIME_DIR", QString::fromStdString(base.Path().string()).toLocal8Bit());
        const QString inPrivate = InstanceKey();
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(QFileInfo(key).path(), QDir::tempPath() + QString("/vidmorph-%1").arg(getuid()));
        QCOMPARE(QFileInfo(inPrivate).path(), QString::fromStdString(base.Path().string()));
    }

    // A socket another user made first (where the user's own folder is not
    // used) is sent no file name, and the start opens its own window; as
    // root the other side really runs as another user.
    void anotherUsersSocketIsSentNothing() {
        fixtures::TempDir shared;
        chmod(shared.Path().c_str(), 0777);
        const std::string path = shared.File("instance");
        int ready[2], heard[2];
        QVERIFY(pipe(ready) == 0 && pipe(heard) == 0);
        const bool root = getuid() == 0;
        const sockaddr_un address = AddressOf(path);
        const pid_t other = fork();
        if (other == 0) {
            // Another local user's listener: reports what it was sent.
            if (root && setuid(kOtherUser) != 0) _exit(2);
            const int server = socket(AF_UNIX, SOCK_STREAM, 0);
            if (bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                listen(server, 1) != 0)
                _exit(3);
            chmod(path.c_str(), 0777);
            if (write(ready[1], "r", 1) != 1) _exit(4);
            pollfd waiting{server, POLLIN, 0};
            if (poll(&waiting, 1, 10000) != 1) _exit(6);
            const int connection = accept(server, nullptr, nullptr);
            char buffer[4096];
            ssize_t total = 0;
            pollfd in{connection, POLLIN, 0};
            while (poll(&in, 1, 10000) == 1) {
                const ssize_t got = read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                total += got;
                if (write(connection, "y", 1) != 1) break;
            }
            const char count = static_cast<char>(total > 0 ? 1 : 0);
            _exit(write(heard[1], &count, 1) == 1 ? 0 : 5);
        }
        char byte = 0;
        QCOMPARE(read(ready[0], &byte, 1), ssize_t{1});
        // Not root: this side expects a user the listener is not.
        const SingleInstance mine(QString::fromStdString(path), root ? getuid() : getuid() + 1);
        QVERIFY(!mine.handOver({"/home/someone/secret interview.mp4"}, 2000));
        QCOMPARE(read(heard[0], &byte, 1), ssize_t{1});
        QCOMPARE(byte, char{0});
        int status = 0;
        QCOMPARE(waitpid(other, &status, 0), other);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (const int fd : {ready[0], ready[1], heard[0], heard[1]}) ::close(fd);
    }

    // The window takes no file from another user's start, nor a message
    // longer than its limit; a connection that holds half a message is
    // closed after its time, and the window still serves after all that.
    void theWindowHearsOnlyItsUser() {
        fixtures::TempDir in, sockets;
        MakeMediaFile(in.File("a.avi"), kClip);
        TestApp app;
        MainWindow& form = app.Start();
        const QString key = QString::fromStdString(sockets.File("instance"));
        {
            SingleInstance strict(key, getuid() + 1);
            QCOMPARE(strict.serve(form), SingleInstance::Serving::Yes);
            bool taken = true;
            std::atomic<bool> done = false;
            std::thread second([&] {
                taken = SingleInstance(key).handOver({QString::fromStdString(in.File("a.avi"))}, 5000);
                done = true;
            });
            QTRY_VERIFY(done);
            second.join();
            QVERIFY(!taken);
            QTest::qWait(0);
            QCOMPARE(form.rowCount(), 0);
        }

        SingleInstance window(key);
        window.setConnectionLimits(300, 1024);
        QCOMPARE(window.serve(form), SingleInstance::Serving::Yes);
        const int huge = ConnectTo(key.toStdString());
        const QByteArray tooLong = MessageOf({QString(2000, 'x')});
        QVERIFY(write(huge, tooLong.constData(), tooLong.size()) == tooLong.size());
        const int half = ConnectTo(key.toStdString());
        const QByteArray message = MessageOf({QString::fromStdString(in.File("a.avi"))});
        QVERIFY(write(half, message.constData(), message.size() - 2) == message.size() - 2);
        QTRY_VERIFY(ClosedByPeer(huge));
        QTRY_VERIFY(ClosedByPeer(half));
        ::close(huge);
        ::close(half);
        QCOMPARE(form.rowCount(), 0);

        bool taken = false;
        std::thread second([&] { taken = SingleInstance(key).handOver({QString::fromStdString(in.File("a.avi"))}); });
        QTRY_COMPARE(form.rowCount(), 1);
        second.join();
        QVERIFY(taken);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
