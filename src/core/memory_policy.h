#pragma once

namespace hotkeys {

// Has the C library give a large block back to the system as soon as it is freed, for the rest
// of the process. Called first thing in main, before any thread starts.
//
// Loading a large file makes many large short-lived blocks on several threads (the check's
// tokens, the marks' runs, indexes growing), and glibc by default raises the size it maps blocks
// from after each such block is freed: the later ones then come from heaps that keep their freed
// pages, some 7 MiB at 100,000 modes, for as long as the window stays open. Where the C library
// is another, this does nothing.
void release_large_blocks_when_freed();

} // namespace hotkeys
