/* A shared library with one symbol exported and one hidden, for the symbol reader's own test. */
#include <string.h>

__attribute__ ((visibility ("hidden"))) int za_sample_hidden (const char* text) { return (int) strlen (text); }

int za_sample_exported (const char* text) { return za_sample_hidden (text) + 1; }
