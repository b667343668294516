#pragma once

// <QDialog> first: moc cannot read <compare> (under Uuid.h) before it.
#include <QDialog>

#include "catalog/Acknowledgement.h"
#include "ui/kit/ThemedSheet.h"

#include <QUrl>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace zorvik {

class AppConfig;
class SessionStore;

// The acknowledgements sheet: every open-source package and font this
// build ships or links, each with its licence summary, source address and
// notices as disclosures. The notices of an entry with only one start
// open, every other one closed; the state is made afresh for each
// presentation. "Done", Return and Escape close it. Main thread only.
class AcknowledgementsView final : public ThemedSheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 560;

    // Opens an address; only openable ones reach it. Empty: the desktop's.
    using OpenUrl = std::function<void(const QUrl&)>;

    AcknowledgementsView(SessionStore& store, AppConfig& config, OpenUrl openUrl = {},
                         std::vector<Acknowledgement> entries = Acknowledgement::all(), QWidget* parent = nullptr);

    // Whether the notice with this "<directory>/<file>" key is open.
    bool isExpanded(const std::string& key) const { return expanded_.count(key) > 0; }
    void setExpanded(const std::string& key, bool open);
    const std::set<std::string>& expanded() const { return expanded_; }

    // The divider above the footer: black or white at 10 %.
    QColor dividerColor() const;

    void finish();
    void reject() override;

private:
    struct Disclosure {
        std::string key;
        QWidget* toggle;
        QLabel* text;
        QString body; // filled into the label when first opened
    };

    void build();
    void applyTheme() override;
    QWidget* entryBlock(const Acknowledgement& entry, QWidget* parent);

    SessionStore& store_;
    AppConfig& config_;
    OpenUrl openUrl_;
    std::vector<Acknowledgement> entries_;
    std::set<std::string> expanded_;
    std::vector<Disclosure> disclosures_;
    QScrollArea* scroll_ = nullptr;
    QWidget* divider_ = nullptr;
    QPushButton* done_ = nullptr;
    std::vector<QLabel*> secondary_;
};

} // namespace zorvik
