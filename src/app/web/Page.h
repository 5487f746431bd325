// What the program tells the page around it (web/lib/page.js): storage to keep in IndexedDB, and
// the end of a run with its exit code.
#pragma once

extern "C" {
// Writes the data folder (prefs, rides) out to IndexedDB; a sync asked while one runs runs again
// after it.
void tarnivo_page_sync_storage();
// The first frame has been drawn.
void tarnivo_page_first_frame();
// The run is over: 0, or the exit code of a run that could not start or failed.
void tarnivo_page_ended(int code);
}
