#pragma once
// The diagnostic notes of list-pane invalidation. Whole-pane and row invalidations are noted at
// most once per reason per second, process-wide, so a drag that invalidates on every mouse move
// writes one line a second, not one per move. The "NOTE" lines go to the runtime log; the
// controller's trace note (the flash note) is a hook it installs. Noting allocates nothing beyond
// what the sinks do. UI thread.

#include <cstdint>

namespace PaneNotes {

// Receives one finished line. The default writes to the runtime log.
using LineSink = void (*)(const char* line);
// The controller's trace note for a whole-pane invalidation: tag and reason (null for none).
using FlashNoteHook = void (*)(const char* tag, const char* reason);

// Installs the line sink (null restores the runtime log) and the flash-note hook (null: none).
void SetLineSink(LineSink sink);
void SetFlashNoteHook(FlashNoteHook hook);

// A whole-pane invalidation with its reason (null or empty for none).
void NoteWholePane(const char* reason);
// A row invalidation of the library list (library) or the track list.
void NoteRow(bool library, int32_t row, const char* reason);

// Tests only: forgets every limiter entry.
void ResetForTesting();

}  // namespace PaneNotes
