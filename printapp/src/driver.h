// The receipt printer drivers (escpos_58mm, escpos_80mm, escpos_80mm_512): what each printer
// offers over IPP, and the job callbacks that turn raster pages, pictures and raw ESC/POS into
// bytes for the device.
#pragma once

#include <pappl/pappl.h>

namespace qzapp {

// The driver list for papplMainloop and papplSystemSetPrinterDrivers.
pappl_pr_driver_t *driverList(int &count);

// Fills a printer's driver data and driver attributes for one of the drivers; false for a name
// not in the list.
bool driverCallback(pappl_system_t *system, const char *driverName, const char *deviceUri, const char *deviceId,
                    pappl_pr_driver_data_t *data, ipp_t **attrs, void *context);

// Starts a new printer's status poller.
void printerCreated(pappl_printer_t *printer, void *context);

// The PNG and JPEG filter: the kit's decoder, scaled down to the head when wider, printed dot
// for dot through the same path as raster pages.
bool pictureFilter(pappl_job_t *job, pappl_device_t *device, void *context);

// Tells jobs that wait for paper that the server stops (SIGTERM, SIGINT): they end instead of
// holding the shutdown. Safe in a signal handler.
void serverStopping();

// "application/vnd.escpos" for job files that start with an ESC/POS command byte (ESC, GS, FS,
// DLE); nothing otherwise, so the server's own detection goes on.
const char *detectFormat(const unsigned char *header, size_t size, void *context);

} // namespace qzapp
