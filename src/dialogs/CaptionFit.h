#pragma once
// Captions that fit the font in use. The dialogs are laid out in dialog units for one font; with
// another font, or another language, a caption may be wider than its control. FitCaptionRects
// widens such a control to its caption (controls of one column, same left edge and width, grow
// together so the column stays straight) and makes room to its right in its row: the next
// control moves right by as much, or, when it is an edit, a drop-down or a list, gives up width
// from its left edge. Group boxes grow to hold what they held. UI thread.

#include <cstdint>
#include <vector>

#include "dialogs/DialogCanvas.h"

class DialogControl;
struct DialogStyle;

struct CaptionFitItem {
  DialogControl* control;
  DialogRect rect;  // in: where the control is; out: where it fits
};

// Fits the items' rectangles among themselves (one coordinate space: the dialog's, or one scroll
// host's content).
void FitCaptionRects(std::vector<CaptionFitItem>& items, const DialogStyle& style);

// Whether a shown control's caption shows whole in its rectangle (a wrapping one in its height).
bool CaptionFits(const DialogControl& control, const DialogStyle& style);
