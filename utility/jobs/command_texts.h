#pragma once
// The fixed ESC/POS command texts the job builders put into their jobs again and again.
// They are constants: no job can ever see them empty, and nothing changes them at run time.
#include <QByteArray>

namespace CommandText {

// Control bytes used throughout the jobs.
inline constexpr char NUL = 0;
inline constexpr char LF = 10;
inline constexpr char FF = 12;
inline constexpr char CR = 13;
inline constexpr char ESC = 27;
inline constexpr char FS = 28;
inline constexpr char GS = 29;

inline const QByteArray CrLf("\r\n", 2);

inline const QByteArray Esc(1, ESC);                     // ESC
inline const QByteArray Fs(1, FS);                       // FS: first byte of FS p / FS q
inline const QByteArray Justify_Left = Esc + "a" + '\0'; // ESC a 0
inline const QByteArray Justify_Centering = Esc + "a\1"; // ESC a 1 (centring is 1, not 2)
inline const QByteArray Font_12x24 = Esc + "!" + '\0';   // ESC ! 0: font A
inline const QByteArray Font_8x16 = Esc + "!\1";         // ESC ! 1: font B
inline const QByteArray Bold_On = Esc + "E\1";           // ESC E 1
inline const QByteArray Bold_Off = Esc + "E" + '\0';     // ESC E 0
inline const QByteArray Feed_Lines = Esc + "d";          // ESC d: the caller appends the line count

// FS p n 0: print NV bit image n in normal size.
inline QByteArray printNvImage(int n) {
    QByteArray bytes = Fs + 'p';
    bytes += char(n);
    bytes += '\0';
    return bytes;
}

} // namespace CommandText
