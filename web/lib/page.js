// The page's side of the program's own platform calls: storage kept in IndexedDB and the end of a
// run. index.html mounts the data folder and reads it back before main() runs.
mergeInto(LibraryManager.library, {
  // SDL's audio and timer backends call these helpers of emscripten's from their own JavaScript,
  // which emscripten's SDL port would pull in: the page's first call brings them.
  tarnivo_page_sync_storage__deps: ['$autoResumeAudioContext', '$dynCall'],
  // Writes the data folder (prefs, rides) out to IndexedDB. A sync asked while one runs is run
  // again when that one ends, so the last write always reaches the store.
  tarnivo_page_sync_storage: function () {
    var page = Module['tarnivoPage'];
    if (page && page.syncStorage) page.syncStorage();
  },
  tarnivo_page_first_frame: function () {
    var page = Module['tarnivoPage'];
    if (page && page.firstFrame) page.firstFrame();
  },
  tarnivo_page_ended: function (code) {
    var page = Module['tarnivoPage'];
    if (page && page.ended) page.ended(code);
  },
});
