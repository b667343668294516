#include "app/InstanceRefusal.h"

#include "platform/Log.h"
#include "ui/AlertBox.h"

namespace zorvik::InstanceRefusal {
namespace {

constexpr char twoCopies[] = "Two copies would each save over the other's sessions and settings, so this one "
                             "does not start.";

std::string quoted(const std::filesystem::path& path) { return "\u201C" + path.string() + "\u201D"; }

} // namespace

StoreAlert onAnotherDisplay(const std::filesystem::path& folder, const QString& display) {
    return {"Zorvik is already running on another display.",
            "It keeps its sessions and settings in " + quoted(folder) + " too, and shows them on display " +
                display.toStdString() + ". " + twoCopies + " Quit Zorvik there, or use it on that display.",
            {"OK"}};
}

StoreAlert unreachable(const std::filesystem::path& socket) {
    return {"Zorvik is already running with these settings.",
            "Another Zorvik answers on " + quoted(socket) + ", the control socket of its settings folder. " +
                twoCopies + " Quit the other one first.",
            {"OK"}};
}

StoreAlert holdsTheFolder(const std::filesystem::path& folder) {
    return {"Zorvik is already running with these settings.",
            "Another Zorvik keeps its sessions and settings in " + quoted(folder) +
                " and does not answer this launch. " + twoCopies + " Quit the other one first.",
            {"OK"}};
}

int tell(const StoreAlert& why) {
    Log::write("start", why.message + " " + why.informative);
    AlertBox::ask(nullptr, why);
    return 1;
}

} // namespace zorvik::InstanceRefusal
