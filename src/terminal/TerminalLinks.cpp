#include "terminal/TerminalLinks.h"

#include "platform/Shortcuts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

namespace zorvik::TerminalLinks {

bool isUnprompted(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

QString expandTilde(const QString& path) {
    if (path == "~")
        return QDir::homePath();
    if (path.startsWith("~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

std::optional<QUrl> existingFile(const QString& path, const std::optional<QUrl>& base) {
    QStringList candidates{path};
    static const QRegularExpression lineSuffix(QStringLiteral(":\\d+(:\\d+)?$"));
    QString stripped = path;
    stripped.remove(lineSuffix);
    if (stripped != path)
        candidates << stripped;
    for (const QString& candidate : candidates) {
        QString full = base ? QDir(base->toLocalFile()).filePath(candidate) : candidate;
        full = QDir::cleanPath(full);
        if (!full.isEmpty() && QFileInfo::exists(full))
            return QUrl::fromLocalFile(full);
    }
    return std::nullopt;
}

QString openFailure(const QUrl& url) {
    if (url.isLocalFile()) {
        const bool folder = QFileInfo(url.toLocalFile()).isDir();
        return folder ? QStringLiteral("Couldn't open the folder: no program opens folders.")
                      : QStringLiteral("Couldn't open the file: no program opens it.");
    }
    return QStringLiteral("Couldn't open the link: no program opens %1 links.").arg(url.scheme().toLower());
}

QString copyText(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }

QString hintText(const QUrl& url) {
    const QString click = QString::fromUtf8(Shortcuts::linkClickLabel.data(), qsizetype(Shortcuts::linkClickLabel.size())) +
                          "-click to ";
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        if (info.isDir())
            return click + "open this folder";
        if (info.exists())
            return click + "open this file";
        return click + "open this path";
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https")
        return click + "open this website";
    if (scheme == "mailto")
        return click + "start an email";
    return click + "open this link";
}

QString withoutControlCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const auto cat = QChar::category(c);
        if (cat != QChar::Other_Control && cat != QChar::Other_Format)
            out.append(QStringView(text).mid(i, length));
        i += length;
    }
    return out;
}

QString displayTarget(const QUrl& url) {
    QString text = url.isLocalFile() ? "file://" + url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    text = withoutControlCharacters(text);
    if (text.size() > 180)
        text = text.left(180) + QStringLiteral("…");
    return text;
}

namespace {

QString mimeTypeFor(const QUrl& url) {
    if (url.isLocalFile())
        return QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
    return "x-scheme-handler/" + url.scheme().toLower();
}

// The first desktop entry listed for `mime` in a freedesktop association
// file's group ("Default Applications", "MIME Cache", …).
QString firstListed(const QString& file, const QString& group, const QString& mime) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            inGroup = line == '[' + group + ']';
            continue;
        }
        if (!inGroup || !line.startsWith(mime + '='))
            continue;
        for (const QString& entry : line.mid(mime.size() + 1).split(';', Qt::SkipEmptyParts))
            if (!entry.trimmed().isEmpty())
                return entry.trimmed();
    }
    return {};
}

} // namespace

QString defaultApplication(const QUrl& url) {
    const QString mime = mimeTypeFor(url);
    QStringList files;
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    files << configHome + "/mimeapps.list";
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        if (dir != configHome)
            files << dir + "/mimeapps.list";
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString& dir : dataDirs)
        files << dir + "/applications/mimeapps.list";
    QString found;
    for (const QString& f : files)
        if (!(found = firstListed(f, "Default Applications", mime)).isEmpty())
            break;
    if (found.isEmpty())
        for (const QString& dir : dataDirs)
            if (!(found = firstListed(dir + "/applications/mimeinfo.cache", "MIME Cache", mime)).isEmpty())
                break;
    if (found.endsWith(".desktop"))
        found.chop(8);
    return found;
}

bool showInFileManager(const QUrl& fileUrl) {
    if (!fileUrl.isLocalFile())
        return false;
    const QFileInfo info(fileUrl.toLocalFile());
    if (!info.exists())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    // No file manager on the bus: open the folder (the file's own folder for
    // a file), never the file.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace zorvik::TerminalLinks
