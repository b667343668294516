#include "ui/MenuBarExtra.h"

#include "models/Session.h"
#include "models/SessionStore.h"
#include "catalog/SymbolImage.h"
#include "ui/ShellActions.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace zorvik {

MenuBarExtra::MenuBarExtra(SessionStore& store, const ShellActions& actions, QObject* parent)
    : QObject(parent), store_(store), actions_(actions), menu_(new QMenu), tray_(new QSystemTrayIcon(this)) {
    menu_->setObjectName("trayMenu");
    connect(menu_, &QMenu::aboutToShow, this, [this] { fillMenu(menu_); });
    fillMenu(menu_);
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && actions_.activate)
            actions_.activate();
    });
    connect(&store_, &SessionStore::changed, this, &MenuBarExtra::refreshIcon);
    refreshIcon();
}

MenuBarExtra::~MenuBarExtra() { delete menu_; }

int MenuBarExtra::badgeCount(const SessionStore& store) {
    int waiting = 0;
    const auto& focused = store.focusedSessionID();
    for (const auto& s : store.sessions())
        if (s->status().needsYou() && (!focused || *focused != s->id()))
            ++waiting;
    return waiting + static_cast<int>(store.stuckCount());
}

std::string MenuBarExtra::waitingTitle(const Session& session) {
    std::string out = session.displayTitle() + " — " + session.status().statusTitle();
    if (auto detail = session.statusDetail())
        out += " · " + *detail;
    return out;
}

void MenuBarExtra::setInserted(bool inserted) {
    tray_->setVisible(inserted && QSystemTrayIcon::isSystemTrayAvailable());
}

void MenuBarExtra::refreshIcon() {
    const int n = badgeCount(store_);
    if (n == shownCount_)
        return;
    shownCount_ = n;
    const int side = 64;
    QPixmap pix(side, side);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    if (n < 1) {
        p.drawImage(QPoint(0, 0), SymbolImage::render("terminal", QSize(side, side), ink));
        tray_->setToolTip("Zorvik Terminal");
    } else {
        p.drawImage(QPoint(0, 0), SymbolImage::render("bell.badge.fill", QSize(side, side), ink));
        QFont f = p.font();
        f.setPixelSize(side / 2);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor("#e74c3c"));
        p.drawText(QRect(side / 2, side / 2, side / 2, side / 2), Qt::AlignCenter, QString::number(n));
        tray_->setToolTip(QString("Zorvik Terminal — %1 need you").arg(n));
    }
    p.end();
    tray_->setIcon(QIcon(pix));
}

void MenuBarExtra::fillMenu(QMenu* menu) const {
    menu->clear();
    const auto shown = store_.displaySessions();
    std::vector<Session*> needs;
    std::vector<Session*> stalled;
    for (Session* s : shown) {
        if (s->status().needsYou())
            needs.push_back(s);
        if (s->stuck())
            stalled.push_back(s);
    }
    needs = StatusSnapshot::waitingOrder(needs, [](Session* s) -> const StatusSnapshot& { return s->status(); });
    auto focusItem = [this, menu](const std::string& title, const std::string& id) {
        QAction* a = menu->addAction(QString::fromStdString(title));
        connect(a, &QAction::triggered, menu, [this, id] {
            if (actions_.activate)
                actions_.activate();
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
    // No update section: the updater is not part of this build, so its
    // eligibility is "disabled".
    menu->addSeparator();
    connect(menu->addAction("Next Session Needing You"), &QAction::triggered, menu, [this] {
        if (actions_.activate)
            actions_.activate();
        store_.focusNextWaiting();
    });
    connect(menu->addAction("Open Zorvik Terminal"), &QAction::triggered, menu, [this] {
        if (actions_.activate)
            actions_.activate();
    });
    menu->addSeparator();
    connect(menu->addAction("Quit Zorvik Terminal"), &QAction::triggered, menu, [this] {
        if (actions_.quit)
            actions_.quit();
    });
}

} // namespace zorvik
