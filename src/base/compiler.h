// Workarounds for the compilers the editor is built with, each spelt once.
#pragma once

// A global that GCC makes at compile time, so that a run does not spend its
// start building it; clang 14 cannot make such objects constinit and makes
// them at start-up instead.
#if defined(__clang__)
#define QUELL_CONSTINIT
#else
#define QUELL_CONSTINIT constinit
#endif
