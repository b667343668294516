#pragma once

namespace zorvik {

class Session;

// Takes a session into the window: its start, end, notices and focus reach
// the parts that answer them. The store's lifecycle is the implementer; a
// part that adds a session it did not make itself (a promoted quick
// terminal, a handed-over session) is handed this. Main thread only.
class SessionWiring {
public:
    virtual ~SessionWiring() = default;
    virtual void wireSession(Session& session) = 0;
};

} // namespace zorvik
