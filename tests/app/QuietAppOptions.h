#pragma once

#include "app/ZorvikTerminalApp.h"

namespace zorvik::test {

// The application in a test process: no agent plugin refresh, no tray
// icon and no first-run sheets over the window; status records followed
// only when asked (off, the shell probes speak for the sessions).
inline ZorvikTerminalApp::Options quietOptions(bool watchStatus = false) {
    ZorvikTerminalApp::Options o;
    o.refreshIntegrations = false;
    o.trayIcon = false;
    o.watchStatus = watchStatus;
    o.firstRunSheets = false;
    return o;
}

} // namespace zorvik::test
