#include "terminalview/InstalledCoverage.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace zorvik {

namespace {

struct CharSetFree {
    void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};

// How many fonts the system's and the application's sets hold: a change
// means fonts were added (or the configuration reloaded).
int installedFonts() {
    int count = 0;
    for (const FcSetName name : {FcSetSystem, FcSetApplication})
        if (const FcFontSet* set = FcConfigGetFonts(nullptr, name))
            count += set->nfont;
    return count;
}

std::unique_ptr<FcCharSet, CharSetFree> unionOfAll() {
    std::unique_ptr<FcCharSet, CharSetFree> all(FcCharSetCreate());
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch)
                FcCharSetMerge(all.get(), chars, nullptr);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return all;
}

} // namespace

bool anyInstalledFontHas(char32_t cp) {
    static std::unique_ptr<FcCharSet, CharSetFree> all;
    static int madeFrom = -1;
    if (const int fonts = installedFonts(); !all || fonts != madeFrom) {
        all = unionOfAll();
        madeFrom = fonts;
    }
    return FcCharSetHasChar(all.get(), FcChar32(cp));
}

} // namespace zorvik
