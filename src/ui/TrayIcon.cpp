#include "ui/TrayIcon.h"

#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StatusPolicy.h"
#include "platform/ResourceBundle.h"
#include "ui/ShellActions.h"
#include "ui/WindowPrefs.h"
#include "ui/update/UpdateMenuSection.h"
#include "telemetry/TelemetryEvent.h"
#include "update/Updater.h"
#include "models/SessionWalk.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QIcon>
#include <QPainter>
#include <QSystemTrayIcon>

namespace zorvik {

TrayIcon::TrayIcon(SessionStore& store, const StatusPolicy& status, const ShellActions& actions, QObject* parent)
    : QObject(parent), store_(store), status_(status), actions_(actions), menu_(new QMenu) {
    menu_->setObjectName("trayMenu");
    connect(menu_, &QMenu::aboutToShow, this, [this] { fillMenu(menu_); });
    fillMenu(menu_);
}

// The desktop's tray icon is made when first asked for: making it talks to
// the desktop, and drawing the icon reads the application's image, neither
// of which a desktop without a tray needs.
QSystemTrayIcon* TrayIcon::tray() {
    if (tray_)
        return tray_;
    tray_ = new QSystemTrayIcon(this);
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            bringWindowForward();
    });
    // A click on the tray's note ("still running") brings the window back too.
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] { bringWindowForward(); });
    connect(&store_, &SessionStore::changed, this, &TrayIcon::refreshIcon);
    refreshIcon();
    return tray_;
}

TrayIcon::~TrayIcon() { delete menu_; }

void TrayIcon::bringWindowForward() const {
    if (actions_.activate)
        actions_.activate();
}

int TrayIcon::badgeCount(const SessionStore& store, const StatusPolicy& status) {
    int waiting = 0;
    const auto& focused = store.focusedSessionID();
    for (const auto& s : store.sessions())
        if (s->agent().status().needsYou() && (!focused || *focused != s->id()))
            ++waiting;
    return waiting + static_cast<int>(status.stuckCount());
}

std::string TrayIcon::waitingTitle(const Session& session) {
    std::string out = session.displayTitle() + " — " + session.agent().status().statusTitle();
    if (auto detail = session.agent().statusDetail())
        out += " · " + *detail;
    return out;
}

void TrayIcon::setInserted(bool inserted) {
    if (inserted && QSystemTrayIcon::isSystemTrayAvailable())
        tray()->setVisible(true);
    else if (tray_)
        tray_->setVisible(false);
}

bool TrayIcon::reachable() const { return tray_ && tray_->isVisible() && hostPresent && hostPresent(); }

bool TrayIcon::windowCloseRequested() {
    // The icon counts only while a tray host shows it now: one that went
    // away after the launch (or never was) would leave no way back.
    QSystemTrayIcon* icon = tray();
    if (!icon || !reachable()) {
        if (actions_.quit)
            actions_.quit();
        return false;
    }
    if (!WindowPrefs::trayNoteShown()) {
        WindowPrefs::setTrayNoteShown();
        icon->showMessage("Zorvik is still running",
                          "Your sessions keep running. Click the tray icon to bring the window back.",
                          QSystemTrayIcon::Information, 8000);
    }
    return true;
}

bool TrayIcon::desktopHostPresent() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    return watcherHasHost(QDBusConnection::sessionBus()).value_or(true);
}

std::optional<bool> TrayIcon::watcherHasHost(const QDBusConnection& bus) {
    static const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // A local service answers at once; one that hangs is not waited for.
    const QDBusMessage reply = QDBusConnection(bus).call(get, QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

QImage TrayIcon::iconImage(int count, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The application's own coloured icon reads on light and dark panels
    // alike; a glyph in the text colour vanishes on one of them.
    static const QIcon appIcon = [] {
        const auto path = ResourceBundle::find("zorvik.svg");
        return path ? QIcon(QString::fromStdString(path->string())) : QIcon();
    }();
    if (!appIcon.isNull())
        appIcon.paint(&p, QRect(0, 0, side, side));
    if (count > 0) {
        const QString label = count > 99 ? QStringLiteral("99+") : QString::number(count);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(side * 9 / 20);
        const QFontMetrics fm(f);
        const int h = side * 11 / 20;
        const int w = std::max(h, fm.horizontalAdvance(label) + side / 6);
        const QRectF badge(side - w, 0, w, h);
        p.setPen(QPen(Qt::white, std::max(1.0, side / 32.0)));
        p.setBrush(QColor("#e5372b"));
        p.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), h / 2.0, h / 2.0);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, label);
    }
    p.end();
    return image;
}

void TrayIcon::refreshIcon() {
    const int n = badgeCount(store_, status_);
    if (n == shownCount_)
        return;
    shownCount_ = n;
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(iconImage(n, side)));
    tray_->setIcon(icon);
    tray_->setToolTip(n < 1 ? QString("Zorvik Terminal") : QString("Zorvik Terminal \u2014 %1 need you").arg(n));
}

void TrayIcon::fillMenu(QMenu* menu) const {
    menu->clear();
    const auto shown = store_.displaySessions();
    std::vector<Session*> needs;
    std::vector<Session*> stalled;
    for (Session* s : shown) {
        if (s->agent().status().needsYou())
            needs.push_back(s);
        if (s->agent().stuck())
            stalled.push_back(s);
    }
    needs = StatusSnapshot::waitingOrder(needs, [](Session* s) -> const StatusSnapshot& { return s->agent().status(); });
    auto focusItem = [this, menu](const std::string& title, const std::string& id) {
        QAction* a = menu->addAction(QString::fromStdString(title));
        connect(a, &QAction::triggered, menu, [this, id] {
            bringWindowForward();
            store_.focus(id);
        });
    };
    if (needs.empty() && stalled.empty())
        menu->addAction("No sessions need you")->setEnabled(false);
    if (!needs.empty()) {
        menu->addSection("Needs you");
        for (Session* s : needs)
            focusItem(waitingTitle(*s), s->id());
    }
    if (!stalled.empty()) {
        menu->addSection("Stalled");
        for (Session* s : stalled)
            focusItem(s->displayTitle() + " — no output", s->id());
    }
    UpdateMenuSection::fill(
        menu, Updater::current(),
        [this] { store_.recordEvent(TelemetryEvent::FeatureUsed{Feature::checkedForUpdates}); },
        [this] { bringWindowForward(); });
    menu->addSeparator();
    QAction* next = menu->addAction("Next Session Needing You");
    next->setEnabled(!needs.empty());
    connect(next, &QAction::triggered, menu, [this] {
        bringWindowForward();
        store_.walk().focusNextWaiting();
    });
    connect(menu->addAction("Open Zorvik Terminal"), &QAction::triggered, menu, [this] { bringWindowForward(); });
    menu->addSeparator();
    connect(menu->addAction("Quit Zorvik Terminal"), &QAction::triggered, menu, [this] {
        if (actions_.quit)
            actions_.quit();
    });
}

} // namespace zorvik
