// Saves what an X window shows as a picture: app_window_grab WINDOW_ID OUT.png
// (the window of another program, for pictures of the app at work).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = false;
    const WId window = arguments.size() == 3 ? arguments[1].toULongLong(&ok, 0) : 0;
    if (!ok || !QGuiApplication::primaryScreen()) {
        std::fprintf(stderr, "usage: %s WINDOW_ID OUT.png (on an X display)\n", argv[0]);
        return 2;
    }
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    if (picture.isNull() || !picture.save(arguments[2])) {
        std::fprintf(stderr, "%s: cannot grab window %s into %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    return 0;
}
