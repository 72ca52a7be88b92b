/*
 * QZ4100 printer library: the exported C interface.
 *
 * Every call that talks to a printer opens the port by name, writes (and perhaps reads) and
 * closes the port again before it returns; nothing stays open between calls. Every outcome is
 * an integer result code, 0 for success; nothing is thrown across this interface.
 *
 * Port names: "usb" in any case selects the USB printer probe; a name whose first non-blank
 * character is a digit is a dotted IPv4 address (the baud argument is then the TCP port);
 * any other name is a device: "COMn" (environment QZ_COMn, else /dev/ttyS{n-1}), "LPTn"
 * (QZ_LPTn, else /dev/lp{n-1}), an absolute path as it stands, anything else under /dev/.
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
 * hdv, the caller's handle: 0 or -1 mean none. On POSIX any other value is an already open
 * file descriptor that the library writes to and reads from without opening, configuring or
 * closing it; on Windows it is a HANDLE.
 *
 * Diagnostic log: written only when the log file exists (/qzdll.log, \qzdll.log in the root of
 * the current drive on Windows, or the file named by the environment variable QZ4100_LOG);
 * create the file to switch logging on.
 *
 * Thread safety: none. The log stream, the USB match string, the model label, the darkness
 * threshold and the registration list are unguarded process-wide state: make one call at a
 * time.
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
