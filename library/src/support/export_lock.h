// The one process-wide lock every export takes for the whole call, so that calls from several
// threads run one after the other and never meet in the state they share (the registration
// list, the handle table, the log, the settings). Re-entrant: a progress callback may call the
// library from inside a call.
#pragma once

namespace qz {

class ExportLock {
public:
    ExportLock();
    ~ExportLock();
    ExportLock(const ExportLock &) = delete;
    ExportLock &operator=(const ExportLock &) = delete;
};

} // namespace qz
