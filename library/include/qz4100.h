/*
 * QZ4100 printer library: the exported C interface.
 *
 * Every call that talks to a printer opens the port by name, writes (and perhaps reads) and
 * closes the port again before it returns; nothing stays open between calls. Every outcome is
 * an integer result code, 0 for success; nothing is thrown across this interface.
 *
 * Port names: "usb" in any case selects the USB printer probe; a name whose first non-blank
 * character is a digit is a dotted IPv4 address (the baud argument is then the TCP port);
 * any other name is a device: "COMn" and "LPTn" (n 1..9999) the device in the environment
 * variable QZ_<name> when set, else /dev/ttyS{n-1} and /dev/lp{n-1}; an absolute path as it
 * stands; anything else under /dev/.
 * The empty name, a null name and names starting with "null" open LPT1. Names longer than
 * 123 characters are refused. Serial ports (names starting with "com", and any other device
 * that is a terminal) get 8N1 with RTS/CTS flow and must show DSR and CTS, else they are
 * refused.
 * On Windows (QZ4100.DLL) every device name opens "\\.\" + the name ("COM3", "LPT1", ...) and a
 * drive path ("C:\...") or a name starting with a slash or backslash opens that file.
 *
 * Time limits: a device read of n bytes ends n + 1 ms after it starts or 1 ms after the last
 * byte; a 512-byte write gives up after 2 s (a failed write). On TCP/IP a connect attempt
 * lasts at most 3 s (refused attempts are retried for about 5 s), a send gives up after 2 s
 * and a reply read waits at most 2 s (nothing arriving is an empty reply, not a failure).
 *
 * Output is never thrown away: opening a port discards its pending input only (old replies;
 * TCIFLUSH, on Windows PurgeComm with the receive flags), never bytes a call before wrote that
 * are still on their way. A port the library opened that is a terminal is closed only once
 * what the call wrote has left it, the wait bounded by the call's own write limits (2 s
 * without progress, 2 s per 512-byte piece in all); a line that does not drain in time makes
 * the call a failed write (sendx and rwPP 2) and what is left is discarded. The caller's
 * handle is not waited on.
 *
 * hdv, the caller's handle: 0 or -1 mean none. On POSIX any other value is an already open
 * file descriptor that the library writes to and reads from without opening, configuring or
 * closing it; on Windows it is a HANDLE.
 *
 * Diagnostic log: written only when the log file exists (/qzdll.log, \qzdll.log in the root of
 * the current drive on Windows, or the file named by the environment variable QZ4100_LOG);
 * create the file to switch logging on.
 *
 * Threads: every export takes one process-wide lock for its whole call, so calls from several
 * threads run one after the other, never at once. The state the calls share: the registration
 * list (RegBitmap, qzRegImage, DefBitmap), the table of open handles and their time limits, the
 * diagnostic log, the USB match string and model label, the darkness threshold and the progress
 * callback. The lock is re-entrant: a progress callback may call the library. A call that
 * waits on a port (a slow printer, a TCP close pause) holds the others up meanwhile.
 */
#ifndef QZ4100_H
#define QZ4100_H

#include <stdint.h>

#if defined(_WIN32)
#define QZ_API __declspec(dllexport)
#define QZ_CALL __stdcall
#else
#define QZ_API __attribute__((visibility("default")))
#define QZ_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes, named per function: the same number means different things to different
 * functions (3 is "no memory" for DefBitmap, "n out of range" for PrnBitmap). The functions
 * return them as int32_t. */
enum qz_send_result { /* sendx, sendy, rwPP; PrnBitmap passes sendx's result on */
    QZ_SEND_OK = 0,
    QZ_SEND_OPEN_FAILED = 1,     /* the port could not be opened */
    QZ_SEND_IO_FAILED = 2,       /* a write or the reply read failed */
    QZ_RWPP_BAD_ARGUMENTS = 9,   /* rwPP: no buffer, index not in a table, no port */
    QZ_RWPP_INDEX_RANGE = 10,    /* rwPP: extended index outside 51..73 */
    QZ_RWPP_EMPTY_COMMAND = 11   /* rwPP: empty table entry or appended value over 59 bytes */
};
enum qz_reg_result { /* RegBitmap; 1..255 is the new count */
    QZ_REG_CLEARED = 0,          /* null or empty path: the list was cleared */
    QZ_REG_LIST_FULL = 257,      /* the list already holds 255 paths */
    QZ_REG_PATH_TOO_LONG = 258   /* the path is longer than 511 characters */
};
enum qz_def_result { /* DefBitmap */
    QZ_DEF_OK = 0,
    QZ_DEF_BAD_FILE = 2,         /* a file cannot be opened or is not a BMP */
    QZ_DEF_NO_MEMORY = 3,
    QZ_DEF_SEND_FAILED = 4,
    QZ_DEF_NO_PORT = 5,
    QZ_DEF_CONVERT_FAILED = 6,   /* a file could not be converted */
    QZ_DEF_NOTHING = 7,          /* nothing to define */
    QZ_DEF_LIST_FULL = 257       /* fnp given while the list holds 255 paths */
};
enum qz_prn_result { /* PrnBitmap; otherwise the result of sendx */
    QZ_PRN_OUT_OF_RANGE = 3      /* n outside 1..255 */
};

/* Sends len bytes of data to port (len < 1: up to the first zero byte; null data: nothing) in
 * 512-byte pieces. baud: serial baud rate, or the TCP port (1..65535) for a dotted address.
 * When wait != 0 and reply is not null, sleeps wait ms (negative: not at all) and then reads
 * up to size bytes into reply (not cleared before; the count is not returned).
 * Result: 0 success, 1 the port could not be opened, 2 a write or the reply read failed. */
QZ_API int32_t QZ_CALL sendx(const char *data, const char *port, int32_t baud, int32_t hdv, int32_t len,
                             int32_t wait, int32_t size, char *reply);

/* The do-nothing twin of sendx: same parameters, touches nothing, returns 0. */
QZ_API int32_t QZ_CALL sendy(const char *data, const char *port, int32_t baud, int32_t hdv, int32_t len,
                             int32_t wait, int32_t size, char *reply);

/* Sends command idx of the built-in tables (1..23 query, 101 status DLE EOT 1; with
 * baud == 960517 the extended table 51..73, to TCP port 9100, with the text in buf appended).
 * Reading commands (1..22, 101) fill buf (at least 16 bytes) with up to 16 reply bytes.
 * port may be null only when hdv names a caller's handle.
 * Result: 0 done, 1 open failed, 2 write/read failed, 9 bad arguments, 10 extended index out
 * of range, 11 empty table entry or appended value longer than 59 bytes. */
QZ_API int32_t QZ_CALL rwPP(int32_t idx, char *buf, const char *port, int32_t baud, int32_t hdv);

/* Selects the USB model by key ("qz4100", "qz3240", ...; any case); unknown keys change
 * nothing. Returns 0. */
QZ_API int32_t QZ_CALL setModel(const char *key);

/* Copies the model label of the last USB open (initially "QZ-4100") into label, which must
 * hold at least 9 bytes. Returns 0. */
QZ_API int32_t QZ_CALL getModel(char *label);

/* Stores the low 8 bits of threshold as the BMP darkness threshold (default 143). Returns 0. */
QZ_API int32_t QZ_CALL setColor(int32_t threshold);

/* Registers one BMP path. Result: n >= 1 the new count; 0 null or empty path (list cleared);
 * 257 the list already holds 255 paths; 258 the path is longer than 511 characters. */
QZ_API int32_t QZ_CALL RegBitmap(const char *path);

/* Appends fnp (if given), converts every registered BMP and sends one FS q message to port.
 * Result: 0 sent (list cleared), 2 a file cannot be opened or is not a BMP, 3 no memory,
 * 4 sending failed, 5 no port, 6 a file could not be converted, 7 nothing to define,
 * 257 fnp given while the list already holds 255 paths (nothing appended or sent). */
QZ_API int32_t QZ_CALL DefBitmap(const char *fnp, const char *port, int32_t baud, int32_t hdv);

/* Prints NV bit image n (1..255) in mode 0 normal, 1 double width, 2 double height,
 * 3 quadruple. Result: 3 n out of range, else the result of sendx. */
QZ_API int32_t QZ_CALL PrnBitmap(int32_t n, int32_t mode, const char *port, int32_t baud, int32_t hdv);

/* ---- Queries, USB listing and progress (additions of this kit's command-line tool) ---- */

enum qz_query_result { /* qzQuery */
    QZ_QUERY_REPLIED = 0,       /* the command was written and reply bytes arrived */
    QZ_QUERY_OPEN_FAILED = 1,   /* the port could not be opened (any route) */
    QZ_QUERY_IO_FAILED = 2,     /* the write failed, or the read failed (not: nothing arrived) */
    QZ_QUERY_NO_REPLY = 3,      /* the command was written but nothing arrived in time */
    QZ_QUERY_BAD_ARGUMENTS = 9  /* see qzQuery */
};

/* The longest command qzQuery writes, and the longest time limit it takes. */
#define QZ_QUERY_MAX_COMMAND 512
#define QZ_QUERY_MAX_TIMEOUT_MS 60000
/* A reply is complete when this long passes after its last byte without another. */
#define QZ_QUERY_QUIET_MS 100

/* Writes the commandLength bytes of command to port (port, baud and hdv as for sendx; pending
 * input of a device is discarded first) and reads the reply: it ends when replySize bytes
 * arrived, when QZ_QUERY_QUIET_MS pass after the last byte, or when timeoutMs pass after the
 * write, whichever comes first. *replyCount receives the number of reply bytes (0 when none).
 * Nothing else is written, and there is no pause before a TCP close.
 * Bad arguments (nothing opened): command null, commandLength outside 1..QZ_QUERY_MAX_COMMAND,
 * reply or replyCount null, replySize < 1, timeoutMs outside 1..QZ_QUERY_MAX_TIMEOUT_MS, or
 * port null without a caller's handle. Result: a qz_query_result. */
QZ_API int32_t QZ_CALL qzQuery(const char *command, int32_t commandLength, const char *port, int32_t baud,
                               int32_t hdv, int32_t timeoutMs, char *reply, int32_t replySize,
                               int32_t *replyCount);

enum qz_usb_list_result { /* qzUsbPrinters */
    QZ_USB_LISTED = 0,         /* *count holds how many USB printers are present */
    QZ_USB_LIST_FAILED = 1,    /* the system's list of USB printers could not be read */
    QZ_USB_BAD_ARGUMENTS = 9   /* count null, capacity < 0, or list null with capacity > 0 */
};

/* One USB printer interface as the USB probe sees it. Texts are zero-terminated (cut to fit). */
typedef struct QzUsbPrinter {
    char node[256];     /* the device the library opens, e.g. /dev/usb/lp0 */
    char path[256];     /* the interface path the match strings are searched in:
                           "usb#vid_xxxx&pid_yyyy#<interface>" */
    char vendorId[8];   /* four lowercase hexadecimal digits */
    char productId[8];  /* four lowercase hexadecimal digits */
    char model[16];     /* label of the model table row that finds it; "" when none does */
    int32_t probed;     /* 1 when the "usb" port finds it: the build's vendor id with a product id
                           of the model table or of the setModel selection; else 0 */
} QzUsbPrinter;

/* Lists the present USB printers in the order the probe visits them. Fills at most capacity
 * entries of list and sets *count to the number present (which may be more than capacity:
 * call again with a bigger list). Opens nothing and writes no log. Result: a qz_usb_list_result. */
QZ_API int32_t QZ_CALL qzUsbPrinters(QzUsbPrinter *list, int32_t capacity, int32_t *count);

enum qz_progress_stage { /* the stage argument of a QzProgressCallback */
    QZ_PROGRESS_SENDING = 0, /* done and total count the job's bytes: once with done 0 when the
                                port is open, then after every chunk written */
    QZ_PROGRESS_CLOSING = 1  /* TCP only: done and total count the milliseconds of the pause
                                before the close (about 1 ms per 7 bytes), in steps of 100 ms */
};

/* A progress callback: return 0 to go on, anything else to cancel. A cancelled job ends at
 * once like a failed write (sendx result 2; the bytes already written stay written), with
 * the port closed and without the close pause. */
typedef int32_t(QZ_CALL *QzProgressCallback)(int32_t stage, int32_t done, int32_t total, void *context);

/* Registers callback (null: none) with context for every later sendx, and through it
 * DefBitmap and PrnBitmap. Process-wide. The bytes on the wire and their timing stay the
 * same with or without a callback. Returns 0. */
QZ_API int32_t QZ_CALL qzSetProgress(QzProgressCallback callback, void *context);

/* ---- Jobs of any length ---- */

/* Where qzSendStream takes a job's bytes from: fills buffer with up to capacity bytes and
 * returns how many it filled; 0 when the job has ended, negative when the input failed. */
typedef int32_t(QZ_CALL *QzReadCallback)(char *buffer, int32_t capacity, void *context);

enum qz_stream_result { /* qzSendStream */
    QZ_STREAM_SENT = 0,
    QZ_STREAM_OPEN_FAILED = 1,   /* the port could not be opened */
    QZ_STREAM_IO_FAILED = 2,     /* a write failed, or the progress callback cancelled */
    QZ_STREAM_INPUT_FAILED = 3,  /* read returned a negative count: the job was cut off there */
    QZ_STREAM_BAD_ARGUMENTS = 9  /* read null, or port null without a caller's handle */
};

/* The largest piece qzSendStream asks read for. */
#define QZ_STREAM_PIECE 65536

/* Sends a job of any length, read piece by piece as it is sent, so that the memory used does
 * not grow with the job: opens port as sendx does (port, baud and hdv alike), then calls read
 * for the next piece (at most QZ_STREAM_PIECE bytes) until it returns 0, and writes every piece
 * as sendx writes a job (512-byte pieces, paced on TCP/IP; a plain file holds this job alone
 * afterwards). On TCP/IP the close pause and the wait for the printer's acknowledgement follow
 * as for sendx, counted on all the bytes sent. length: the job's length when known, else -1;
 * the progress callback gets it as total (-1 when unknown or over 2^31 - 1 bytes) and the
 * bytes written so far as done (held at 2^31 - 1 beyond). Reads nothing after a failed write.
 * Result: a qz_stream_result. */
QZ_API int32_t QZ_CALL qzSendStream(QzReadCallback read, void *context, int64_t length, const char *port,
                                    int32_t baud, int32_t hdv);

/* ---- Logos from image files (PNG, JPEG and any BMP) ----
 * These exports are part of the Linux library, which is built with the PNG and JPEG decoders.
 * A build without the decoders (the Windows DLL QZ4100.DLL) lacks them: look them up before use.
 *
 * An image file is decoded (PNG through libspng, JPEG through libjpeg-turbo, BMP through the
 * library's own reader), each pixel's luminance is taken from its real colours (0.299 R +
 * 0.587 G + 0.114 B, alpha laid over white), the picture is scaled down to at most maxWidth dots
 * (area averaging, aspect kept; 0 or a picture no wider: no scaling) and reduced to black and
 * white dots by the chosen method. The result is one FS q image block exactly as DefBitmap lays
 * out a BMP: xL xH yL yH, then the columns, the picture at the bottom of the 8*X by 8*Y area.
 * QZ_DITHER_CLASSIC takes only BMP files and gives DefBitmap's own block for them (the darkness
 * threshold of setColor, or threshold when it is 0..255). */
enum qz_dither {
    QZ_DITHER_FLOYD_STEINBERG = 0,
    QZ_DITHER_ATKINSON = 1,
    QZ_DITHER_BAYER = 2,         /* ordered, 8 x 8 Bayer matrix */
    QZ_DITHER_THRESHOLD = 3,     /* black when the luminance is below threshold */
    QZ_DITHER_CLASSIC = 4        /* BMP only: DefBitmap's rules */
};

enum qz_image_result {
    QZ_IMAGE_OK = 0,
    QZ_IMAGE_CANNOT_OPEN = 2,    /* missing, unreadable or not a regular file */
    QZ_IMAGE_NO_MEMORY = 3,
    QZ_IMAGE_UNSUPPORTED = 6,    /* not a PNG, JPEG or BMP, or a kind of one the decoder refuses */
    QZ_IMAGE_CORRUPT = 8,        /* a file the decoder could not read to its end */
    QZ_IMAGE_TOO_LARGE = 10,     /* more than QZ_IMAGE_MAX_PIXELS pixels or a side above
                                    QZ_IMAGE_MAX_SIDE, or an X or Y over 65535 after scaling: refused
                                    before the pixels are allocated; also a file over 1 GiB (not read) */
    QZ_IMAGE_BUFFER_SMALL = 11,  /* the caller's buffer is too small; the size needed is given */
    QZ_IMAGE_BAD_ARGUMENTS = 9,  /* a null or empty path, an unknown dither, maxWidth < 0,
                                    threshold outside -1..255, or a null pointer argument */
    QZ_IMAGE_LIST_FULL = 257,    /* qzRegImage: the registration list already holds 255 entries */
    QZ_IMAGE_PATH_TOO_LONG = 258 /* qzRegImage: the path is longer than 511 characters */
};

/* The largest picture a file may claim (before scaling), checked on its header. */
#define QZ_IMAGE_MAX_PIXELS (64L * 1024 * 1024)
#define QZ_IMAGE_MAX_SIDE 65535

/* Converts one image file into its FS q image block (see above; threshold -1: 128 for
 * QZ_DITHER_THRESHOLD and setColor's value for QZ_DITHER_CLASSIC; other methods ignore it).
 * Writes the block into block (capacity bytes) and its length into *blockBytes; when capacity
 * is too small nothing is written into block, *blockBytes receives the length needed and the
 * result is QZ_IMAGE_BUFFER_SMALL. Sends nothing. Result: a qz_image_result. */
QZ_API int32_t QZ_CALL qzImageBlock(const char *path, int32_t dither, int32_t maxWidth, int32_t threshold,
                                    char *block, int32_t capacity, int32_t *blockBytes);

/* Writes the dots qzImageBlock gives as a PNG (8*X by 8*Y pixels, 1 bit per pixel, black
 * dots black) to previewPath, replacing it. Sends nothing. Result: a qz_image_result, and
 * QZ_IMAGE_CANNOT_OPEN also when previewPath cannot be written. */
QZ_API int32_t QZ_CALL qzImagePreview(const char *path, int32_t dither, int32_t maxWidth, int32_t threshold,
                                      const char *previewPath);

/* Converts an image file now and appends its block to the registration list that RegBitmap
 * fills, so that the next DefBitmap defines BMP paths and image blocks in one FS q message, in
 * the order they were registered (the images are numbered by their place in the list).
 * *count (may be null) receives the number of entries after the call. The list holds at most
 * 255 entries of both kinds; RegBitmap with a null or empty path clears it. A refusal leaves
 * the list as it was. Sends nothing. Result: a qz_image_result. */
QZ_API int32_t QZ_CALL qzRegImage(const char *path, int32_t dither, int32_t maxWidth, int32_t threshold,
                                  int32_t *count);

/* ---- Dithering a picture streamed row by row ----
 * For a picture that arrives a row at a time (a print page from a raster source): grey rows in,
 * top row first, 1-bit rows out, with the same methods and the same dots as qzImageBlock gives
 * for the same picture at maxWidth 0 (no scaling). Grey levels are 0 black to 255 white. A dot
 * row holds (width + 7) / 8 bytes, eight dots to a byte from the most significant bit, 1 black
 * (the layout of GS v 0 raster rows); the unused low bits of a last partial byte are 0.
 * Memory kept: at most three rows of errors, whatever the number of rows. One stream belongs to
 * one thread at a time; separate streams may run on separate threads. */
typedef struct qz_dither_stream qz_dither_stream;

/* Opens a stream for rows of width pixels (1..65535*8) with one of the methods
 * QZ_DITHER_FLOYD_STEINBERG, _ATKINSON, _BAYER or _THRESHOLD (threshold 0..255, or -1 for 128;
 * black below it; the other methods ignore it). *stream receives the stream (null on a
 * refusal). Result: QZ_IMAGE_OK, QZ_IMAGE_BAD_ARGUMENTS or QZ_IMAGE_NO_MEMORY. */
QZ_API int32_t QZ_CALL qzDitherOpen(int32_t width, int32_t dither, int32_t threshold, qz_dither_stream **stream);

/* Dithers the next row: width grey bytes in (left unchanged), (width + 7) / 8 dot bytes out.
 * The two may not overlap. Result: QZ_IMAGE_OK, or QZ_IMAGE_BAD_ARGUMENTS for a null pointer. */
QZ_API int32_t QZ_CALL qzDitherRow(qz_dither_stream *stream, const uint8_t *grey, uint8_t *dots);

/* Frees a stream (null: nothing). */
QZ_API void QZ_CALL qzDitherClose(qz_dither_stream *stream);

#ifdef __cplusplus
}

/* Leftovers of the library's project template, exported with C++ linkage; unused. */
QZ_API int fnQzdll();   /* returns 42 */
extern QZ_API int nQzdll; /* 0 */
class QZ_API CQzdll {
public:
    CQzdll();
    CQzdll &operator=(const CQzdll &) = default;
};
#endif

#endif /* QZ4100_H */
