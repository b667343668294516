#pragma once

#include <string>

namespace zorvik {

// Who and where we are, as terminal titles and file URLs name it.
struct HostIdentity {
    std::string userName; // the login user, from the password database
    std::string hostName; // gethostname(), as the system reports it

    // Reads both from the system (the password database and the host
    // name, each a system call): whoever composes the parts reads it once
    // and hands it on.
    static HostIdentity read();
};

} // namespace zorvik
