/*
 * Runs ESC/POS receipt printers under PAPPL. driverCallback describes a model and hooks up the
 * callbacks, then printerCreated starts a thread that polls the device's status between jobs. A
 * raster job passes through startJob, startPage, writeLine, endPage and endJob, with a JobContext
 * as the job's data; pictureFilter feeds decoded pictures through the same functions, while
 * printRaw copies a file straight to the device. Both sides share the PrinterContext in the driver
 * data's extension, whose jobActive flag keeps the poller away from a printer that is busy with a
 * job.
 */
#include "driver.h"

#include "image/image_decode.h"
#include "printer_status.h"
#include "receipt_encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qzapp {
namespace {

constexpr int kDpi = 203;
constexpr const char *kFormat = "application/vnd.escpos";

struct Model {
    const char *name;
    const char *description;
    int paperMm;       // paper width
    std::uint32_t head; // dots a line
};

// setMedia keeps its lists by position in this table, in an array of three, so another model needs
// a larger array there and an entry in gDrivers.
const Model kModels[] = {
    {"escpos_58mm", "ESC/POS receipt printer, 58 mm paper, 384 dots", 58, 384},
    {"escpos_80mm", "ESC/POS receipt printer, 80 mm paper, 576 dots", 80, 576},
    {"escpos_80mm_512", "ESC/POS receipt printer, 80 mm paper, 512 dots", 80, 512},
};

// The names must match those in kModels: driverCallback looks the chosen one up there and refuses
// a name it does not find.
pappl_pr_driver_t gDrivers[] = {
    {"escpos_58mm", "ESC/POS receipt printer, 58 mm paper, 384 dots", nullptr, nullptr},
    {"escpos_80mm", "ESC/POS receipt printer, 80 mm paper, 576 dots", nullptr, nullptr},
    {"escpos_80mm_512", "ESC/POS receipt printer, 80 mm paper, 512 dots", nullptr, nullptr},
};

// The vendor attributes and their choices.
const char *const kVendor[] = {"cut", "cut-kind", "cash-drawer", "cash-drawer-pin", "logo-header", "logo-footer"};
// addVendorAttributes passes the lengths of these four arrays as plain numbers; a choice added
// here needs its count raised there.
const char *const kCutValues[] = {"none", "page", "job"};
const char *const kCutKindValues[] = {"partial", "full"};
const char *const kDrawerValues[] = {"none", "before", "after"};
const char *const kPinValues[] = {"2", "5"};

// What a printer keeps: its model, the status poller, and the job under way.
struct PrinterContext {
    // Points into kModels, so it is not freed with the context.
    const Model *model = nullptr;
    pappl_printer_t *printer = nullptr;
    std::thread poller;
    // Guards stop and pairs with wake; the two atomic flags are read and written without it.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    // True from the start of a job until its end or failed start. Meanwhile the poller begins no
    // query and leaves the status reasons to the job.
    std::atomic<bool> jobActive{false};
    std::atomic<bool> silent{false}; // the device did not answer the last status query
};

// One job's encoder and the device it writes to.
struct JobContext {
    // Stays null until the printer is ready, so a null encoder means that the job never got as far
    // as printing.
    std::unique_ptr<ReceiptEncoder> encoder;
    pappl_device_t *device = nullptr;
    Dithering dithering;
    int shift = 0; // grey levels taken off (darker) or added (lighter) before dithering
    // One grey byte for each dot, sized by startPage and filled by writeLine when a row needs
    // converting.
    std::vector<std::uint8_t> row;
    // Set by a short or failed write and not reset, so one lost write fails the whole job.
    bool failed = false;
};

// Lets a job that waits for paper or a closed cover give up when the server stops.
std::atomic<bool> gStopping{false};

// The driver data is copied out, but the extension in it is a pointer, so callers on all threads
// reach the same context.
PrinterContext *contextOf(pappl_printer_t *printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    return static_cast<PrinterContext *>(data.extension);
}

// Reasons in kStatusReasons that are not given are taken off in the same call; reasons outside
// that mask stay as they are.
void setStatusReasons(pappl_printer_t *printer, pappl_preason_t reasons) {
    papplPrinterSetReasons(printer, reasons, kStatusReasons & ~reasons);
}

// Asks the idle printer for its status every two seconds; a printer in a job is asked by the
// job itself. IPP requests only read what this leaves behind.
void pollStatus(PrinterContext *ctx) {
    // The lock is held for the test of stop and for the wait, not during the query, so a slow
    // device does not keep others from the mutex.
    std::unique_lock lock(ctx->mutex);
    while (!ctx->stop) {
        lock.unlock();
        if (!ctx->jobActive && papplPrinterGetState(ctx->printer) != IPP_PSTATE_PROCESSING) {
            if (pappl_device_t *device = papplPrinterOpenDevice(ctx->printer)) {
                const StatusBytes status = queryStatus(device);
                ctx->silent = !status.printer.has_value();
                papplPrinterCloseDevice(ctx->printer);
                // A job may have started during the query. It sets the reasons itself, and this
                // older answer must not overwrite them.
                if (!ctx->jobActive)
                    setStatusReasons(ctx->printer, reasonsOf(status));
            } else if (!ctx->jobActive && papplPrinterGetState(ctx->printer) != IPP_PSTATE_PROCESSING) {
                // The state was looked at again because opening also fails when a job has just
                // taken the device, which does not mean that the printer is offline.
                setStatusReasons(ctx->printer, PAPPL_PREASON_OFFLINE);
            }
        }
        lock.lock();
        // The predicate ends the wait at once when stop is set, and sends spurious wake-ups back
        // to sleep.
        ctx->wake.wait_for(lock, std::chrono::seconds(2), [ctx] { return ctx->stop; });
    }
}

void printerDeleted(pappl_printer_t *, pappl_pr_driver_data_t *data) {
    auto *ctx = static_cast<PrinterContext *>(data->extension);
    if (!ctx)
        return;
    {
        // Setting stop under the lock closes the gap between the poller's test and its wait;
        // otherwise the notification could fall in between and be missed.
        std::lock_guard lock(ctx->mutex);
        ctx->stop = true;
    }
    ctx->wake.notify_all();
    // The thread uses the context until it returns, so it is joined before the delete. It is not
    // joinable if printerCreated never started it.
    if (ctx->poller.joinable())
        ctx->poller.join();
    delete ctx;
    data->extension = nullptr;
}

bool statusCallback(pappl_printer_t *) {
    return true; // the poller keeps the reasons current
}

// The receipt options of a job: the printer's defaults, then the job's own values.
ReceiptOptions receiptOptions(pappl_job_t *job, pappl_pr_options_t *options) {
    ReceiptOptions receipt;
    pappl_printer_t *printer = papplJobGetPrinter(job);
    // The defaults are applied first, so that the job's own values in the second loop replace
    // them.
    if (ipp_t *attrs = papplPrinterGetDriverAttributes(printer)) {
        for (const char *name : kVendor) {
            const std::string def = std::string(name) + "-default";
            char value[256];
            // IPP_TAG_ZERO accepts a value of any type, and ippAttributeString turns it into the
            // text that setReceiptOption takes.
            if (ipp_attribute_t *attr = ippFindAttribute(attrs, def.c_str(), IPP_TAG_ZERO)) {
                ippAttributeString(attr, value, sizeof value);
                setReceiptOption(receipt, name, value);
            }
        }
        // PAPPL hands out a copy of the attributes, which the caller has to free.
        ippDelete(attrs);
    }
    for (int i = 0; i < options->num_vendor; ++i)
        if (!setReceiptOption(receipt, options->vendor[i].name, options->vendor[i].value))
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Ignoring %s=%s: not a value this printer knows.",
                        options->vendor[i].name, options->vendor[i].value);
    return receipt;
}

// print-quality: draft threshold, normal ordered (Bayer), high Floyd-Steinberg. print-darkness
// (-100..100, relative to printer-darkness-configured 0..100, 50 the neutral middle) moves the
// black-white threshold by up to 64 levels: the threshold itself for the threshold method, the
// grey levels by the same amount before the other methods.
void chooseDithering(pappl_pr_options_t *options, JobContext &jc) {
    switch (options->print_quality) {
    case IPP_QUALITY_DRAFT:
        jc.dithering.method = QZ_DITHER_THRESHOLD;
        break;
    case IPP_QUALITY_NORMAL:
        jc.dithering.method = QZ_DITHER_BAYER;
        break;
    default:
        jc.dithering.method = QZ_DITHER_FLOYD_STEINBERG;
        break;
    }
    // With 50 configured and a job value of 30 the darkness is 80, and the shift is 30 * 64 / 50 =
    // 38 in whole numbers. The clamp keeps the shift within -64 to 64.
    const int darkness = std::clamp(options->darkness_configured + options->print_darkness, 0, 100);
    const int shift = (darkness - 50) * 64 / 50;
    if (jc.dithering.method == QZ_DITHER_THRESHOLD) {
        // In the example the threshold becomes 166, so more greys print black.
        jc.dithering.threshold = std::clamp(128 + shift, 1, 255);
        // The threshold already holds the darkness; a shift of the rows as well would count it
        // twice.
        jc.shift = 0;
    } else {
        jc.dithering.threshold = -1;
        jc.shift = shift;
    }
}

// Waits while the printer has no paper or its cover is open, so that a job never runs into a
// printer that cannot print it; false when the job was cancelled or the server stops meanwhile.
bool waitUntilReady(pappl_job_t *job, pappl_device_t *device, PrinterContext *ctx) {
    pappl_printer_t *printer = papplJobGetPrinter(job);
    pappl_system_t *system = papplPrinterGetSystem(printer);
    bool waited = false;
    for (;;) {
        const StatusBytes status = queryStatus(device);
        ctx->silent = !status.printer.has_value();
        pappl_preason_t reasons = reasonsOf(status);
        if (!mustWait(status)) {
            // A device that does not answer may have no way back at all: it is sent the job.
            setStatusReasons(printer, reasons);
            // MEDIA_NEEDED is added by hand further down, not by reasonsOf, so it is taken off by
            // hand once the wait is over.
            papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_MEDIA_NEEDED);
            if (waited)
                papplJobSetMessage(job, "Printing.");
            return true;
        }
        if (reasons & PAPPL_PREASON_MEDIA_EMPTY)
            papplPrinterSetReasons(printer, reasons | PAPPL_PREASON_MEDIA_NEEDED, kStatusReasons & ~reasons);
        else
            setStatusReasons(printer, reasons);
        // Logged on the first round only, while the job's message is renewed each time, since an
        // empty roll can turn into an open cover as the paper is changed.
        if (!waited)
            papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Waiting: %s.",
                        reasons & PAPPL_PREASON_MEDIA_EMPTY ? "paper out" : "cover open");
        papplJobSetMessage(job, reasons & PAPPL_PREASON_MEDIA_EMPTY ? "Waiting for paper." : "Waiting: cover open.");
        waited = true;
        // Ten steps of 100 ms put about a second between two queries, yet a cancelled job or a
        // stopping server is noticed within a tenth of that.
        for (int i = 0; i < 10; ++i) {
            if (papplJobIsCanceled(job) || papplSystemIsShutdown(system) || gStopping) {
                // No job needs the paper any longer; the other reasons stay until the next status
                // query.
                papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_MEDIA_NEEDED);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

bool writeToDevice(JobContext &jc, const std::uint8_t *bytes, std::size_t count) {
    // The cast makes the comparison signed, as an error comes back as -1. A short count is a
    // failure too: nothing is sent again.
    if (papplDeviceWrite(jc.device, bytes, count) != ssize_t(count)) {
        jc.failed = true;
        return false;
    }
    return true;
}

JobContext *jobContext(pappl_job_t *job) {
    return static_cast<JobContext *>(papplJobGetData(job));
}

bool startJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
    PrinterContext *ctx = contextOf(papplJobGetPrinter(job));
    // Raised before the first query, so that the poller starts no new one beside the job's.
    ctx->jobActive = true;
    auto *jc = new JobContext;
    papplJobSetData(job, jc);
    jc->device = device;
    chooseDithering(options, *jc);
    if (waitUntilReady(job, device, ctx)) {
        // The callback holds a plain pointer to the JobContext. That works because the context
        // owns the encoder and so outlives it.
        jc->encoder = std::make_unique<ReceiptEncoder>(
            ctx->model->head, receiptOptions(job, options),
            [jc](const std::uint8_t *b, std::size_t n) { return writeToDevice(*jc, b, n); });
        if (jc->encoder->startJob())
            return true;
    }
    // PAPPL ends a raster job whose start failed without calling its end: let go of it here, so
    // that the status poller takes over again.
    delete jc;
    // With the data cleared, jobContext returns null and the later callbacks do nothing;
    // pictureFilter still calls endPage and endJob after a failed start.
    papplJobSetData(job, nullptr);
    ctx->jobActive = false;
    return false;
}

bool startPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned) {
    JobContext *jc = jobContext(job);
    if (!jc || !jc->encoder)
        return false;
    const cups_page_header2_t &h = options->header;
    if (h.cupsBitsPerPixel != 8 && h.cupsBitsPerPixel != 1) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unsupported raster of %u bits a pixel.", h.cupsBitsPerPixel);
        return false;
    }
    // writeLine fills this buffer up to cupsWidth without checking its size, so it has to be sized
    // before the first row.
    jc->row.resize(h.cupsWidth);
    // 1-bit black rows are already dots: they pass the threshold method unchanged.
    Dithering d = jc->dithering;
    // The darkness shift in writeLine still applies to these rows but cannot flip a dot: black
    // rises to 64 at most and white falls to 191 at least, on either side of 128.
    if (h.cupsBitsPerPixel == 1)
        d = {QZ_DITHER_THRESHOLD, 128};
    return jc->encoder->startPage(h.cupsWidth, d);
}

// A raster row in grey levels 0 black .. 255 white, whatever the client sent: sGray as it is,
// device black (K) inverted, 1-bit black spread out; then the darkness shift.
bool writeLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned, const unsigned char *line) {
    JobContext *jc = jobContext(job);
    if (!jc || !jc->encoder || jc->failed)
        return false;
    const cups_page_header2_t &h = options->header;
    std::uint8_t *row = jc->row.data();
    const std::uint32_t w = h.cupsWidth;
    // The top bit of a byte is its leftmost dot: x = 10 reads bit 5 of byte 1. A set bit is black
    // and becomes grey level 0.
    if (h.cupsBitsPerPixel == 1) {
        for (std::uint32_t x = 0; x < w; ++x)
            row[x] = (line[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
    } else if (h.cupsColorSpace == CUPS_CSPACE_K) {
        for (std::uint32_t x = 0; x < w; ++x)
            row[x] = std::uint8_t(255 - line[x]);
    } else if (jc->shift == 0) {
        // Grey rows without a shift go to the encoder straight from the caller's buffer; the other
        // cases need a copy they can change.
        return jc->encoder->addRow(line);
    } else {
        std::memcpy(row, line, w);
    }
    // A positive shift darkens: level 100 with shift 38 becomes 62. Without the clamp, level 20
    // would wrap round to 238, nearly white.
    if (jc->shift != 0)
        for (std::uint32_t x = 0; x < w; ++x)
            row[x] = std::uint8_t(std::clamp(int(row[x]) - jc->shift, 0, 255));
    return jc->encoder->addRow(row);
}

bool endPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device, unsigned) {
    JobContext *jc = jobContext(job);
    if (!jc || !jc->encoder)
        return false;
    // The flag is read after the encoder's endPage, so that a write that fails during that call
    // counts too.
    const bool ok = jc->encoder->endPage() && !jc->failed;
    papplDeviceFlush(device);
    return ok;
}

bool endJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
    JobContext *jc = jobContext(job);
    PrinterContext *ctx = contextOf(papplJobGetPrinter(job));
    bool ok = false;
    if (jc) {
        // For a cancelled job the encoder's endJob is not called, so whatever it would still send
        // is left out. The failed flag comes last, to catch writes made by that call.
        ok = jc->encoder && !papplJobIsCanceled(job) && jc->encoder->endJob() && !jc->failed;
        papplDeviceFlush(device);
        delete jc;
        papplJobSetData(job, nullptr);
    }
    // Outside the test for jc, so the poller gets the printer back even when startJob has already
    // dropped the context.
    ctx->jobActive = false;
    return ok;
}

// Raw ESC/POS: the file's bytes as they are, once the printer is ready.
bool printRaw(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
    PrinterContext *ctx = contextOf(papplJobGetPrinter(job));
    ctx->jobActive = true;
    bool ok = waitUntilReady(job, device, ctx);
    std::ifstream in(papplJobGetFilename(job), std::ios::binary);
    std::vector<char> buffer(65536);
    // Reading in pieces of 64 KB keeps memory use flat for large files and lets a cancel take
    // effect between two writes.
    while (ok && in && !papplJobIsCanceled(job)) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        // The last read usually comes up short and sets the stream's fail bit, but gcount still
        // tells how many bytes it got, and they are written before the loop ends.
        const std::streamsize n = in.gcount();
        if (n > 0 && papplDeviceWrite(device, buffer.data(), std::size_t(n)) != n)
            ok = false;
    }
    papplDeviceFlush(device);
    papplJobSetImpressionsCompleted(job, 1);
    ctx->jobActive = false;
    return ok;
}

const Model *modelNamed(const char *name) {
    for (const Model &m : kModels)
        if (name && std::strcmp(m.name, name) == 0)
            return &m;
    return nullptr;
}

// Media: the roll with any length from 25 mm to 3 m (its narrowest width a little below the
// paper, so a client's rounded-down width of the paper is taken), and fixed receipt lengths.
void setMedia(const Model &m, pappl_pr_driver_data_t *data) {
    // The driver data keeps bare pointers to these strings, so they must outlive the call. Each
    // list is filled once and then left alone, which keeps the pointers good.
    static std::vector<std::string> names[3];
    // The model's position in the table, so m has to be an element of kModels and not a copy.
    std::vector<std::string> &list = names[&m - kModels];
    if (list.empty()) {
        const std::string w = std::to_string(m.paperMm);
        // For 58 mm paper this gives roll_min_50x25mm and roll_max_58x3000mm.
        list = {"roll_min_" + std::to_string(m.paperMm - 8) + "x25mm", "roll_max_" + w + "x3000mm"};
        for (int len : {100, 200, 300})
            list.push_back("om_receipt-" + std::to_string(len) + "mm_" + w + "x" + std::to_string(len) + "mm");
    }
    data->num_media = int(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        data->media[i] = list[i].c_str();
    // Margins: the paper outside the head's line on either side; none at the top and bottom.
    const int printMm100 = int(m.head * 2540 / kDpi);
    // In hundredths of a millimetre: 384 dots at 203 dpi are 4804, which leaves (5800 - 4804 + 1)
    // / 2 = 498 on either side. The added 1 rounds an odd remainder up.
    data->left_right = (m.paperMm * 100 - printMm100 + 1) / 2;
    data->bottom_top = 0;
    pappl_media_col_t &d = data->media_default;
    std::memset(&d, 0, sizeof d);
    std::snprintf(d.size_name, sizeof d.size_name, "%s", list[3].c_str()); // 200 mm
    d.size_width = m.paperMm * 100;
    // Has to agree with the 200 mm name picked from the list two lines up.
    d.size_length = 20000;
    d.left_margin = d.right_margin = data->left_right;
    std::snprintf(d.source, sizeof d.source, "main-roll");
    std::snprintf(d.type, sizeof d.type, "continuous");
    d.tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS;
    // A copy, so it comes after the default's fields have been filled in.
    data->media_ready[0] = d;
    data->num_source = 1;
    data->source[0] = "main-roll";
    data->num_type = 1;
    data->type[0] = "continuous";
    data->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;
}

// receiptOptions finds the default again by this same name with "-default" added, so the two must
// keep to one spelling.
void addKeywords(ipp_t *attrs, const char *name, const char *def, const char *const *values, int count) {
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(name) + "-default").c_str(), nullptr, def);
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(name) + "-supported").c_str(), count, nullptr,
                  values);
}

void addVendorAttributes(ipp_t *attrs) {
    addKeywords(attrs, "cut", "job", kCutValues, 3);
    addKeywords(attrs, "cut-kind", "partial", kCutKindValues, 2);
    addKeywords(attrs, "cash-drawer", "none", kDrawerValues, 3);
    addKeywords(attrs, "cash-drawer-pin", "2", kPinValues, 2);
    // NV images 1..255 by number, or none.
    static std::vector<std::string> images;
    static std::vector<const char *> imagePointers;
    if (images.empty()) {
        images.push_back("none");
        for (int i = 1; i <= 255; ++i)
            images.push_back(std::to_string(i));
        // The pointers are taken in a second loop, once the list is complete: a vector that grows
        // moves its strings, and earlier pointers would dangle.
        for (const std::string &s : images)
            imagePointers.push_back(s.c_str());
    }
    addKeywords(attrs, "logo-header", "none", imagePointers.data(), int(imagePointers.size()));
    addKeywords(attrs, "logo-footer", "none", imagePointers.data(), int(imagePointers.size()));
}

} // namespace

pappl_pr_driver_t *driverList(int &count) {
    count = int(std::size(gDrivers));
    return gDrivers;
}

bool driverCallback(pappl_system_t *, const char *driverName, const char *, const char *,
                    pappl_pr_driver_data_t *data, ipp_t **attrs, void *) {
    const Model *m = modelNamed(driverName);
    if (!m)
        return false;
    // Made before the printer's poller exists; printerCreated adds the printer and the thread, and
    // printerDeleted frees the context through the extension.
    auto *ctx = new PrinterContext;
    ctx->model = m;
    data->extension = ctx;
    data->delete_cb = printerDeleted;
    data->printfile_cb = printRaw;
    data->rstartjob_cb = startJob;
    data->rstartpage_cb = startPage;
    data->rwriteline_cb = writeLine;
    data->rendpage_cb = endPage;
    data->rendjob_cb = endJob;
    data->status_cb = statusCallback;
    data->format = kFormat;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "QZ %s", m->description);
    data->ppm = 20;
    data->kind = PAPPL_KIND_RECEIPT | PAPPL_KIND_ROLL;
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->content_default = PAPPL_CONTENT_AUTO;
    // chooseDithering turns high quality into Floyd-Steinberg, so that is what a job without a
    // quality of its own gets.
    data->quality_default = IPP_QUALITY_HIGH;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->finishings = PAPPL_FINISHINGS_NONE;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = kDpi;
    data->x_default = data->y_default = kDpi;
    data->darkness_supported = 16;
    // Together with the default of 0 this gives darkness 50, which means no shift and a threshold
    // of 128.
    data->darkness_configured = 50;
    data->darkness_default = 0;
    setMedia(*m, data);
    data->num_vendor = int(std::size(kVendor));
    for (int i = 0; i < data->num_vendor; ++i)
        data->vendor[i] = kVendor[i];
    *attrs = ippNew();
    addVendorAttributes(*attrs);
    return true;
}

void printerCreated(pappl_printer_t *printer, void *) {
    PrinterContext *ctx = contextOf(printer);
    // A second call for the same printer must not start another thread: assigning to a std::thread
    // that is still joinable ends the program.
    if (!ctx || ctx->poller.joinable())
        return;
    // Set before the thread starts, because pollStatus uses the printer right away.
    ctx->printer = printer;
    ctx->poller = std::thread(pollStatus, ctx);
}

bool pictureFilter(pappl_job_t *job, pappl_device_t *device, void *) {
    PrinterContext *ctx = contextOf(papplJobGetPrinter(job));
    std::ifstream in(papplJobGetFilename(job), std::ios::binary);
    // The extra parentheses keep the line from being parsed as the declaration of a function.
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    qz::image::GreyPicture picture;
    const auto r = qz::image::decodeGrey(file.data(), file.size(), ctx->model->head, picture);
    if (r != qz::image::Result::Ok) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot read the picture (library result %d).", int(r));
        // Nothing has been started yet, so there is no job context to let go of.
        return false;
    }
    papplJobSetImpressions(job, 1);
    pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 1, false);
    // The page is the picture itself, in grey: white rows would be trimmed anyway.
    options->header.cupsWidth = picture.width;
    options->header.cupsHeight = picture.height;
    options->header.cupsBitsPerPixel = 8;
    options->header.cupsBitsPerColor = 8;
    options->header.cupsBytesPerLine = picture.width;
    // Grey with 0 as black, so writeLine takes the rows without inverting them.
    options->header.cupsColorSpace = CUPS_CSPACE_SW;
    bool ok = startJob(job, options, device) && startPage(job, options, device, 1);
    // The rows lie one after the other without padding, one byte a pixel. The cast makes the
    // offset a size_t product, which a tall picture cannot overflow at 32 bits.
    for (std::uint32_t y = 0; ok && y < picture.height && !papplJobIsCanceled(job); ++y)
        ok = writeLine(job, options, device, y, picture.pixels.data() + std::size_t(y) * picture.width);
    // The calls stand before "&& ok" so that they run after a failure too: endJob frees the
    // context and clears jobActive, also when a page or row failed.
    ok = endPage(job, options, device, 1) && ok;
    ok = endJob(job, options, device) && ok;
    if (ok)
        papplJobSetImpressionsCompleted(job, 1);
    papplJobDeletePrintOptions(options);
    return ok;
}

void serverStopping() {
    gStopping = true;
}

// Judges by the first byte alone: ESC, GS, FS or DLE, the control codes that begin ESC/POS
// commands. A file that opens with plain text gets null, even if commands follow, and so does an
// empty one.
const char *detectFormat(const unsigned char *header, size_t size, void *) {
    if (size > 0 && (header[0] == 0x1b || header[0] == 0x1d || header[0] == 0x1c || header[0] == 0x10))
        return kFormat;
    return nullptr;
}

} // namespace qzapp
