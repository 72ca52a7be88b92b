// PAPPL 1.3.1 gives a printer created over IPP (Create-Printer, the web page) the printer-id 0
// in its attributes until the server starts again, so that clients which look a printer up by
// its id (the delete subcommand among them) cannot find it. Printers are given their id up front
// here instead: papplPrinterCreate, which the library calls through its symbol table, is wrapped,
// and a new printer (id 0) gets the next free id above every printer there is.
#include <pappl/pappl.h>

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace {

std::mutex gCreateMutex;

void highestId(pappl_printer_t *printer, void *data) {
    int &highest = *static_cast<int *>(data);
    highest = std::max(highest, papplPrinterGetID(printer));
}

} // namespace

extern "C" pappl_printer_t *papplPrinterCreate(pappl_system_t *system, int printer_id, const char *printer_name,
                                               const char *driver_name, const char *device_id,
                                               const char *device_uri) {
    using Create = pappl_printer_t *(*)(pappl_system_t *, int, const char *, const char *, const char *, const char *);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "papplPrinterCreate"));
    if (!real)
        return nullptr;
    std::lock_guard lock(gCreateMutex);
    if (printer_id == 0 && system) {
        int highest = 0;
        papplSystemIteratePrinters(system, highestId, &highest);
        printer_id = std::max(papplSystemGetNextPrinterID(system), highest + 1);
    }
    return real(system, printer_id, printer_name, driver_name, device_id, device_uri);
}
