#pragma once
// The fixed ESC/POS command texts the job builders put into their jobs again and again.
// They are constants: no job can ever see them empty, and nothing changes them at run time.
#include "jobs/bytes.h"

namespace jobs::CommandText {

// Control bytes used throughout the jobs.
inline constexpr char NUL = 0;
inline constexpr char LF = 10;
inline constexpr char FF = 12;
inline constexpr char CR = 13;
inline constexpr char ESC = 27;
inline constexpr char FS = 28;
inline constexpr char GS = 29;

inline const Bytes CrLf("\r\n", 2);

inline const Bytes Esc(1, ESC);                                // ESC
inline const Bytes Fs(1, FS);                                  // FS: first byte of FS p / FS q
inline const Bytes Justify_Left("\x1b" "a\0", 3);              // ESC a 0
inline const Bytes Justify_Centering("\x1b" "a\1", 3);         // ESC a 1 (centring is 1, not 2)
inline const Bytes Font_12x24("\x1b!\0", 3);                   // ESC ! 0: font A
inline const Bytes Font_8x16("\x1b!\1", 3);                    // ESC ! 1: font B
inline const Bytes Bold_On("\x1b" "E\1", 3);                   // ESC E 1
inline const Bytes Bold_Off("\x1b" "E\0", 3);                  // ESC E 0
inline const Bytes Feed_Lines("\x1b" "d", 2);                  // ESC d: the caller appends the line count

// FS p n 0: print NV bit image n in normal size.
inline Bytes printNvImage(int n) {
    Bytes bytes = Fs + 'p';
    bytes += char(n);
    bytes += '\0';
    return bytes;
}

} // namespace jobs::CommandText
