/*
 * Sets window fonts; useVistaFont builds on the font the window already has, so useDesignFont must
 * come first for 8 points to become 9.
 */
#include "vista_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QOperatingSystemVersion>
#include <QWidget>

namespace vidmorph {

namespace {
const QString kVistaFont = QStringLiteral("Segoe UI");
}

void useDesignFont(QWidget& window) { window.setFont(QFont(QStringLiteral("Tahoma"), 8)); }

bool isVistaOrLater() {
#ifdef Q_OS_WIN
    // Windows XP reports major version 5, Vista 6.
    return QOperatingSystemVersion::current().majorVersion() > 5;
#else
    return true;
#endif
}

bool systemHasFont(const QString& family) {
    const QStringList families = QFontDatabase::families();
    return families.contains(family, Qt::CaseInsensitive);
}

void useVistaFont(QWidget& window, const std::function<bool(const QString&)>& hasFont) {
    QFont font = window.font();
    // The family test also keeps a repeated call from growing 9 points to 10.
    if (font.family().compare(kVistaFont, Qt::CaseInsensitive) == 0 || !hasFont(kVistaFont)) return;
    font.setPointSize(font.pointSize() + 1);
    font.setFamily(kVistaFont);
    window.setFont(font);
}

}  // namespace vidmorph
