#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace zorvik::TerminalLinks {

// Link schemes opened without asking.
bool isUnprompted(const QUrl& url);

// The file or folder at `path` (relative to `base`, a folder URL, when
// given); a ":line" or ":line:column" suffix is tried away when the whole
// path names nothing. None when nothing exists.
std::optional<QUrl> existingFile(const QString& path, const std::optional<QUrl>& base);

// "~" and "~/…" expanded to the home folder.
QString expandTilde(const QString& path);

// The link as "Copy Link" puts it on the clipboard: a file or folder as its
// path, anything else as its address.
QString copyText(const QUrl& url);

// What a click on the link would do, for the hover label.
QString hintText(const QUrl& url);

// The toast's sentence when no program took the link: "Couldn't open the
// link: no program opens https links." (files and folders are named so).
QString openFailure(const QUrl& url);

// The link as the confirmation shows it: control and format characters
// removed, at most 180 characters and "…".
QString displayTarget(const QUrl& url);

// Unicode control (Cc) and format (Cf) characters removed.
QString withoutControlCharacters(const QString& text);

// The desktop application that would open the URL ("org.gnome.Nautilus"
// for a folder), from the freedesktop MIME associations; empty when none.
QString defaultApplication(const QUrl& url);

// Shows the file or folder in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems), else opens the folder holding
// it. Never opens a file itself. False when nothing could be shown.
bool showInFileManager(const QUrl& fileUrl);

} // namespace zorvik::TerminalLinks
