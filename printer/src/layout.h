#pragma once
// Where dots land on paper: the line being composed in standard mode, the paper fed so far,
// and the page-mode canvas with its print direction.
#include "dots.h"

#include <vector>

namespace vp {

enum class Align { Left, Centre, Right };

// One printed item of a line: a character cell, a bit image or a barcode, bottom-aligned. A
// cell drawn as the font has it is shared with the glyph cache (`shared`), others are owned.
struct LineItem {
    int x;
    Dots own;
    const Dots *shared = nullptr;
    int tag = 0;              // non-zero: where it lands is recorded (see Placement)
    std::uint32_t value = 0;  // the tagger's own (a character's code point)
    const Dots &dots() const { return shared ? *shared : own; }
};

// Where a tagged item landed on the paper of the current page: its box in dots, the top left
// corner first (in page mode, once the page is printed onto the paper).
struct Placement {
    int tag;
    std::uint32_t value;
    int x, y, width, height;
};

class Layout {
public:
    explicit Layout(int paperDots, int maxPageRows);

    int paperDots() const { return m_paperDots; }
    // Standard mode -------------------------------------------------------------------------
    int leftMargin = 0;
    int areaWidth;        // GS W
    int lineSpacing = 30; // ESC 2 / ESC 3
    Align align = Align::Left;
    bool upsideDown = false; // ESC {

    int areaLeft() const;
    int areaRight() const;
    int cursor() const { return m_cursor; }
    bool lineEmpty() const { return m_items.empty(); }
    // A character or image at the cursor; a line that is full is printed first. `shared` must
    // outlive the line (a cached glyph). A non-zero `tag` records where the item lands.
    void place(Dots item, int advance, int tag = 0, std::uint32_t value = 0);
    void placeShared(const Dots &shared, int advance, int tag = 0, std::uint32_t value = 0);
    // The tag of the item placed last on the line being composed (0: none, or something else
    // came between: a line printed, the cursor moved, an untagged item).
    int lastTag() const { return m_lastTag; }
    // The places of the tagged items printed on the paper since the last call, in print order.
    std::vector<Placement> takePlacements();
    void setCursor(int x); // ESC $ / ESC \ / HT, clipped to the print area
    // Prints the composed line and feeds `feed` dots past it (the line spacing when negative):
    // a line feeds at least its own height.
    void printLine(int feed = -1);
    // Drops the composed line unprinted (ESC @).
    void discardLine() {
        m_items.clear();
        m_cursor = 0;
        m_lastTag = 0;
    }
    // Feeds paper without printing (ESC J with an empty line, ESC d).
    void feedDots(int dots);
    // The paper fed since the last cut (rows 0..pageRows()-1 of a buffer that may be taller),
    // valid until the paper moves on; clearPaper() starts the next page.
    const Dots &paper() const { return m_paper; }
    void clearPaper();
    int pageRows() const { return m_rows; }
    bool pageFull() const { return m_rows >= m_maxRows; }

    // Page mode ----------------------------------------------------------------------------
    bool pageMode = false;
    void enterPageMode();
    void setPageArea(int x, int y, int w, int h); // already clipped
    void setDirection(int d);
    int direction() const { return m_dir; }
    // The local width of a line in the current direction, and the local position.
    int localWidth() const;
    int localHeight() const;
    int pageX = 0; // local horizontal position
    int pageY = 0; // local vertical position of the next line's top
    void printPageLine(int feed = -1);
    void setPageY(int y);
    void printPage(); // the canvas onto the paper (FF, ESC FF)
    void clearPage(); // CAN
    void leavePageMode();

private:
    void appendRows(const Dots &rows);
    std::uint8_t *claimRows(int rows); // rows added to the paper, blank; nullptr at the limit
    void placeItem(LineItem item, int width, int advance);
    void drawLocal(const Dots &item, int lx, int ly);

    int m_paperDots;
    int m_maxRows;
    int m_cursor = 0;
    std::vector<LineItem> m_items;
    int m_lastTag = 0;
    std::vector<Placement> m_placed;     // on the paper
    std::vector<Placement> m_pagePlaced; // on the page-mode canvas, in its own coordinates
    void record(std::vector<Placement> &to, const LineItem &item, int x, int y, int w, int h);
    Dots m_paper; // capacity grows in chunks; m_rows rows are used
    int m_rows = 0;

    Dots m_canvas; // physical page area
    int m_areaX = 0;
    int m_areaY = 0;
    int m_areaW = 0;
    int m_areaH = 0;
    int m_dir = 0;
    std::vector<LineItem> m_pageItems;
};

} // namespace vp
