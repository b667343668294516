#include "platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include <algorithm>

namespace zorvik {

namespace {

QDBusMessage serverCall(const char* method) {
    return QDBusMessage::createMethodCall(DesktopNotifications::serviceName, DesktopNotifications::objectPath,
                                          DesktopNotifications::interfaceName, QString::fromLatin1(method));
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, Identity identity, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), identity_(std::move(identity)) {
    if (!bus_.isConnected()) {
        availability_ = Availability::unavailable;
        return;
    }
    // Filtering by the server's name lets the bus drop other senders'
    // signals early; issuedKey() checks again on our side.
    bus_.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus_.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActivationToken"), this,
                 SLOT(onActivationToken(uint, QString, QDBusMessage)));
    bus_.connect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    watcher_ = new QDBusServiceWatcher(serviceName, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifications::onOwnerChanged);
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::setSoundFallback(std::function<void(const QString&)> play) {
    playSound_ = std::move(play);
}

void DesktopNotifications::probe() {
    if (probing_ || !bus_.isConnected())
        return;
    probing_ = true;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(serverCall("GetCapabilities")), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        probing_ = false;
        QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            // No server, or one that does not answer: nothing to show, and
            // nothing the user has to be told.
            forgetServer();
            entries_.clear();
            setAvailability(Availability::unavailable);
            return;
        }
        owner_ = reply.reply().service();
        capabilities_ = reply.value();
        setAvailability(Availability::available);
        sendQueued();
    });
}

void DesktopNotifications::show(DesktopNotification notification) {
    if (!bus_.isConnected())
        return;
    const QString key = notification.key;
    Entry& entry = entries_[key];
    entry.closeWhenIssued = false;
    if (availability_ != Availability::available) {
        entry.queued = std::move(notification);
        entry.queuedOrder = ++nextQueuedOrder_;
        probe();
        return;
    }
    if (entry.inFlight) {
        // The replacement needs the id the pending Notify returns.
        entry.queued = std::move(notification);
        return;
    }
    send(key, std::move(notification));
}

void DesktopNotifications::close(const QString& key) {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    Entry& entry = it->second;
    entry.queued.reset();
    if (entry.inFlight) {
        entry.closeWhenIssued = true;
        return;
    }
    if (entry.id != 0) {
        issued_.remove(entry.id);
        activationTokens_.remove(entry.id);
        sendClose(entry.id);
    }
    entries_.erase(it);
}

void DesktopNotifications::sendQueued() {
    std::vector<std::pair<quint64, QString>> ready;
    for (auto& [key, entry] : entries_)
        if (entry.queued && !entry.inFlight)
            ready.emplace_back(entry.queuedOrder, key);
    std::sort(ready.begin(), ready.end());
    for (const auto& [order, key] : ready) {
        Entry& entry = entries_[key];
        DesktopNotification n = std::move(*entry.queued);
        entry.queued.reset();
        send(key, std::move(n));
    }
}

void DesktopNotifications::send(const QString& key, DesktopNotification n) {
    Entry& entry = entries_[key];
    const bool serverPlaysSounds = capabilities_.contains(QStringLiteral("sound"));

    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(n.urgency)));
    if (!identity_.desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), identity_.desktopEntry);
    if (!n.category.isEmpty())
        hints.insert(QStringLiteral("category"), n.category);
    if (serverPlaysSounds) {
        if (n.soundEvent)
            hints.insert(QStringLiteral("sound-name"), *n.soundEvent);
        else
            hints.insert(QStringLiteral("suppress-sound"), true);
    }

    QStringList actions;
    for (const auto& [id, label] : n.actions)
        actions << id << label;

    // A server that reads markup would take "<" or "&" in an agent's text
    // as tags.
    const QString body =
        capabilities_.contains(QStringLiteral("body-markup")) ? n.body.toHtmlEscaped() : n.body;

    QDBusMessage call = serverCall("Notify");
    call << identity_.appName << entry.id << identity_.appIcon << n.summary << body << actions << hints
         << int(-1);
    entry.inFlight = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const quint64 generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, generation](QDBusPendingCallWatcher* w) { onNotifyReply(w, key, generation); });

    if (n.soundEvent && !serverPlaysSounds && playSound_)
        playSound_(*n.soundEvent);
}

void DesktopNotifications::onNotifyReply(QDBusPendingCallWatcher* w, const QString& key, quint64 generation) {
    w->deleteLater();
    if (generation != generation_)
        return; // sent to a server that has gone since
    auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    Entry& entry = it->second;
    entry.inFlight = false;
    QDBusPendingReply<uint> reply = *w;
    if (!reply.isError() && reply.reply().service() == owner_) {
        const uint id = reply.value();
        if (entry.id != 0 && entry.id != id)
            issued_.remove(entry.id);
        entry.id = id;
        issued_.insert(id, key);
    }
    if (entry.closeWhenIssued) {
        if (entry.id != 0) {
            issued_.remove(entry.id);
            sendClose(entry.id);
        }
        entries_.erase(it);
        return;
    }
    if (entry.queued) {
        DesktopNotification n = std::move(*entry.queued);
        entry.queued.reset();
        send(key, std::move(n));
        return;
    }
    if (entry.id == 0)
        entries_.erase(it);
}

void DesktopNotifications::sendClose(uint id) {
    QDBusMessage call = serverCall("CloseNotification");
    call << id;
    bus_.send(call);
}

std::optional<QString> DesktopNotifications::issuedKey(uint id, const QDBusMessage& message) const {
    if (owner_.isEmpty() || message.service() != owner_)
        return std::nullopt;
    const auto it = issued_.constFind(id);
    return it == issued_.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action, const QDBusMessage& message) {
    if (const auto key = issuedKey(id, message))
        emit actionInvoked(*key, action, activationTokens_.take(id));
}

void DesktopNotifications::onActivationToken(uint id, const QString& token, const QDBusMessage& message) {
    if (issuedKey(id, message))
        activationTokens_.insert(id, token);
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason, const QDBusMessage& message) {
    const auto issued = issuedKey(id, message);
    if (!issued)
        return;
    const QString key = *issued;
    issued_.remove(id);
    activationTokens_.remove(id);
    if (auto e = entries_.find(key); e != entries_.end() && e->second.id == id) {
        e->second.id = 0;
        if (!e->second.inFlight && !e->second.queued)
            entries_.erase(e);
    }
    emit closed(key, reason);
}

void DesktopNotifications::onOwnerChanged(const QString&, const QString&, const QString& newOwner) {
    if (!newOwner.isEmpty() && newOwner == owner_)
        return; // the server our probe started; already known
    // A new or vanished server knows none of our notifications.
    forgetServer();
    setAvailability(Availability::unknown);
    if (!newOwner.isEmpty())
        probe();
}

void DesktopNotifications::forgetServer() {
    owner_.clear();
    capabilities_.clear();
    issued_.clear();
    activationTokens_.clear();
    ++generation_;
    // What was on screen is gone; what waited to be shown goes to the next
    // server.
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        e.id = 0;
        e.inFlight = false;
        if (!e.queued || e.closeWhenIssued)
            it = entries_.erase(it);
        else
            ++it;
    }
}

void DesktopNotifications::setAvailability(Availability a) {
    if (availability_ == a)
        return;
    availability_ = a;
    emit availabilityChanged(a);
}

} // namespace zorvik
