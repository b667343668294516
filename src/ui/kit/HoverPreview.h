#pragma once

#include <QObject>

#include <optional>
#include <string>

namespace zorvik {

// Which session's hover card is shown: one holder per main window. The
// sidebar's rows open the card by setting the id and close it with
// `hide`, which leaves the card of another row alone, so a late exit of a
// row the pointer has left never closes the card of the row now under it.
// Main thread only; `changed()` follows every change of the id.
class HoverPreview final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // None: no card.
    const std::optional<std::string>& sessionID() const { return sessionID_; }
    void setSessionID(std::optional<std::string> id);
    // Clears the id only when it is `id`.
    void hide(const std::string& id);

signals:
    void changed();

private:
    std::optional<std::string> sessionID_;
};

} // namespace zorvik
