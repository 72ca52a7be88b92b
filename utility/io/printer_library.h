#pragma once
// Binding to the printer library libQZ4100.so. The library is loaded from the program's own
// folder at the first call (never from the current directory, where anybody could plant a
// library of that name); a missing library or entry point is recorded as a trapped failure
// and the call returns nothing. The library is single-threaded: while one call runs (the NV
// image definition runs off the user-interface thread), every other call is refused.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

class FailureTrap;

class PrinterLibrary {
public:
    static constexpr const char *FileName = "libQZ4100.so";
    // Its name in an installed tree's library folder (the SONAME), used when FileName is not
    // beside the program.
    static constexpr const char *InstalledFileName = "libQZ4100.so.3";

    // folder: where the library lives; empty means the program's own folder.
    explicit PrinterLibrary(FailureTrap &trap, const QString &folder = {});
    ~PrinterLibrary();
    PrinterLibrary(const PrinterLibrary &) = delete;
    PrinterLibrary &operator=(const PrinterLibrary &) = delete;

    QString libraryPath() const;
    bool busy() const { return m_busy.load(); }

    // reply, when given, receives up to size bytes read back from the printer.
    std::optional<int> sendx(const QByteArray &data, const QByteArray &port, int baud, int hdv, int len,
                             int wait, int size, QByteArray *reply = nullptr);
    std::optional<int> regBitmap(const QByteArray &path);
    std::optional<int> defBitmap(const QByteArray &fnp, const QByteArray &port, int baud, int hdv);

private:
    template <typename Fn, typename Call> std::optional<int> call(const char *name, Call &&invoke);
    void *resolve(const char *name);
    void fail(int number, const QString &description);

    FailureTrap &m_trap;
    QString m_folder;
    void *m_handle = nullptr;
    std::atomic<bool> m_busy{false};
};
