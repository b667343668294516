/*
 * Carries out sidebar actions by handing each one to the store part that owns it, so nearly every
 * method is a single forwarded call and this class keeps no state beyond the reference to those
 * parts. Clearing one session's scrollback goes straight to the terminal of the session passed in.
 * The last two methods talk to the desktop through Qt instead, and both hold up their caller: one
 * waits for a D-Bus reply, the other for the user to finish with a dialog.
 */
#include "ui/sidebar/StoreSidebarCommands.h"

#include "models/Session.h"
#include "models/StoreAssembly.h"
#include "models/SessionLifecycle.h"
#include "models/StatusPolicy.h"
#include "models/ProfilesSheet.h"
#include "models/StoreTerminals.h"
#include "models/ConversationResume.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace zorvik {

void StoreSidebarCommands::spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) {
    parts_.lifecycle().spawn(profile, group);
}

void StoreSidebarCommands::close(const std::string& sessionID) { parts_.lifecycle().close(sessionID, false, false); }

void StoreSidebarCommands::closeAll() { parts_.lifecycle().closeAll(); }

void StoreSidebarCommands::toggleMute(const std::string& sessionID) { parts_.statusPolicy().toggleMute(sessionID); }

void StoreSidebarCommands::clearScrollback(Session& session) { session.terminal().clearScrollback(); }

void StoreSidebarCommands::clearAllScrollback() { parts_.terminals().clearAllScrollback(); }

std::optional<std::string> StoreSidebarCommands::resumeCommand(const Session& session) const {
    return parts_.conversationResume().command(session);
}

void StoreSidebarCommands::copyResumeCommand(const std::string& sessionID) { parts_.conversationResume().copy(sessionID); }

void StoreSidebarCommands::refocusTerminal() { parts_.terminals().refocusTerminal(); }

void StoreSidebarCommands::openProfiles(bool creating) { parts_.profilesSheet().open(creating); }

void StoreSidebarCommands::showInFileManager(const std::string& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    // The freedesktop file-manager interface selects the item; without a
    // file manager on the bus, the folder is opened instead.
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes an array of URIs and a startup id, so a single path still travels in a list,
    // and the second argument must be present for the signature to match.
    call << QStringList{url.toString()} << QString();
    // Blocks the calling thread for at most three seconds. A timeout comes back as an error
    // message too, so a file manager that never answers leads to the same fallback as none at all.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath()));
}

std::optional<std::string> StoreSidebarCommands::chooseDirectory(QWidget* parent) {
    QFileDialog dialog(parent, QString(), QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, "Open");
    // Cancelling gives no directory. The check for an empty selection protects the first() call
    // below, which needs at least one entry.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

} // namespace zorvik
