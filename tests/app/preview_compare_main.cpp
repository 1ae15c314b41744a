// Compares the preview's picture in a grab of the main window with a
// reference decode of the same file:
//
//   app_preview_compare BEFORE.png AFTER.png REFERENCE.png MAX_DIFFERENCE
//   app_preview_compare BEFORE.png      prints the panel: X Y WIDTH HEIGHT
//                                       (exit 1: none, or a window not painted yet)
//
// BEFORE is the window before Play: the preview panel is its one large black
// rectangle. AFTER is the window while the file plays. Within the panel, the
// picture is what is not black (the player keeps the aspect ratio, so bars
// may border it); REFERENCE is scaled onto it and the mean absolute
// difference of the colour channels (0 to 255) is printed. Exit 0 when it
// is at most MAX_DIFFERENCE, 1 when it is larger or nothing shows, 2 on bad
// arguments.
#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <cstdio>
#include <cstdlib>

namespace {

bool isBlack(QRgb pixel, int limit) { return qRed(pixel) < limit && qGreen(pixel) < limit && qBlue(pixel) < limit; }

// The largest rectangle of black rows: the rows whose longest black run is
// at least 100 pixels, joined while their runs start and end alike.
QRect blackPanel(const QImage& image) {
    QRect best, current;
    for (int y = 0; y < image.height(); ++y) {
        int runStart = 0, longestStart = 0, longest = 0;
        for (int x = 0; x <= image.width(); ++x) {
            if (x < image.width() && isBlack(image.pixel(x, y), 16)) continue;
            if (x - runStart > longest) longest = x - runStart, longestStart = runStart;
            runStart = x + 1;
        }
        const QRect row(longestStart, y, longest, 1);
        if (longest >= 100 && !current.isNull() && std::abs(row.left() - current.left()) <= 2 &&
            std::abs(row.right() - current.right()) <= 2) {
            current.setBottom(y);
        } else {
            current = longest >= 100 ? row : QRect();
        }
        if (current.height() * current.width() > best.height() * best.width()) best = current;
    }
    return best;
}

// The bounding box of what is not black within `area`.
QRect picture(const QImage& image, const QRect& area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!isBlack(image.pixel(x, y), 40)) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2) {
        const QImage grab = QImage(argv[1]).convertToFormat(QImage::Format_RGB32);
        const QRect panel = blackPanel(grab);
        std::printf("%d %d %d %d\n", panel.x(), panel.y(), panel.width(), panel.height());
        // A window not painted yet is black all over: no panel in it yet.
        return panel.isNull() || panel == grab.rect() ? 1 : 0;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s BEFORE.png AFTER.png REFERENCE.png MAX_DIFFERENCE\n", argv[0]);
        return 2;
    }
    const QImage before = QImage(argv[1]).convertToFormat(QImage::Format_RGB32);
    const QImage after = QImage(argv[2]).convertToFormat(QImage::Format_RGB32);
    const QImage reference = QImage(argv[3]).convertToFormat(QImage::Format_RGB32);
    const double maxDifference = std::atof(argv[4]);
    if (before.isNull() || after.isNull() || reference.isNull() || before.size() != after.size()) {
        std::fprintf(stderr, "%s: cannot read the pictures (or the grabs differ in size)\n", argv[0]);
        return 2;
    }
    const QRect panel = blackPanel(before);
    if (panel.isNull()) {
        std::printf("no black preview panel before Play\n");
        return 1;
    }
    const QRect shown = picture(after, panel);
    if (shown.width() < panel.width() / 2 || shown.height() < panel.height() / 2) {
        std::printf("panel %dx%d+%d+%d: no picture shows (%dx%d)\n", panel.width(), panel.height(), panel.x(),
                    panel.y(), shown.width(), shown.height());
        return 1;
    }
    const QImage scaled = reference.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = after.pixel(shown.x() + x, shown.y() + y), b = scaled.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    const double difference = sum / (3.0 * shown.width() * shown.height());
    std::printf("picture %dx%d in panel %dx%d: difference %.1f\n", shown.width(), shown.height(), panel.width(),
                panel.height(), difference);
    return difference <= maxDifference ? 0 : 1;
}
