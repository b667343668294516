#include "platform/X11HotKey.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zorvik {

namespace {

// Key symbols (X11/keysymdef.h).
constexpr std::uint32_t XK_Return = 0xff0d;
constexpr std::uint32_t XK_Alt_L = 0xffe9, XK_Alt_R = 0xffea, XK_Meta_L = 0xffe7, XK_Meta_R = 0xffe8;
constexpr std::uint32_t XK_Super_L = 0xffeb, XK_Super_R = 0xffec;
constexpr std::uint32_t XK_Num_Lock = 0xff7f;

// The usual places, for a server whose modifier map names none of them.
constexpr std::uint16_t defaultAlt = XCB_MOD_MASK_1, defaultSuper = XCB_MOD_MASK_4, defaultNumLock = XCB_MOD_MASK_2;
// The eight modifier bits of a key event's state.
constexpr std::uint16_t modifierBits = 0xff;

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

} // namespace

X11HotKey::X11HotKey(xcb_connection_t* connection, OnFire onFire) : c_(connection), onFire_(std::move(onFire)) {
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c_)); it.rem; xcb_screen_next(&it))
        roots_.push_back(it.data->root);
    const char* name = "XKEYBOARD";
    Reply<xcb_query_extension_reply_t> xkb(
        xcb_query_extension_reply(c_, xcb_query_extension(c_, std::strlen(name), name), nullptr));
    if (xkb && xkb->present)
        xkbFirstEvent_ = xkb->first_event;
    grab();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKey::~X11HotKey() {
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    ungrab();
}

X11HotKey::Mapping X11HotKey::readMapping() const {
    Mapping m;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> keys(
        xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, first, count), nullptr));
    if (!keys)
        return m;
    const int per = keys->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keys.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(keys.get());
    // The first symbol of each keycode is its plain meaning.
    auto symbolOf = [&](xcb_keycode_t code) -> xcb_keysym_t {
        const int index = (code - first) * per;
        return code >= first && index < total && per > 0 ? syms[index] : 0;
    };
    for (int i = 0; i < count && !m.returnKey; ++i)
        if (symbolOf(static_cast<xcb_keycode_t>(first + i)) == XK_Return)
            m.returnKey = static_cast<std::uint8_t>(first + i);

    Reply<xcb_get_modifier_mapping_reply_t> mods(
        xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr));
    if (mods) {
        const int perModifier = mods->keycodes_per_modifier;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
        // Shift, Lock and Control keep their own bits; Mod1 … Mod5 are
        // whatever keys the map puts there.
        for (int mod = 3; mod < 8; ++mod)
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keysym_t sym = symbolOf(codes[mod * perModifier + k]);
                const auto bit = static_cast<std::uint16_t>(1u << mod);
                if ((sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R) && !m.alt)
                    m.alt = bit;
                else if ((sym == XK_Super_L || sym == XK_Super_R) && !m.super)
                    m.super = bit;
                else if (sym == XK_Num_Lock && !m.numLock)
                    m.numLock = bit;
            }
    }
    if (!m.alt)
        m.alt = defaultAlt;
    if (!m.super)
        m.super = defaultSuper;
    if (!m.numLock)
        m.numLock = defaultNumLock;
    return m;
}

std::vector<std::uint16_t> X11HotKey::lockVariants() const {
    return {0, XCB_MOD_MASK_LOCK, numLock_, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock_)};
}

void X11HotKey::grab() {
    const Mapping m = readMapping();
    keycode_ = m.returnKey;
    numLock_ = m.numLock;
    modifiers_ = static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | m.alt | m.super);
    grabbed_ = false;
    if (!keycode_)
        return;
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint32_t root : roots_)
        for (std::uint16_t extra : lockVariants())
            cookies.push_back(xcb_grab_key_checked(c_, 1, root, static_cast<std::uint16_t>(modifiers_ | extra),
                                                   keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    for (auto cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
            refused = true; // BadAccess: another program holds this key
            std::free(error);
        }
    grabbed_ = !refused;
    // Half a key is no key: give back what was taken.
    if (refused)
        ungrab();
}

void X11HotKey::ungrab() {
    if (!keycode_)
        return;
    for (std::uint32_t root : roots_)
        for (std::uint16_t extra : lockVariants())
            xcb_ungrab_key(c_, keycode_, root, static_cast<std::uint16_t>(modifiers_ | extra));
    xcb_flush(c_);
    grabbed_ = false;
}

bool X11HotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        const auto state = static_cast<std::uint16_t>(press->state & modifierBits & ~(XCB_MOD_MASK_LOCK | numLock_));
        if (!grabbed_ || press->detail != keycode_ || state != modifiers_)
            return false;
        bool onRoot = false;
        for (std::uint32_t root : roots_)
            onRoot = onRoot || press->event == root;
        if (!onRoot)
            return false;
        // Acted on at the next turn, outside the event dispatch.
        HotKeyPress pressed{press->time, {}};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [fire = onFire_, pressed] { fire(pressed); }, Qt::QueuedConnection);
        return true;
    }
    // A new keyboard map may move Return or the modifiers: grab again.
    const bool coreRemap = type == XCB_MAPPING_NOTIFY &&
                           reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request != XCB_MAPPING_POINTER;
    // The keyboard extension's map and new-keyboard notices (its kinds 1 and 0).
    const bool xkbRemap = xkbFirstEvent_ && type == xkbFirstEvent_ &&
                          (reinterpret_cast<std::uint8_t*>(event)[1] == 0 || reinterpret_cast<std::uint8_t*>(event)[1] == 1);
    if (coreRemap || xkbRemap) {
        ungrab();
        grab();
    }
    return false;
}

} // namespace zorvik
