// The diagnostic log: an optional text file that the library appends to only when it already
// exists, so a technician switches logging on by creating the file. Logging exports open it
// at entry and close it before every return; every step in between writes its lines here.
#pragma once

namespace qz::log {

// Opens the log for appending if the file exists. Nested opens (an export that calls another
// logging export) share the stream; it closes when the outermost caller closes it.
// Returns true when logging is on.
bool open();

// Closes the stream (safe to call when closed).
void close();

// Whether the stream is open now.
bool enabled();

// Appends formatted text; does nothing when the log is closed.
void printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void flush();

// Opens the log for the lifetime of one export call and closes it on every return path.
class Scope {
public:
    Scope() { open(); }
    ~Scope() { close(); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace qz::log
