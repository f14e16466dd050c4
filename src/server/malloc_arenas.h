#pragma once

namespace tavik {

// The number of malloc arenas a server keeps. glibc gives a thread that
// finds the arena it would use busy an arena of its own, up to eight per
// core, and memory freed in one is never reused by the others: with a
// thread per conversation the resident set grew with every round of
// conversations (by a quarter over the first hundred thousand) and stayed
// up. Two arenas hold it flat; conversations do their memory work one at a
// time inside the gate, so they seldom wait for an arena.
inline constexpr int kServerMallocArenas = 2;

// Caps the process's malloc arenas at kServerMallocArenas; to be called
// before any thread is started. Does nothing where the C library has no
// such setting.
void LimitMallocArenas();

}  // namespace tavik
