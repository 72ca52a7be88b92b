/*
 * Loads the printer library at run time and calls its C entry points by name. Functions returning
 * an optional go through call(), which takes the m_busy flag, finds the entry point with resolve()
 * and hands back the library's own result, or nullopt after raising a failure in the trap.
 * hasImageExports() and imageBlock() take the same flag but use lookup() directly, so they raise
 * nothing. A loaded handle is kept until the destructor.
 */
#include "io/printer_library.h"

#include "io/failure_trap.h"
#include "io/program_file.h"
#include "qz4100.h"
#include "qzcommon/image_block.h"

#include <QScopeGuard>
#include <dlfcn.h>

PrinterLibrary::PrinterLibrary(FailureTrap &trap, const QString &folder) : m_trap(trap), m_folder(folder) {}

PrinterLibrary::~PrinterLibrary() {
    if (m_handle)
        dlclose(m_handle);
}

QString PrinterLibrary::libraryPath() const {
    // Installed, the program is in bin/ and the library in the install's library folder.
    const ProgramFilePlaces places = programFilePlaces(
        m_folder, QLatin1String(FileName), QLatin1String(QZ_BIN_TO_LIB "/") + QLatin1String(InstalledFileName));
    // With no existing file the place beside is still returned, so a missing library surfaces as a
    // dlopen error in lookup().
    const QString found = places.existing();
    return found.isEmpty() ? places.beside : found;
}

void PrinterLibrary::fail(int number, const QString &description) {
    m_trap.raise(number, QStringLiteral("PrinterLibrary"), description);
}

// Loads the library on first use; a failed load is tried again at the next call, so a
// library copied in later is picked up. why receives what went wrong.
void *PrinterLibrary::lookup(const char *name, QString *why) {
    if (!m_handle) {
        // An absolute path: the loader searches nowhere else.
        const QByteArray path = libraryPath().toLocal8Bit();
        // RTLD_NOW makes an unresolved function fail here, where it can be reported, instead of in
        // the middle of a later call.
        m_handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            *why = QStringLiteral("The printer library could not be loaded: %1")
                       .arg(QString::fromLocal8Bit(dlerror()));
            return nullptr;
        }
    }
    void *symbol = dlsym(m_handle, name);
    if (!symbol)
        *why = QStringLiteral("Entry point %1 not found in %2").arg(QLatin1String(name), libraryPath());
    return symbol;
}

void *PrinterLibrary::resolve(const char *name) {
    QString why;
    void *symbol = lookup(name, &why);
    // A null handle means the load itself failed; otherwise the library is there but lacks this
    // name.
    if (!symbol)
        fail(m_handle ? FailureNumber::LibraryEntryMissing : FailureNumber::LibraryMissing, why);
    return symbol;
}

template <typename Fn, typename Call>
std::optional<int> PrinterLibrary::call(const char *name, Call &&invoke) {
    bool idle = false;
    // Test and set are one atomic step, so a second or nested caller is turned away at once
    // instead of waiting.
    if (!m_busy.compare_exchange_strong(idle, true)) {
        fail(FailureNumber::LibraryBusy, QStringLiteral("The printer library is busy with another call"));
        return std::nullopt;
    }
    // Set up only after the flag was won: a refused caller must not clear the flag of the running
    // call.
    const auto release = qScopeGuard([this] { m_busy = false; });
    void *symbol = resolve(name);
    if (!symbol)
        return std::nullopt;
    return int(invoke(reinterpret_cast<Fn>(symbol)));
}

std::optional<int> PrinterLibrary::sendx(const QByteArray &data, const QByteArray &port, int baud, int hdv,
                                         int len, int wait, int size, QByteArray *reply) {
    // One byte more than size, all zero: size 16 gives 17 bytes, of which reply gets the first 16.
    // If the call is not made, reply holds size zero bytes.
    QByteArray buffer(qMax(size, 0) + 1, '\0');
    const auto result = call<decltype(&::sendx)>("sendx", [&](auto fn) {
        return fn(data.constData(), port.constData(), baud, hdv, len, wait, size,
                  reply ? buffer.data() : nullptr);
    });
    if (reply)
        *reply = buffer.left(qMax(size, 0));
    return result;
}

std::optional<int> PrinterLibrary::regBitmap(const QByteArray &path) {
    return call<decltype(&::RegBitmap)>("RegBitmap", [&](auto fn) { return fn(path.constData()); });
}

std::optional<int> PrinterLibrary::defBitmap(const QByteArray &fnp, const QByteArray &port, int baud,
                                             int hdv) {
    return call<decltype(&::DefBitmap)>(
        "DefBitmap", [&](auto fn) { return fn(fnp.constData(), port.constData(), baud, hdv); });
}

// how.dither is passed on unconverted, so both sets of constants must agree.
static_assert(ImageConversion::FloydSteinberg == QZ_DITHER_FLOYD_STEINBERG);
static_assert(ImageConversion::Classic == QZ_DITHER_CLASSIC);

std::optional<int> PrinterLibrary::regImage(const QByteArray &path, const ImageConversion &how, int *count) {
    int32_t entries = 0;
    const auto result = call<decltype(&::qzRegImage)>("qzRegImage", [&](auto fn) {
        return fn(path.constData(), how.dither, how.maxWidth, how.threshold, &entries);
    });
    // Zero when the call was not made.
    if (count)
        *count = int(entries);
    return result;
}

bool PrinterLibrary::hasImageExports() {
    bool idle = false;
    // During another call the answer comes from the handle already loaded; nothing is loaded here.
    if (!m_busy.compare_exchange_strong(idle, true))
        return m_handle && dlsym(m_handle, "qzImageBlock") && dlsym(m_handle, "qzRegImage");
    const auto release = qScopeGuard([this] { m_busy = false; });
    QString why;
    return lookup("qzImageBlock", &why) && lookup("qzRegImage", &why);
}

// Reports through the returned value: Busy when another call runs, Made once the entry point was
// found, and the default call value when the library or entry is missing. result and block are
// filled only with Made.
ImageBlock PrinterLibrary::imageBlock(const QByteArray &path, const ImageConversion &how) {
    ImageBlock answer;
    bool idle = false;
    if (!m_busy.compare_exchange_strong(idle, true)) {
        answer.call = ImageBlock::Call::Busy;
        return answer;
    }
    const auto release = qScopeGuard([this] { m_busy = false; });
    QString why;
    const auto fn = reinterpret_cast<decltype(&::qzImageBlock)>(lookup("qzImageBlock", &why));
    if (!fn)
        return answer;
    answer.call = ImageBlock::Call::Made;
    std::string block;
    answer.result = qz::common::imageBlock(fn, path.constData(), how.dither, how.maxWidth, how.threshold, block);
    answer.block = QByteArray::fromStdString(block);
    return answer;
}
