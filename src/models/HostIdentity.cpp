#include "models/HostIdentity.h"

#include <climits>
#include <pwd.h>
#include <unistd.h>

namespace zorvik {

HostIdentity HostIdentity::read() {
    HostIdentity id;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        id.userName = pw->pw_name;
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        id.hostName = host;
    return id;
}

} // namespace zorvik
