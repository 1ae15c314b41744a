// The desktop's default programs and program launching, behind an interface
// that tests replace. Neither reports an outcome: the windows never check it.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace vidmorph {

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // Opens a document, web address or mail address with the desktop's
    // default program.
    virtual void openUrl(const QUrl& url) = 0;
    // Starts a program without waiting for it; it reads nothing and its
    // output is discarded.
    virtual void startDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory) = 0;
};

class QtDesktop final : public IDesktop {
public:
    void openUrl(const QUrl& url) override;
    void startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory) override;
};

}  // namespace vidmorph
