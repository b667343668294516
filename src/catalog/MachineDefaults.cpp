/*
 * Gives the home directory as a string, trimming trailing slashes but keeping a lone "/".
 */
#include "catalog/MachineDefaults.h"

#include "catalog/AppVariant.h"

namespace zorvik::MachineDefaults {

std::string homeDirectory() {
    std::string home = AppVariants::homeDirectory().string();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

} // namespace zorvik::MachineDefaults
