/*
 * Mirrors the command constants as QByteArray for Qt code. The control characters are plain chars
 * and are taken over by name, whereas the longer texts are converted once when the program starts.
 */
#pragma once
// The fixed ESC/POS command texts (jobs/command_texts.h) as the window's byte arrays.
#include "jobs/command_texts.h"
#include "jobs_qt/qt_bytes.h"

namespace CommandText {

using jobs::CommandText::CR;
using jobs::CommandText::ESC;
using jobs::CommandText::FF;
using jobs::CommandText::FS;
using jobs::CommandText::GS;
using jobs::CommandText::LF;
using jobs::CommandText::NUL;

// The sources are defined in the header included above, so they are initialized before these
// copies are made from them.
inline const QByteArray CrLf = jobs::toQt(jobs::CommandText::CrLf);
inline const QByteArray Esc = jobs::toQt(jobs::CommandText::Esc);
inline const QByteArray Fs = jobs::toQt(jobs::CommandText::Fs);
inline const QByteArray Justify_Left = jobs::toQt(jobs::CommandText::Justify_Left);
inline const QByteArray Justify_Centering = jobs::toQt(jobs::CommandText::Justify_Centering);
inline const QByteArray Font_12x24 = jobs::toQt(jobs::CommandText::Font_12x24);
inline const QByteArray Font_8x16 = jobs::toQt(jobs::CommandText::Font_8x16);
inline const QByteArray Bold_On = jobs::toQt(jobs::CommandText::Bold_On);
inline const QByteArray Bold_Off = jobs::toQt(jobs::CommandText::Bold_Off);
inline const QByteArray Feed_Lines = jobs::toQt(jobs::CommandText::Feed_Lines);

// The image number travels as one byte, so n has to stay within 255; 257 would arrive as 1.
inline QByteArray printNvImage(int n) {
    return jobs::toQt(jobs::CommandText::printNvImage(n));
}

} // namespace CommandText
