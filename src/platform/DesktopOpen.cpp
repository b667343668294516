#include "platform/DesktopOpen.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace zorvik::DesktopOpen {

void open(const QUrl& url, QObject* context, std::function<void()> failed) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url) && failed)
            failed();
        return;
    }
    // The process outlives the view that asked: an opener that stays
    // until the program it started ends must not be cut short with it.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto report = std::make_shared<std::function<void(bool)>>(
        [process, target = QPointer<QObject>(context), failed = std::move(failed)](bool ok) mutable {
            process->deleteLater();
            if (!ok && target && failed)
                failed();
            failed = nullptr; // once
        });
    QObject::connect(process, &QProcess::finished, process, [report](int code, QProcess::ExitStatus status) {
        (*report)(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [report](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            (*report)(false);
    });
    process->start();
}

} // namespace zorvik::DesktopOpen
