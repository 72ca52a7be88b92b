/*
 * Builds the two page-mode samples. Both switch to page mode, set the print direction, add the
 * banner and text, and end the page with a form feed, which prints it and returns the printer to
 * standard mode. What follows the form feed, the line feeds or the NV image and then the cut, is
 * therefore no part of the turned page.
 */
#include "jobs/page_mode_jobs.h"

#include "jobs/command_texts.h"
#include "jobs/receipt_jobs.h"

using namespace jobs::CommandText;

namespace jobs::PageMode {
namespace {

const Bytes SelectPageMode = Esc + 'L';

Bytes header(const Input &in) {
    return Receipt::preLogoBanner(in.model, in.pi) + Justify_Left;
}

// Uses its own item lines and leaves in.cpl and in.text1 alone. With a valid clock the date line
// adds up to 6 + 10 + 22 + 6 + 8 = 52 characters.
Bytes rotated90(const Input &in) {
    static const char *const Items[] = {
        "1. SODA POP             @1        $3.25        $3.25",
        "2. PAPAYA JUICE         @2        $5.00        $2.50",
        "3. MILK SHAKE           @3        $5.25        $1.75",
        "4. COCA COLA            @4       $10.00        $2.50",
        "5. CREAM SODA           @5       $26.25        $5.25",
        "6. GUAVA JUICE          @6        $3.00        $0.50",
        "7. ALMOND SYRUP         @7       $10.50        $1.50",
        "====================================================",
        "TOTAL :                @28                    $63.25",
    };
    Bytes job = SelectPageMode + Esc + "T\1" + header(in);
    // A fixed 52-character date line, the width of the item lines.
    job += "DATE: " + Receipt::dateText(in.now) + Bytes(22, ' ') + "TIME: " + Receipt::timeText(in.now) + CrLf;
    for (const char *item : Items)
        job += item + CrLf;
    job += FF;
    return job + CrLf + CrLf + CrLf + CrLf + GS + "V1";
}

Bytes rotated180(const Input &in) {
    // ESC W: origin 0,0; width 0 + 2 * 256 = 512; height 96 + 5 * 256 = 1376.
    static const Bytes PrintArea("\x1bW\0\0\0\0\0\x02\x60\x05", 10);
    // The print area comes after ESC L because ESC W sets the area of page mode, and before the
    // header so that the text is laid out inside it.
    Bytes job = SelectPageMode + Esc + "T\2" + PrintArea + header(in);
    job += Receipt::dateTimeLine(in.now, in.cpl) + CrLf + CrLf;
    job += in.text1 + CrLf;
    job += FF;
    job += CrLf + Justify_Centering + printNvImage(1) + Justify_Left + CrLf;
    return job + GS + "V1";
}

} // namespace

std::optional<Bytes> job(int index, const Input &in) {
    switch (index) {
    case 0:
        return rotated90(in);
    case 1:
        return rotated180(in);
    default:
        // An index without a sample gives no job at all, which a caller can tell from an empty
        // one.
        return std::nullopt;
    }
}

} // namespace jobs::PageMode
