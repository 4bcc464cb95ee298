/*
 * Opens a URI in the user's browser and builds encoded file URIs from local paths. With a GUI
 * application it goes through QDesktopServices; otherwise it starts the platform opener detached.
 */
#include "browser_opener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <filesystem>

namespace duvo2::desktop {

void SystemBrowserOpener::open(const std::string& uri) {
    const QString text = QString::fromStdString(uri);
    // qobject_cast yields null when the application object is a plain QCoreApplication or does not
    // exist, so command-line runs start the opener process instead.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QDesktopServices::openUrl(QUrl(text));
        return;
    }
#ifdef Q_OS_MACOS
    const QString opener = QStringLiteral("open");
#else
    const QString opener = QStringLiteral("xdg-open");
#endif
    QProcess::startDetached(opener, QStringList{text});
}

std::string file_uri(const std::string& path) {
    // lexically_normal removes "." and ".." components without touching the file system, so the
    // path need not exist.
    const auto absolute = std::filesystem::absolute(path).lexically_normal();
    return QUrl::fromLocalFile(QString::fromStdString(absolute.string())).toEncoded().toStdString();
}

}  // namespace duvo2::desktop
