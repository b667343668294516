#include "ui/sidebar/GroupHeaderView.h"

#include "models/SessionStore.h"
#include "catalog/AppConfig.h"
#include "catalog/StatusSnapshot.h"
#include "ui/kit/WidgetColors.h"
#include "catalog/Contrast.h"
#include "ui/kit/ContextMenus.h"
#include "ui/kit/TextWidgets.h"
#include "ui/sidebar/SessionMenus.h"
#include "ui/row/SidebarCommands.h"
#include "ui/kit/SymbolPixmaps.h"
#include "models/ObservedValue.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zorvik {
namespace {

constexpr double padTop = 6;      // above the tinted area
constexpr double groupPadX = 6;
constexpr double groupPadY = 5;
constexpr double groupSpacing = 4;
constexpr double chevronSize = 9;
constexpr double groupFontSize = 10;
constexpr double groupRadius = 7;

QFont nameFont() { return interfaceFont(groupFontSize, QFont::DemiBold); }
QFont countFont() { return interfaceFont(groupFontSize, QFont::Medium); }

} // namespace

GroupHeaderView::GroupHeaderView(SessionStore& store, AppConfig& config, SidebarCommands& commands, QWidget* parent)
    : QWidget(parent), store_(store), config_(config), commands_(commands),
      rename_(this, "Group", nameFont(), [this](double lineHeight) {
          const double left = groupPadX + chevronSize + groupSpacing;
          return QRectF(left, backgroundRect().center().y() - lineHeight / 2, std::max(0.0, width() - left - groupPadX),
                        lineHeight);
      }) {
    connect(&rename_, &RenameField::committed, this,
            [this](const std::string& name) { store_.groups().rename(group_.id, name); });
    connect(&rename_, &RenameField::ended, this, [this] {
        update();
        commands_.refocusTerminal();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    nameClick_ = new QTimer(this);
    nameClick_->setSingleShot(true);
    nameClick_->setInterval(QApplication::doubleClickInterval());
    connect(nameClick_, &QTimer::timeout, this, &GroupHeaderView::toggle);
}

// A header that goes (its group deleted) drops a rename under way: its
// rename is the member that goes first.
GroupHeaderView::~GroupHeaderView() = default;

void GroupHeaderView::setGroup(const SessionGroup& group, int count) {
    if (group == group_ && count == count_)
        return;
    group_ = group;
    count_ = count;
    update();
}

void GroupHeaderView::setHighlighted(bool highlighted) {
    if (assignIfChanged(highlighted_, highlighted))
        update();
}

bool GroupHeaderView::collapsed() const { return store_.groups().collapsed().count(group_.id) > 0; }

// The group's colours keep their hue and fade, moved just far enough from
// the sidebar's column to read as text.
QColor GroupHeaderView::groupColor() const {
    const QColor colour = group_.colorHex ? StatusSnapshot::hexColor(*group_.colorHex)
                                          : withAlpha(Theme::color(config_.theme().foreground), 0.55);
    return Contrast::readable(colour, config_.theme().surface());
}

QColor GroupHeaderView::countColor() const {
    const QColor colour = group_.colorHex ? withAlpha(StatusSnapshot::hexColor(*group_.colorHex), 0.65)
                                          : withAlpha(Theme::color(config_.theme().foreground), 0.38);
    return Contrast::readable(colour, config_.theme().surface());
}

QString GroupHeaderView::shownName() const { return QString::fromStdString(group_.name).toUpper(); }

QSize GroupHeaderView::sizeHint() const {
    const double line = std::max(QFontMetricsF(nameFont()).height(), chevronSize);
    return {200, static_cast<int>(std::ceil(padTop + 2 * groupPadY + line))};
}

QRectF GroupHeaderView::backgroundRect() const { return QRectF(0, padTop, width(), height() - padTop); }

QRectF GroupHeaderView::chevronRect() const {
    const QRectF bg = backgroundRect();
    return {groupPadX, bg.center().y() - chevronSize / 2, chevronSize, chevronSize};
}

QRectF GroupHeaderView::nameRect() const {
    const QRectF bg = backgroundRect();
    const double left = groupPadX + chevronSize + groupSpacing;
    const QFontMetricsF name(nameFont());
    const double countWidth = QFontMetricsF(countFont()).horizontalAdvance(QString::number(count_));
    const double room = std::max(0.0, width() - groupPadX - left - groupSpacing - countWidth);
    const double w = std::min(name.horizontalAdvance(shownName()), room);
    return {left, bg.top() + groupPadY, w, bg.height() - 2 * groupPadY};
}

void GroupHeaderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor colour = groupColor();
    if (highlighted_) {
        QPainterPath bg;
        bg.addRoundedRect(backgroundRect(), groupRadius, groupRadius);
        p.fillPath(bg, withAlpha(colour, 0.22));
    }

    // The chevron points right while collapsed and down while expanded.
    const QRectF chevron = chevronRect();
    const QPixmap glyph = SymbolPixmaps::symbol("chevron.right", chevronSize, colour, devicePixelRatioF());
    p.save();
    p.translate(chevron.center());
    if (!collapsed())
        p.rotate(90);
    p.drawPixmap(QPointF(-chevronSize / 2, -chevronSize / 2), glyph);
    p.restore();

    if (rename_.editing())
        return;
    const QRectF name = nameRect();
    p.setFont(nameFont());
    p.setPen(colour);
    const QString shown = QFontMetricsF(nameFont()).elidedText(shownName(), Qt::ElideRight, name.width() + 0.5);
    p.drawText(name.adjusted(0, -2, 0, 2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    p.setFont(countFont());
    p.setPen(countColor());
    const double countLeft = name.right() + groupSpacing;
    p.drawText(QRectF(countLeft, name.top() - 2, width() - countLeft, name.height() + 4),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(count_));
}

// ---- pointer ----

void GroupHeaderView::toggle() {
    if (!rename_.editing())
        store_.groups().toggleCollapsed(group_.id);
}

void GroupHeaderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        showMenuAt(event->globalPosition().toPoint());
        return;
    }
    pressed_ = event->button() == Qt::LeftButton && !rename_.editing() && backgroundRect().contains(event->position());
}

void GroupHeaderView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && backgroundRect().contains(event->position());
    pressed_ = false;
    if (!click || rename_.editing())
        return;
    // A click on the name may be the first of a double click, which
    // renames instead; elsewhere on the header it acts at once.
    if (nameRect().contains(event->position()))
        nameClick_->start();
    else
        toggle();
}

void GroupHeaderView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ControlModifier) || rename_.editing())
        return;
    if (nameRect().contains(event->position()) && nameClick_->isActive()) {
        nameClick_->stop();
        startEditing();
        return;
    }
    // Elsewhere the second click of a pair is one more click.
    pressed_ = true;
}

void GroupHeaderView::contextMenuEvent(QContextMenuEvent* event) { showMenuAt(event->globalPos()); }

void GroupHeaderView::showMenuAt(const QPoint& globalPos) {
    QMenu* menu = groupMenu();
    menu->exec(globalPos);
    delete menu;
}

// ---- renaming ----

void GroupHeaderView::startEditing() {
    nameClick_->stop();
    rename_.start(QString::fromStdString(group_.name), groupColor());
    rename_.place();
    update();
}

void GroupHeaderView::commit() { rename_.commit(); }

void GroupHeaderView::cancelEditing() { rename_.cancel(); }

// ---- the menu ----

QMenu* GroupHeaderView::groupMenu() {
    auto* menu = new QMenu(this);
    SessionStore& store = store_;
    SidebarCommands& commands = commands_;
    const std::string gid = group_.id;
    using ContextMenus::actionItem;

    menu->addAction(actionItem("New Session in Group", [&commands, gid] { commands.spawn(std::nullopt, gid); }, menu));
    SessionMenus::addAgentSessionItems(*menu, commands, config_, gid);
    SessionMenus::addGroupFolderItem(*menu, commands, window(), gid);
    ContextMenus::addSubmenu(*menu, "Launch Session with Profile",
                             SessionMenus::profileMenuItems(commands, config_, gid, menu));
    menu->addSeparator();
    menu->addAction(actionItem("Rename…", [this] { startEditing(); }, menu));
    ContextMenus::addSubmenu(
        *menu, "Colour",
        ContextMenus::colourItems([&store, gid](std::optional<std::string> hex) { store.groups().setColor(gid, hex); },
                                  group_.colorHex.has_value(), menu));
    menu->addAction(actionItem(collapsed() ? "Expand Group" : "Collapse Group",
                               [&store, gid] { store.groups().toggleCollapsed(gid); }, menu));
    menu->addSeparator();
    menu->addAction(actionItem("Delete Group", [&store, gid] { store.groups().remove(gid); }, menu));
    return menu;
}

} // namespace zorvik
