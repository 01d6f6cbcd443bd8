#pragma once

// Tunes the C allocator for a program that makes and drops image buffers of tens of
// megabytes again and again (a working copy, a mask, a draft, a save). By default each
// such buffer is mapped fresh from the system and returned when freed, so every photo
// opened pays for faulting in every page once more; on a virtual machine that costs more
// than the decoding. Keeping buffers below 64 MiB in the heap, and up to 256 MiB of freed
// heap before giving it back, lets the next buffer reuse pages that are already there.
// Call once at the start of main(), before any thread starts.
void keepImageBuffersMapped();
