#include "models/UnsavedNotice.h"

#include "catalog/AppConfig.h"
#include "models/WindowState.h"

namespace zorvik {

UnsavedNotice::UnsavedNotice(WindowState& window, const AppConfig& config) : window_(window), config_(config) {
    // The settings say once per run of failed saves; the sessions failing
    // already said it.
    settingsFailed_ = QObject::connect(&config, &AppConfig::saveFailed, &window, [this](const QString& sentence) {
        if (!sessionsFailing_)
            window_.flash(sentence.toStdString(), ToastTone::failure);
    });
}

UnsavedNotice::~UnsavedNotice() { QObject::disconnect(settingsFailed_); }

void UnsavedNotice::sessionsFailed(const std::string& sentence) {
    const bool said = sessionsFailing_ || config_.saveFailure();
    sessionsFailing_ = true;
    if (!said)
        window_.flash(sentence, ToastTone::failure);
}

} // namespace zorvik
