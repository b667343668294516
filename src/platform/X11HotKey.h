#pragma once

#include "platform/GlobalHotKey.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace zorvik {

// The hot key under X11: a passive grab of Return with Control, Alt and
// Super on every root window of the application's own X connection, also
// with Caps Lock and Num Lock held. Return's keycode and the Alt, Super and
// Num Lock modifier bits are read from the server's keyboard and modifier
// mappings, and read again (with a fresh grab) when the mapping changes.
// A press arrives through an application-wide native event filter and is
// acted on only when it is exactly the grabbed key and modifiers.
// Main thread only.
class X11HotKey final : public GlobalHotKey, public QAbstractNativeEventFilter {
public:
    // Needs the xcb platform; `connection` is the application's own.
    X11HotKey(xcb_connection_t* connection, OnFire onFire);
    ~X11HotKey() override;

    bool active() const override { return grabbed_; }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The modifier bits (X's state mask) the key is grabbed with.
    std::uint16_t modifiers() const { return modifiers_; }
    std::uint8_t keycode() const { return keycode_; }

private:
    struct Mapping {
        std::uint8_t returnKey = 0;
        std::uint16_t alt = 0, super = 0, numLock = 0;
    };
    Mapping readMapping() const;
    void grab();
    void ungrab();
    std::vector<std::uint16_t> lockVariants() const;

    xcb_connection_t* c_;
    OnFire onFire_;
    std::vector<std::uint32_t> roots_;
    std::uint8_t keycode_ = 0;
    std::uint16_t modifiers_ = 0;
    std::uint16_t numLock_ = 0;
    std::uint8_t xkbFirstEvent_ = 0; // 0: no keyboard extension
    bool grabbed_ = false;
};

} // namespace zorvik
