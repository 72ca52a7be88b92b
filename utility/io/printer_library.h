#pragma once
// Binding to the printer library libQZ4100.so. The library is loaded from the program's own
// folder at the first call (never from the current directory, where anybody could plant a
// library of that name); a missing library or entry point is recorded as a trapped failure
// and the call returns nothing. The library is single-threaded: while one call runs (the NV
// image definition runs off the user-interface thread), every other call is refused.
//
// The logo exports (image files to FS q blocks) exist only in the Linux library: they are
// looked up when used, and a library without them still does everything else.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

class FailureTrap;

// How the library turns one file into dots: its dither method, the widest picture in dots
// (0: as it is) and the darkness threshold (-1: the library's own).
struct ImageConversion {
    static constexpr int FloydSteinberg = 0;
    static constexpr int Classic = 4; // BMP files by the classic rules, as DefBitmap does
    int dither = Classic;
    int maxWidth = 0;
    int threshold = -1;
};

// A converted image: the library's result and, when it is 0, the FS q image block.
struct ImageBlock {
    enum class Call { Made, Busy, Unavailable }; // Unavailable: no library or no such export
    Call call = Call::Unavailable;
    int result = 0;
    QByteArray block;
};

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
    // Converts an image file and appends it to the registration list; *count receives the
    // number of entries. Missing export: a trapped failure and nullopt, like the calls above.
    std::optional<int> regImage(const QByteArray &path, const ImageConversion &how, int *count);

    // Whether the loaded library has the logo exports. Records no failure.
    bool hasImageExports();
    // The FS q block of one file, for showing it. Never records a failure and never waits:
    // a busy library or a missing export is told in the answer.
    ImageBlock imageBlock(const QByteArray &path, const ImageConversion &how);

private:
    template <typename Fn, typename Call> std::optional<int> call(const char *name, Call &&invoke);
    void *resolve(const char *name);
    void *lookup(const char *name, QString *why);
    void fail(int number, const QString &description);

    FailureTrap &m_trap;
    QString m_folder;
    void *m_handle = nullptr;
    std::atomic<bool> m_busy{false};
};
